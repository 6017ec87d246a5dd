#!/usr/bin/env bash
# A damaged config.json is moved aside to config.json.bak and Zubi starts on defaults (so
# the settings window opens as on a first start); SIGTERM with the settings window open
# ends the program with status 0 and takes the helper with it.
source "$(dirname "$0")/lib.sh"
start_x
start_wm

damaged='{"version":1,"mood":"feliz",'
write_config "$damaged"
start_zubi
wait_for 5 test -e "$CONFIG_FILE.bak" || fail "no config.json.bak ($(cat "$ZUBI_ERR"))"
[ "$(cat "$CONFIG_FILE.bak")" = "$damaged" ] || fail "config.json.bak does not hold the damaged file"
pass "damaged config.json moved to config.json.bak"

wait_for 15 has_settings_window || fail "defaults after a damaged file should open the settings window"
wait_for 5 config_has '"firstRunDone": *true' || fail "config.json not rewritten: $(cat "$CONFIG_FILE" 2>&1)"
config_has '"mood": *"feliz"' || fail "rewritten config.json lacks the default mood"
pass "config.json rewritten from defaults"

helper=$(helper_pids)
[ -n "$helper" ] || fail "no zubi-settings process under zubi"
stop_zubi TERM
[ "$ZUBI_STATUS" -eq 0 ] || fail "SIGTERM with settings open: exit status $ZUBI_STATUS ($(cat "$ZUBI_ERR"))"
alive "$helper" && fail "helper $helper outlived zubi"
pass "SIGTERM with the settings window open ends zubi (status 0) and its helper"
