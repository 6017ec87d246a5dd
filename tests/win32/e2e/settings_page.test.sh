#!/usr/bin/env bash
# The settings window of zubi.exe under Wine: the page it serves, opened by Wine's browser
# handler (the test's own) in Debian's chromium, renders its sections; a click on Azul
# turns the duck blue and saves azul; the "Sistema" box writes and removes the Run value;
# a shortcut recording pauses and resumes the shortcuts; foreign requests and a second
# session are refused; closing the page during a recording ends the window and its pause,
# and the next open builds a new window.
source "$(dirname "$0")/lib.sh"
start_wine_x 1280x800
command -v node >/dev/null && [ -d "$ZUBI_SOURCE_DIR/node_modules/playwright-core" ] ||
  fail "node and playwright-core are needed (npm ci)"

# The body colour of the Azul duck, from the one palette.
blue=$(grep -o "{\"azul\", \"Azul\", {{'B', \"#[0-9a-f]*\"" "$ZUBI_SOURCE_DIR/src/core/look/sprite.cpp" |
       grep -o '#[0-9a-f]*') || fail "no body colour for azul in the palette"
blue_pixels() {
  local w
  w=$(duck_window) || { echo 0; return; }
  import -window "$w" -depth 8 "$E2E_TMP/duck.png" 2>/dev/null || { echo 0; return; }
  convert "$E2E_TMP/duck.png" -depth 8 -format %c histogram:info:- |
    awk -v hex="$(tr a-f A-F <<<"$blue")" 'index(toupper($0), hex) { n += $1 } END { print n + 0 }'
}

# The first start opens the settings window by itself.
wine reg delete "$RUN_KEY" /v Zubi /f >/dev/null 2>&1 || true  # absent already
write_config '{"firstRunDone":false,"mood":"feliz","color":"amarelo","accessories":[]}'
start_zubi
wait_for 20 test -s "$BROWSER_LOG" || fail "no address reached the browser ($(cat "$ZUBI_ERR"))"
address=$(head -1 "$BROWSER_LOG")
[[ "$address" =~ ^http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/settings\.html$ ]] || fail "unexpected address $address"
grep -q 'Microsoft Edge não foi encontrado' "$ZUBI_ERR" || fail "no word that Edge is missing ($(cat "$ZUBI_ERR"))"
wait_for 20 duck_viewable || fail "no duck ($(cat "$ZUBI_ERR"))"

# open_driver ADDRESS: chromium on the page, driven one step at a time.
open_driver() {
  coproc DRIVER { cd "$ZUBI_SOURCE_DIR" && exec node tests/win32/e2e/settings_page_driver.mjs "$address" 2>>"$E2E_TMP/driver.err"; }
  E2E_PIDS+=("$DRIVER_PID")
}
step() {
  local answer
  echo "$1" >&"${DRIVER[1]}"
  read -r -t 60 answer <&"${DRIVER[0]}" || fail "the page driver did not answer '$1' ($(tail -5 "$E2E_TMP/driver.err"))"
  [[ "$answer" == ok* ]] || fail "$answer ($(cat "$ZUBI_ERR"))"
  pass "${answer#ok }"
}

open_driver
step open
step refusals
[ "$(blue_pixels)" = 0 ] || fail "the duck is blue before the click"
step azul
wait_for 10 config_has '"color": *"azul"' || fail "config.json does not hold azul: $(cat "$CONFIG_FILE")"
duck_blue() { [ "$(blue_pixels)" -gt 20 ]; }
wait_for 10 duck_blue || fail "the duck did not turn blue ($(blue_pixels) blue pixels)"
pass "the duck is blue and config.json holds azul"

# The "Sistema" box (unticked: no Run value at the start) turns the start at login on and
# off: the user's Run value names this zubi.exe, quoted, and goes again.
step autostart-on
want_run="\"$(winepath -w "$ZUBI_EXE" 2>/dev/null)\""
run_is() { [ "$(reg_value "$RUN_KEY" Zubi)" = "$1" ]; }
wait_for 10 run_is "$want_run" || fail "the Run value is '$(reg_value "$RUN_KEY" Zubi)', not '$want_run'"
step autostart-off
wait_for 10 run_is "" || fail "the Run value stayed: $(reg_value "$RUN_KEY" Zubi)"
pass "the Run value follows the box: $want_run, then none"

step record
step escape

# Closed in the middle of a recording: the window ends and its destroy handler lets the
# shortcuts go; the next open (a second start) builds a new window, on a new address.
step record
step close
# The page's stream stays closed 2 s before the window counts as gone and its server stops.
port=$(sed 's|^http://127.0.0.1:\([0-9]*\)/.*|\1|' <<<"$address")
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
not_listening() { ! listening; }
wait_for 15 not_listening || fail "the closed page's server still listens on $port"
timeout 30 wine "$ZUBI_EXE" >/dev/null 2>"$E2E_TMP/second.err" || fail "the second start failed ($(cat "$E2E_TMP/second.err"))"
wait_for 20 bash -c "[ \$(wc -l <'$BROWSER_LOG') -ge 2 ]" || fail "no new settings window after the page closed"
address=$(sed -n 2p "$BROWSER_LOG")
[ "$address" != "$(head -1 "$BROWSER_LOG")" ] || fail "the new window has the old address"
first_driver=$DRIVER_PID
eval "exec ${DRIVER[1]}>&-"
wait "$first_driver" 2>/dev/null || true
open_driver
step open
answer=""
echo paused >&"${DRIVER[1]}"
read -r -t 60 answer <&"${DRIVER[0]}"
[ "$answer" = "ok paused false" ] || fail "the shortcuts stayed paused after the window closed: $answer"
pass "the closed window's pause ended; the new window shows the shortcuts running"
last_driver=$DRIVER_PID
eval "exec ${DRIVER[1]}>&-"
wait "$last_driver" 2>/dev/null || true
