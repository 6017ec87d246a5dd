#!/usr/bin/env bash
# The duck shows up by itself: within 3.5 s of start, at the default home on a 1280 x 800
# screen with no panel (window top-left 1136, 674), or at the home stored in config.json.
source "$(dirname "$0")/duck_lib.sh"
start_x 1280x800

start_duck
ms=$(wait_duck_visible 3.5)
pass "duck visible ${ms} ms after start"
wait_for 1 duck_at 1136 674 || fail "duck window at $(duck_xy), not 1136 674"
pass "duck window at the default home: 1136 674"
stop_zubi TERM

# A stored home anchor (500, 300): the window's top-left is 64 left and 120 up of it.
start_duck '"home":[500.0,300.0]'
ms=$(wait_duck_visible 3.5)
wait_for 1 duck_at 436 180 || fail "duck window at $(duck_xy), not 436 180 for the stored home"
pass "duck visible ${ms} ms after start at the stored home: 436 180"
stop_zubi TERM
