#!/usr/bin/env bash
# The duck window lets clicks on the duck through to the window below it, and under a
# window manager it stays above other windows, keeps out of the taskbar and shows on every
# desktop.
source "$(dirname "$0")/duck_lib.sh"

# --- clicks pass through -------------------------------------------------------------------
# Without a window manager: openbox wraps the window in a frame of its own that does not
# take over the window's empty input shape, so under openbox the frame catches the click.
start_x 1280x800
start_duck
wait_duck_visible 5 >/dev/null
xev -geometry 400x300+950+550 -event button >"$E2E_TMP/xev.out" 2>&1 &
E2E_PIDS+=("$!")
wait_for 5 bash -c "xdotool search --name '^Event Tester$' >/dev/null" || fail "xev window did not appear"
sleep 0.3
# The duck's body, in the middle of its window (anchor 1200, 794); the duck stays on top.
xdotool mousemove 1200 750 click 1
wait_for 3 grep -q 'root:(1200,750)' "$E2E_TMP/xev.out" || fail "a click on the duck did not reach the window below"
alive "$ZUBI_PID" || fail "zubi ended"
pass "a click on the duck reached the window below"
stop_zubi TERM

# --- window manager states ---------------------------------------------------------------
start_x 1280x800
start_wm
start_duck
wait_duck_visible 5 >/dev/null
w=$(duck_window)
states=$(xprop -id "$w" _NET_WM_STATE)
for s in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR; do
  echo "$states" | grep -q "$s" || fail "duck window lacks $s: $states"
done
# Openbox shows a sticky window as being on every desktop rather than with the state atom.
desktop=$(xprop -id "$w" _NET_WM_DESKTOP)
echo "$states" | grep -q _NET_WM_STATE_STICKY || [ "${desktop##* = }" = 4294967295 ] ||
  fail "duck window is not sticky: $states; $desktop"
pass "duck window states: above, skip-taskbar, sticky (on every desktop)"
stop_zubi TERM
