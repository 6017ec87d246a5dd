#!/usr/bin/env bash
# On a Plasma Wayland session Zubi sees the pointer and full-screen windows through a KWin
# script of its own. Here a stand-in KWin (fake_kwin.py) on the test's own session bus
# takes the script and calls Zubi back as the script would, on a logical desktop half the
# size of the X server's (as with a 200 % output whose X11 programs scale themselves):
# a leftover script is unloaded first, the script is loaded once and unloaded at exit,
# positions reach the simulation (the duck chases, a sleeping duck wakes) and calls from
# anyone but KWin do not, nothing is asked of KWin while the pointer stands still, a
# full-screen report hides the duck and its end shows it, KWin leaving falls back with one
# line, a script unloaded behind Zubi's back (silent past its heartbeat) falls back with
# one line, and a KWin that refuses the script, or runs it without a word from it, leaves
# the X11 behaviour with one line. Two Zubis on two displays keep a script each.
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"

FAKE_KWIN="$E2E_DIR/fake_kwin.py"
KWIN_LOG="$E2E_TMP/kwin.log"

start_x 1280x800
# The plugin name and the script file carry the display, as Zubi's instance names do.
display_key() { local d=$1; [[ ${d##*:} == *.* ]] && d=${d%.*}; echo "${d//[^A-Za-z0-9]/_}"; }
PLUGIN=app.zubi.desktop.pointer$(display_key "$DISPLAY")
out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || fail "could not start a session bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
E2E_PIDS+=("$(sed -n 2p <<<"$out")")
export XDG_RUNTIME_DIR="$E2E_TMP/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A Wayland session as far as Zubi can tell; it still draws through the X server.
export WAYLAND_DISPLAY=wayland-zubi-test
SCRIPT_FILE="$XDG_RUNTIME_DIR/app.zubi.desktop/kwin-pointer$(display_key "$DISPLAY").js"

# start_kwin ARGS...: the stand-in, until it owns org.kde.KWin; its process in KWIN_PID.
start_kwin() {
  : >"$KWIN_LOG"
  start_stand_in "$FAKE_KWIN" "$E2E_TMP/kwin.out" "$KWIN_LOG" "$@"
  KWIN_PID=$STAND_IN_PID
}
stop_kwin() { stop_stand_in "$KWIN_PID"; }
last_kwin_call_is() { [ "$(tail -1 "$KWIN_LOG")" = "$1" ]; }
# kwin_says LINE: the script's report, sent from KWin's own bus name.
kwin_says() {
  gdbus call --session --dest org.kde.KWin --object-path /Test --method app.zubi.test.FakeKWin.Report "$1" >/dev/null ||
    fail "the stand-in KWin did not take '$1'"
}
# Lines of the pointer's side only: the shortcuts' door says its own line at start.
said() { grep -v '^\[zubi\] atalhos globais' "$ZUBI_ERR" | grep -c "$1" || true; }
duck_mode() { helper_call get_duck_view | json_get value.mode; }
mode_is() { [ "$(duck_mode)" = "$1" ]; }
duck_hidden() { ! duck_viewable; }

# --- a run against a KWin that holds a leftover script ------------------------------------
start_kwin --logical 640x400 --leftover "$PLUGIN"
start_zubi_with_fake_helper
wait_for 5 grep -q "sessão Wayland do KDE Plasma: o Zubi segue o ponteiro" "$ZUBI_ERR" ||
  fail "no Plasma start-up line: $(cat "$ZUBI_ERR")"
[ "$(said 'sessão Wayland')" = 1 ] || fail "more than one Wayland line: $(cat "$ZUBI_ERR")"
calls=$(grep -v '^report' "$KWIN_LOG" | tr '\n' ';')
[ "$calls" = "unloadScript $PLUGIN -> True;loadScript $SCRIPT_FILE $PLUGIN -> 1;run 1;" ] ||
  fail "KWin was asked: $calls"
[ "$(stat -c %a "$SCRIPT_FILE")" = 600 ] || fail "the script file is not the user's alone"
pass "the leftover is unloaded, then the script loaded and run once"

# Logical (400, 150) is the X server's (800, 300): the chasing duck's grab point comes to
# rest there, its window's top-left 64 + 14 left (or 64 - 14) and 102 up. The X server's
# own pointer stands far from both.
wait_for 5 duck_viewable || fail "the duck window is not visible"
xdotool mousemove 100 700
helper_call set_chasing '{"enabled":true}' >/dev/null
kwin_says "pointer 400 150"
near_pointer() {
  local x y
  read -r x y <<<"$(duck_xy)"
  [ "$x" -ge 710 ] && [ "$x" -le 760 ] && [ "$y" -ge 190 ] && [ "$y" -le 206 ]
}
wait_for 8 near_pointer || fail "the chasing duck stands at $(duck_xy), not under the pointer at 800 300"
pass "a position from KWin reaches the chase, mapped onto the X server's desktop"

lines=$(wc -l <"$KWIN_LOG")
sleep 1.5
[ "$(wc -l <"$KWIN_LOG")" = "$lines" ] || fail "Zubi called KWin while the pointer stood still: $(tail -n +$((lines + 1)) "$KWIN_LOG")"
pass "nothing passes between Zubi and KWin while the pointer stands still"

# A sleepy duck left alone falls asleep; a report from another bus name does not wake it,
# KWin's does.
helper_call set_chasing '{"enabled":false}' >/dev/null
helper_call set_mood '{"mood":"sono"}' >/dev/null
wait_for 15 mode_is sleep || fail "the sleepy duck did not fall asleep (mode $(duck_mode))"
read -r service path interface < <(gdbus call --session --dest org.kde.KWin --object-path /Test \
  --method app.zubi.test.FakeKWin.Target | tr -d "(),'")
forged=$(gdbus call --session --dest "$service" --object-path "$path" --method "$interface.Report" \
  "pointer 20 20" 2>&1) && fail "Zubi took a report from another bus name: $forged"
grep -q AccessDenied <<<"$forged" || fail "a report from another bus name failed otherwise: $forged"
sleep 1
mode_is sleep || fail "a report from another bus name woke the duck (mode $(duck_mode))"
kwin_says "pointer 20 20"
wait_for 2 eval '! mode_is sleep' || fail "a pointer move reported by KWin did not wake the duck"
pass "KWin's report wakes the sleeping duck; another program's is refused"

kwin_says "fullscreen 0 0 640 400"
wait_for 2 duck_hidden || fail "a full-screen window over the whole logical desktop did not hide the duck"
kwin_says "fullscreen none"
wait_for 2 duck_viewable || fail "the duck did not come back when the full-screen window left"
pass "a full-screen report hides the duck and its end shows it"

stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
[ "$(tail -1 "$KWIN_LOG")" = "unloadScript $PLUGIN -> True" ] || fail "the script was not unloaded at exit: $(tail -3 "$KWIN_LOG")"
[ ! -e "$SCRIPT_FILE" ] || fail "the script file outlived zubi"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "the script is unloaded at exit"
stop_kwin

# --- KWin 5.27's object paths, and KWin leaving while a full-screen window hides the duck --
start_kwin --old-paths
start_zubi
wait_for 5 grep -q "sessão Wayland do KDE Plasma: o Zubi segue o ponteiro" "$ZUBI_ERR" ||
  fail "no Plasma start-up line with 5.27's paths: $(cat "$ZUBI_ERR"; cat "$KWIN_LOG")"
grep -q "^run 0$" "$KWIN_LOG" || fail "the script did not run at /0: $(cat "$KWIN_LOG")"
wait_for 5 duck_viewable || fail "the duck window is not visible"
kwin_says "fullscreen 0 0 1280 800"
wait_for 2 duck_hidden || fail "the full-screen report did not hide the duck"
kill "$KWIN_PID"
wait_for 3 grep -q "sem o script do KWin (o KWin saiu do barramento de sessão)" "$ZUBI_ERR" ||
  fail "no line when KWin left: $(cat "$ZUBI_ERR")"
wait_for 2 duck_viewable || fail "the duck stayed hidden after KWin left"
sleep 0.5
[ "$(said '^\[zubi\]')" = 2 ] || fail "not one line each for the start and the fall-back: $(cat "$ZUBI_ERR")"
alive "$ZUBI_PID" || fail "zubi ended when KWin left"
pass "KWin leaving: one line, the duck back on the screen"
stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS after KWin left"

# --- a KWin that does not take the script ---------------------------------------------------
start_kwin --refuse
start_zubi
wait_for 5 grep -q "o KWin recusou o script do Zubi (loadScript não aceitou o script)" "$ZUBI_ERR" ||
  fail "no line for the refused script: $(cat "$ZUBI_ERR")"
wait_for 5 duck_viewable || fail "the duck window is not visible after the refusal"
[ "$(said '^\[zubi\]')" = 1 ] || fail "not one line for the refusal: $(cat "$ZUBI_ERR")"
[ ! -e "$SCRIPT_FILE" ] || fail "the refused script's file was left behind"
pass "a refused script: one line, and the duck goes on as on other Wayland desktops"
stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS after the refusal"
stop_kwin

# --- a script that runs but never reports (say, on a KWin without an API it uses) ---------
start_kwin --silent
start_zubi
wait_for 10 grep -q "sem o script do KWin (o script do Zubi não deu notícia no KWin em 5 s)" "$ZUBI_ERR" ||
  fail "no line for a silent script: $(cat "$ZUBI_ERR")"
wait_for 2 last_kwin_call_is "unloadScript $PLUGIN -> True" || fail "the silent script was left in KWin: $(cat "$KWIN_LOG")"
[ "$(said '^\[zubi\]')" = 1 ] || fail "not one line for the silent script: $(cat "$ZUBI_ERR")"
pass "a script that never reports: one line, unloaded, and the X11 behaviour"
stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS after the silent script"
stop_kwin

# --- two Zubis on two displays against one KWin ---------------------------------------------
# Each loads its own script: the second's start and exit leave the first's alone, and the
# first's script keeps saying "alive", so it never falls back.
start_kwin
start_zubi
wait_for 5 grep -q "sessão Wayland do KDE Plasma: o Zubi segue o ponteiro" "$ZUBI_ERR" ||
  fail "the first Zubi's script did not report: $(cat "$ZUBI_ERR")"
FIRST_DISPLAY=$DISPLAY
start_x 1280x800
SECOND_PLUGIN=app.zubi.desktop.pointer$(display_key "$DISPLAY")
SECOND_FILE="$XDG_RUNTIME_DIR/app.zubi.desktop/kwin-pointer$(display_key "$DISPLAY").js"
[ "$SECOND_PLUGIN" != "$PLUGIN" ] || fail "two displays gave one plugin name: $PLUGIN"
"$ZUBI_BIN" >"$E2E_TMP/zubi2.out" 2>"$E2E_TMP/zubi2.err" &
SECOND_PID=$!
E2E_PIDS+=("$SECOND_PID")
wait_for 5 grep -q "sessão Wayland do KDE Plasma: o Zubi segue o ponteiro" "$E2E_TMP/zubi2.err" ||
  fail "the second Zubi's script did not report: $(cat "$E2E_TMP/zubi2.err"; cat "$KWIN_LOG")"
grep -qx "loadScript $SECOND_FILE $SECOND_PLUGIN -> [0-9]*" "$KWIN_LOG" || fail "the second script: $(cat "$KWIN_LOG")"
kill -TERM "$SECOND_PID"
wait_for 5 ended "$SECOND_PID" || fail "the second Zubi did not end"
grep -qx "unloadScript $SECOND_PLUGIN -> True" "$KWIN_LOG" || fail "the second Zubi left its script: $(cat "$KWIN_LOG")"
grep -qx "unloadScript $PLUGIN -> True" "$KWIN_LOG" && fail "the second Zubi unloaded the first one's script: $(cat "$KWIN_LOG")"
[ -e "$SCRIPT_FILE" ] || fail "the second Zubi's exit deleted the first one's script file"
[ ! -e "$SECOND_FILE" ] || fail "the second Zubi's script file outlived it"
sleep 6
[ "$(said 'sem o script do KWin')" = 0 ] || fail "the first Zubi lost its script: $(cat "$ZUBI_ERR")"
pass "two Zubis on two displays load a script each, and one's start and exit leave the other's running"
DISPLAY=$FIRST_DISPLAY stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
[ "$(tail -1 "$KWIN_LOG")" = "unloadScript $PLUGIN -> True" ] || fail "the first script was not unloaded at exit: $(tail -3 "$KWIN_LOG")"
stop_kwin
