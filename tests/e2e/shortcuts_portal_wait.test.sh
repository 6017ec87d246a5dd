#!/usr/bin/env bash
# Zubi waits on no desktop service to show the duck: a portal that takes 6 s to answer
# Register and CreateSession (as a desktop showing a dialog first) gets its answers after
# the duck is on screen, and the bind still completes. A portal request that is never
# answered is given up after its timeout (shortened here), and a later bind goes through.
# Against fake_portal.py on a private session bus.
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"

PORTAL_LOG="$E2E_TMP/portal.log"
start_portal() {
  start_stand_in "$E2E_DIR/fake_portal.py" "$E2E_TMP/portal.out" "$PORTAL_LOG" "$@"
  PORTAL_PID=$STAND_IN_PID
}
calls() { grep -c "\"method\": \"$1\"" "$PORTAL_LOG" 2>/dev/null || true; }
last_bind() {
  grep '"BindShortcuts"' "$PORTAL_LOG" | tail -1 | "$PYTHON" -c '
import json, sys
print(" ".join("%s=%s" % (s["id"], s["preferred_trigger"]) for s in json.loads(sys.stdin.read())["shortcuts"]))'
}
bound_with() { [ "$(last_bind)" = "$1" ]; }

start_x
start_session_bus
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=Hyprland

start_portal --slow 6
start_duck
wait_for 4 duck_viewable || fail "the duck did not show within 4 s while the portal was slow ($(cat "$ZUBI_ERR"))"
[ "$(calls "CreateSession answered")" = 0 ] || fail "the portal answered before the duck showed: the test shows nothing"
wait_for 20 bound_with "toggleChase=CTRL+SHIFT+d cycleMood=CTRL+SHIFT+m" ||
  fail "no BindShortcuts after the slow answers: $(cat "$PORTAL_LOG") ($(cat "$ZUBI_ERR"))"
pass "the duck shows before a slow portal answers, and the bind completes"
stop_zubi TERM
stop_stand_in "$PORTAL_PID"

# The first CreateSession is never answered: it is given up after 1.5 s, and the next bind
# (a combination recorded in the page) takes a new session.
: >"$PORTAL_LOG"
start_portal --unanswered 1
export ZUBI_PORTAL_TIMEOUT_MS=1500
start_zubi_with_fake_helper
view() { helper_call get_settings_view; }
status_is() { [ "$(view | json_get "value.shortcutStatus.$1")" = "$2" ]; }
wait_for 10 status_is toggleChase "O sistema não ligou este atalho: o portal de atalhos recusou o pedido (o portal de atalhos não respondeu a tempo)." ||
  fail "status after the unanswered request: $(view | json_get value.shortcutStatus) ($(cat "$PORTAL_LOG"))"
helper_call update_shortcuts '{"shortcuts":{"toggleChase":"Alt+K","cycleMood":"CommandOrControl+Shift+M"}}' >/dev/null
wait_for 10 bound_with "toggleChase=ALT+k cycleMood=CTRL+SHIFT+m" ||
  fail "the later bind did not go through: $(cat "$PORTAL_LOG")"
[ "$(calls CreateSession)" = 2 ] || fail "sessions asked: $(calls CreateSession)"
wait_for 3 status_is toggleChase null || fail "status after the later bind: $(view | json_get value.shortcutStatus)"
pass "an unanswered request is given up and does not block a later bind"
stop_zubi TERM
stop_stand_in "$PORTAL_PID"

# No portal when Zubi starts: no door; a portal that appears later is taken up then.
: >"$PORTAL_LOG"
unset ZUBI_PORTAL_TIMEOUT_MS
rm -f "$HELPER_SOCK"
start_zubi_with_fake_helper
wait_for 5 test "$(view | json_get value.desktopShortcuts.door)" = none || fail "door without a portal: $(view)"
start_portal
wait_for 10 bound_with "toggleChase=CTRL+SHIFT+d cycleMood=CTRL+SHIFT+m" ||
  fail "the portal that came later was not taken up: $(cat "$PORTAL_LOG") ($(cat "$ZUBI_ERR"))"
wait_for 3 test "$(view | json_get value.desktopShortcuts.door)" = portal || fail "door after the portal came: $(view)"
wait_for 3 status_is toggleChase null || fail "status after the late portal: $(view | json_get value.shortcutStatus)"
pass "a portal that appears after the start is taken up"
