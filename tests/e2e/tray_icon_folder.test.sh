#!/usr/bin/env bash
# The folder the tray icon is written to is the program's alone: a folder name planted as a
# link elsewhere stops start-up without writing there; a folder of ours that others may
# write is closed first; a link planted in place of the icon is replaced, never followed.
source "$(dirname "$0")/tray_lib.sh"
start_x
start_session_bus
write_config '{"firstRunDone":true}'
png="$ZUBI_SOURCE_DIR/assets/tray-icon.png"

# --- the folder is a link to somewhere else -----------------------------------------------
export XDG_RUNTIME_DIR="$E2E_TMP/run-link"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$E2E_TMP/elsewhere"
ln -s "$E2E_TMP/elsewhere" "$XDG_RUNTIME_DIR/app.zubi.desktop"
status=0
timeout 20 "$ZUBI_BIN" >/dev/null 2>"$E2E_TMP/link.err" || status=$?
[ "$status" -eq 1 ] || fail "folder is a link: exit status $status ($(cat "$E2E_TMP/link.err"))"
grep -qx "erro ao iniciar o Zubi: ícone da bandeja: a pasta $XDG_RUNTIME_DIR/app.zubi.desktop não é nossa" "$E2E_TMP/link.err" ||
  fail "folder is a link: $(cat "$E2E_TMP/link.err")"
[ -z "$(ls -A "$E2E_TMP/elsewhere")" ] || fail "something was written through the link: $(ls -A "$E2E_TMP/elsewhere")"
pass "a folder planted as a link stops start-up with its message; nothing written through it"

# --- a folder of ours others may write, and a link in place of the icon --------------------
icon_written() { [ -f "$1" ] && [ ! -L "$1" ] && cmp -s "$1" "$png"; }
export XDG_RUNTIME_DIR="$E2E_TMP/run-open"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
mkdir -m 777 "$XDG_RUNTIME_DIR/app.zubi.desktop"
printf 'not an icon' >"$E2E_TMP/victim"
ln -s "$E2E_TMP/victim" "$XDG_RUNTIME_DIR/app.zubi.desktop/zubi-tray-symbolic.png"
start_zubi
icon="$XDG_RUNTIME_DIR/app.zubi.desktop/zubi-tray-symbolic.png"
wait_for 10 icon_written "$icon" || fail "the icon was not written in place of the link ($(cat "$ZUBI_ERR"))"
[ "$(cat "$E2E_TMP/victim")" = 'not an icon' ] || fail "the link's target was written"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/app.zubi.desktop")" = 700 ] ||
  fail "the folder is still mode $(stat -c %a "$XDG_RUNTIME_DIR/app.zubi.desktop")"
[ -z "$(find "$XDG_RUNTIME_DIR/app.zubi.desktop" -name '.icon-*')" ] || fail "a temporary file was left behind"
alive "$ZUBI_PID" || fail "zubi ended ($(cat "$ZUBI_ERR"))"
pass "an open folder of ours is closed to mode 700; a planted link is replaced, its target untouched"

stop_zubi TERM
[ "$ZUBI_STATUS" -eq 0 ] || fail "SIGTERM: exit status $ZUBI_STATUS"
