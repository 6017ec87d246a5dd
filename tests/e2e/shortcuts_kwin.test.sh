#!/usr/bin/env bash
# Against the real KWin (Debian's kwin-wayland, headless, with its own Xwayland and the
# global-shortcut service it hosts): Zubi registers its two actions with Plasma's
# kglobalaccel under the configured combinations, and a real key press through KWin runs
# each action once; a combination recorded in the page is handed to Plasma and works; every
# way out (SIGTERM, zubi --quit) lets Plasma go of the keys.
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/kwin_lib.sh"

# Linux key codes.
CTRL=29 SHIFT=42 ALT=56 KEY_D=32 KEY_M=50 KEY_K=37

start_real_kwin --width 1280 --height 800 --no-lockscreen
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE

plasma_keys() {
  gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
    --method org.kde.KGlobalAccel.shortcut "['zubi', '$1', 'Zubi', '$2']"
}
press() { local IFS=,; "$FAKE_INPUT" keys "$*" || fail "KWin took no key press"; }
view() { helper_call get_settings_view; }
# Whether Plasma holds any of Zubi's actions' keys (an action present, not marked inactive).
zubi_active() {
  gdbus call --session --dest org.kde.kglobalaccel --object-path /component/zubi \
    --method org.kde.kglobalaccel.Component.isActive
}

start_zubi_with_fake_helper
[ "$(view | json_get value.desktopShortcuts.door)" = kglobalaccel ] || fail "door: $(view) ($(cat "$ZUBI_ERR"))"
# Qt's codes: Ctrl 0x04000000, Shift 0x02000000, Alt 0x08000000, then the key's letter.
chase_keys() { [ "$(plasma_keys toggleChase 'Perseguir o cursor')" = "$1" ]; }
wait_for 5 chase_keys "([100663364],)" || fail "Plasma holds $(plasma_keys toggleChase 'Perseguir o cursor') for toggleChase"
[ "$(plasma_keys cycleMood 'Trocar de humor')" = "([100663373],)" ] || fail "Plasma holds $(plasma_keys cycleMood 'Trocar de humor') for cycleMood"
[ "$(view | json_get value.shortcutStatus)" = '{"toggleChase":null,"cycleMood":null}' ] || fail "status: $(view | json_get value.shortcutStatus)"
pass "Plasma's kglobalaccel holds Ctrl+Shift+D and Ctrl+Shift+M for Zubi"

wait_for 3 mood_is feliz || fail "first-run config.json missing or not feliz"
press $CTRL $SHIFT $KEY_M
wait_for 3 mood_is raiva || fail "Ctrl+Shift+M through KWin left the mood at $(config_mood) ($(tail -3 "$E2E_TMP/kwin.log"))"
stays 500 mood_is raiva || fail "one Ctrl+Shift+M moved the mood on to $(config_mood)"
press $CTRL $SHIFT $KEY_D
wait_for 3 chasing_is true || fail "Ctrl+Shift+D through KWin did not turn chasing on"
pass "a key press through KWin runs the action once"

helper_call update_shortcuts '{"shortcuts":{"toggleChase":"Alt+K","cycleMood":"CommandOrControl+Shift+M"}}' >/dev/null
wait_for 5 chase_keys "([134217803],)" || fail "Plasma holds $(plasma_keys toggleChase 'Perseguir o cursor') after the update"
press $ALT $KEY_K
wait_for 3 chasing_is false || fail "Alt+K through KWin did not turn chasing off"
pass "a combination changed in the page is handed to Plasma and works"

# The user gives the action other keys in Plasma's settings (which set them this way): the
# status says what Plasma bound, and Plasma's choice outlives a restart of Zubi.
gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
  --method org.kde.KGlobalAccel.setForeignShortcut "['zubi', 'toggleChase', 'Zubi', 'Perseguir o cursor']" "[201326666]" >/dev/null
status_is() { [ "$(view | json_get value.shortcutStatus.toggleChase)" = "$1" ]; }
wait_for 5 status_is "O sistema ligou este atalho a Ctrl+Alt+J." ||
  fail "status after Plasma's change: $(view | json_get value.shortcutStatus.toggleChase)"
[ "$(zubi_active)" = "(true,)" ] || fail "Plasma holds none of Zubi's keys while it runs: $(zubi_active)"
kill "$ZUBI_PID"
wait_for 10 ended "$ZUBI_PID" || fail "zubi did not end"
wait_for 3 test "$(zubi_active)" = "(false,)" || fail "Plasma still holds Zubi's keys after SIGTERM: $(zubi_active)"
rm -f "$HELPER_SOCK"
start_zubi_with_fake_helper  # with the default combinations again
wait_for 5 status_is "O sistema ligou este atalho a Ctrl+Alt+J." ||
  fail "after a restart: $(view | json_get value.shortcutStatus.toggleChase); Plasma holds $(plasma_keys toggleChase 'Perseguir o cursor')"
pass "keys chosen in Plasma's settings show in the status and outlive a restart"

wait_for 5 test "$(zubi_active)" = "(true,)" || fail "the restarted Zubi holds no keys: $(zubi_active)"
"$HELPER_DIR/zubi" --quit || fail "zubi --quit failed"
wait_for 10 ended "$ZUBI_PID" || fail "zubi did not end on --quit"
wait_for 3 test "$(zubi_active)" = "(false,)" || fail "Plasma still holds Zubi's keys after zubi --quit: $(zubi_active)"
pass "SIGTERM and zubi --quit mark Zubi's actions inactive in Plasma"
