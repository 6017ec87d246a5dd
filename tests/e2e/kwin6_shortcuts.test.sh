#!/usr/bin/env bash
# Against Debian 13's KWin 6 (headless from the Debian 13 root, with its own Xwayland and
# the global-shortcut service it hosts), with no portal on the bus: Zubi registers its two
# actions with Plasma's kglobalaccel under the configured combinations, and a real key
# press through KWin runs each action once; a combination recorded in the page is handed to
# Plasma and works; keys chosen in Plasma's settings show and outlive a restart.
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/trixie_lib.sh"

FAKE_INPUT="$ZUBI_BUILD_DIR/tests/e2e/zubi_kwin_fake_input"
[ -x "$FAKE_INPUT" ] || fail "missing $FAKE_INPUT (build the zubi_kwin_fake_input target)"

# Linux key codes.
CTRL=29 SHIFT=42 ALT=56 KEY_D=32 KEY_M=50 KEY_K=37

start_trixie_kwin --width 1280 --height 800 --no-lockscreen
echo "KWin $(kwin_version) from $TRIXIE_ROOT"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE

plasma_keys() {
  gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
    --method org.kde.KGlobalAccel.shortcut "['zubi', '$1', 'Zubi', '$2']"
}
press() { local IFS=,; "$FAKE_INPUT" keys "$*" || fail "KWin took no key press"; }
view() { helper_call get_settings_view; }

wait_for 20 owned --session org.kde.kglobalaccel || fail "KWin 6 hosts no kglobalaccel: $(tail -5 "$E2E_TMP/kwin.log")"
start_zubi_with_fake_helper
[ "$(view | json_get value.desktopShortcuts.door)" = kglobalaccel ] || fail "door: $(view) ($(cat "$ZUBI_ERR"))"
# Qt's codes: Ctrl 0x04000000, Shift 0x02000000, Alt 0x08000000, then the key's letter.
chase_keys() { [ "$(plasma_keys toggleChase 'Perseguir o cursor')" = "$1" ]; }
wait_for 5 chase_keys "([100663364],)" || fail "Plasma holds $(plasma_keys toggleChase 'Perseguir o cursor') for toggleChase"
[ "$(plasma_keys cycleMood 'Trocar de humor')" = "([100663373],)" ] || fail "Plasma holds $(plasma_keys cycleMood 'Trocar de humor') for cycleMood"
[ "$(view | json_get value.shortcutStatus)" = '{"toggleChase":null,"cycleMood":null}' ] || fail "status: $(view | json_get value.shortcutStatus)"
pass "Plasma 6's kglobalaccel holds Ctrl+Shift+D and Ctrl+Shift+M for Zubi"

wait_for 3 mood_is feliz || fail "first-run config.json missing or not feliz"
press $CTRL $SHIFT $KEY_M
wait_for 3 mood_is raiva || fail "Ctrl+Shift+M through KWin 6 left the mood at $(config_mood) ($(tail -3 "$E2E_TMP/kwin.log"))"
stays 500 mood_is raiva || fail "one Ctrl+Shift+M moved the mood on to $(config_mood)"
press $CTRL $SHIFT $KEY_D
wait_for 3 chasing_is true || fail "Ctrl+Shift+D through KWin 6 did not turn chasing on"
stays 500 chasing_is true || fail "one Ctrl+Shift+D toggled chasing more than once"
pass "a key press through KWin 6 runs the action once"

helper_call update_shortcuts '{"shortcuts":{"toggleChase":"Alt+K","cycleMood":"CommandOrControl+Shift+M"}}' >/dev/null
wait_for 5 chase_keys "([134217803],)" || fail "Plasma holds $(plasma_keys toggleChase 'Perseguir o cursor') after the update"
press $ALT $KEY_K
wait_for 3 chasing_is false || fail "Alt+K through KWin 6 did not turn chasing off"
pass "a combination changed in the page is handed to Plasma 6 and works"

# The user gives the action other keys in Plasma's settings (which set them this way): the
# status says what Plasma bound, and Plasma's choice outlives a restart of Zubi.
gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
  --method org.kde.KGlobalAccel.setForeignShortcut "['zubi', 'toggleChase', 'Zubi', 'Perseguir o cursor']" "[201326666]" >/dev/null
status_is() { [ "$(view | json_get value.shortcutStatus.toggleChase)" = "$1" ]; }
wait_for 5 status_is "O sistema ligou este atalho a Ctrl+Alt+J." ||
  fail "status after Plasma's change: $(view | json_get value.shortcutStatus.toggleChase)"
kill "$ZUBI_PID"
wait_for 10 ended "$ZUBI_PID" || fail "zubi did not end"
rm -f "$HELPER_SOCK"
start_zubi_with_fake_helper  # with the default combinations again
wait_for 5 status_is "O sistema ligou este atalho a Ctrl+Alt+J." ||
  fail "after a restart: $(view | json_get value.shortcutStatus.toggleChase); Plasma holds $(plasma_keys toggleChase 'Perseguir o cursor')"
pass "keys chosen in Plasma 6's settings show and outlive a restart"
