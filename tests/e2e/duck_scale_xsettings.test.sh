#!/usr/bin/env bash
# On a desktop at 200 % set through XSETTINGS (Gdk/WindowScalingFactor 2, no GDK_SCALE), as
# GNOME and others do it, the duck window is 256 x 256 physical pixels at the default home
# for that scale and drawn in 8 x 8 blocks; a Ctrl+drag catches it where it is drawn and
# stores the home in physical pixels. Back at 100 % the window and its picture follow.
source "$(dirname "$0")/look_lib.sh"
unset GDK_SCALE
# No window manager: it would nudge the window to keep it whole on screen.
start_x 2560x1600

XS_CONF="$E2E_TMP/xsettingsd.conf"
printf 'Gdk/WindowScalingFactor 2\n' >"$XS_CONF"
xsettingsd -c "$XS_CONF" >"$E2E_TMP/xsettingsd.log" 2>&1 &
XS_PID=$!
E2E_PIDS+=("$XS_PID")
wait_for 5 grep -q 'Took ownership of selection' "$E2E_TMP/xsettingsd.log" ||
  fail "xsettingsd did not start: $(cat "$E2E_TMP/xsettingsd.log")"

duck_size() { local w; w=$(duck_window) || return 1; xwininfo -id "$w" | awk '/  Width:/ {w=$2} /  Height:/ {h=$2} END {print w, h}'; }
size_is() { [ "$(duck_size)" = "$1" ]; }

start_look feliz amarelo '[]'
wait_duck_visible 10 >/dev/null
# Anchor (2560 - 80·2, 1600 - 6·2) = (2400, 1588); the window 64·2 left and 120·2 up.
wait_for 2 duck_at 2272 1348 || fail "duck window at $(duck_xy), not at the default home for scale 2"
size_is "256 256" || fail "duck window is $(duck_size), not 256 256"
pass "at 200 % the duck window is 256 x 256 at 2272 1348"
got=$(LOOK_SCALE=2 expect_duck 5 feliz amarelo - left idle) || fail "the duck is not drawn in 8 x 8 blocks ($got)"
pass "drawn in 8 x 8 blocks: $got"

# Grab the duck 34 logical pixels above its anchor and carry it 600 left and 360 up.
ctrl_drag 2400 1520 -600 -360
wait_for 3 duck_at 1672 988 || fail "dragged duck window at $(duck_xy), not 1672 988"
home_is() { [ "$(stored_home)" = "$1" ]; }
wait_for 3 home_is "1800.0 1228.0" || fail "config.json home is $(stored_home), not 1800.0 1228.0"
pass "Ctrl+drag at 200 % moved the duck and stored the home in physical pixels: $(stored_home)"

# The desktop goes back to 100 %: the window shrinks around the same anchor.
printf 'Gdk/WindowScalingFactor 1\n' >"$XS_CONF"
kill -HUP "$XS_PID"
wait_for 5 size_is "128 128" || fail "after the change to 100 % the window is $(duck_size)"
wait_for 4 duck_at 1736 1108 || fail "after the change to 100 % the window is at $(duck_xy), not 1736 1108"
pass "the window follows the desktop back to 100 %"
# And the picture follows: drawn again in 4 x 4 blocks, not the 200 % one cut to the window.
got=$(expect_duck 3 feliz amarelo - left idle walk || expect_duck 3 feliz amarelo - right idle walk) || fail "after the change to 100 % the duck is not drawn in 4 x 4 blocks ($got)"
pass "drawn in 4 x 4 blocks again: $got"
stop_zubi TERM
