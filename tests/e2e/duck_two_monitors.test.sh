#!/usr/bin/env bash
# With two monitors side by side, a free-roaming duck wanders onto the second one.
source "$(dirname "$0")/duck_lib.sh"
start_x 2560x800
xrandr --setmonitor left 1280/339x800/212+0+0 screen >/dev/null
xrandr --setmonitor right 1280/339x800/212+1280+0 none >/dev/null
[ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ] || fail "could not split the screen: $(xrandr --listmonitors)"

start_duck '"freeRoam":true,"mood":"raiva"'
wait_duck_visible 5 >/dev/null
# The left monitor is at the origin, so the duck starts at its bottom-right corner.
wait_for 1 duck_at 1136 674 || fail "duck window at $(duck_xy), not at the left monitor's corner"
pass "duck starts on the left monitor"

# The pointer moves now and then, as a user's would, so the duck stays awake.
on_right() { local xy; xy=$(duck_xy); [ "${xy%% *}" -ge 1480 ]; }
reached=0
for i in $(seq 1 24); do
  xdotool mousemove $((100 + (i % 2) * 50)) 100
  if wait_for 5 on_right; then reached=1; break; fi
done
[ "$reached" = 1 ] || fail "the duck never went well into the right monitor (last at $(duck_xy))"
pass "free-roaming duck reached the right monitor (window at $(duck_xy))"
stop_zubi TERM
