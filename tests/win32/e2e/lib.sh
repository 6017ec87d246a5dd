# Helpers for the end-to-end tests of zubi.exe under Wine, on top of the Linux ones
# (tests/e2e/lib.sh and duck_lib.sh: Xvfb, waiting, Ctrl+drag, config.json): the program
# runs in the build folder's Wine prefix, which keeps config.json in its roaming folder.
source "$ZUBI_SOURCE_DIR/tests/e2e/duck_lib.sh"
source "$ZUBI_SOURCE_DIR/scripts/wine-env.sh" "$ZUBI_BUILD_DIR"

# Wine names the prefix's user folder after the Linux user.
ROAMING="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
CONFIG_FILE="$ROAMING/app.zubi.desktop/config.json"

# Wine's processes of the prefix go too (the prefix is the test's alone while it runs).
win_cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  e2e_cleanup
}
trap win_cleanup EXIT

# An X server, the prefix, a clean configuration folder, and an address handler of our
# own: a page the program opens in "the browser" is written to $BROWSER_LOG instead.
start_wine_x() {
  start_x "${1:-1280x800}"
  zubi_wine_prefix || fail "no Wine prefix"
  rm -rf "$ROAMING/app.zubi.desktop"
  BROWSER_LOG="$E2E_TMP/browser.log"
  printf '#!/bin/sh\necho "$@" >>"%s"\n' "$BROWSER_LOG" >"$E2E_TMP/browser.sh"
  chmod +x "$E2E_TMP/browser.sh"
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$E2E_TMP/browser.sh" /f >/dev/null 2>&1 ||
    fail "could not point Wine's browser at the test's handler"
}

# Starts zubi.exe in the background; its stderr goes to $ZUBI_ERR. Sets ZUBI_PID (the
# Wine process, which ends with the program's status).
start_zubi() {
  ZUBI_ERR="$E2E_TMP/zubi.err"
  wine "$ZUBI_EXE" >"$E2E_TMP/zubi.out" 2>"$ZUBI_ERR" &
  ZUBI_PID=$!
  E2E_PIDS+=("$ZUBI_PID")
}

# The duck's X window: Wine makes one per top-level window, titled as the window; the
# program's hidden window shares the title but is never mapped.
duck_window() {
  local w
  for w in $(xdotool search --all --pid "$ZUBI_PID" --name '^Zubi$' 2>/dev/null ||
             xdotool search --name '^Zubi$' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$w"; return 0; }
  done
  return 1
}

# Asks the running program to end the way Windows' taskkill does without /F: WM_CLOSE to
# each of its top-level windows. Waits at most 20 s and sets ZUBI_STATUS.
close_zubi() {
  wine taskkill /im "$(basename "$ZUBI_EXE")" >/dev/null 2>&1 || fail "taskkill found no zubi.exe"
  if ! wait_for 20 ended "$ZUBI_PID"; then
    kill -9 "$ZUBI_PID" 2>/dev/null || true
    fail "zubi.exe did not end within 20 s of WM_CLOSE ($(cat "$ZUBI_ERR"))"
  fi
  ZUBI_STATUS=0
  wait "$ZUBI_PID" || ZUBI_STATUS=$?
}

# A Wine window of the test's own holding the keyboard focus: Wine reports keys (and
# GetAsyncKeyState answers) only while one of its windows has it.
focus_wine_window() {
  wine notepad >/dev/null 2>&1 &
  E2E_PIDS+=("$!")
  local w
  # Only a mapped window can take the focus; Wine creates Notepad's before it maps it.
  wait_for 20 notepad_window || fail "Notepad did not appear"
  w=$(notepad_window)
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
}
notepad_window() { viewable_window 'Notepad'; }

# viewable_window NAME: the first mapped X window whose title matches NAME.
viewable_window() {
  local w
  for w in $(xdotool search --name "$1" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$w"; return 0; }
  done
  return 1
}

# reg_value KEY NAME: the data of a registry value as `wine reg` prints it; empty when absent.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# The installer of this build in $SETUP_EXE, made again when zubi.exe or the installer's
# script is newer.
make_installer() {
  SETUP_EXE="$ZUBI_BUILD_DIR/Zubi-0.1.0-setup.exe"
  local script="$ZUBI_SOURCE_DIR/packaging/windows/installer/NSIS.template.in"
  if [ ! -f "$SETUP_EXE" ] || [ "$ZUBI_EXE" -nt "$SETUP_EXE" ] || [ "$script" -nt "$SETUP_EXE" ]; then
    (cd "$ZUBI_BUILD_DIR" && cpack --config CPackConfig.cmake >"$E2E_TMP/cpack.log" 2>&1) ||
      fail "cpack failed: $(tail -5 "$E2E_TMP/cpack.log")"
  fi
}
