#!/usr/bin/env bash
# Another program holds Ctrl+Shift+D before zubi starts: the settings view says why the
# chase shortcut is not active, in the X server's words, and the mood shortcut still works.
source "$(dirname "$0")/shortcuts_lib.sh"
start_x 1280x800

grab_keys ctrl+shift+d
start_zubi_with_fake_helper

view=$(helper_call get_settings_view)
chase_status=$(json_get value.shortcutStatus.toggleChase <<<"$view")
want="Não consegui registrar Ctrl+Shift+D: BadAccess (attempt to access private resource denied). Outro app pode estar usando."
[ "$chase_status" = "$want" ] || fail "shortcutStatus.toggleChase is '$chase_status', not '$want'"
mood_status=$(json_get value.shortcutStatus.cycleMood <<<"$view")
[ "$mood_status" = null ] || fail "shortcutStatus.cycleMood is '$mood_status', not null"
pass "taken Ctrl+Shift+D reported: $chase_status"

wait_for 3 mood_is feliz || fail "first-run config.json missing or not feliz"
xdotool key ctrl+shift+m
wait_for 3 mood_is raiva || fail "Ctrl+Shift+M left the mood at $(config_mood) while Ctrl+Shift+D was taken"
pass "Ctrl+Shift+M still cycles the mood"
