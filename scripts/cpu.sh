#!/usr/bin/env bash
# Prints the CPU the running program uses in four phases of one run, each with its split
# per thread: at rest (pointer still, the duck idling and walking near home), chasing
# (switched on with the chase shortcut, the pointer hopping between two corners every
# 3 s), walking (still chasing, the pointer gliding along a wide circle every 50 ms, so the
# duck walks the whole time), and asleep (chasing off, the mood cycled to sono, which falls
# asleep after 8 s). While the duck walks, a plain Xlib program (scripts/xlib_peer.c) moves
# a shaped window of its own every 16 ms and changes its picture every 100 ms: its figure,
# measured the same way in the same run, is the yardstick printed beside the duck's.
# CPU time comes from /proc/<pid>/task/*/schedstat (nanoseconds on the CPU), so the
# figures hold even while other programs load the machine. Figures only; nothing is
# asserted.
#
#   scripts/cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build 60)
#
# CPU_DESKTOP picks the desktop around the duck: "wm" (default; openbox, no compositor, so
# the window is cut to the duck's outline), "compositor" (openbox and xcompmgr: a full
# transparent window, as on most desktops today) or "bare" (no window manager at all).
# CPU_SETTINGS=open opens the settings window (a second start) before measuring; its
# processes (the helper and the web engine's) are then reported on one line of their own,
# outside zubi's figure. CPU_PHASES lists the phases to measure (default "rest chasing
# walking asleep").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
export ZUBI_BIN="$build/bin/zubi"
[ -x "$ZUBI_BIN" ] || { echo "missing $ZUBI_BIN (build first)" >&2; exit 1; }

source "$root/tests/e2e/duck_lib.sh"
phases=" ${CPU_PHASES:-rest chasing walking asleep} "
phase() { [[ "$phases" == *" $1 "* ]]; }
peer="$E2E_TMP/xlib_peer"
if phase walking; then
  cc -O2 -o "$peer" "$root/scripts/xlib_peer.c" -lX11 -lXext -lXtst -lm || { echo "cannot build scripts/xlib_peer.c" >&2; exit 1; }
fi
desktop=${CPU_DESKTOP:-wm}
start_x 1280x800
case "$desktop" in
  bare) ;;
  wm) start_wm ;;
  compositor)
    start_wm
    command -v xcompmgr >/dev/null || { echo "xcompmgr is not installed" >&2; exit 1; }
    xcompmgr >/dev/null 2>&1 &
    E2E_PIDS+=("$!")
    sleep 1  # the compositor takes the screen's CM selection before the duck starts
    ;;
  *) echo "CPU_DESKTOP must be wm, compositor or bare" >&2; exit 1 ;;
esac
echo "desktop: $desktop"
start_duck '"mood":"feliz"'
wait_duck_visible 10 >/dev/null
if [ "${CPU_SETTINGS:-}" = open ]; then
  "$ZUBI_BIN" >/dev/null 2>&1
  wait_for 60 has_settings_window || { echo "the settings window did not open" >&2; exit 1; }
  sleep 5  # the web engine's start-up is not rest
fi

# Every process below $1 (the settings helper and the web engine's processes).
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# "TID NAME NS" per thread of zubi; threads that ended since are simply missing.
thread_ns() {
  local t name ns
  for t in /proc/"$ZUBI_PID"/task/*; do
    name=$(cat "$t/comm" 2>/dev/null) || continue
    ns=$(awk '{print $1}' "$t/schedstat" 2>/dev/null) || continue
    echo "${t##*/} ${name// /_} $ns"
  done
  [ "${CPU_SETTINGS:-}" = open ] || return 0
  local pid
  for pid in $(descendants "$ZUBI_PID"); do
    for t in /proc/"$pid"/task/*; do
      ns=$(awk '{print $1}' "$t/schedstat" 2>/dev/null) || continue
      echo "${t##*/} window: $ns"
    done
  done
}

# "TID peer: NS" per thread of the Xlib peer while it runs.
peer_ns() {
  [ -n "${PEER_PID:-}" ] || return 0
  local t ns
  for t in /proc/"$PEER_PID"/task/*; do
    ns=$(awk '{print $1}' "$t/schedstat" 2>/dev/null) || continue
    echo "${t##*/} peer: $ns"
  done
}

# measure LABEL [ACTION]: CPU over $seconds, running ACTION every 3 s meanwhile.
measure() {
  local label=$1 action=${2:-}
  local before after t0 t1 end
  before=$(thread_ns; peer_ns); t0=$(date +%s%N)
  end=$(( t0 + seconds * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    [ -n "$action" ] && $action
    sleep 3
  done
  after=$(thread_ns; peer_ns); t1=$(date +%s%N)
  # Threads are matched by id; one born during the phase counts from zero. The main
  # thread is named after the program ("zubi").
  awk -v wall=$((t1 - t0)) -v label="$label" '
    FNR == NR { start[$1] = $3; next }
    { d = $3 - ($1 in start ? start[$1] : 0); if ($2 == "window:") { window += d; next } if ($2 == "peer:") { peer += d; next } by[$2] += d; total += d }
    END {
      printf "%-9s %5.3f%% of one core (%.2f s of CPU per minute, over %.0f s)\n", label, 100 * total / wall, 60 * total / wall, wall / 1e9
      for (n in by) if (by[n] > 0) printf "            %-16s %5.3f%%\n", n, 100 * by[n] / wall
      if (window > 0) printf "          settings window (its processes) %5.3f%%\n", 100 * window / wall
      if (peer > 0) printf "          plain Xlib peer (the yardstick) %5.3f%%\n", 100 * peer / wall
    }' <(echo "$before") <(echo "$after")
}

xdotool mousemove 100 150
sleep 5  # start-up is not rest
phase rest && measure "at rest:"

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
  phase chasing && measure "chasing:" hop
  if phase walking; then
    "$peer" mover &
    mover_pid=$!
    E2E_PIDS+=("$mover_pid")
    "$peer" window &
    PEER_PID=$!
    E2E_PIDS+=("$PEER_PID")
    sleep 3  # the duck sets off after the pointer
    measure "walking:"
    kill "$PEER_PID" "$mover_pid"
    wait "$PEER_PID" "$mover_pid" 2>/dev/null || true
    PEER_PID=
    xdotool mousemove 100 150
  fi
fi

# feliz -> raiva -> triste -> sozinho -> sono; a sono duck sleeps after 8 s of nothing.
xdotool key ctrl+shift+d
for _ in 1 2 3 4; do xdotool key ctrl+shift+m; sleep 0.3; done
sleep 12
phase asleep && measure "asleep:"
stop_zubi TERM
