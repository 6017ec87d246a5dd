#!/usr/bin/env bash
# One Zubi per session: a second zubi.exe in the same prefix hands over to the running one
# and ends with 0 without a duck of its own; the running one then opens its settings.
source "$(dirname "$0")/lib.sh"
start_wine_x 1280x800

start_duck
wait_duck_visible 20 >/dev/null
first=$ZUBI_PID

ZUBI_ERR2="$E2E_TMP/second.err"
status=0
timeout 30 wine "$ZUBI_EXE" >/dev/null 2>"$ZUBI_ERR2" || status=$?
[ "$status" = 0 ] || fail "the second start ended with $status ($(cat "$ZUBI_ERR2"))"
alive "$first" || fail "the first zubi.exe ended"
[ "$(xdotool search --name '^Zubi$' 2>/dev/null | while read -r w; do
      xwininfo -id "$w" | grep -q IsViewable && echo "$w"; done | wc -l)" = 1 ] ||
  fail "more than one duck window on screen"
pass "the second start handed over and ended with 0"

# Opening the settings window either fails with its reason or shows the page in the browser.
tried() { grep -q '^\[zubi\] não consegui abrir as configurações: ' "$ZUBI_ERR" || [ -s "$BROWSER_LOG" ]; }
wait_for 10 tried || fail "the running Zubi did not try to open its settings ($(cat "$ZUBI_ERR"))"
if [ -s "$BROWSER_LOG" ]; then
  pass "the running Zubi opened its settings in the browser: $(head -1 "$BROWSER_LOG")"
else
  pass "the running Zubi tried to open its settings: $(grep -m1 'não consegui abrir as configurações' "$ZUBI_ERR")"
fi
