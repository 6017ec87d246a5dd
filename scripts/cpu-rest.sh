#!/usr/bin/env bash
# Prints how much CPU the running program uses per minute at rest: started on its own
# Xvfb with a quiet configuration, left alone (the pointer never moves), measured from
# /proc over one minute after a warm-up. Figures only; nothing is asserted.
#
#   scripts/cpu-rest.sh [BUILD_DIR] [SECONDS] [MOOD]     (defaults: build 60 feliz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
mood=${3:-feliz}
export ZUBI_BIN="$build/bin/zubi"
[ -x "$ZUBI_BIN" ] || { echo "missing $ZUBI_BIN (build first)" >&2; exit 1; }

source "$root/tests/e2e/lib.sh"
start_x 1280x800
mkdir -p "$(dirname "$CONFIG_FILE")"
printf '{"version":1,"mood":"%s","color":"amarelo","accessories":[],"firstRunDone":true}\n' "$mood" >"$CONFIG_FILE"
start_zubi

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$ZUBI_PID/stat"; }

sleep 10  # start-up and the first animation frames are not "at rest"
kill -0 "$ZUBI_PID" 2>/dev/null || { echo "zubi ended early:" >&2; cat "$ZUBI_ERR" >&2; exit 1; }
t0=$(date +%s%N); c0=$(cpu_ticks)
sleep "$seconds"
t1=$(date +%s%N); c1=$(cpu_ticks)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$ZUBI_PID/status")

awk -v dc=$((c1 - c0)) -v hz="$ticks" -v dt=$((t1 - t0)) -v mood="$mood" -v rss="$rss" 'BEGIN {
  cpu = dc / hz; wall = dt / 1e9
  printf "mood %s: %.2f s of CPU per minute at rest (%.2f%% of one core over %.0f s), RSS %d KiB\n",
         mood, cpu * 60 / wall, 100 * cpu / wall, wall, rss
}'
