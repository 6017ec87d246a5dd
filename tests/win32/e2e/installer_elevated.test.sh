#!/usr/bin/env bash
# The installer run with administrator rights (Wine gives every program an elevated
# token): its finish page starts no Zubi, which would run elevated too and be out of reach
# of the user's own Zubi. Finishing with the default choices installs and starts nothing.
source "$(dirname "$0")/lib.sh"
start_wine_x 1280x800
start_wm
make_installer

user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
program="$user_dir/AppData/Local/Programs/Zubi/zubi.exe"
zubi_running() { pgrep -f 'Programs.Zubi.zubi\.exe' >/dev/null; }
zubi_running && fail "a Zubi of the prefix runs before the test"

wine "$SETUP_EXE" >"$E2E_TMP/setup.out" 2>&1 &
setup_pid=$!
E2E_PIDS+=("$setup_pid")
installer_window() { viewable_window 'Zubi'; }
wait_for 30 installer_window || fail "the installer showed no window"

# Enter takes each page's default button: "Instalar", then "Concluir" once the files are
# in (it is greyed out while they are copied).
for _ in $(seq 120); do
  ended "$setup_pid" && break
  w=$(installer_window) || { sleep 0.25; continue; }
  # The window may close between the look-up and the key (the last page's Return ends it).
  xdotool windowactivate --sync "$w" >/dev/null 2>&1 || xdotool windowfocus --sync "$w" >/dev/null 2>&1 || true
  xdotool key --window "$w" Return >/dev/null 2>&1 || true
  sleep 0.25
done
ended "$setup_pid" || fail "the installer did not finish with its default choices"
[ -f "$program" ] || fail "the installer installed nothing ($(tail -3 "$E2E_TMP/setup.out"))"
# A program the finish page starts is running by the time the installer has ended.
zubi_running && fail "the elevated installer started Zubi: $(pgrep -af 'zubi\.exe')"
pass "finished elevated: installed, and no Zubi started"

timeout 60 wine "$user_dir/AppData/Local/Programs/Zubi/uninstall.exe" /S >/dev/null 2>&1 ||
  fail "the silent uninstall failed"
wait_for 60 test ! -e "$program" || fail "the uninstall left zubi.exe behind"
