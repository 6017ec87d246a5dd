#!/usr/bin/env bash
# The duck window lets clicks on the duck through to the window below it, and under a
# window manager it stays above other windows, keeps out of the taskbar and shows on every
# desktop.
source "$(dirname "$0")/duck_lib.sh"

# --- clicks pass through -------------------------------------------------------------------
# With and without a window manager: openbox wraps the window in a frame of its own, which
# must take over the window's empty input shape or it catches the click itself. Under
# openbox, Ctrl held over the duck must make the window catch the click, and letting go of
# Ctrl must let clicks through again.
# The duck's body, in the middle of its window (anchor 1200, 794); the duck stays on top.
BODY_X=1200 BODY_Y=750
clicks_at() { grep -c "root:($1,$2)" "$E2E_TMP/xev.out" || true; }

for wm in none openbox; do
  start_x 1280x800
  [ "$wm" = openbox ] && start_wm
  xev -geometry 400x300+950+550 -event button >"$E2E_TMP/xev.out" 2>&1 &
  E2E_PIDS+=("$!")
  wait_for 5 bash -c "xdotool search --name '^Event Tester$' >/dev/null" || fail "xev window did not appear ($wm)"
  start_duck
  wait_duck_visible 5 >/dev/null
  xdotool mousemove "$BODY_X" "$BODY_Y" click 1
  wait_for 3 grep -q "root:($BODY_X,$BODY_Y)" "$E2E_TMP/xev.out" ||
    fail "a click on the duck did not reach the window below (window manager: $wm)"
  alive "$ZUBI_PID" || fail "zubi ended"
  pass "a click on the duck reached the window below (window manager: $wm)"

  if [ "$wm" = openbox ]; then
    # A Ctrl-click a little left of the first one, then plain clicks at the first spot until
    # one falls through again: X delivers in order, so by then a Ctrl-click that had fallen
    # through would be in the log too.
    ctrl_x=$((BODY_X - 10))
    xdotool mousemove "$ctrl_x" "$BODY_Y" keydown ctrl
    sleep 0.3  # the watcher polls every 25 ms
    xdotool click 1 keyup ctrl
    before=$(clicks_at "$BODY_X" "$BODY_Y")
    wait_for 3 bash -c "xdotool mousemove $BODY_X $BODY_Y click 1; sleep 0.1;
      [ \$(grep -c 'root:($BODY_X,$BODY_Y)' '$E2E_TMP/xev.out') -gt $before ]" ||
      fail "after Ctrl was let go, clicks on the duck no longer reach the window below"
    [ "$(clicks_at "$ctrl_x" "$BODY_Y")" = 0 ] || fail "a Ctrl-click on the duck fell through to the window below"
    pass "Ctrl held over the duck catches the click; letting go lets clicks through again"
  fi
  stop_zubi TERM
done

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
