#!/usr/bin/env bash
# Another Windows process holds Ctrl+Shift+D before zubi.exe starts: the settings view the
# settings page receives says why the chase shortcut is not active, in the system's words
# (Wine's "Hotkey already registered"), and Ctrl+Shift+M still moves the mood.
source "$(dirname "$0")/lib.sh"
source "$ZUBI_SOURCE_DIR/tests/e2e/shortcuts_lib.sh"
start_wine_x 1280x800
# Wine hears keys only while one of its windows has the focus.
focus_wine_window

# The holder: a test of the Win32 test binary that only runs when asked for by name.
wine "$ZUBI_BUILD_DIR/tests/win32/zubi_win32_tests.exe" --without-loop --gtest_also_run_disabled_tests \
  --gtest_filter=HotkeyHolder.DISABLED_HoldsCtrlShiftDUntilEnded >"$E2E_TMP/holder.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 20 grep -q holding "$E2E_TMP/holder.log" || fail "the holder could not take Ctrl+Shift+D: $(cat "$E2E_TMP/holder.log")"

# A first start opens the settings page 1.5 s in; its address reaches the test's browser.
write_config '{"mood":"feliz"}'
start_zubi
wait_for 20 test -s "$BROWSER_LOG" || fail "the settings page was not opened ($(cat "$ZUBI_ERR"))"
address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/[0-9a-f]*/' "$BROWSER_LOG" | head -1)
[ -n "$address" ] || fail "no page address in '$(cat "$BROWSER_LOG")'"
origin=${address%/*/}

# As the page does: hold the event stream, then call get_settings_view in its session.
curl -sN "${address}events" >"$E2E_TMP/events.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 10 grep -q '^event: session' "$E2E_TMP/events.log" || fail "no session on the event stream"
session=$(awk '/^event: session/ {getline; sub(/^data: /, ""); print; exit}' "$E2E_TMP/events.log" | tr -d '\r')
view=$(curl -s -H "Origin: $origin" -H "X-Zubi-Session: $session" -H "X-Zubi-Order: 1" -H 'Content-Type: application/json' \
  --data '{"t":"call","id":1,"cmd":"get_settings_view","args":{}}' "${address}call")
chase_status=$(json_get value.shortcutStatus.toggleChase <<<"$view")
want="Não consegui registrar Ctrl+Shift+D: Hotkey already registered. Outro app pode estar usando."
[ "$chase_status" = "$want" ] || fail "shortcutStatus.toggleChase is '$chase_status', not '$want' ($view)"
mood_status=$(json_get value.shortcutStatus.cycleMood <<<"$view")
[ "$mood_status" = null ] || fail "shortcutStatus.cycleMood is '$mood_status', not null"
pass "taken Ctrl+Shift+D reported: $chase_status"

xdotool key ctrl+shift+m
wait_for 5 mood_is raiva || fail "Ctrl+Shift+M left the mood at $(config_mood) while Ctrl+Shift+D was taken"
pass "Ctrl+Shift+M still moves the mood"
