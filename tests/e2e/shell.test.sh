#!/usr/bin/env bash
# The program's life on a desktop: a first start opens the settings window and records
# that the first run is done, a second start opens nothing, closing the settings window
# ends its helper but not the program, and SIGTERM / SIGINT end it with status 0.
source "$(dirname "$0")/lib.sh"
start_x
start_wm

# --- first start -----------------------------------------------------------------------
[ ! -e "$CONFIG_FILE" ] || fail "config.json exists before the first start"
t0=$(date +%s%N)
start_zubi
wait_for 15 has_settings_window || fail "no settings window on the first start ($(cat "$ZUBI_ERR"))"
elapsed=$(( ($(date +%s%N) - t0) / 1000000 ))
[ "$elapsed" -ge 1500 ] || fail "settings window opened ${elapsed} ms after start, before the 1.5 s wait"
pass "first start opened the settings window after ${elapsed} ms"

wait_for 5 config_has '"firstRunDone": *true' || fail "firstRunDone not saved as true: $(cat "$CONFIG_FILE" 2>&1)"
pass "config.json written with firstRunDone true"

# --- closing the settings window ends the helper, not the program ----------------------
helper=$(helper_pids)
[ -n "$helper" ] || fail "no zubi-settings process under zubi"
close_window "$(settings_window)"
wait_for 10 bash -c "! kill -0 $helper 2>/dev/null" || fail "helper $helper still running after its window was closed"
alive "$ZUBI_PID" || fail "zubi ended when the settings window was closed"
has_settings_window && fail "a settings window is still there"
pass "closing the settings window ended the helper; zubi runs on"

stop_zubi TERM
[ "$ZUBI_STATUS" -eq 0 ] || fail "SIGTERM: exit status $ZUBI_STATUS ($(cat "$ZUBI_ERR"))"
pass "SIGTERM ends zubi with status 0"

# --- second start: nothing opens -------------------------------------------------------
before=$(cat "$CONFIG_FILE")
start_zubi
sleep 3.5
alive "$ZUBI_PID" || fail "zubi ended on the second start ($(cat "$ZUBI_ERR"))"
has_settings_window && fail "the settings window opened on the second start"
has_helper && fail "a settings helper was started on the second start"
[ "$(cat "$CONFIG_FILE")" = "$before" ] || fail "config.json changed on the second start"
pass "second start opens nothing"

stop_zubi INT
[ "$ZUBI_STATUS" -eq 0 ] || fail "SIGINT: exit status $ZUBI_STATUS"
pass "SIGINT ends zubi with status 0"
