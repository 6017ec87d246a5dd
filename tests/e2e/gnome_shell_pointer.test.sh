#!/usr/bin/env bash
# Zubi's GNOME Shell extension in Debian's real GNOME Shell 43, headless, with its own
# Xwayland (one 1280 x 800 monitor at 100 %: the shell's logical coordinates and the X
# server's are the same numbers there). Zubi runs on that Xwayland and hears the pointer
# from the extension: mutter's RemoteDesktop API moves the shell's pointer over the bare
# desktop, where Xwayland sees nothing of it, and presses Ctrl and the left button.
# The duck chases that pointer, wakes when it moves, takes a Ctrl+drag to a new home,
# steps aside for a full-screen Wayland window, grabs the pointer through the extension
# and lets go within 10 s; the extension disabled hands the session back to the X11
# sources with one line, and enabled again takes it back.
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/gnome_shell_lib.sh"

start_real_gnome_shell
echo "GNOME Shell $(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
  --method org.freedesktop.DBus.Properties.Get org.gnome.Shell ShellVersion), Xwayland on $DISPLAY"
[ "$(xdpyinfo | awk '/dimensions:/ {print $2}')" = 1280x800 ] || fail "Xwayland is not 1280x800: $(xdpyinfo | grep dimensions)"

said() { grep -c "$1" "$ZUBI_ERR" || true; }
LIVE="sessão Wayland do GNOME: o Zubi segue o ponteiro"
start_zubi_with_fake_helper
wait_for 10 grep -q "$LIVE" "$ZUBI_ERR" ||
  fail "the extension did not answer: $(cat "$ZUBI_ERR"; grep -i zubi "$E2E_TMP/gnome-shell.log" | tail -5)"
grep -q "GNOME Shell 43" "$ZUBI_ERR" || fail "the start-up line does not name the shell's version: $(cat "$ZUBI_ERR")"
pass "the extension answers Zubi: $(grep "$LIVE" "$ZUBI_ERR")"
wait_for 10 duck_viewable || fail "the duck window is not visible"
helper_call set_drag_enabled '{"enabled":false}' >/dev/null

duck_mode() { helper_call get_duck_view | json_get value.mode; }
mode_is() { [ "$(duck_mode)" = "$1" ]; }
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
  pass "the duck follows the shell's pointer over the bare desktop to $px $py"
done

# --- an asleep duck wakes when the pointer moves --------------------------------------------
helper_call set_chasing '{"enabled":false}' >/dev/null
helper_call set_mood '{"mood":"sono"}' >/dev/null
input to 200 200
wait_for 20 mode_is sleep || fail "the sleepy duck did not fall asleep (mode $(duck_mode))"
sleep 1
mode_is sleep || fail "the duck woke with nothing moving"
input move 40 30
wait_for 3 eval '! mode_is sleep' || fail "a pointer move over the desktop did not wake the duck"
pass "the asleep duck wakes when the shell's pointer moves"

# --- Ctrl+drag with no X11 window under the pointer -----------------------------------------
wait_for 20 mode_is sleep || fail "the sleepy duck did not fall asleep again (mode $(duck_mode))"
read -r wx wy <<<"$(duck_xy)"
home_before=$(stored_home 2>/dev/null || echo null)
# 34 px above the duck's anchor, which is its window's top-left + (64, 120); carried 300
# left and 200 up in 20 steps.
input to $((wx + 64)) $((wy + 86))
input key 0xffe3 1
sleep 0.5
input button 1
sleep 0.5
for i in $(seq 1 20); do
  input move -15 -10
  sleep 0.03
done
sleep 0.5
input button 0
input key 0xffe3 0
moved_to() { [ "$(duck_xy)" = "$1 $2" ]; }
wait_for 3 moved_to $((wx - 300)) $((wy - 200)) ||
  fail "the Ctrl+dragged duck window is at $(duck_xy), not $((wx - 300)) $((wy - 200)) (from $wx $wy)"
# The home is where the duck's anchor came to rest, within a pixel.
home_near() {
  local x y
  read -r x y <<<"$(stored_home)"
  [ "$x" != null ] && awk -v x="$x" -v y="$y" -v ex="$1" -v ey="$2" \
    'BEGIN { exit !((x - ex) ^ 2 <= 1 && (y - ey) ^ 2 <= 1) }'
}
wait_for 3 home_near $((wx + 64 - 300)) $((wy + 120 - 200)) ||
  fail "config.json's home is $(stored_home) (was $home_before), not $((wx + 64 - 300)) $((wy + 120 - 200))"
pass "Ctrl+drag on the duck over the bare desktop moves its home to $(stored_home)"

# --- a full-screen Wayland window sends the duck aside, and back ----------------------------
GDK_BACKEND=wayland "$PYTHON" "$E2E_DIR/wayland_window.py" zubi-wayland 900 600 >"$E2E_TMP/window.out" 2>&1 &
WINDOW_PID=$!
E2E_PIDS+=("$WINDOW_PID")
wait_for 10 grep -q shown "$E2E_TMP/window.out" || fail "the Wayland window did not show: $(cat "$E2E_TMP/window.out")"
wait_for 5 shell_eval "global.display.focus_window !== null && global.display.focus_window.get_title() === 'zubi-wayland'" ||
  fail "the Wayland window did not take the focus"
sleep 0.5
duck_viewable || fail "the duck hid for a window that is not full-screen"
kill -USR1 "$WINDOW_PID"
wait_for 5 eval '! duck_viewable' || fail "the full-screen Wayland window did not send the duck aside"
kill -USR1 "$WINDOW_PID"
wait_for 5 duck_viewable || fail "the duck did not come back when the Wayland window left full-screen"
pass "a full-screen Wayland window sends the duck aside, and back"
kill "$WINDOW_PID"
wait_for 5 ended "$WINDOW_PID" || fail "the Wayland window did not close"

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
pass "the duck grabs the pointer: the shell's pointer went to $(shell_pointer)"
wait_for 12 grep -q "mouse solto" "$ZUBI_ERR" || fail "the grab did not end within 10 s: $(cat "$ZUBI_ERR")"
grab_ms=$(( ($(date +%s%N) - grab_t0) / 1000000 ))
grep -q "mouse solto: Some(Timeout)" "$ZUBI_ERR" || fail "the grab ended otherwise: $(grep -E 'mouse' "$ZUBI_ERR")"
grep -q "erro ao mover o mouse" "$ZUBI_ERR" && fail "a pointer move failed: $(grep 'erro ao mover' "$ZUBI_ERR")"
[ "$grab_ms" -le 11000 ] || fail "the grab lasted $grab_ms ms"
pass "the grab moved the pointer through the extension and ended at its 10 s ($grab_ms ms after the first move seen)"
helper_call set_chasing '{"enabled":false}' >/dev/null
helper_call set_drag_enabled '{"enabled":false}' >/dev/null

# --- the extension disabled, then enabled again ---------------------------------------------
gsettings set org.gnome.shell enabled-extensions "[]"
wait_for 5 grep -q "sem a extensão do Zubi (a extensão do Zubi no GNOME Shell foi desligada)" "$ZUBI_ERR" ||
  fail "no line when the extension was disabled: $(cat "$ZUBI_ERR")"
sleep 1
[ "$(said 'sem a extensão do Zubi')" = 1 ] || fail "not one line for the disabled extension: $(cat "$ZUBI_ERR")"
answer=$(helper_call set_drag_enabled '{"enabled":true}')
[ "$(json_get ok <<<"$answer")" != True ] && [ "$(json_get ok <<<"$answer")" != true ] ||
  fail "the duck may grab the pointer without the extension: $answer"
helper_call set_chasing '{"enabled":true}' >/dev/null
input to 1000 150
sleep 2
duck_under 1000 150 && fail "the duck still follows the shell's pointer over the desktop without the extension"
helper_call set_chasing '{"enabled":false}' >/dev/null
pass "the extension disabled: one line, and the X11 sources again"

gsettings set org.gnome.shell enabled-extensions "['$EXTENSION_UUID']"
wait_for 10 eval '[ "$(said "$LIVE")" = 2 ]' || fail "Zubi did not take the extension back: $(cat "$ZUBI_ERR")"
pass "the extension enabled again: Zubi hears it again"

stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
shell_eval "Main.extensionManager.lookup('$EXTENSION_UUID').stateObj._link._owner === null" ||
  fail "the extension still serves Zubi after it ended"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "zubi's exit leaves the extension waiting for the next Zubi"
