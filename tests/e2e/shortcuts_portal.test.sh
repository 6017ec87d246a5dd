#!/usr/bin/env bash
# On a Wayland session whose portal has GlobalShortcuts, Zubi names itself to the portal,
# binds its two actions in a session with the configuration's combinations as preferred
# triggers, and follows what the portal says: presses, a reply binding only one action,
# ShortcutsChanged, the portal restarting, and a new combination recorded in the page. A
# portal without the interface leaves the shortcuts to the user's own bindings. Against
# fake_portal.py on a private session bus.
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"

PORTAL_LOG="$E2E_TMP/portal.log"

# start_portal [ARGS...]: the fake portal, owning its name before this returns.
start_portal() {
  start_stand_in "$E2E_DIR/fake_portal.py" "$E2E_TMP/portal.out" "$PORTAL_LOG" "$@"
  PORTAL_PID=$STAND_IN_PID
}
stop_portal() {
  stop_stand_in "$PORTAL_PID"
  : >"$E2E_TMP/portal.out"
}
portal() {
  gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method "app.zubi.test.FakePortal.$1" "${@:2}" >/dev/null
}
# calls METHOD: how many times the portal was called so.
calls() { grep -c "\"method\": \"$1\"" "$PORTAL_LOG" 2>/dev/null || true; }
# The preferred triggers of the last BindShortcuts, "id=trigger" joined by spaces.
last_bind() {
  grep '"BindShortcuts"' "$PORTAL_LOG" | tail -1 | "$PYTHON" -c '
import json, sys
print(" ".join("%s=%s" % (s["id"], s["preferred_trigger"]) for s in json.loads(sys.stdin.read())["shortcuts"]))'
}
view() { helper_call get_settings_view; }
status_of() { view | json_get "value.shortcutStatus.$1"; }
status_is() { [ "$(status_of "$1")" = "$2" ]; }
bound_with() { [ "$(last_bind)" = "$1" ]; }

start_x
start_session_bus
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=Hyprland

start_portal --version 2
start_zubi_with_fake_helper
wait_for 10 bound_with "toggleChase=CTRL+SHIFT+d cycleMood=CTRL+SHIFT+m" ||
  fail "no BindShortcuts with the configured triggers: $(cat "$PORTAL_LOG") ($(cat "$ZUBI_ERR"))"
[ "$(head -1 "$PORTAL_LOG")" = '{"method": "Register", "app_id": "app.zubi.desktop"}' ] ||
  fail "the first portal call did not name Zubi: $(head -1 "$PORTAL_LOG")"
[ "$(grep -o '"method": "[A-Za-z]*"' "$PORTAL_LOG" | cut -d'"' -f4 | head -4 | xargs)" = \
  "Register CreateSession ListShortcuts BindShortcuts" ] || fail "portal calls: $(cat "$PORTAL_LOG")"
[ "$(view | json_get value.desktopShortcuts.door)" = portal ] || fail "door: $(view)"
[ "$(view | json_get value.desktopShortcuts.canConfigure)" = true ] || fail "version 2 offers no configure"
status_is toggleChase null && status_is cycleMood null || fail "status after binding: $(view | json_get value.shortcutStatus)"
[ "$(calls CreateSession)" = 1 ] || fail "sessions created: $(calls CreateSession)"
pass "Register first, then one session listed and bound with CTRL+SHIFT+d and CTRL+SHIFT+m"

chasing_is false || fail "chasing before any press"
portal Activate toggleChase
wait_for 3 chasing_is true || fail "Activated toggleChase did not turn chasing on"
stays 500 chasing_is true || fail "one Activated toggled chasing more than once"
portal Activate cycleMood
wait_for 3 mood_is raiva || fail "Activated cycleMood left the mood at $(config_mood)"
pass "Activated runs the action once"

# Another client of the bus sends Zubi a unicast Activated for its session: only the
# portal's own connection is heard. GLib 2.80.1 and later (and distributions' patched older
# ones) drop such a signal themselves; asked of this machine's GLib first, since a forged
# signal that GLib drops would show nothing of Zubi.
glib_drops=$("$PYTHON" - <<'PROBE'
import os
from gi.repository import Gio, GLib
flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
addr = os.environ["DBUS_SESSION_BUS_ADDRESS"]
listener = Gio.DBusConnection.new_for_address_sync(addr, flags, None, None)
forger = Gio.DBusConnection.new_for_address_sync(addr, flags, None, None)
heard = []
listener.signal_subscribe("org.freedesktop.portal.Desktop", "app.zubi.test.Probe", "Ping", None, None,
                          Gio.DBusSignalFlags.NONE, lambda *a: heard.append(1))
loop = GLib.MainLoop()
GLib.timeout_add(300, lambda: forger.emit_signal(listener.get_unique_name(), "/", "app.zubi.test.Probe", "Ping", None) and False)
GLib.timeout_add(1300, loop.quit)
loop.run()
print("no" if heard else "yes")
PROBE
)
if [ "$glib_drops" = yes ]; then
  echo "skip: this machine's GLib already drops a unicast signal from another sender than the name's owner, so a forged Activated shows nothing of Zubi here"
else
  session=$(grep '"CreateSession"' "$PORTAL_LOG" | tail -1 | json_get session)
  zubi_name=":$(basename "$(dirname "$session")" | tr _ .)"
  "$PYTHON" - "$zubi_name" "$session" <<'FORGE' || fail "the forged signal was not sent"
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
for action in ("toggleChase", "cycleMood"):
    bus.emit_signal(sys.argv[1], "/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts",
                    "Activated", GLib.Variant("(osta{sv})", (sys.argv[2], action, 0, {})))
bus.flush_sync(None)
FORGE
  stays 1000 chasing_is true || fail "a forged Activated from another connection turned chasing off"
  mood_is raiva || fail "a forged Activated from another connection moved the mood to $(config_mood)"
  pass "an Activated from another connection than the portal's does nothing"
fi

portal SetTrigger toggleChase "Meta+Alt+D"
wait_for 3 status_is toggleChase "O sistema ligou este atalho a Meta+Alt+D." ||
  fail "ShortcutsChanged did not reach the status: $(status_of toggleChase)"
pass "ShortcutsChanged: the status says what the desktop bound"

[ "$(helper_call configure_desktop_shortcuts | json_get ok)" = true ] || fail "configure_desktop_shortcuts refused"
wait_for 3 test "$(calls ConfigureShortcuts)" = 1 || fail "ConfigureShortcuts was not called"
pass "the desktop's own shortcut settings open through ConfigureShortcuts"

# The portal restarts and now binds only the first action: bound again, the other's status says so.
stop_portal
wait_for 3 status_is cycleMood "O sistema não ligou este atalho: o portal de atalhos do sistema parou." ||
  fail "the portal's end left the status at $(status_of cycleMood)"
start_portal --version 2 --bind first
wait_for 10 test "$(calls CreateSession)" = 2 || fail "the restarted portal got no new session"
wait_for 3 status_is cycleMood "O sistema não ligou este atalho." || fail "cycleMood after a partial bind: $(status_of cycleMood)"
status_is toggleChase null || fail "toggleChase after a partial bind: $(status_of toggleChase)"
[ "$(grep -c '"Register"' "$PORTAL_LOG")" = 2 ] || fail "Zubi did not name itself to the restarted portal"
pass "a restarted portal is bound again; a reply binding one action shows the other's status"

# Recording: presses are ignored meanwhile; the new combination is bound once it ends.
[ "$(helper_call pause_shortcuts '{"paused":true}' | json_get ok)" = true ] || fail "pause refused"
portal Activate toggleChase
stays 500 chasing_is true || fail "a press while recording acted"
helper_call update_shortcuts '{"shortcuts":{"toggleChase":"Alt+K","cycleMood":"CommandOrControl+Shift+M"}}' >/dev/null
helper_call pause_shortcuts '{"paused":false}' >/dev/null
wait_for 5 bound_with "toggleChase=ALT+k cycleMood=CTRL+SHIFT+m" || fail "the recorded combination was not bound: $(last_bind)"
[ "$(calls CreateSession)" = 3 ] || fail "a new combination takes a new session ($(calls CreateSession) sessions)"
pass "a press while recording is ignored; the recorded combination is bound anew"

# The desktop closes the session: nothing is bound any more, and the status says why.
portal CloseSession
wait_for 3 status_is toggleChase "O sistema não ligou este atalho: o sistema encerrou a sessão de atalhos do Zubi." ||
  fail "status after the session closed: $(status_of toggleChase)"
pass "a closed session shows in the status"
stop_zubi TERM
stop_portal

# A portal without GlobalShortcuts, not GNOME: the user binds the commands.
: >"$PORTAL_LOG"
start_portal --no-shortcuts
export XDG_CURRENT_DESKTOP=sway
rm -f "$HELPER_SOCK"
start_zubi_with_fake_helper
wait_for 5 test "$(view | json_get value.desktopShortcuts.door)" = none || fail "door without the interface: $(view)"
[ "$(calls CreateSession)" = 0 ] || fail "a session was asked of a portal without the interface"
wait_for 3 status_is toggleChase "O sistema não ligou este atalho: este sistema não deixa programas usarem atalhos globais; crie o atalho nas configurações dele com o comando abaixo." ||
  fail "status without a portal: $(status_of toggleChase)"
[[ "$(view | json_get value.desktopShortcuts.commands.cycleMood)" == *"zubi' --next-mood" ]] ||
  fail "command shown: $(view | json_get value.desktopShortcuts.commands)"
pass "without the portal's interface the page shows the commands to bind"
