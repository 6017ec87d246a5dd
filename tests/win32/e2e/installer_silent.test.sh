#!/usr/bin/env bash
# The installer under Wine: a silent install puts zubi.exe in the user's programs folder,
# the Start menu entry, the Apps & features entry and the Run value in place, without
# administrator rights; the installed zubi.exe starts and shows the duck; a silent
# uninstall takes them all away, with the Edge profile the settings window used (while the
# Edge Zubi started for it still runs), and keeps config.json.
source "$(dirname "$0")/lib.sh"
start_wine_x 1280x800

make_installer
setup="$SETUP_EXE"

user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
program="$user_dir/AppData/Local/Programs/Zubi/zubi.exe"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zubi.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\app.zubi.desktop'
approved_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
edge_profile="$user_dir/AppData/Local/app.zubi.desktop/edge"

write_config '{"firstRunDone":true,"mood":"raiva","color":"azul","accessories":[]}'
kept=$(cat "$CONFIG_FILE")

status=0
timeout 120 wine "$setup" /S >"$E2E_TMP/setup.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the silent install ended with $status: $(tail -3 "$E2E_TMP/setup.out")"
[ -f "$program" ] || fail "no zubi.exe in the user's programs folder"
cmp -s "$program" "$ZUBI_EXE" && fail "the installed zubi.exe still carries the build's debugging symbols"
[ -f "$shortcut" ] || fail "no Start menu entry"
[ "$(reg_value "$uninstall_key" DisplayName)" = "Zubi" ] || fail "no Apps & features entry"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "0.1.0" ] || fail "the Apps & features entry has no version"
uninstaller=$(reg_value "$uninstall_key" UninstallString)
[[ "$uninstaller" == *'\Programs\Zubi\uninstall.exe"' ]] || fail "unexpected uninstaller: $uninstaller"
run=$(reg_value "$RUN_KEY" Zubi)
[[ "$run" == *'\Programs\Zubi\zubi.exe"' ]] || fail "no Run value to start with Windows (got '$run')"
pass "installed: zubi.exe, Zubi.lnk, the uninstall entry and Run = $run"

ZUBI_EXE="$program"
start_zubi
wait_for 20 duck_viewable || fail "the installed zubi.exe shows no duck ($(cat "$ZUBI_ERR"))"
pass "the installed zubi.exe shows the duck"

# Zubi's Edge (the test binary's stand-in, which holds a file of the profile open as Edge
# does) runs while the uninstaller runs: Zubi started it for its settings window.
stand_in=$(winepath -w "$ZUBI_BUILD_DIR/tests/win32/zubi_win32_tests.exe" 2>/dev/null)
[ -n "$stand_in" ] && [ -f "$ZUBI_BUILD_DIR/tests/win32/zubi_win32_tests.exe" ] || fail "no Edge stand-in (zubi_win32_tests.exe)"
app_paths='HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe'
wine reg add "$app_paths" /ve /d "$stand_in" /f >/dev/null 2>&1 || fail "could not register the Edge stand-in"
timeout 30 wine "$program" --settings >/dev/null 2>"$E2E_TMP/settings.err" || fail "zubi --settings failed ($(cat "$E2E_TMP/settings.err"))"
edge_running() { pgrep -f 'zubi_win32_tests.exe --app=' >/dev/null; }
wait_for 20 edge_running || fail "Zubi started no Edge ($(cat "$ZUBI_ERR"))"
wait_for 20 test -e "$edge_profile/lockfile" || fail "the Edge stand-in holds no file of the profile"
wine reg delete "$app_paths" /f >/dev/null 2>&1 || true

# What Edge leaves in Zubi's profile once the settings window has been open.
mkdir -p "$edge_profile/Default/Cache" &&
  printf '{}' >"$edge_profile/Default/Preferences" &&
  head -c 65536 /dev/zero >"$edge_profile/Default/Cache/data_0" || fail "could not fill an Edge profile"

# Task Manager's "Disable" of the entry, which the uninstaller must take away with it.
wine reg add "$approved_key" /v Zubi /t REG_BINARY /d 030000000000000000000000 /f >/dev/null 2>&1 ||
  fail "could not write the StartupApproved record"

# The uninstaller asks a running Zubi to end first; it copies itself away and returns at
# once, so its work is waited for.
timeout 60 wine "$user_dir/AppData/Local/Programs/Zubi/uninstall.exe" /S >"$E2E_TMP/uninstall.out" 2>&1 ||
  fail "the silent uninstall failed: $(tail -3 "$E2E_TMP/uninstall.out")"
gone() { [ ! -e "$program" ] && [ ! -e "$(dirname "$program")" ] && [ ! -e "$shortcut" ]; }
wait_for 60 gone || fail "left behind: $(ls -R "$(dirname "$program")" "$shortcut" 2>&1 | head -5)"
wait_for 20 ended "$ZUBI_PID" || fail "the running Zubi was not ended by the uninstaller"
[ -z "$(reg_value "$uninstall_key" DisplayName)" ] || fail "the Apps & features entry is still there"
[ -z "$(reg_value "$RUN_KEY" Zubi)" ] || fail "the Run value is still there"
[ -z "$(reg_value "$approved_key" Zubi)" ] || fail "Explorer's StartupApproved record is still there"
[ "$(cat "$CONFIG_FILE" 2>/dev/null)" = "$kept" ] || fail "config.json did not survive the uninstall"
[ ! -e "$edge_profile" ] || fail "the Edge profile is still there: $(find "$edge_profile" | head -3)"
edge_running && fail "Zubi's Edge outlived Zubi and the uninstall"
pass "uninstalled: program, Start menu entry, uninstall entry, Run value and its StartupApproved record, Edge profile gone; config.json kept"
