#!/usr/bin/env bash
# Holding Ctrl and dragging the duck moves it; where it is let go becomes its home, written
# to config.json and used on the next start.
source "$(dirname "$0")/duck_lib.sh"
# No window manager: it would nudge the window to keep it whole on screen.
start_x 1280x800

start_duck
wait_duck_visible 5 >/dev/null
wait_for 1 duck_at 1136 674 || fail "duck window at $(duck_xy), not at its default home"

# Grab the duck 34 px above its anchor (1200, 794) and carry it 600 left and 360 up.
ctrl_drag 1200 760 -600 -360

wait_for 3 duck_at 536 314 || fail "dragged duck window at $(duck_xy), not 536 314"
pass "Ctrl+drag moved the duck window to 536 314"
home_is() { [ "$(stored_home)" = "$1" ]; }
wait_for 3 home_is "600.0 434.0" || fail "config.json home is $(stored_home), not 600.0 434.0"
pass "new home written to config.json: $(stored_home)"

# Right after the drop the window lets clicks through again.
xev -geometry 300x200+450+250 -event button >"$E2E_TMP/xev.out" 2>&1 &
E2E_PIDS+=("$!")
wait_for 5 bash -c "xdotool search --name '^Event Tester$' >/dev/null" || fail "xev window did not appear"
sleep 0.5
xdotool mousemove 600 400 click 1
wait_for 3 grep -q ButtonPress "$E2E_TMP/xev.out" || fail "after the drop a click on the duck did not pass through"
pass "after the drop the duck is click-through again"
stop_zubi TERM

start_zubi
DUCK_T0=$(date +%s%N)
wait_duck_visible 5 >/dev/null
wait_for 1 duck_at 536 314 || fail "after a restart the duck window is at $(duck_xy), not at the stored home"
pass "the next start places the duck at the new home"
stop_zubi TERM
