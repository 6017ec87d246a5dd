#!/usr/bin/env bash
# The two default shortcuts act system-wide on a real X server: Ctrl+Shift+D turns chasing
# on (the duck runs towards a far pointer) and off, Ctrl+Shift+M moves the mood one step
# per press (config.json), with Num Lock off and on.
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
start_x 1280x800

start_zubi_with_fake_helper
wait_for 5 duck_viewable || fail "the duck window is not visible ($(cat "$ZUBI_ERR"))"
wait_for 3 mood_is feliz || fail "first-run config.json missing or not feliz"
chasing_is false || fail "chasing before any key: $(duck_chasing)"

# One press moves the mood exactly one step, and a release never acts.
xdotool key ctrl+shift+m
wait_for 3 mood_is raiva || fail "after Ctrl+Shift+M the mood is $(config_mood), not raiva"
stays 500 mood_is raiva || fail "one Ctrl+Shift+M moved the mood on to $(config_mood)"
pass "Ctrl+Shift+M: feliz -> raiva, once"

# The pointer far away in the top-left corner; the duck lives bottom-right.
xdotool mousemove 20 20
read -r x0 _ <<<"$(duck_xy)"
xdotool key ctrl+shift+d
wait_for 3 chasing_is true || fail "Ctrl+Shift+D did not turn chasing on"
towards_pointer() { read -r x _ <<<"$(duck_xy)"; [ "$x" -lt $((x0 - 200)) ]; }
wait_for 5 towards_pointer || fail "chasing duck stayed at $(duck_xy) (started at x $x0)"
pass "Ctrl+Shift+D: chasing on, the duck runs towards the pointer"

set_num_lock_on
xdotool key ctrl+shift+d
wait_for 3 chasing_is false || fail "with Num Lock on, Ctrl+Shift+D did not turn chasing off"
xdotool key ctrl+shift+m
wait_for 3 mood_is triste || fail "with Num Lock on, Ctrl+Shift+M left the mood at $(config_mood)"
stays 500 mood_is triste || fail "with Num Lock on, one Ctrl+Shift+M moved the mood on to $(config_mood)"
pass "with Num Lock on: chasing off, raiva -> triste"
