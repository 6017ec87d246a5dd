#!/usr/bin/env bash
# The duck grabs the real pointer on Plasma's Wayland session through KWin's fake input,
# with KWin's permission checks on, as on a user's desktop: KWin offers the protocol only
# to a program whose desktop entry, in a folder on KWin's XDG_DATA_DIRS, names it by its
# path and lists the interface. The test's own fake-input client gets its grant the same
# way. A copy of zubi that no entry names is refused: its grab is refused with the reason
# and the pointer stays with the user. The copy an entry names grabs the pointer, moves
# KWin's own pointer (read back by a KWin script of the test's own) and lets go within
# 10 s. Debian's KWin runs with one 200 % output whose X11 programs scale themselves, so
# every move is mapped back from XWayland's pixels to KWin's logical points.
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/kwin_lib.sh"

GRANTED_DIR="$E2E_TMP/app"  # where start_zubi_with_fake_helper puts its copy by default
OTHER_DIR="$E2E_TMP/other"
FAKE_INPUT_PATH=$(realpath "$FAKE_INPUT")
mkdir -p "$E2E_TMP/share/applications"
entry() {  # entry NAME EXEC
  cat >"$E2E_TMP/share/applications/$1.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=$1
Exec=$2
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
ENTRY
}
entry app.zubi.desktop "$GRANTED_DIR/zubi"
entry zubi-test-fake-input "$FAKE_INPUT_PATH"
export XDG_DATA_DIRS="$E2E_TMP/share:/usr/share"
export XDG_CACHE_HOME="$E2E_TMP/cache"  # KWin's cache of the entries, the test's own

printf '[Xwayland]\nScale=2\n' >"$XDG_CONFIG_HOME/kwinrc"
KWIN_PERMISSION_CHECKS=on start_real_kwin --width 1280 --height 800 --scale 2 --no-lockscreen --no-global-shortcuts
export XDG_CURRENT_DESKTOP=KDE GDK_SCALE=2

# KWin's pointer as KWin itself sees it: every move, on KWin's standard error.
cat >"$E2E_TMP/cursor.js" <<'JS'
workspace.cursorPosChanged.connect(function () {
  print("cursor " + Math.round(workspace.cursorPos.x) + " " + Math.round(workspace.cursorPos.y));
});
JS
gdbus call --session --dest org.kde.KWin --object-path /Scripting --method org.kde.kwin.Scripting.loadScript \
  "$E2E_TMP/cursor.js" zubi-test-cursor >/dev/null || fail "KWin did not load the test's script"
gdbus call --session --dest org.kde.KWin --object-path /Scripting --method org.kde.kwin.Scripting.start >/dev/null
cursor_lines() { grep -o 'js: cursor -\?[0-9]* -\?[0-9]*' "$E2E_TMP/kwin.log" | cut -d' ' -f3- || true; }
cursor_count() { cursor_lines | wc -l; }

# point LX LY: KWin's pointer to that logical point, in three steps, through the test's client.
point() {
  "$FAKE_INPUT" move $(($1 - 150)) $(($2 - 100)) wait 10 move $(($1 - 75)) $(($2 - 50)) wait 10 move "$1" "$2" ||
    fail "the test's fake-input client was refused: $(grep -i 'fake\|trust' "$E2E_TMP/kwin.log" | tail -3)"
}
point 400 300
wait_for 5 eval '[ "$(cursor_lines | tail -1)" = "400 300" ]' ||
  fail "KWin's pointer did not come to 400 300 (the test's client's grant): $(cursor_lines | tail -3)"
pass "the test's fake-input client, granted by its entry, moves KWin's pointer"

duck_under() {
  local x y
  read -r x y <<<"$(duck_xy)"
  [ "$x" -ge $(($1 - 170)) ] && [ "$x" -le $(($1 - 85)) ] && [ "$y" -ge $(($2 - 216)) ] && [ "$y" -le $(($2 - 192)) ]
}
live_line() { grep "sessão Wayland do KDE Plasma: o Zubi segue o ponteiro" "$ZUBI_ERR"; }

# --- a copy no entry names: refused, and nothing else changes -----------------------------
HELPER_DIR=$OTHER_DIR HELPER_SOCK="$OTHER_DIR/helper.sock" start_zubi_with_fake_helper
HELPER_SOCK="$OTHER_DIR/helper.sock"
wait_for 10 live_line || fail "the script did not report: $(cat "$ZUBI_ERR")"
refusal="o Plasma só deixa o Zubi mover o ponteiro quando ele está instalado (make install ou o pacote .deb)"
live_line | grep -qF "o pato não agarra o mouse: $refusal" || fail "the start line does not say why: $(live_line)"
wait_for 10 duck_viewable || fail "the duck window is not visible"
helper_call set_mood '{"mood":"feliz"}' >/dev/null
reply=$(helper_call set_drag_enabled '{"enabled":true}')
[ "$(json_get ok <<<"$reply")" = false ] || fail "the grab was let on without KWin's fake input: $reply"
grep -qF "$refusal" <<<"$reply" || fail "the refusal does not say why: $reply"
helper_call set_chasing '{"enabled":true}' >/dev/null
before=$(cursor_count)
point 500 350
wait_for 10 duck_under 1000 700 || fail "the refused duck does not chase KWin's pointer: $(duck_xy)"
sleep 2
[ "$(cursor_lines | tail -n +$((before + 1)) | sort -u | tr '\n' ';')" = "350 250;425 300;500 350;" ] ||
  fail "KWin's pointer moved without the test: $(cursor_lines | tail -n +$((before + 1)) | tr '\n' ';')"
[ "$(helper_call get_duck_view | json_get value.dragEnabled)" = false ] || fail "the refused grab shows as on"
grep -q "erro ao mover o mouse" "$ZUBI_ERR" && fail "a move was tried: $(cat "$ZUBI_ERR")"
pass "a copy no entry names: the grab is refused with its reason, and the duck still chases"
stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"

# --- the copy the entry names: the duck grabs KWin's pointer and lets go -------------------
HELPER_SOCK="$GRANTED_DIR/helper.sock"
start_zubi_with_fake_helper
wait_for 10 live_line || fail "the script did not report: $(cat "$ZUBI_ERR")"
live_line | grep -qF "o pato pode agarrar o mouse pela entrada simulada do KWin" ||
  fail "the start line does not offer the grab: $(live_line)"
wait_for 10 duck_viewable || fail "the duck window is not visible"
helper_call set_mood '{"mood":"feliz"}' >/dev/null
reply=$(helper_call set_drag_enabled '{"enabled":true}')
[ "$(json_get ok <<<"$reply")" = true ] || fail "the grab was refused with KWin's fake input bound: $reply"
before=$(cursor_count)
point 300 250
helper_call set_chasing '{"enabled":true}' >/dev/null
# The duck catches the still pointer and carries it off: KWin's pointer goes where the
# test never put it.
ours="150 150;225 200;300 250"
moved_by_zubi() { cursor_lines | tail -n +$((before + 1)) | grep -vxE "${ours//;/|}" | grep -q .; }
wait_for 20 moved_by_zubi || fail "the duck never moved KWin's pointer: $(cat "$ZUBI_ERR")"
grabbed_at=$(date +%s%N)
wait_for 12 grep -q '^\[zubi\] mouse solto: Some(' "$ZUBI_ERR" || fail "the duck did not let go: $(cat "$ZUBI_ERR")"
held_ms=$(( ($(date +%s%N) - grabbed_at) / 1000000 ))
[ "$held_ms" -le 10600 ] || fail "the duck held the pointer $held_ms ms"
moves=$(cursor_lines | tail -n +$((before + 1)) | grep -vxE "${ours//;/|}" | wc -l)
[ "$moves" -ge 20 ] || fail "KWin's pointer moved only $moves times during the grab: $(cat "$ZUBI_ERR")"
grep -q "erro ao mover o mouse" "$ZUBI_ERR" && fail "a move failed: $(cat "$ZUBI_ERR")"
# Let go: KWin's pointer rests (the duck may only catch it again after its cooldown).
after=$(cursor_count)
sleep 1.5
[ "$(cursor_count)" = "$after" ] || fail "KWin's pointer still moves after the release: $(cursor_lines | tail -n +$((after + 1)) | tr '\n' ';')"
pass "the duck grabs KWin's pointer, moves it $moves times and lets go after $held_ms ms ($(grep '^\[zubi\] mouse solto' "$ZUBI_ERR" | head -1))"
stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "zubi ends cleanly after the grab"
