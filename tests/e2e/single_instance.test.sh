#!/usr/bin/env bash
# One Zubi per user and display, with a session bus and without one: a second start hands
# over and exits 0, the running Zubi opens its settings window, and there is still one
# duck. A third start while the window is open leaves one window. Once the running Zubi has
# ended, a new start is the instance again (the lock and socket it left are no obstacle).
source "$(dirname "$0")/tray_lib.sh"

# Duck windows on the display, of any process: titled "Zubi", of Zubi's class, viewable.
duck_count() {
  local w n=0
  for w in $(xdotool search --all --onlyvisible --name '^Zubi$' 2>/dev/null); do
    [ "$(xprop -id "$w" WM_NAME 2>/dev/null | sed 's/^[^=]*= //')" = '"Zubi"' ] &&
      [ "$(xprop -id "$w" WM_CLASS 2>/dev/null | sed 's/^[^=]*= //')" = '"zubi", "Zubi"' ] && n=$((n + 1))
  done
  echo "$n"
}
settings_count() { xdotool search --onlyvisible --name '^Zubi — Configurações$' 2>/dev/null | wc -l; }

# second_start LABEL: runs zubi again; it must end by itself with status 0.
second_start() {
  local t0 status=0
  t0=$(date +%s%N)
  timeout 10 "$ZUBI_BIN" >"$E2E_TMP/second.out" 2>"$E2E_TMP/second.err" || status=$?
  SECOND_MS=$(( ($(date +%s%N) - t0) / 1000000 ))
  [ "$status" -eq 0 ] || fail "$1: the second start exited $status after $SECOND_MS ms ($(cat "$E2E_TMP/second.err"))"
}

for mode in bus no-bus; do
  start_x
  start_wm
  if [ "$mode" = bus ]; then
    start_session_bus
  else
    # An address nothing listens on: GLib neither finds nor launches a bus.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-bus"
  fi
  write_config '{"firstRunDone":true}'
  start_zubi
  wait_for 10 duck_window || fail "$mode: no duck ($(cat "$ZUBI_ERR"))"
  [ "$(settings_count)" -eq 0 ] || fail "$mode: a settings window before the second start"
  if [ "$mode" = bus ]; then
    # The bus, not the lock, decides here: the display's name is taken.
    name="app.zubi.desktop.Display_${DISPLAY#:}"
    wait_for 5 bash -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:$name | grep -q 'boolean true'" || fail "nobody owns $name on the bus"
  fi

  second_start "$mode"
  wait_for 30 has_settings_window || fail "$mode: the running Zubi opened no settings window ($(cat "$ZUBI_ERR"))"
  [ -n "$(helper_pids)" ] || fail "$mode: the settings window is not the running Zubi's"
  [ "$(duck_count)" -eq 1 ] || fail "$mode: $(duck_count) duck windows"
  alive "$ZUBI_PID" || fail "$mode: the running Zubi ended"
  pass "$mode: a second start exits 0 after $SECOND_MS ms; the running Zubi opened its settings"

  second_start "$mode (window open)"
  sleep 1  # a second window, if one were opened, would need this long to map
  [ "$(settings_count)" -eq 1 ] || fail "$mode: $(settings_count) settings windows after a third start"
  [ "$(duck_count)" -eq 1 ] || fail "$mode: $(duck_count) duck windows after a third start"
  pass "$mode: a start while the window is open keeps one window and one duck"

  stop_zubi TERM
  start_zubi
  wait_for 10 duck_window || fail "$mode: no duck from a start after the first ended ($(cat "$ZUBI_ERR"))"
  pass "$mode: after the running Zubi ended, a new start is the instance"
  stop_zubi TERM
done
