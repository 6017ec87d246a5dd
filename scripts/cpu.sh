#!/usr/bin/env bash
# Prints the CPU time the running program uses per minute, first at rest (the duck idles
# and falls asleep, the pointer never moves), then while chasing (switched on with the
# chase shortcut, the pointer hopping between two corners every 3 s so the duck keeps
# running). Figures only; nothing is asserted.
#
#   scripts/cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
export ZUBI_BIN="$build/bin/zubi"
[ -x "$ZUBI_BIN" ] || { echo "missing $ZUBI_BIN (build first)" >&2; exit 1; }

source "$root/tests/e2e/duck_lib.sh"
start_x 1280x800
start_duck '"mood":"feliz"'
wait_duck_visible 10 >/dev/null

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$ZUBI_PID/stat"; }

# measure LABEL [ACTION]: CPU over $seconds, running ACTION every 3 s meanwhile.
measure() {
  local label=$1 action=${2:-}
  local t0 c0 t1 c1 end
  t0=$(date +%s%N); c0=$(cpu_ticks)
  end=$(( t0 + seconds * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    [ -n "$action" ] && $action
    sleep 3
  done
  t1=$(date +%s%N); c1=$(cpu_ticks)
  awk -v dc=$((c1 - c0)) -v hz="$ticks" -v dt=$((t1 - t0)) -v label="$label" 'BEGIN {
    cpu = dc / hz; wall = dt / 1e9
    printf "%-9s %.2f s of CPU per minute (%.2f%% of one core over %.0f s)\n", label, cpu * 60 / wall, 100 * cpu / wall, wall
  }'
}

xdotool mousemove 100 150
sleep 5  # start-up is not rest
measure "at rest:"

corner=0
hop() {
  if [ "$corner" = 0 ]; then xdotool mousemove 100 150; corner=1; else xdotool mousemove 1180 700; corner=0; fi
}
# A chasing duck runs to the pointer in the far corner; wandering around home never
# takes its window that far left.
xdotool mousemove 100 150
xdotool key ctrl+shift+d
far_left() { local xy; xy=$(duck_xy); [ "${xy%% *}" -lt 700 ]; }
if ! wait_for 6 far_left; then
  echo "chasing: the duck did not come after the pointer on Ctrl+Shift+D (is the chase shortcut registered?)"
else
  measure "chasing:" hop
fi
stop_zubi TERM
