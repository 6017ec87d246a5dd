#!/bin/sh
# Writes Zubi's GNOME Shell extension in both module formats from one source:
#   OUT/legacy/zubi@app.zubi.desktop/  GNOME Shell 43 and 44 (the legacy importer)
#   OUT/esm/zubi@app.zubi.desktop/     GNOME Shell 45 and later (ES modules)
# Each extension.js is its format's template with core.js in place of the marker line.
# Usage: generate.sh SOURCE_DIR OUT_DIR VERSION
set -eu

if [ $# -ne 3 ]; then
    echo "uso: $0 PASTA_DOS_FONTES PASTA_DE_SAIDA VERSÃO" >&2
    exit 2
fi
src=$1
out=$2
version=$3
uuid=zubi@app.zubi.desktop
marker=//@@ZUBI_CORE@@

# The version lands in JSON and in a sed replacement: plain version characters only.
case $version in
    '' | *[!0-9A-Za-z.+~-]*)
        echo "$0: versão inválida: '$version'" >&2
        exit 2
        ;;
esac

build() {
    format=$1
    shell_versions=$2
    dir=$out/$format/$uuid
    mkdir -p "$dir"
    if [ "$(grep -cx "$marker" "$src/$format.js.in")" != 1 ]; then
        echo "$0: $format.js.in precisa de uma linha $marker" >&2
        exit 1
    fi
    # Written beside and renamed, so a failed run leaves no half file behind.
    awk -v core="$src/core.js" -v marker="$marker" '
        $0 == marker { while ((getline line < core) > 0) print line; close(core); next }
        { print }
    ' "$src/$format.js.in" > "$dir/extension.js.new"
    mv "$dir/extension.js.new" "$dir/extension.js"
    sed -e "s/@SHELL_VERSIONS@/$shell_versions/" -e "s/@VERSION@/$version/" \
        "$src/metadata.json.in" > "$dir/metadata.json.new"
    mv "$dir/metadata.json.new" "$dir/metadata.json"
}

build legacy '"43", "44"'
build esm '"45", "46", "47", "48"'
