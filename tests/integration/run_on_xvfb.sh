#!/usr/bin/env bash
# Runs one command on an X server of its own, optionally under openbox.
# Usage: run_on_xvfb.sh [--wm] [--geometry WxH] [--xvfb-arg ARG]... -- command [args...]
source "$(dirname "$0")/../e2e/lib.sh"
wm=0
geometry=1280x800
xvfb_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --geometry) geometry=$2; shift 2 ;;
    --xvfb-arg) xvfb_args+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
start_x "$geometry" "${xvfb_args[@]}"
[ "$wm" = 1 ] && start_wm
status=0
"$@" || status=$?
exit "$status"
