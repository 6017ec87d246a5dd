#!/usr/bin/env bash
# Failures around start-up: no X display ends the program with its message and status 1;
# a settings helper missing from the program's directory is a settings window that cannot
# be opened (never one found on PATH), and the first run is still recorded as done.
source "$(dirname "$0")/lib.sh"

# --- no display ------------------------------------------------------------------------
status=0
DISPLAY=:9999 "$ZUBI_BIN" >/dev/null 2>"$E2E_TMP/nodisplay.err" || status=$?
[ "$status" -eq 1 ] || fail "without a display: exit status $status"
grep -q '^erro ao iniciar o Zubi: ' "$E2E_TMP/nodisplay.err" || fail "without a display: $(cat "$E2E_TMP/nodisplay.err")"
pass "no display: 'erro ao iniciar o Zubi: …' and status 1"

# --- helper missing next to the program --------------------------------------------------
start_x
start_wm
mkdir -p "$E2E_TMP/alone"
cp "$ZUBI_BIN" "$E2E_TMP/alone/zubi"
# The real helper is on PATH; it must not be used.
PATH="$(dirname "$ZUBI_BIN"):$PATH" ZUBI_BIN="$E2E_TMP/alone/zubi" start_zubi
wait_for 8 grep -q '^\[zubi\] não consegui abrir as configurações: ' "$ZUBI_ERR" ||
  fail "no failure line for the missing helper: $(cat "$ZUBI_ERR")"
wait_for 5 config_has '"firstRunDone": *true' || fail "firstRunDone not saved after the failed open"
has_settings_window && fail "a settings window opened from a helper on PATH"
alive "$ZUBI_PID" || fail "zubi ended after the failed open"
pass "missing helper: failure line, no window, first run recorded, zubi runs on"

stop_zubi TERM
[ "$ZUBI_STATUS" -eq 0 ] || fail "SIGTERM: exit status $ZUBI_STATUS"
