#!/usr/bin/env bash
# Closing the settings window and at once choosing "Configurações…" in the tray shows a
# window again, with the page in it: a close frees the window at once, so the reopen
# starts a new one instead of raising the one that is going away.
source "$(dirname "$0")/settings_lib.sh"
source "$(dirname "$0")/tray_lib.sh"
start_x
start_wm
start_session_bus
start_watcher

write_config '{"firstRunDone":true}'
start_zubi
wait_for 10 item_registered || fail "no StatusNotifierItem registered ($(cat "$ZUBI_ERR"))"

sni click "Configurações…"
wait_for 20 has_settings_window || fail "no settings window after 'Configurações…' ($(cat "$ZUBI_ERR"))"
first=$(settings_window)
wait_page_rendered 20 "$first" "$E2E_TMP/first.png" || fail "the first window shows no page ($PAGE_STATS)"
pass "'Configurações…' opens the settings window with its page"

for round in 1 2; do
  old=$(settings_window)
  old_pid=$(xdotool getwindowpid "$old")
  close_window "$old"
  # The moment the closed window leaves the screen, ask for it again. (Clicking sooner
  # could reach the window before the close does, and then the close rightly wins.)
  off_screen() { ! xwininfo -id "$old" 2>/dev/null | grep -q 'IsViewable'; }
  wait_for 10 off_screen || fail "round $round: the window did not close"
  sni click "Configurações…"
  # A window of another helper than the one closed (X may hand out the old id again).
  new_window() {
    local w
    w=$(settings_window)
    [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q IsViewable &&
      [ "$(xdotool getwindowpid "$w" 2>/dev/null)" != "$old_pid" ]
  }
  wait_for 20 new_window || fail "round $round: no window came back after closing and reopening ($(cat "$ZUBI_ERR"))"
  wait_page_rendered 20 "$(settings_window)" "$E2E_TMP/again.png" || fail "round $round: the new window shows no page ($PAGE_STATS)"
  count=$(xdotool search --onlyvisible --name '^Zubi — Configurações$' 2>/dev/null | wc -l)
  [ "$count" -eq 1 ] || fail "round $round: $count settings windows are visible"
  pass "round $round: closed and reopened at once, one window with its page"
done
grep -q 'não consegui abrir' "$ZUBI_ERR" && fail "a reopen failed: $(cat "$ZUBI_ERR")"
alive "$ZUBI_PID" || fail "zubi is gone"
pass "zubi keeps running"
