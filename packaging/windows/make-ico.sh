#!/usr/bin/env bash
# Packs square PNG pictures into one Windows icon file, each kept as PNG (which Windows
# reads in icons since Vista), so the pixels are exactly the renderer's.
#   bash make-ico.sh OUT.ico PICTURE.png...
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "[zubi] uso: make-ico.sh SAIDA.ico IMAGEM.png..." >&2
  exit 2
fi
out="$1"
shift

bytes() { printf "$(printf '\\x%02x' "$@")"; }
le16() { bytes $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

# The width from the PNG's header (IHDR), after checking the signature.
png_width() {
  local sig w
  sig=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  if [ "$sig" != 89504e470d0a1a0a ]; then
    echo "[zubi] não é um PNG: $1" >&2
    return 1
  fi
  read -r -a w < <(od -An -tu1 -j16 -N4 "$1")
  echo $((w[0] << 24 | w[1] << 16 | w[2] << 8 | w[3]))
}

tmp="$out.tmp"
{
  le16 0; le16 1; le16 $#  # reserved, type 1 (icon), count
  offset=$((6 + 16 * $#))
  for png in "$@"; do
    width=$(png_width "$png")
    if [ "$width" -lt 1 ] || [ "$width" -gt 256 ]; then
      echo "[zubi] tamanho de ícone fora de 1..256: $png" >&2
      exit 1
    fi
    size=$(stat -c %s "$png")
    # width, height (0 means 256), colours, reserved, planes, bits per pixel, size, offset
    bytes $((width & 255)) $((width & 255)) 0 0; le16 1; le16 32; le32 "$size"; le32 "$offset"
    offset=$((offset + size))
  done
  cat "$@"
} >"$tmp"
mv "$tmp" "$out"
