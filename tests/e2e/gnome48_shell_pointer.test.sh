#!/usr/bin/env bash
# Zubi's GNOME Shell extension, ES module build, in Debian 13's GNOME Shell 48 headless from
# the Debian 13 root (one 1280 x 800 monitor at 100 %: the shell's logical coordinates and
# its Xwayland's are the same numbers). Zubi runs on the host, on that Xwayland, and hears
# the pointer from the extension: mutter's RemoteDesktop API moves the shell's pointer over
# the bare desktop, where Xwayland sees nothing of it. Zubi's start-up line names shell 48,
# the duck chases that pointer, grabs it through the extension and lets go within 10 s; the
# extension disabled hands the session back to the X11 sources with one line and no chase.
# GNOME48_WITHOUT_EXTENSION=1 starts the shell with the extension left out of
# enabled-extensions, to show the test failing without it.
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/gnome48_lib.sh"

if [ -n "${GNOME48_WITHOUT_EXTENSION:-}" ]; then
  start_gnome48_shell without-extension
else
  start_gnome48_shell with-extension
fi
version=$(gnome_shell_version)
[[ "$version" == 48.* ]] || fail "the shell answers ShellVersion '$version', not 48.x"
echo "GNOME Shell $version from the Debian 13 root, Xwayland on $DISPLAY"
[ "$(xdpyinfo | awk '/dimensions:/ {print $2}')" = 1280x800 ] || fail "Xwayland is not 1280x800: $(xdpyinfo | grep dimensions)"

said() { grep -c "$1" "$ZUBI_ERR" || true; }
LIVE="sessão Wayland do GNOME: o Zubi segue o ponteiro"
start_zubi_with_fake_helper
wait_for 10 grep -q "$LIVE" "$ZUBI_ERR" ||
  fail "the extension did not answer: $(cat "$ZUBI_ERR"; grep -i zubi "$E2E_TMP/gnome-shell.log" | tail -5)"
grep -q "GNOME Shell $version (extensão" "$ZUBI_ERR" ||
  fail "the start-up line does not name shell $version: $(cat "$ZUBI_ERR")"
pass "the ES module extension answers Zubi: $(grep "$LIVE" "$ZUBI_ERR")"
wait_for 10 duck_viewable || fail "the duck window is not visible"
helper_call set_drag_enabled '{"enabled":false}' >/dev/null

# The duck's grab point comes to rest on the pointer, its window's top-left 64 + 14 left
# (or 64 - 14) and 102 up.
duck_under() {
  local x y
  read -r x y <<<"$(duck_xy)"
  [ "$x" -ge $(($1 - 85)) ] && [ "$x" -le $(($1 - 42)) ] && [ "$y" -ge $(($2 - 108)) ] && [ "$y" -le $(($2 - 96)) ]
}

# --- the chase over the bare desktop ------------------------------------------------------
helper_call set_chasing '{"enabled":true}' >/dev/null
for spot in "300 250" "900 550"; do
  read -r px py <<<"$spot"
  input to "$px" "$py"
  # Before the duck comes: its own window under the pointer may let Xwayland see it.
  [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" != "x:$px y:$py" ] ||
    fail "Xwayland saw the pointer over the desktop: the test shows nothing"
  wait_for 10 duck_under "$px" "$py" || fail "the duck stands at $(duck_xy), not under the shell's pointer at $px $py"
  pass "the duck follows GNOME 48's pointer over the bare desktop to $px $py"
done
helper_call set_chasing '{"enabled":false}' >/dev/null

# --- an asleep duck wakes when the pointer moves --------------------------------------------
# A still duck sends the shell no new rectangle, which would read the pointer again: only
# the cursor tracker (global.backend's in 48) tells the extension of this move.
duck_mode() { helper_call get_duck_view | json_get value.mode; }
mode_is() { [ "$(duck_mode)" = "$1" ]; }
helper_call set_mood '{"mood":"sono"}' >/dev/null
input to 200 200
wait_for 20 mode_is sleep || fail "the sleepy duck did not fall asleep (mode $(duck_mode))"
sleep 1
mode_is sleep || fail "the duck woke with nothing moving"
input move 40 30
wait_for 3 eval '! mode_is sleep' || fail "a pointer move over the desktop did not wake the duck"
pass "the asleep duck wakes when GNOME 48's pointer moves (the cursor tracker's report)"

# --- the grab: the duck moves the shell's pointer, and lets go within 10 s -----------------
helper_call set_mood '{"mood":"feliz"}' >/dev/null
answer=$(helper_call set_drag_enabled '{"enabled":true}')
[ "$(json_get ok <<<"$answer")" = True ] || [ "$(json_get ok <<<"$answer")" = true ] ||
  fail "the duck may not grab the pointer with the extension answering: $answer"
input to 640 400
helper_call set_chasing '{"enabled":true}' >/dev/null
pointer_left() { read -r x y _ <<<"$(shell_pointer)"; [ $(( (x - 640) * (x - 640) + (y - 400) * (y - 400) )) -gt 1600 ]; }
wait_for 15 pointer_left || fail "the duck did not move the shell's pointer (at $(shell_pointer)); $(cat "$ZUBI_ERR")"
grab_t0=$(date +%s%N)
pass "the duck grabs the pointer: GNOME 48's pointer went to $(shell_pointer)"
wait_for 12 grep -q "mouse solto" "$ZUBI_ERR" || fail "the grab did not end within 10 s: $(cat "$ZUBI_ERR")"
grab_ms=$(( ($(date +%s%N) - grab_t0) / 1000000 ))
grep -q "mouse solto: Some(Timeout)" "$ZUBI_ERR" || fail "the grab ended otherwise: $(grep -E 'mouse' "$ZUBI_ERR")"
grep -q "erro ao mover o mouse" "$ZUBI_ERR" && fail "a pointer move failed: $(grep 'erro ao mover' "$ZUBI_ERR")"
[ "$grab_ms" -le 11000 ] || fail "the grab lasted $grab_ms ms"
pass "the grab moved GNOME 48's pointer through the extension and ended at its 10 s ($grab_ms ms after the first move seen)"
helper_call set_chasing '{"enabled":false}' >/dev/null
helper_call set_drag_enabled '{"enabled":false}' >/dev/null

# --- the extension disabled: the X11-only line, and no chase --------------------------------
gsettings set org.gnome.shell enabled-extensions "[]"
wait_for 5 grep -q "sem a extensão do Zubi (a extensão do Zubi no GNOME Shell foi desligada)" "$ZUBI_ERR" ||
  fail "no line when the extension was disabled: $(cat "$ZUBI_ERR")"
sleep 1
[ "$(said 'sem a extensão do Zubi')" = 1 ] || fail "not one line for the disabled extension: $(cat "$ZUBI_ERR")"
grep -q "sem a extensão do Zubi.*o Zubi só vê o ponteiro quando ele passa sobre janelas X11" "$ZUBI_ERR" ||
  fail "the line does not say what is left: $(cat "$ZUBI_ERR")"
helper_call set_chasing '{"enabled":true}' >/dev/null
input to 1000 150
sleep 2
duck_under 1000 150 && fail "the duck still follows the shell's pointer over the desktop without the extension"
helper_call set_chasing '{"enabled":false}' >/dev/null
pass "the extension disabled in GNOME 48: one X11-only line, and no chase over the desktop"

stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "zubi ends cleanly"
