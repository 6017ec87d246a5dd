# Debian's GNOME Shell 43, headless, with its own Xwayland and Zubi's extension enabled, for
# the tests against the real GNOME doors. Source after lib.sh (and shortcuts_lib.sh, for
# $PYTHON); then `start_real_gnome_shell` starts it on a session bus of the test's own, with
# a system bus whose logind is python3-dbusmock's stand-in, and exports WAYLAND_DISPLAY,
# DISPLAY and XAUTHORITY (Xwayland's), XDG_RUNTIME_DIR and XDG_CURRENT_DESKTOP. Settings are
# GSettings' keyfile, in "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile", for the shell and for
# the test's own gsettings calls alike. `input CMD...` drives the pointer and the keyboard
# through mutter's RemoteDesktop API (gnome_shell_input.py).
#
# A machine without gnome-shell or python3-dbusmock skips these tests (status 77).

GNOME_SHELL_BIN=/usr/bin/gnome-shell
EXTENSION_UUID=zubi@app.zubi.desktop
if [ ! -x "$GNOME_SHELL_BIN" ] || ! "${PYTHON:-python3}" -c 'import dbusmock' 2>/dev/null; then
  echo "skip: gnome-shell or python3-dbusmock is missing (scripts/install-deps.sh installs them)"
  exit 77
fi

# The legacy build of the extension (GNOME Shell 43 and 44): the build's own, or written
# here from the sources when the build has none.
extension_dir() {
  local built="$ZUBI_BUILD_DIR/gnome-shell-extension/legacy/$EXTENSION_UUID"
  if [ -f "$built/extension.js" ]; then
    echo "$built"
    return
  fi
  local src="$ZUBI_SOURCE_DIR/src/platform/linux/gnome/shell-extension"
  sh "$src/generate.sh" "$src" "$E2E_TMP/extension" 0.0.0 >&2 || fail "generate.sh failed"
  echo "$E2E_TMP/extension/legacy/$EXTENSION_UUID"
}

# A private bus of the given type listening in its own folder; prints "ADDRESS PID".
private_bus() {
  local kind=$1 dir="$E2E_TMP/$1-bus"
  mkdir -p "$dir"
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$kind</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  local out
  out=$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-address=1 --print-pid=1) ||
    fail "could not start a $kind bus"
  echo "$(sed -n 1p <<<"$out") $(sed -n 2p <<<"$out")"
}

start_real_gnome_shell() {
  mkdir -p -m 1777 /tmp/.X11-unix
  export XDG_RUNTIME_DIR="$E2E_TMP/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  export XDG_DATA_HOME="$E2E_TMP/data"
  export XDG_CURRENT_DESKTOP=GNOME
  export XDG_SESSION_TYPE=wayland
  export NO_AT_BRIDGE=1
  export GSETTINGS_BACKEND=keyfile
  local address pid
  read -r address pid <<<"$(private_bus system)"
  export DBUS_SYSTEM_BUS_ADDRESS=$address
  E2E_PIDS+=("$pid")
  read -r address pid <<<"$(private_bus session)"
  export DBUS_SESSION_BUS_ADDRESS=$address
  E2E_PIDS+=("$pid")
  # The shell's start-up asks logind for its session and seat.
  "${PYTHON:-python3}" -m dbusmock --template logind --system >"$E2E_TMP/logind.log" 2>&1 &
  E2E_PIDS+=("$!")
  wait_for 10 gdbus introspect --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 ||
    fail "the stand-in logind did not start: $(cat "$E2E_TMP/logind.log")"

  # The extension in the user's folder and enabled before the shell starts: the shell
  # looks for extensions only at its start.
  mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
  cp -r "$(extension_dir)" "$XDG_DATA_HOME/gnome-shell/extensions/$EXTENSION_UUID"
  gsettings set org.gnome.shell enabled-extensions "['$EXTENSION_UUID']"
  # Nothing else on screen: no welcome tour, no overview at start.
  gsettings set org.gnome.shell welcome-dialog-last-shown-version '999' 2>/dev/null || true

  export WAYLAND_DISPLAY="zubi-gnome-$$"
  "$GNOME_SHELL_BIN" --headless --wayland --unsafe-mode --virtual-monitor "${GNOME_SHELL_MONITOR:-1280x800}" \
    --wayland-display="$WAYLAND_DISPLAY" >"$E2E_TMP/gnome-shell.log" 2>&1 &
  GNOME_SHELL_PID=$!
  E2E_PIDS+=("$GNOME_SHELL_PID")
  wait_for 60 shell_eval 'Main.layoutManager._startingUp === false' ||
    fail "GNOME Shell did not start: $(tail -5 "$E2E_TMP/gnome-shell.log")"
  # GNOME 43 opens the overview at start on an empty desktop; windows get the focus only
  # once it is closed.
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval 'Main.overview.hide()' >/dev/null
  wait_for 10 shell_eval 'Main.overview.visible === false' || fail "GNOME Shell's overview did not close"
  # Its Xwayland: the display and the authority file are on its command line.
  local args
  wait_for 30 pgrep -P "$GNOME_SHELL_PID" Xwayland || fail "GNOME Shell started no Xwayland"
  args=$(tr '\0' ' ' <"/proc/$(pgrep -P "$GNOME_SHELL_PID" Xwayland | head -1)/cmdline")
  export DISPLAY=$(grep -o ' :[0-9]*' <<<"$args" | head -1 | tr -d ' ')
  export XAUTHORITY=$(sed -n 's/.*-auth \([^ ]*\).*/\1/p' <<<"$args")
  [ -n "$DISPLAY" ] || fail "no display in Xwayland's arguments: $args"
  wait_for 20 xdpyinfo || fail "Xwayland on $DISPLAY does not answer"
  # The extension must be running, or the test shows nothing of Zubi's side.
  wait_for 10 extension_state_is 1 ||
    fail "the extension is not enabled: $(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.gnome.Shell.Extensions.GetExtensionInfo "$EXTENSION_UUID")"

  mkfifo "$E2E_TMP/input.in"
  "${PYTHON:-python3}" "$E2E_DIR/gnome_shell_input.py" <"$E2E_TMP/input.in" >"$E2E_TMP/input.out" 2>&1 &
  E2E_PIDS+=("$!")
  exec 7>"$E2E_TMP/input.in"
  INPUT_COUNT=0
  wait_for 10 grep -q ready "$E2E_TMP/input.out" || fail "the input driver did not start: $(cat "$E2E_TMP/input.out")"
}

# shell_eval JS: true when GNOME Shell's Eval of JS succeeds and answers 'true'.
shell_eval() {
  [ "$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1" 2>/dev/null)" = "(true, 'true')" ]
}

extension_state_is() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.GetExtensionInfo "$EXTENSION_UUID" | grep -q "'state': <$1.0>"
}

# input CMD...: one command to gnome_shell_input.py, waited for (up to 20 s).
input() {
  INPUT_COUNT=$((INPUT_COUNT + 1))
  echo "$*" >&7
  wait_for 20 grep -Eq "^(done|error) $INPUT_COUNT( |\$)" "$E2E_TMP/input.out" ||
    fail "the input driver did not answer '$*': $(tail -3 "$E2E_TMP/input.out")"
  ! grep -q "^error $INPUT_COUNT " "$E2E_TMP/input.out" ||
    fail "input '$*': $(grep "^error $INPUT_COUNT " "$E2E_TMP/input.out")"
}

# The shell's pointer: "X Y MASK".
shell_pointer() {
  local out
  out=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "global.get_pointer().join(' ')")
  sed -n "s/^(true, '\"\\{0,1\\}\\([^\"']*\\)\"\\{0,1\\}')\$/\\1/p" <<<"$out"
}
