#!/usr/bin/env bash
# The two default shortcuts of zubi.exe under Wine act once per press, also when held down
# while X repeats the key: Ctrl+Shift+M moves the mood one step (config.json), Ctrl+Shift+D
# turns chasing on (the duck runs to a far pointer) and off (it no longer follows).
source "$(dirname "$0")/lib.sh"
source "$ZUBI_SOURCE_DIR/tests/e2e/shortcuts_lib.sh"
start_wine_x 1280x800
focus_wine_window

start_duck '"mood":"feliz"'
wait_duck_visible 10 >/dev/null
wait_for 2 duck_at 1136 674 || fail "duck window at $(duck_xy), not at its home"

# hold COMBO: down for 1.5 s, long past X's repeat delay, so the key repeats many times.
hold() { xdotool keydown "$1"; sleep 1.5; xdotool keyup "$1"; }

xdotool key ctrl+shift+m
wait_for 3 mood_is raiva || fail "after Ctrl+Shift+M the mood is $(config_mood), not raiva ($(cat "$ZUBI_ERR"))"
stays 700 mood_is raiva || fail "one Ctrl+Shift+M moved the mood on to $(config_mood)"
pass "Ctrl+Shift+M: feliz -> raiva"
hold ctrl+shift+m
wait_for 3 mood_is triste || fail "after holding Ctrl+Shift+M the mood is $(config_mood), not triste"
stays 700 mood_is triste || fail "holding Ctrl+Shift+M moved the mood on to $(config_mood)"
pass "Ctrl+Shift+M held: raiva -> triste, once"

# Held, chasing goes on once (twice would leave the duck at home).
xdotool mousemove 20 20
hold ctrl+shift+d
near_top_left() { read -r x y <<<"$(duck_xy)"; [ "$x" -lt 300 ] && [ "$y" -lt 300 ]; }
wait_for 15 near_top_left || fail "the duck stayed at $(duck_xy) after holding Ctrl+Shift+D"
pass "Ctrl+Shift+D held: chasing on, the duck ran to the pointer"

# Off: a pointer far to the right no longer draws the duck to it. On its way home (bottom
# right) the duck never comes near the top right; a chasing one goes straight there.
xdotool key ctrl+shift+d
sleep 0.5
xdotool mousemove 1260 20
near_top_right() { read -r x y <<<"$(duck_xy)"; [ "$x" -gt 900 ] && [ "$y" -lt 250 ]; }
not_near_top_right() { ! near_top_right; }
stays 5000 not_near_top_right || fail "after a second Ctrl+Shift+D the duck still follows the pointer"
xdotool key ctrl+shift+d
wait_for 15 near_top_right || fail "after a third Ctrl+Shift+D the duck at $(duck_xy) did not run to the pointer"
pass "Ctrl+Shift+D: chasing off, then on again"
