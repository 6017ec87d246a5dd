#!/usr/bin/env bash
# Prints the memory footprint (proportional set size, from /proc/PID/smaps_rollup) of Zubi
# and of every process it started, on an X server of its own: at rest with the settings
# window closed, with it open, and 10 s after it was closed. A measurement, not a test.
# Usage: scripts/footprint.sh [path/to/zubi]   (default build/bin/zubi)
cd "$(dirname "$0")/.."
ZUBI_BIN=$(realpath "${1:-build/bin/zubi}")
[ -x "$ZUBI_BIN" ] || { echo "no zubi at $ZUBI_BIN (build first)" >&2; exit 1; }
source tests/e2e/lib.sh

# The process and all its descendants, parents first.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do tree "$child"; done
}

# "PSS dirty" in kB. PSS shares library pages with every process that maps them, so it
# moves with what else runs on the machine; private dirty pages (heap, stacks, relocated
# data) are the process's own and do not.
mem_kb() {
  awk '/^Pss:/ {p = $2} /^Private_Dirty:/ {u = $2} END {if (p != "") print p, u}' \
    "/proc/$1/smaps_rollup" 2>/dev/null || true
}
mb() { awk "BEGIN {printf \"%.1f\", $1 / 1024}"; }

report() {
  local phase=$1 total=0 utotal=0 pid pss uss name
  printf '\n%s\n  %-22s %7s  %9s  %9s\n' "$phase" process pid "PSS (MB)" "own (MB)"
  for pid in $(tree "$ZUBI_PID"); do
    read -r pss uss < <(mem_kb "$pid")
    [ -n "${pss:-}" ] || continue
    name=$(ps -o comm= -p "$pid" 2>/dev/null || echo '?')
    printf '  %-22s %7d  %9s  %9s\n' "$name" "$pid" "$(mb "$pss")" "$(mb "$uss")"
    total=$((total + pss))
    utotal=$((utotal + uss))
  done
  printf '  %-22s %7s  %9s  %9s\n' total '' "$(mb "$total")" "$(mb "$utotal")"
}

start_x
start_wm

# At rest: a configuration whose first run is done, so nothing opens by itself.
write_config '{"version":1,"firstRunDone":true}'
start_zubi
sleep 5  # past the 3 s ready fallback
has_settings_window && fail "the settings window opened although the first run was done"
report "at rest, settings window closed"
stop_zubi TERM

# A first start opens the settings window by itself 1.5 s after start-up.
rm -f "$CONFIG_FILE"
start_zubi
wait_for 30 has_settings_window || fail "the settings window did not open"
sleep 5  # let the page load and settle
report "settings window open"

close_window "$(settings_window)"
no_helper() { ! has_helper; }
wait_for 10 no_helper || echo "(the helper is still running)"
sleep 10
report "10 s after the settings window was closed"
stop_zubi TERM
