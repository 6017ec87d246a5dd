#!/usr/bin/env bash
# Debian 13's GNOME Shell 48 runs headless from the Debian 13 root (scripts/debian13-root.sh)
# and says so on the session bus; xdg-desktop-portal 1.20 with its GNOME backend then offers
# the GlobalShortcuts portal and the host Registry that Zubi takes there: Registry.Register
# accepts Zubi's id only where its desktop entry is installed, and CreateSession answers
# with a session.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/trixie_lib.sh"
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

start_trixie_gnome_shell
version=$(gnome_shell_version)
[[ "$version" == 48.* ]] || fail "the shell answers ShellVersion '$version', not 48.x"
pass "GNOME Shell $version runs headless from the Debian 13 root"

# The portal looks up a host program's id among the desktop entries on its XDG_DATA_DIRS,
# as an installed Zubi's app.zubi.desktop.desktop would be, and takes an entry only when
# the program its Exec names is there: a copy of zubi where the root sees it stands in.
mkdir -p "$E2E_TMP/share/applications" "$E2E_TMP/bin"
cp "$ZUBI_BIN" "$E2E_TMP/bin/zubi"
sed "s|^Exec=[^ ]*|Exec=$E2E_TMP/bin/zubi|" "$ZUBI_SOURCE_DIR/packaging/app.zubi.desktop.desktop" \
  >"$E2E_TMP/share/applications/app.zubi.desktop.desktop"
DATA_DIRS="XDG_DATA_DIRS=$E2E_TMP/share:/usr/local/share:/usr/share"
SESSION_ENV=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland GDK_BACKEND=wayland "$DATA_DIRS")
# Nothing is started on demand on the test's bus: the backend first, then the portal.
trixie_run "${SESSION_ENV[@]}" /usr/libexec/xdg-desktop-portal-gnome >"$E2E_TMP/portal-gnome.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 30 owned --session org.freedesktop.impl.portal.desktop.gnome ||
  fail "xdg-desktop-portal-gnome did not start: $(tail -5 "$E2E_TMP/portal-gnome.log")"
trixie_run "${SESSION_ENV[@]}" /usr/libexec/xdg-desktop-portal -r >"$E2E_TMP/portal.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 30 owned --session org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start: $(tail -5 "$E2E_TMP/portal.log")"

gs_version=$(gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
  --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.GlobalShortcuts version)
[[ "$gs_version" =~ ^\(\<uint32\ [1-9][0-9]*\>,\)$ ]] || fail "no GlobalShortcuts portal: $gs_version ($(tail -5 "$E2E_TMP/portal.log"))"
pass "xdg-desktop-portal with GNOME's backend offers GlobalShortcuts $gs_version"

# portal_client APP_ID: Register(APP_ID), then CreateSession on the same connection (the
# portal knows a program by its connection), subscribed to the predicted Response first.
portal_client() {
  "$PYTHON" - "$1" <<'PY'
import sys
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
dest, path = "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"
try:
    bus.call_sync(dest, path, "org.freedesktop.host.portal.Registry", "Register",
                  GLib.Variant("(sa{sv})", (sys.argv[1], {})), None, 0, 10000, None)
    print("registered")
except GLib.Error as e:
    print("refused: " + e.message)
    sys.exit(0)
sender = bus.get_unique_name()[1:].replace(".", "_")
request = "%s/request/%s/zubi1" % (path, sender)
loop, answer = GLib.MainLoop(), []
bus.signal_subscribe(dest, "org.freedesktop.portal.Request", "Response", request, None, 0,
                     lambda *a: (answer.append(a[5].unpack()), loop.quit()))
bus.call_sync(dest, path, "org.freedesktop.portal.GlobalShortcuts", "CreateSession",
              GLib.Variant("(a{sv})", ({"handle_token": GLib.Variant("s", "zubi1"),
                                        "session_handle_token": GLib.Variant("s", "zubi1")},)),
              None, 0, 10000, None)
GLib.timeout_add_seconds(10, loop.quit)
loop.run()
print("session %s" % (answer[0][1].get("session_handle") if answer and answer[0][0] == 0 else answer))
PY
}
out=$(portal_client app.zubi.desktop.absent)
[[ "$out" == refused:*"App info not found"* ]] || fail "an id without a desktop entry was not refused: $out"
out=$(portal_client app.zubi.desktop)
[ "$(sed -n 1p <<<"$out")" = registered ] || fail "Register refused Zubi's id: $out"
[[ "$(sed -n 2p <<<"$out")" == "session /org/freedesktop/portal/desktop/session/"*/zubi1 ]] ||
  fail "CreateSession answered: $out ($(tail -5 "$E2E_TMP/portal.log"))"
pass "the portal registers app.zubi.desktop from its desktop entry and opens a GlobalShortcuts session"
