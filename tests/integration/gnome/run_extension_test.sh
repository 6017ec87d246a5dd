#!/usr/bin/env bash
# Runs the GNOME Shell extension test in folders of its own: GSettings' keyfile backend
# under a temporary XDG_CONFIG_HOME with GNOME Shell's real schema (gnome-shell-common)
# compiled beside it, temporary XDG_DATA_HOME and XDG_DATA_DIRS, and a private session bus
# on which the test starts its stand-in for GNOME Shell.
# Usage: run_extension_test.sh TEST_BINARY [gtest options]
set -euo pipefail
bin=$1
shift
schema=/usr/share/glib-2.0/schemas/org.gnome.shell.gschema.xml
if [ ! -f "$schema" ]; then
  echo "[zubi] falta o esquema org.gnome.shell do GNOME Shell (pacote gnome-shell-common)" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/schemas" "$tmp/config" "$tmp/data" "$tmp/system"
cp "$schema" "$tmp/schemas/"
glib-compile-schemas "$tmp/schemas"
export GSETTINGS_SCHEMA_DIR=$tmp/schemas GSETTINGS_BACKEND=keyfile
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_DATA_DIRS=$tmp/system
export ZUBI_TEST_ROOT=$tmp
export ZUBI_FAKE_SHELL=$(cd "$(dirname "$0")" && pwd)/fake_gnome_shell.py
exec dbus-run-session -- "$bin" "$@"
