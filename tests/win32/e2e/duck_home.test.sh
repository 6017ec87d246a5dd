#!/usr/bin/env bash
# zubi.exe under Wine: the duck shows up at the default home of the primary monitor's work
# area on a 1280 x 800 screen (window top-left 1136, 674, as on Linux), the first run
# writes config.json in the prefix's roaming folder, and a stored home places it there.
source "$(dirname "$0")/lib.sh"
start_wine_x 1280x800

DUCK_T0=$(date +%s%N)
start_zubi
ms=$(wait_duck_visible 20)
pass "duck visible ${ms} ms after start"
wait_for 2 duck_at 1136 674 || fail "duck window at $(duck_xy), not 1136 674"
pass "duck window at the default home: 1136 674"

# The first run opens the settings window about 1.5 s after start, then records it.
wait_for 10 config_has '"firstRunDone": *true' || fail "no config.json with firstRunDone in $ROAMING ($(cat "$ZUBI_ERR"))"
pass "the first run saved $(realpath --relative-to="$WINEPREFIX" "$CONFIG_FILE")"
close_zubi
[ "$ZUBI_STATUS" = 0 ] || fail "zubi.exe ended with $ZUBI_STATUS after WM_CLOSE"
pass "WM_CLOSE ended zubi.exe with 0"

# A stored home anchor (500, 300): the window's top-left is 64 left and 120 up of it.
start_duck '"home":[500.0,300.0]'
wait_duck_visible 20 >/dev/null
wait_for 2 duck_at 436 180 || fail "duck window at $(duck_xy), not 436 180 for the stored home"
pass "duck at the stored home: 436 180"
