# Debian 13's GNOME Shell 48, headless from the Debian 13 root (trixie_lib.sh), with the ES
# module build of Zubi's extension (GNOME 45 and later) in the user's folder. Zubi and the
# test's tools run on the host as its clients, as in the GNOME 43 tests (gnome_shell_lib.sh,
# whose shell_eval, extension_state_is, input and shell_pointer serve here unchanged).
# Source after duck_lib.sh and shortcuts_lib.sh; then
#   start_gnome48_shell [with-extension|without-extension]
# starts the shell with --unsafe-mode (for Eval), on buses of the test's own with the stand-in
# logind, and exports WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (its Xwayland's),
# XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE, XDG_DATA_HOME and GSETTINGS_BACKEND (keyfile, in
# "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile", read by the shell and by the test's gsettings).

source "$(dirname "${BASH_SOURCE[0]}")/trixie_lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/gnome_shell_lib.sh"

# The ES module build of the extension: the build's own, or written here from the sources.
esm_extension_dir() {
  local built="$ZUBI_BUILD_DIR/gnome-shell-extension/esm/$EXTENSION_UUID"
  if [ -f "$built/extension.js" ]; then
    echo "$built"
    return
  fi
  local src="$ZUBI_SOURCE_DIR/src/platform/linux/gnome/shell-extension"
  sh "$src/generate.sh" "$src" "$E2E_TMP/extension" 0.0.0 >&2 || fail "generate.sh failed"
  echo "$E2E_TMP/extension/esm/$EXTENSION_UUID"
}

start_gnome48_shell() {
  local with=${1:-with-extension}
  export XDG_DATA_HOME="$E2E_TMP/data"
  export XDG_CURRENT_DESKTOP=GNOME
  export XDG_SESSION_TYPE=wayland
  export GSETTINGS_BACKEND=keyfile
  export NO_AT_BRIDGE=1
  start_trixie_bus session DBUS_SESSION_BUS_ADDRESS
  start_trixie_bus system DBUS_SYSTEM_BUS_ADDRESS
  trixie_run python3 -m dbusmock --template logind --system >"$E2E_TMP/logind.log" 2>&1 &
  E2E_PIDS+=("$!")
  wait_for 20 owned --system org.freedesktop.login1 || fail "the stand-in logind did not start: $(cat "$E2E_TMP/logind.log")"

  # The extension in the user's folder, and enabled, before the shell starts: the shell looks
  # for extensions only at its start. Without it, the folder is there and the list empty.
  mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
  cp -r "$(esm_extension_dir)" "$XDG_DATA_HOME/gnome-shell/extensions/$EXTENSION_UUID"
  if [ "$with" = with-extension ]; then
    gsettings set org.gnome.shell enabled-extensions "['$EXTENSION_UUID']"
  else
    gsettings set org.gnome.shell enabled-extensions "[]"
  fi
  gsettings set org.gnome.shell welcome-dialog-last-shown-version '999' 2>/dev/null || true

  export WAYLAND_DISPLAY="zubi-gnome48-$$"
  trixie_run XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME="$XDG_DATA_HOME" \
    GSETTINGS_BACKEND=keyfile ${GNOME48_SHELL_ENV:-} \
    gnome-shell --headless --wayland --unsafe-mode --virtual-monitor 1280x800 --wayland-display="$WAYLAND_DISPLAY" \
    >"$E2E_TMP/gnome-shell.log" 2>&1 &
  GNOME_SHELL_PID=$!
  E2E_PIDS+=("$GNOME_SHELL_PID")
  wait_for 120 shell_eval 'Main.layoutManager._startingUp === false' ||
    fail "GNOME Shell 48 did not start: $(grep -v '^$' "$E2E_TMP/gnome-shell.log" | tail -5)"
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval 'Main.overview.hide()' >/dev/null
  wait_for 10 shell_eval 'Main.overview.visible === false' || fail "GNOME Shell's overview did not close"

  # Its Xwayland: the display and the authority file are on its command line.
  local pid args
  wait_for 30 pgrep -P "$GNOME_SHELL_PID" Xwayland || fail "GNOME Shell 48 started no Xwayland"
  pid=$(pgrep -P "$GNOME_SHELL_PID" Xwayland | head -1)
  E2E_PIDS+=("$pid")
  args=$(tr '\0' ' ' <"/proc/$pid/cmdline")
  export DISPLAY=$(grep -o ' :[0-9]*' <<<"$args" | head -1 | tr -d ' ')
  export XAUTHORITY=$(sed -n 's/.*-auth \([^ ]*\).*/\1/p' <<<"$args")
  [ -n "$DISPLAY" ] || fail "no display in Xwayland's arguments: $args"
  wait_for 20 xdpyinfo || fail "Xwayland on $DISPLAY does not answer"

  if [ "$with" = with-extension ]; then
    wait_for 10 extension_state_is 1 ||
      fail "the extension is not enabled: $(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Extensions.GetExtensionInfo "$EXTENSION_UUID")"
  fi

  mkfifo "$E2E_TMP/input.in"
  "${PYTHON:-python3}" "$E2E_DIR/gnome_shell_input.py" <"$E2E_TMP/input.in" >"$E2E_TMP/input.out" 2>&1 &
  E2E_PIDS+=("$!")
  exec 7>"$E2E_TMP/input.in"
  INPUT_COUNT=0
  wait_for 10 grep -q ready "$E2E_TMP/input.out" || fail "the input driver did not start: $(cat "$E2E_TMP/input.out")"
}
