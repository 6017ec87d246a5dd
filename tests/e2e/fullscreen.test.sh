#!/usr/bin/env bash
# A focused full-screen window on the duck's monitor takes the duck off the screen; the duck
# comes back where it stood when that window leaves full-screen, loses the focus or closes.
# A full-screen window on the other monitor leaves it alone.
source "$(dirname "$0")/duck_lib.sh"
command -v wmctrl >/dev/null || fail "wmctrl is missing (scripts/install-deps.sh installs it)"

start_x 2560x800
xrandr --setmonitor left 1280/339x800/212+0+0 screen >/dev/null
xrandr --setmonitor right 1280/339x800/212+1280+0 none >/dev/null
[ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ] || fail "could not split the screen: $(xrandr --listmonitors)"
start_wm

# test_window NAME X: a plain window on the monitor holding x = X; its id in WIN, its
# process in WIN_PID.
test_window() {
  xev -name "$1" -geometry "400x300+$2+100" -event structure >/dev/null 2>&1 &
  WIN_PID=$!
  E2E_PIDS+=("$WIN_PID")
  wait_for 5 xdotool search --name "^$1\$" || fail "window $1 did not appear"
  WIN=$(xdotool search --name "^$1\$" | head -1)
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h "+" x "+" y}'
}
test_window zubi-left 200
LEFT=$WIN LEFT_PID=$WIN_PID
test_window zubi-right 1600
RIGHT=$WIN
# Where openbox framed them, to tell when a window is back from full-screen.
sleep 0.3
LEFT_NORMAL=$(geometry "$LEFT") RIGHT_NORMAL=$(geometry "$RIGHT")
has_geometry() { [ "$(geometry "$1")" = "$2" ]; }
# full_screen add|remove WINDOW, then waits until openbox has laid it out (GEOMETRY).
full_screen() {
  wmctrl -i -r "$2" -b "$1,fullscreen"
  wait_for 3 has_geometry "$2" "$3" || fail "openbox did not $1 full-screen for $2 as $3 ($(geometry "$2"))"
}
duck_hidden() { ! duck_viewable; }
# Stays visible for about 1.5 s.
stays_visible() {
  local i
  for i in $(seq 1 30); do
    duck_viewable || return 1
    sleep 0.05
  done
}

# A sleepy duck left alone falls asleep before it ever wanders, so it stays where it is put.
# It is carried first: moves of a shown duck bypass GTK, which must not map it back at the
# place it last knew of.
start_duck '"mood":"sono"'
wait_duck_visible 5 >/dev/null
sleep 0.5  # the window manager has taken the window in
read -r DUCK_X DUCK_Y < <(duck_xy)
ctrl_drag $((DUCK_X + 64)) $((DUCK_Y + 76)) -400 -200
wait_for 2 config_has '"home"' || fail "the Ctrl+drag did not move the duck ($(cat "$ZUBI_ERR"))"
read -r DUCK_X DUCK_Y < <(duck_xy)
[ "$DUCK_X" -lt 1152 ] || fail "the duck stands at $DUCK_X $DUCK_Y, not on the left monitor"

xdotool windowactivate --sync "$RIGHT"
full_screen add "$RIGHT" 1280x800+1280+0
stays_visible || fail "a full-screen window on the other monitor hid the duck"
pass "a full-screen window on the other monitor leaves the duck shown"
full_screen remove "$RIGHT" "$RIGHT_NORMAL"

xdotool windowactivate --sync "$LEFT"
full_screen add "$LEFT" 1280x800+0+0
wait_for 1 duck_hidden || fail "the duck is still shown 1 s after a window went full-screen on its monitor"
pass "a full-screen window on the duck's monitor hides it within a second"
full_screen remove "$LEFT" "$LEFT_NORMAL"
wait_for 1 duck_viewable || fail "the duck did not come back within 1 s of the window leaving full-screen"
duck_at "$DUCK_X" "$DUCK_Y" || fail "the duck came back at $(duck_xy), not where it stood ($DUCK_X $DUCK_Y)"
pass "leaving full-screen brings the duck back where it stood"

full_screen add "$LEFT" 1280x800+0+0
wait_for 1 duck_hidden || fail "the duck is shown beside a full-screen window again"
xdotool windowactivate --sync "$RIGHT"
wait_for 1 duck_viewable || fail "the duck did not come back when the full-screen window lost the focus"
duck_at "$DUCK_X" "$DUCK_Y" || fail "the duck came back at $(duck_xy) after the focus moved, not at $DUCK_X $DUCK_Y"
xdotool windowactivate --sync "$LEFT"
wait_for 1 duck_hidden || fail "the duck stayed shown when the full-screen window took the focus back"
pass "the focus leaving and coming back to the full-screen window shows and hides the duck"

kill "$LEFT_PID"
wait_for 1 duck_viewable || fail "the duck did not come back when the full-screen window closed"
duck_at "$DUCK_X" "$DUCK_Y" || fail "the duck came back at $(duck_xy) after the window closed, not at $DUCK_X $DUCK_Y"
pass "closing the full-screen window brings the duck back"

alive "$ZUBI_PID" || fail "zubi ended"
stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "zubi ends cleanly"
