#!/usr/bin/env bash
# Start at login: set_autostart writes an XDG autostart entry that desktop-file-validate
# accepts and whose Exec, launched as a session does, starts this very Zubi (kept in a
# folder whose name needs every kind of quoting); the settings view and its broadcast
# follow; turning it off removes the entry. A program path GLib could not start from an
# entry is refused with a reason.
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/duck_lib.sh"

ENTRY="$XDG_CONFIG_HOME/autostart/app.zubi.desktop.desktop"
# No session bus: a launch must not start one outside the test's reach.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-bus"

# use_copy DIR: a copy of zubi and the fake settings helper in DIR. The launcher that
# start_zubi_with_fake_helper writes holds the folder in double quotes, which these
# folders' names would break; this one quotes it for sh.
sh_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
use_copy() {
  HELPER_DIR=$1
  HELPER_SOCK="$HELPER_DIR/helper.sock"
  APP="$HELPER_DIR/zubi"
  mkdir -p "$HELPER_DIR"
  cp "$ZUBI_BIN" "$APP"
  cp "$E2E_DIR/fake_helper.py" "$HELPER_DIR/fake_helper.py"
  printf '#!/bin/sh\nexec %s %s "$@"\n' "$(sh_quote "$PYTHON")" "$(sh_quote "$HELPER_DIR/fake_helper.py")" \
    >"$HELPER_DIR/zubi-settings"
  chmod +x "$HELPER_DIR/zubi-settings"
}

# open_settings: a second start of the copy opens the running Zubi's settings window, and
# the fake helper takes calls.
open_settings() {
  rm -f "$HELPER_SOCK"
  timeout 20 "$APP" >/dev/null 2>&1 || fail "a second start did not hand over"
  wait_for 10 test -S "$HELPER_SOCK" || fail "the settings helper did not start ($(cat "$ZUBI_ERR"))"
  for pid in $(ps -o pid= --ppid "$ZUBI_PID"); do E2E_PIDS+=("$pid"); done
}

# start_copy: the copy started by the test, its duck shown and its settings open.
start_copy() {
  local real_bin=$ZUBI_BIN
  ZUBI_BIN=$APP
  start_duck
  ZUBI_BIN=$real_bin
  wait_for 10 duck_viewable || fail "the duck did not appear ($(cat "$ZUBI_ERR"))"
  open_settings
}

quit_copy() {
  timeout 20 "$APP" --quit >/dev/null 2>"$E2E_TMP/quit.err" || fail "--quit failed: $(cat "$E2E_TMP/quit.err")"
  wait_for 5 ended "$ZUBI_PID" || fail "zubi did not quit"
}

# The running Zubi started from the copy, whoever started it.
copy_pid() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$APP" ] || continue
    pid=${exe#/proc/}
    pid=${pid%/exe}
    alive "$pid" && { echo "$pid"; return 0; }
  done
  return 1
}

view_autostart() { helper_call get_settings_view | json_get value.autostart; }
# The program hears of a change made outside it a moment later.
view_says() { [ "$(view_autostart)" = "$1" ]; }
# autostart_call true|false: set_autostart's reply.
autostart_call() { helper_call set_autostart "{\"enabled\":$1}"; }
set_autostart() {
  local reply
  reply=$(autostart_call "$1")
  [ "$(json_get ok <<<"$reply")" = true ] && [ "$(json_get value <<<"$reply")" = null ] ||
    fail "set_autostart $1 answered $reply"
}
# The autostart member of the last settings view the program broadcast to the helper.
broadcast_autostart() {
  "$PYTHON" - "$HELPER_DIR/program.log" <<'PY'
import json, sys
last = None
for line in open(sys.argv[1], encoding="utf-8"):
    msg = json.loads(line)
    if msg.get("t") == "event" and msg.get("event") == "settings:changed":
        last = msg["payload"]
print(json.dumps(None if last is None else last.get("autostart")))
PY
}
# The Exec value as a launcher reads it, one JSON list: the file's string escapes first,
# then the quoting (inside double quotes a backslash takes the next ", `, $ or \ as it is).
exec_argv() {
  "$PYTHON" - "$ENTRY" <<'PY'
import json, sys
value = next(l[5:].rstrip("\n") for l in open(sys.argv[1], encoding="utf-8") if l.startswith("Exec="))
line, i = "", 0
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value):
        line += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1])
        i += 2
    else:
        line += value[i]
        i += 1
args, arg, quoted, i = [], None, False, 0
while i < len(line):
    c = line[i]
    if c == " " and not quoted:
        if arg is not None:
            args.append(arg)
        arg = None
    elif c == '"':
        quoted, arg = not quoted, arg or ""
    elif quoted and c == "\\" and i + 1 < len(line) and line[i + 1] in '"`$\\':
        arg, i = arg + line[i + 1], i + 1
    else:
        arg = (arg or "") + c
    i += 1
if arg is not None:
    args.append(arg)
print(json.dumps(args, ensure_ascii=False))
PY
}
json_list() { "$PYTHON" -c 'import json, sys; print(json.dumps(sys.argv[1:], ensure_ascii=False))' "$@"; }

start_x
# Space, quotes, $, `, \, shell punctuation and a letter outside ASCII.
use_copy "$E2E_TMP/a b\$c\"d\`e\\f ;(g)'s ç"
start_copy
[ "$(view_autostart)" = false ] || fail "a fresh user's view says autostart $(view_autostart)"
set_autostart true
[ -f "$ENTRY" ] || fail "set_autostart true wrote no $ENTRY"
validation=$(desktop-file-validate "$ENTRY" 2>&1) || fail "desktop-file-validate refuses the entry: $validation"
[ -z "$validation" ] || fail "desktop-file-validate has remarks: $validation"
[ "$(exec_argv)" = "$(json_list "$APP")" ] || fail "the Exec line reads as $(exec_argv), not the program alone"
[ "$(view_autostart)" = true ] || fail "the view says autostart $(view_autostart) after turning it on"
[ "$(broadcast_autostart)" = true ] || fail "the broadcast view says autostart $(broadcast_autostart)"
grep -q autostart "$CONFIG_FILE" && fail "config.json holds the start at login: $(cat "$CONFIG_FILE")"
pass "set_autostart true writes a valid entry whose Exec is this program; the view follows"

# What a desktop's own switch leaves in the entry, or a program that is no longer where it
# names, reads as off, as soon as it is written; turning it on writes it anew.
cp "$ENTRY" "$E2E_TMP/entry"
for change in 's/^X-GNOME-Autostart-enabled=true$/X-GNOME-Autostart-enabled=false/' '$a Hidden=true' \
  '1s/.*/[Desktop/' 's|^Exec=.*|Exec=/nonexistent/zubi|'; do
  sed "$change" "$E2E_TMP/entry" >"$ENTRY"
  cmp -s "$ENTRY" "$E2E_TMP/entry" && fail "sed '$change' changed nothing"
  wait_for 5 view_says false || fail "an entry edited with '$change' reads as on"
  set_autostart true
  cmp -s "$ENTRY" "$E2E_TMP/entry" || fail "turning it on again did not restore the entry: $(cat "$ENTRY")"
  [ "$(view_autostart)" = true ] || fail "the view says autostart $(view_autostart) after turning it on again"
done
pass "an entry switched off, hidden, broken or naming a program that is gone reads as off, and turning it on writes it anew"

quit_copy
# A session starts the entry through GLib's launcher, as gio launch does.
gio launch "$ENTRY" >"$E2E_TMP/launch.log" 2>&1 || fail "gio launch failed: $(cat "$E2E_TMP/launch.log")"
wait_for 10 copy_pid || fail "launching the entry started no Zubi ($(cat "$E2E_TMP/launch.log"))"
ZUBI_PID=$(copy_pid)
E2E_PIDS+=("$ZUBI_PID")
wait_for 10 duck_viewable || fail "the Zubi the entry started shows no duck"
pass "the entry, launched as a session does, starts Zubi and its duck appears"

open_settings
set_autostart false
[ ! -e "$ENTRY" ] || fail "set_autostart false left $ENTRY"
[ "$(view_autostart)" = false ] || fail "the view says autostart $(view_autostart) after turning it off"
[ "$(broadcast_autostart)" = false ] || fail "the broadcast view says autostart $(broadcast_autostart)"
set_autostart false
pass "set_autostart false removes the entry (and again, with none left); the view follows"
quit_copy

# GLib would look for the program under its '%' still doubled and start nothing.
use_copy "$E2E_TMP/100%"
start_copy
reply=$(autostart_call true)
[ "$(json_get ok <<<"$reply")" = false ] && json_get value <<<"$reply" | grep -q 'nem "%" no nome' ||
  fail "set_autostart true from a folder with % answered $reply"
[ ! -e "$ENTRY" ] || fail "a refused set_autostart wrote $ENTRY"
[ "$(view_autostart)" = false ] || fail "the view says autostart $(view_autostart) after a refusal"
pass "a program path with % is refused with its reason and writes nothing"
quit_copy
