#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine with the prefix of a build folder and
# exits with the program's own status.
#   bash scripts/wine-run.sh [--xvfb] [--wm] BUILD_DIR PROGRAM.exe [ARG...]
# --xvfb gives it an X server of its own (tests), --wm adds openbox; without them it shows
# on the current display. When it ends, every Wine process of the prefix is stopped.
set -uo pipefail

xvfb=0 wm=0
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) xvfb=1 ;;
    --wm) wm=1 xvfb=1 ;;
    *) break ;;
  esac
  shift
done
if [ $# -lt 2 ]; then
  echo "[zubi] uso: wine-run.sh [--xvfb] [--wm] PASTA_DE_BUILD PROGRAMA.exe [ARG...]" >&2
  exit 2
fi
build="$1" program="$2"
shift 2

# shellcheck source=scripts/wine-env.sh
source "$(dirname "$0")/wine-env.sh" "$build" || exit 2
trap zubi_wine_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "$xvfb" = 1 ]; then zubi_start_xvfb || exit 1; fi
if [ "$wm" = 1 ]; then zubi_start_wm || exit 1; fi
zubi_wine_prefix || exit 1

wine "$program" "$@"
status=$?
exit "$status"
