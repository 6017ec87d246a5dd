#!/usr/bin/env bash
# Zubi's KWin script in a real KWin. Debian's kwin_wayland runs headless (--virtual) with
# its own XWayland, on one 200 % output whose X11 programs scale themselves: KWin's desktop
# is 1280 x 800, XWayland's 2560 x 1600. Zubi runs on that XWayland. A Wayland window
# covers most of the desktop, and a client on KWin's fake-input protocol moves KWin's
# pointer over it, where XWayland sees nothing of it: the chasing duck follows all the
# same. The window going full-screen sends the duck aside, and Zubi's exit unloads the
# script from KWin. A script unloaded behind Zubi's back falls silent, and Zubi goes back
# to the X11 sources with one line.
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/kwin_lib.sh"

printf '[Xwayland]\nScale=2\n' >"$XDG_CONFIG_HOME/kwinrc"
start_real_kwin --width 1280 --height 800 --scale 2 --no-lockscreen --no-global-shortcuts
[ "$(xdpyinfo | awk '/dimensions:/ {print $2}')" = 2560x1600 ] || fail "XWayland is not scaled: $(xdpyinfo | grep dimensions)"

GDK_BACKEND=wayland "$PYTHON" "$E2E_DIR/wayland_window.py" zubi-wayland 1200 700 >"$E2E_TMP/window.out" 2>&1 &
WINDOW_PID=$!
E2E_PIDS+=("$WINDOW_PID")
wait_for 10 grep -q shown "$E2E_TMP/window.out" || fail "the Wayland window did not show: $(cat "$E2E_TMP/window.out")"

export GDK_SCALE=2  # what Plasma sets for X11 programs that scale themselves
start_zubi_with_fake_helper
wait_for 10 grep -q "sessão Wayland do KDE Plasma: o Zubi segue o ponteiro" "$ZUBI_ERR" ||
  fail "the script did not report: $(cat "$ZUBI_ERR"; grep -E 'js:|kwin_scripting' "$E2E_TMP/kwin.log" | tail -5)"
pass "KWin runs the script, and it reports"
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
  pass "the duck follows KWin's pointer over a Wayland window to $lx $ly"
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
PLUGIN=app.zubi.desktop.pointer${key//[^A-Za-z0-9]/_}
script_loaded() {
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.isScriptLoaded "$PLUGIN"
}
loaded=$(script_loaded)
[ "$loaded" = "(false,)" ] || fail "the script is still loaded in KWin after zubi ended: $loaded"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "zubi's exit unloads the script"

# --- the script unloaded behind Zubi's back ---------------------------------------------------
rm -f "$HELPER_SOCK"  # the first run's; the next start waits for its own
start_zubi_with_fake_helper
wait_for 10 grep -q "sessão Wayland do KDE Plasma: o Zubi segue o ponteiro" "$ZUBI_ERR" ||
  fail "the script did not report the second time: $(cat "$ZUBI_ERR")"
[ "$(script_loaded)" = "(true,)" ] || fail "no script under $PLUGIN: $(script_loaded)"
wait_for 10 duck_viewable || fail "the duck window is not visible"
helper_call set_chasing '{"enabled":true}' >/dev/null
point 300 250
wait_for 10 duck_under 600 500 || fail "the duck does not follow KWin's pointer the second time: $(duck_xy)"
gdbus call --session --dest org.kde.KWin --object-path /Scripting \
  --method org.kde.kwin.Scripting.unloadScript "$PLUGIN" >/dev/null
unloaded_at=$(date +%s%N)
wait_for 8 grep -q "sem o script do KWin (o script do Zubi parou de dar notícia no KWin" "$ZUBI_ERR" ||
  fail "no line after the script was unloaded: $(cat "$ZUBI_ERR")"
took=$(( ($(date +%s%N) - unloaded_at) / 1000000 ))
[ "$(grep -c "sem o script do KWin" "$ZUBI_ERR")" = 1 ] || fail "not one line for the lost script: $(cat "$ZUBI_ERR")"
# Back on the X11 sources, the duck no longer sees KWin's pointer over the Wayland window.
point 900 550
sleep 2
duck_under 1800 1100 && fail "the duck still follows KWin's pointer after the script was unloaded"
alive "$ZUBI_PID" || fail "zubi ended when its script was unloaded"
pass "a script unloaded behind Zubi's back: one line after $took ms, and the X11 sources"
stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS after its script was unloaded"
