# Debian's KWin, headless, with its own XWayland, for the tests against the real Plasma
# doors. Source after lib.sh; then `start_real_kwin KWIN_ARGS...` starts it on a session bus of
# the test's own and exports WAYLAND_DISPLAY, DISPLAY (XWayland's) and XDG_RUNTIME_DIR.
# KWin's own settings go in "$XDG_CONFIG_HOME/kwinrc", written before the start. KWin lets
# every client use its restricted protocols unless KWIN_PERMISSION_CHECKS=on: then only
# programs whose desktop entries (in a folder on XDG_DATA_DIRS at KWin's start) name them.

KWIN_BIN=/usr/bin/kwin_wayland
FAKE_INPUT="$ZUBI_BUILD_DIR/tests/e2e/zubi_kwin_fake_input"
[ -x "$KWIN_BIN" ] || fail "kwin_wayland is missing (scripts/install-deps.sh installs kwin-wayland)"
[ -x "$FAKE_INPUT" ] || fail "missing $FAKE_INPUT (build the zubi_kwin_fake_input target)"

start_real_kwin() {
  # XWayland puts its socket there; Xvfb makes the folder on machines that ran one before.
  mkdir -p -m 1777 /tmp/.X11-unix
  # The installed binary carries a file capability, which this machine refuses to execute.
  cp "$KWIN_BIN" "$E2E_TMP/kwin_wayland"
  export XDG_RUNTIME_DIR="$E2E_TMP/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  # The session bus: the test's own, and one that starts nothing on demand, since the
  # accessibility bus that GTK and Qt would have it start outlives everything else.
  cat >"$E2E_TMP/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$E2E_TMP</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  local out
  out=$(dbus-daemon --config-file="$E2E_TMP/bus.conf" --fork --print-address=1 --print-pid=1) ||
    fail "could not start a session bus"
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  E2E_PIDS+=("$(sed -n 2p <<<"$out")")
  export NO_AT_BRIDGE=1  # GTK would warn that the bus has no accessibility bus to start
  # The first program of the session tells the test which X display XWayland took, then waits.
  cat >"$E2E_TMP/session.sh" <<SESSION
#!/bin/sh
printf 'DISPLAY=%s\nAPP_PID=%s\n' "\$DISPLAY" "\$\$" >"$E2E_TMP/session.tmp"
mv "$E2E_TMP/session.tmp" "$E2E_TMP/session.env"
exec sleep 600
SESSION
  chmod +x "$E2E_TMP/session.sh"
  export WAYLAND_DISPLAY="zubi-kwin-$$"
  local checks=(env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)
  [ "${KWIN_PERMISSION_CHECKS:-}" = on ] && checks=(env -u KWIN_WAYLAND_NO_PERMISSION_CHECKS)
  "${checks[@]}" "$E2E_TMP/kwin_wayland" --virtual --xwayland --socket "$WAYLAND_DISPLAY" \
    "$@" "$E2E_TMP/session.sh" >"$E2E_TMP/kwin.log" 2>&1 &
  E2E_PIDS+=("$!")
  wait_for 60 test -f "$E2E_TMP/session.env" || fail "KWin did not start: $(tail -5 "$E2E_TMP/kwin.log")"
  E2E_PIDS+=("$(sed -n 's/^APP_PID=//p' "$E2E_TMP/session.env")")
  export DISPLAY=$(sed -n 's/^DISPLAY=//p' "$E2E_TMP/session.env")
}
