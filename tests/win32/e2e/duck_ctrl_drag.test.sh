#!/usr/bin/env bash
# Ctrl+drag under Wine moves the duck and makes the drop point its new home; a close
# request right after the drop still finds the new home on disk when zubi.exe has ended.
source "$(dirname "$0")/lib.sh"
# No window manager: it would nudge the window to keep it whole on screen.
start_wine_x 1280x800
focus_wine_window

start_duck
wait_duck_visible 20 >/dev/null
wait_for 2 duck_at 1136 674 || fail "duck window at $(duck_xy), not at its default home"

# Grab the duck 34 px above its anchor (1200, 794) and carry it 600 left and 360 up.
ctrl_drag 1200 760 -600 -360
wait_for 3 duck_at 536 314 || fail "dragged duck window at $(duck_xy), not 536 314 ($(cat "$ZUBI_ERR"))"
pass "Ctrl+drag moved the duck window to 536 314"

close_zubi
[ "$ZUBI_STATUS" = 0 ] || fail "zubi.exe ended with $ZUBI_STATUS after WM_CLOSE"
[ "$(stored_home)" = "600.0 434.0" ] || fail "config.json home is $(stored_home), not 600.0 434.0"
pass "closed at once after the drop: exit 0, and the new home is in config.json"

start_zubi
DUCK_T0=$(date +%s%N)
wait_duck_visible 20 >/dev/null
wait_for 2 duck_at 536 314 || fail "after a restart the duck window is at $(duck_xy), not at the stored home"
pass "the next start places the duck at the new home"
