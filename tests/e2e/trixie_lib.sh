# The newer desktops (Debian 13's KWin 6 and GNOME Shell 48) for the end-to-end tests: each
# runs from the Debian 13 root that scripts/debian13-root.sh makes, in a mount namespace of
# its own chrooted there, while Zubi and the test's tools run on the host as its clients.
# The two sides meet through what is bound in: /tmp (the test's folder, XDG_RUNTIME_DIR with
# the Wayland socket, the session bus socket, /tmp/.X11-unix), /dev, /sys and a /proc.
# Source after lib.sh. A test that finds no root, or cannot make mount namespaces, is
# skipped (exit 77) with the reason.

TRIXIE_ROOT=${ZUBI_TRIXIE_ROOT:-/var/cache/zubi/trixie-root}

skip() {
  echo "SKIP: $*"
  exit 77
}

[ -f "$TRIXIE_ROOT/.zubi-packages.sha256" ] ||
  skip "no Debian 13 root at $TRIXIE_ROOT (scripts/debian13-root.sh makes it)"
[ "$(id -u)" = 0 ] || skip "running a desktop from the Debian 13 root needs root (mount namespaces, chroot)"
unshare -m --propagation private true 2>/dev/null || skip "this machine refuses a mount namespace (unshare -m)"

# The session starts here: the bus, XDG_RUNTIME_DIR and HOME, all under the test's folder.
export XDG_RUNTIME_DIR="$E2E_TMP/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
TRIXIE_HOME="$E2E_TMP/home"
mkdir -p "$TRIXIE_HOME"
# XWayland puts its socket there; Xvfb makes the folder on machines that ran one before.
mkdir -p -m 1777 /tmp/.X11-unix

# trixie_run [NAME=VALUE...] PROGRAM ARGS...: runs PROGRAM from the root, in a mount
# namespace that ends with it (so nothing stays mounted whatever happens), with a clean
# environment: the session's variables, then the given ones. Every step execs the next, so
# the process id of `trixie_run ... &` is PROGRAM's own.
trixie_run() {
  # Called in the foreground, it runs in a subshell of its own, which the exec replaces.
  if [ "$BASHPID" = "$$" ]; then
    (trixie_run "$@")
    return
  fi
  local binds=(/tmp)
  local d
  # Folders the session uses outside /tmp (a test run with TMPDIR elsewhere) go in too.
  for d in "$E2E_TMP" "$XDG_RUNTIME_DIR"; do
    case "$d" in /tmp/*) ;; *) binds+=("$d") ;; esac
  done
  exec unshare -m --propagation private -- /bin/sh -c '
    set -e
    r=$1; shift
    n=$1; shift
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mount --rbind /sys "$r/sys"
    while [ "$n" -gt 0 ]; do
      mkdir -p "$r$1"
      mount --rbind "$1" "$r$1"
      shift; n=$((n - 1))
    done
    # D-Bus and GLib want a machine id; the host'"'"'s serves.
    [ -f /etc/machine-id ] && mount --bind /etc/machine-id "$r/etc/machine-id"
    exec chroot "$r" /usr/bin/env -i "$@"' sh "$TRIXIE_ROOT" "${#binds[@]}" "${binds[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="$TRIXIE_HOME" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
    DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" DBUS_SYSTEM_BUS_ADDRESS="${DBUS_SYSTEM_BUS_ADDRESS:-}" \
    NO_AT_BRIDGE=1 "$@"
}

# trixie_bus_config TYPE FILE: a bus of the test's own, listening in the test's folder (so
# both sides reach it) and starting nothing on demand, since the accessibility bus that GTK
# and Qt would have it start outlives everything else.
trixie_bus_config() {
  cat >"$2" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:dir=$E2E_TMP</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

# start_trixie_bus session|system VAR: the host's dbus-daemon on that config; its address
# goes in VAR (exported).
start_trixie_bus() {
  trixie_bus_config "$1" "$E2E_TMP/$1-bus.conf"
  local out
  out=$(dbus-daemon --config-file="$E2E_TMP/$1-bus.conf" --fork --print-address=1 --print-pid=1) ||
    fail "could not start a $1 bus"
  E2E_PIDS+=("$(sed -n 2p <<<"$out")")
  export "$2=$(sed -n 1p <<<"$out")"
}

# The children of a process with the given command name (KWin's and the shell's Xwayland),
# remembered so cleanup ends them even when their parent is killed first.
remember_children() {
  local pid
  for pid in $(ps -o pid=,comm= --ppid "$1" 2>/dev/null | awk -v c="$2" '$2 == c {print $1}'); do
    E2E_PIDS+=("$pid")
  done
}

# start_trixie_kwin KWIN_ARGS...: Debian 13's KWin headless with its own XWayland, on a
# session bus of the test's own; exports WAYLAND_DISPLAY, DISPLAY, XAUTHORITY (XWayland's)
# and DBUS_SESSION_BUS_ADDRESS. KWin's settings go in "$XDG_CONFIG_HOME/kwinrc" before.
# Extra environment for KWin in TRIXIE_KWIN_ENV (NAME=VALUE words).
start_trixie_kwin() {
  start_trixie_bus session DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1
  # The installed binary carries a file capability, which this machine refuses to
  # execute; the copy keeps its name, since KWin's own Qt platform plugin loads only in a
  # program called kwin_wayland.
  mkdir -p "$E2E_TMP/kwin6"
  cp "$TRIXIE_ROOT/usr/bin/kwin_wayland" "$E2E_TMP/kwin6/kwin_wayland"
  # The first program of the session tells the test which X display XWayland took and its
  # key, then waits.
  cat >"$E2E_TMP/session.sh" <<SESSION
#!/bin/sh
printf 'DISPLAY=%s\nXAUTHORITY=%s\nAPP_PID=%s\n' "\$DISPLAY" "\$XAUTHORITY" "\$\$" >"$E2E_TMP/session.tmp"
mv "$E2E_TMP/session.tmp" "$E2E_TMP/session.env"
exec sleep 600
SESSION
  chmod +x "$E2E_TMP/session.sh"
  export WAYLAND_DISPLAY="zubi-kwin6-$$"
  # shellcheck disable=SC2086
  trixie_run WAYLAND_DISPLAY="$WAYLAND_DISPLAY" KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 ${TRIXIE_KWIN_ENV:-} \
    "$E2E_TMP/kwin6/kwin_wayland" --virtual --xwayland --socket "$WAYLAND_DISPLAY" \
    "$@" "$E2E_TMP/session.sh" >"$E2E_TMP/kwin.log" 2>&1 &
  KWIN_PID=$!
  E2E_PIDS+=("$KWIN_PID")
  wait_for 90 test -f "$E2E_TMP/session.env" || fail "KWin 6 did not start: $(tail -5 "$E2E_TMP/kwin.log")"
  E2E_PIDS+=("$(sed -n 's/^APP_PID=//p' "$E2E_TMP/session.env")")
  remember_children "$KWIN_PID" Xwayland
  export DISPLAY XAUTHORITY
  DISPLAY=$(sed -n 's/^DISPLAY=//p' "$E2E_TMP/session.env")
  XAUTHORITY=$(sed -n 's/^XAUTHORITY=//p' "$E2E_TMP/session.env")
  [ -n "$XAUTHORITY" ] || unset XAUTHORITY
}

# kwin6_output W H SCALE: KWin 6's one virtual output, W x H logical at that scale. KWin 6
# keeps output settings in kwinoutputconfig.json and, finding none, picks scale 1 for a
# virtual output whatever --scale says (which only multiplies its pixels): a 200 % desktop
# has to be written there, as Plasma's display settings would. Pass --width W --height H
# too, which size the output before the file applies.
kwin6_output() {
  local w=$1 h=$2 scale=$3
  cat >"$XDG_CONFIG_HOME/kwinoutputconfig.json" <<JSON
[
  {"name": "outputs", "data": [{"connectorName": "Virtual-0", "scale": $scale,
    "mode": {"width": $((w * scale)), "height": $((h * scale)), "refreshRate": 60000}}]},
  {"name": "setups", "data": [{"lidClosed": false,
    "outputs": [{"enabled": true, "outputIndex": 0, "position": {"x": 0, "y": 0}, "priority": 0}]}]}
]
JSON
}

# kwin_version: the KWin the root holds, as its package says ("6.3.6").
kwin_version() {
  sed -n '/^Package: kwin-wayland$/,/^$/ s/^Version: [0-9]*:\{0,1\}\([0-9.]*\).*/\1/p' "$TRIXIE_ROOT/var/lib/dpkg/status"
}

# start_trixie_gnome_shell [SHELL_ARGS...]: Debian 13's GNOME Shell headless on a virtual
# 1280 x 800 monitor, on session and system buses of the test's own, with python-dbusmock's
# stand-in logind on the system bus (the shell's start-up throws without one). Exports
# WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS; returns once the shell owns org.gnome.Shell.
start_trixie_gnome_shell() {
  start_trixie_bus session DBUS_SESSION_BUS_ADDRESS
  start_trixie_bus system DBUS_SYSTEM_BUS_ADDRESS
  export NO_AT_BRIDGE=1
  trixie_run python3 -m dbusmock --template logind --system >"$E2E_TMP/logind.log" 2>&1 &
  E2E_PIDS+=("$!")
  wait_for 20 owned --system org.freedesktop.login1 || fail "the stand-in logind did not start: $(cat "$E2E_TMP/logind.log")"
  export WAYLAND_DISPLAY="zubi-gnome48-$$"
  trixie_run XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME \
    gnome-shell --headless --wayland --virtual-monitor 1280x800 --wayland-display="$WAYLAND_DISPLAY" \
    "$@" >"$E2E_TMP/gnome-shell.log" 2>&1 &
  SHELL_PID=$!
  E2E_PIDS+=("$SHELL_PID")
  # The shell takes its name before it exports its objects: wait for the version.
  wait_for 90 eval '[ -n "$(gnome_shell_version 2>/dev/null)" ]' ||
    fail "GNOME Shell did not start: $(grep -v '^$' "$E2E_TMP/gnome-shell.log" | tail -5)"
  remember_children "$SHELL_PID" Xwayland
}

# owned --session|--system NAME: someone owns NAME on that bus.
owned() {
  local bus=$1 name=$2 address
  address=$DBUS_SESSION_BUS_ADDRESS
  [ "$bus" = --system ] && address=$DBUS_SYSTEM_BUS_ADDRESS
  [ "$(gdbus call --address "$address" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$name" 2>/dev/null)" = "(true,)" ]
}

# gnome_shell_version: ShellVersion as the running shell says it ("48.7").
gnome_shell_version() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell ShellVersion | sed -n "s/^(<'\(.*\)'>,)$/\1/p"
}
