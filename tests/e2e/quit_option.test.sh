#!/usr/bin/env bash
# zubi --quit ends the Zubi running on this display as "Sair" does, found over the session
# bus and without one: the running Zubi exits 0 with the change made just before it on
# disk, and --quit exits 0 once it has ended. With none running it says so and exits 1.
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"

# quit LABEL: runs zubi --quit; sets QUIT_STATUS, its stderr is in $E2E_TMP/quit.err.
quit() {
  QUIT_STATUS=0
  timeout 20 "$ZUBI_BIN" --quit >"$E2E_TMP/quit.out" 2>"$E2E_TMP/quit.err" || QUIT_STATUS=$?
  [ ! -s "$E2E_TMP/quit.out" ] || fail "$1: --quit wrote to stdout: $(cat "$E2E_TMP/quit.out")"
}

start_x
for mode in bus no-bus; do
  if [ "$mode" = bus ]; then
    start_session_bus
  else
    # An address nothing listens on: GLib neither finds nor launches a bus.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-bus"
  fi
  rm -f "$HELPER_SOCK"  # the last round's helper left its socket
  start_zubi_with_fake_helper
  for mood in triste raiva; do
    [ "$(helper_call set_mood "{\"mood\":\"$mood\"}" | json_get ok)" = true ] || fail "$mode: set_mood $mood refused"
  done
  quit "$mode"
  [ "$QUIT_STATUS" -eq 0 ] || fail "$mode: --quit exited $QUIT_STATUS ($(cat "$E2E_TMP/quit.err"))"
  # The lock goes with the process's files, a moment before the process is reaped.
  wait_for 2 ended "$ZUBI_PID" || fail "$mode: --quit returned while zubi still runs"
  ZUBI_STATUS=0
  wait "$ZUBI_PID" || ZUBI_STATUS=$?
  [ "$ZUBI_STATUS" -eq 0 ] || fail "$mode: zubi exited $ZUBI_STATUS ($(cat "$ZUBI_ERR"))"
  [ "$(config_mood)" = raiva ] || fail "$mode: config.json has mood '$(config_mood)', not the last one set"
  pass "$mode: --quit exits 0 once zubi has ended with 0, the last mood saved"
done

quit "none running"
[ "$QUIT_STATUS" -eq 1 ] || fail "--quit with no Zubi running exited $QUIT_STATUS"
grep -qxF '[zubi] nenhum Zubi está aberto nesta tela' "$E2E_TMP/quit.err" ||
  fail "--quit with no Zubi running said: $(cat "$E2E_TMP/quit.err")"
pass "--quit with no Zubi running says so and exits 1"
