#!/usr/bin/env bash
# A long run on Xvfb to show that memory stays flat: the duck chases a pointer that moves
# every second, the settings window opens and closes every 30 s (a second start of zubi
# hands over to the running one, which opens it; closing ends its helper), and the mood
# changes every 10 s through Ctrl+Shift+M. Prints PSS and CPU each minute; fails when PSS
# grew by more than 1 MB an hour after the first five minutes. Not part of the tests.
#
#   scripts/soak.sh [MINUTES] [BUILD_DIR]     (defaults: 60 build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
build=${2:-$root/build}
export ZUBI_BIN="$build/bin/zubi"
[ -x "$ZUBI_BIN" ] || { echo "missing $ZUBI_BIN (build first)" >&2; exit 1; }

source "$root/tests/e2e/duck_lib.sh"
start_x 1280x800
start_wm
start_duck '"mood":"feliz"'
wait_duck_visible 10 >/dev/null

pss_kb() { awk '/^Pss:/ {print $2}' "/proc/$ZUBI_PID/smaps_rollup"; }
cpu_ns() { awk '{s += $1} END {printf "%.0f\n", s}' "/proc/$ZUBI_PID/task/"*/schedstat; }

xdotool key ctrl+shift+d  # chase on
settings_works=1
toggle_settings() {
  [ "$settings_works" = 1 ] || return 0
  local pids
  pids=$(helper_pids)
  if [ -n "$pids" ]; then
    kill -TERM $pids 2>/dev/null || true
    return 0
  fi
  "$ZUBI_BIN" >/dev/null 2>&1 || true
  if ! wait_for 15 has_helper; then
    echo "settings: a second start did not open the settings window; not opening it again"
    settings_works=0
  fi
}

t0=$(date +%s)
end=$(( t0 + minutes * 60 ))
next_minute=$(( t0 + 60 ))
step=0 minute=0
pss5="" last_pss=0 last_cpu=$(cpu_ns) last_t=$(date +%s%N)
while [ "$(date +%s)" -lt "$end" ]; do
  alive "$ZUBI_PID" || fail "zubi ended during the soak ($(tail -3 "$ZUBI_ERR"))"
  xdotool mousemove $(( RANDOM % 1200 + 40 )) $(( RANDOM % 720 + 40 ))
  step=$(( step + 1 ))
  (( step % 10 == 0 )) && xdotool key ctrl+shift+m
  (( step % 30 == 0 )) && toggle_settings
  if [ "$(date +%s)" -ge "$next_minute" ]; then
    next_minute=$(( next_minute + 60 )); minute=$(( minute + 1 ))
    local_pss=$(pss_kb); cpu=$(cpu_ns); now=$(date +%s%N)
    awk -v m=$minute -v pss=$local_pss -v dc=$((cpu - last_cpu)) -v dt=$((now - last_t)) -v h="$(helper_pids)" \
      'BEGIN { printf "minute %3d  PSS %6.1f MB  CPU %5.2f%% of one core%s\n", m, pss / 1024, 100 * dc / dt, h == "" ? "" : "  (settings open)" }'
    last_cpu=$cpu; last_t=$now; last_pss=$local_pss
    [ "$minute" = 5 ] && pss5=$local_pss
  fi
  sleep 1
done

alive "$ZUBI_PID" || fail "zubi ended during the soak"
# Compare like with like: the final figure with the settings window closed.
pids=$(helper_pids); [ -n "$pids" ] && { kill -TERM $pids 2>/dev/null || true; sleep 3; }
final=$(pss_kb)
stop_zubi TERM
if [ -z "$pss5" ]; then
  echo "PSS at the end: $(( final / 1024 )) MB; the run was too short to judge growth (needs more than 5 minutes)"
  exit 0
fi
awk -v a="$pss5" -v b="$final" -v mins=$(( minute - 5 )) 'BEGIN {
  rate = (mins > 0) ? (b - a) / 1024 * 60 / mins : 0
  printf "PSS after 5 min %.1f MB, at the end %.1f MB: %+.2f MB an hour\n", a / 1024, b / 1024, rate
  exit (rate > 1.0) ? 1 : 0
}' || fail "memory grows by more than 1 MB an hour"
pass "memory flat over $minutes minutes"
