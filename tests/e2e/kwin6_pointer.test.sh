#!/usr/bin/env bash
# Zubi's KWin script in Debian 13's KWin 6, which runs headless from the Debian 13 root
# (scripts/debian13-root.sh) with its own XWayland, on one 200 % output whose X11 programs
# scale themselves: KWin's desktop is 1280 x 800, XWayland's 2560 x 1600. Zubi runs on the
# host, on that XWayland. A Wayland window covers most of the desktop, and a client on
# KWin's fake-input protocol moves KWin's pointer over it, where XWayland sees nothing of
# it: the chasing duck follows all the same. The window going full-screen sends the duck
# aside, and Zubi's exit unloads the script from KWin.
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/trixie_lib.sh"

FAKE_INPUT="$ZUBI_BUILD_DIR/tests/e2e/zubi_kwin_fake_input"
[ -x "$FAKE_INPUT" ] || fail "missing $FAKE_INPUT (build the zubi_kwin_fake_input target)"

# Plasma 6 has X11 programs scale themselves (XwaylandClientsScale, on by default) by the
# outputs' factor; Plasma 5's "Scale=2" would double XWayland once more there (5120 x 3200).
# The 200 % output itself comes from KWin 6's output settings, not from --scale.
printf '[Xwayland]\nXwaylandClientsScale=true\n' >"$XDG_CONFIG_HOME/kwinrc"
kwin6_output 1280 800 2
start_trixie_kwin --width 1280 --height 800 --scale 2 --no-lockscreen --no-global-shortcuts
echo "KWin $(kwin_version) from $TRIXIE_ROOT"
[ "$(xdpyinfo | awk '/dimensions:/ {print $2}')" = 2560x1600 ] || fail "XWayland is not scaled: $(xdpyinfo | grep dimensions)"

GDK_BACKEND=wayland "$PYTHON" "$E2E_DIR/wayland_window.py" zubi-wayland 1200 700 >"$E2E_TMP/window.out" 2>&1 &
WINDOW_PID=$!
E2E_PIDS+=("$WINDOW_PID")
wait_for 10 grep -q shown "$E2E_TMP/window.out" || fail "the Wayland window did not show: $(cat "$E2E_TMP/window.out")"

export GDK_SCALE=2  # what Plasma sets for X11 programs that scale themselves
start_zubi_with_fake_helper
wait_for 10 grep -q "sessão Wayland do KDE Plasma: o Zubi segue o ponteiro" "$ZUBI_ERR" ||
  fail "the script did not report: $(cat "$ZUBI_ERR"; grep -E 'js:|kwin_scripting' "$E2E_TMP/kwin.log" | tail -5)"
pass "KWin 6 runs the script, and it reports"
wait_for 10 duck_viewable || fail "the duck window is not visible"
helper_call set_chasing '{"enabled":true}' >/dev/null

# point LX LY: KWin's pointer to that logical point, which is (2 LX, 2 LY) for XWayland,
# in three steps 10 ms apart: the script sends the first at once and the last when its
# 33 ms have passed. The duck's grab point comes to rest there, its window's top-left
# 128 + 28 left (or 128 - 28) and 204 up.
point() {
  "$FAKE_INPUT" move $(($1 - 150)) $(($2 - 100)) wait 10 move $(($1 - 75)) $(($2 - 50)) wait 10 move "$1" "$2" ||
    fail "the fake input client failed"
}
duck_under() {
  local x y
  read -r x y <<<"$(duck_xy)"
  [ "$x" -ge $(($1 - 170)) ] && [ "$x" -le $(($1 - 85)) ] && [ "$y" -ge $(($2 - 216)) ] && [ "$y" -le $(($2 - 192)) ]
}
for spot in "300 250" "900 550"; do
  read -r lx ly <<<"$spot"
  point "$lx" "$ly"
  wait_for 10 duck_under $((2 * lx)) $((2 * ly)) ||
    fail "the duck stands at $(duck_xy), not under KWin's pointer at $lx $ly ($((2 * lx)) $((2 * ly)) for XWayland)"
  [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" != "x:$((2 * lx)) y:$((2 * ly))" ] ||
    fail "XWayland saw the pointer over the Wayland window: the test shows nothing"
  pass "the duck follows KWin 6's pointer over a Wayland window to $lx $ly"
done

kill -USR1 "$WINDOW_PID"
wait_for 5 eval '! duck_viewable' || fail "the full-screen Wayland window did not send the duck aside"
kill -USR1 "$WINDOW_PID"
wait_for 5 duck_viewable || fail "the duck did not come back when the Wayland window left full-screen"
pass "a full-screen Wayland window on the duck's monitor sends it aside, and back"

stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
# The plugin name carries XWayland's display, as Zubi's instance names do.
key=$DISPLAY
[[ ${key##*:} == *.* ]] && key=${key%.*}
loaded=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
  --method org.kde.kwin.Scripting.isScriptLoaded "app.zubi.desktop.pointer${key//[^A-Za-z0-9]/_}")
[ "$loaded" = "(false,)" ] || fail "the script is still loaded in KWin 6 after zubi ended: $loaded"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "zubi's exit unloads the script"
