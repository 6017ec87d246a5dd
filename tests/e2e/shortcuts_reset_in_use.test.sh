#!/usr/bin/env bash
# "Restaurar padrões" while another program holds Ctrl+Shift+D: reset_shortcuts fails with
# kind "inUse", and the shortcuts in force before it stay registered and saved.
source "$(dirname "$0")/shortcuts_lib.sh"
start_x 1280x800

grab_keys ctrl+shift+d
start_zubi_with_fake_helper

# Two free combinations first, replaced directly (nothing is paused).
reply=$(helper_call update_shortcuts '{"shortcuts":{"toggleChase":"Alt+Shift+1","cycleMood":"Alt+Shift+2"}}')
[ "$(json_get ok <<<"$reply")" = true ] || fail "update_shortcuts failed: $reply"
[ "$(json_get value.shortcutStatus <<<"$reply")" = '{"toggleChase":null,"cycleMood":null}' ] ||
  fail "statuses after the update: $(json_get value.shortcutStatus <<<"$reply")"
wait_for 3 config_has '"toggleChase": *"Alt\+Shift\+1"' || fail "config.json does not hold the new shortcuts"
pass "update_shortcuts to Alt+Shift+1 / Alt+Shift+2"

reply=$(helper_call reset_shortcuts)
[ "$(json_get ok <<<"$reply")" = false ] || fail "reset_shortcuts succeeded while Ctrl+Shift+D is taken: $reply"
want='{"field":"toggleChase","kind":"inUse","message":"Essa combinação não está disponível (BadAccess (attempt to access private resource denied)). Outro app pode estar usando."}'
[ "$(json_get value <<<"$reply")" = "$want" ] || fail "reset_shortcuts error is $(json_get value <<<"$reply")"
pass "reset_shortcuts: inUse on toggleChase"

config_has '"toggleChase": *"Alt\+Shift\+1"' && config_has '"cycleMood": *"Alt\+Shift\+2"' ||
  fail "config.json lost the shortcuts in force: $(cat "$CONFIG_FILE")"
[ "$(helper_call get_settings_view | json_get value.shortcutStatus)" = '{"toggleChase":null,"cycleMood":null}' ] ||
  fail "statuses changed by the failed reset"
xdotool key alt+shift+2
wait_for 3 mood_is raiva || fail "Alt+Shift+2 no longer cycles the mood after the failed reset ($(config_mood))"
xdotool key alt+shift+1
wait_for 3 chasing_is true || fail "Alt+Shift+1 no longer toggles chasing after the failed reset"
pass "the previous shortcuts still work and stay saved"
