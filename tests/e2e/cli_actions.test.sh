#!/usr/bin/env bash
# zubi --toggle-chase, --next-mood and --settings reach the Zubi running on this display,
# over the session bus and without one, and do what the shortcut or the menu item does:
# chasing flips, the mood moves one step and is saved, the settings window is brought up.
# With none running each says so and exits 1.
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"

# act OPTION: runs zubi OPTION; sets ACT_STATUS, its stderr is in $E2E_TMP/act.err.
act() {
  ACT_STATUS=0
  timeout 20 "$ZUBI_BIN" "$1" >"$E2E_TMP/act.out" 2>"$E2E_TMP/act.err" || ACT_STATUS=$?
  [ ! -s "$E2E_TMP/act.out" ] || fail "$1 wrote to stdout: $(cat "$E2E_TMP/act.out")"
}
presents() { grep -c '"present"' "$HELPER_DIR/program.log" 2>/dev/null || true; }

start_x
for mode in bus no-bus; do
  if [ "$mode" = bus ]; then
    start_session_bus
  else
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-bus"
  fi
  rm -f "$HELPER_SOCK" "$HELPER_DIR/program.log"
  start_zubi_with_fake_helper
  wait_for 3 mood_is feliz || fail "$mode: first-run config.json missing or not feliz"
  chasing_is false || fail "$mode: chasing before any action"

  act --toggle-chase
  [ "$ACT_STATUS" -eq 0 ] || fail "$mode: --toggle-chase exited $ACT_STATUS ($(cat "$E2E_TMP/act.err"))"
  wait_for 3 chasing_is true || fail "$mode: --toggle-chase did not turn chasing on"
  act --toggle-chase
  wait_for 3 chasing_is false || fail "$mode: a second --toggle-chase did not turn chasing off"
  pass "$mode: --toggle-chase flips chasing"

  act --next-mood
  [ "$ACT_STATUS" -eq 0 ] || fail "$mode: --next-mood exited $ACT_STATUS ($(cat "$E2E_TMP/act.err"))"
  wait_for 3 mood_is raiva || fail "$mode: after --next-mood config.json has $(config_mood), not raiva"
  stays 500 mood_is raiva || fail "$mode: one --next-mood moved the mood on to $(config_mood)"
  pass "$mode: --next-mood moves the mood one step and saves it"

  before=$(presents)
  act --settings
  [ "$ACT_STATUS" -eq 0 ] || fail "$mode: --settings exited $ACT_STATUS ($(cat "$E2E_TMP/act.err"))"
  more_presents() { [ "$(presents)" -gt "$before" ]; }
  wait_for 3 more_presents || fail "$mode: --settings did not bring the settings window up"
  pass "$mode: --settings brings the settings window up"

  stop_zubi TERM
done

for option in --toggle-chase --next-mood --settings; do
  act "$option"
  [ "$ACT_STATUS" -eq 1 ] || fail "$option with no Zubi running exited $ACT_STATUS"
  grep -qxF '[zubi] nenhum Zubi está aberto nesta tela' "$E2E_TMP/act.err" ||
    fail "$option with no Zubi running said: $(cat "$E2E_TMP/act.err")"
done
pass "with no Zubi running each action says so and exits 1"
