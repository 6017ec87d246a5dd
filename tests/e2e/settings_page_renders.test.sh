#!/usr/bin/env bash
# The settings window opened by a first start shows the settings page from the packed
# pages, talking to the program: sections, previews and the selected choices, not the load
# error and not a blank window. Its window and the duck's carry Zubi's class.
source "$(dirname "$0")/settings_lib.sh"
start_x
start_wm

start_zubi
wait_for 20 has_settings_window || fail "no settings window on the first start ($(cat "$ZUBI_ERR"))"
win=$(settings_window)
wait_page_rendered 30 "$win" "$E2E_TMP/page.png" ||
  fail "the window does not show the page ($PAGE_STATS); screenshot kept in $(cp "$E2E_TMP/page.png" /tmp/zubi-settings-page.png && echo /tmp/zubi-settings-page.png)"
[ "$(identify -format '%wx%h' "$E2E_TMP/page.png")" = 460x720 ] ||
  fail "the window is $(identify -format '%wx%h' "$E2E_TMP/page.png"), not 460x720"
pass "the settings page renders ($PAGE_STATS)"

class_of() { xprop -id "$1" WM_CLASS | sed 's/^[^=]*= //'; }
[ "$(class_of "$win")" = '"zubi-settings", "Zubi"' ] || fail "settings window class: $(class_of "$win")"
# Read whole first: grep -q would close the pipe on xprop's long output (pipefail).
icons=$(xprop -id "$win" _NET_WM_ICON)
grep -q 'Icon (32 x 32)' <<<"$icons" || fail "the settings window has no 32 x 32 icon"
wait_for 10 bash -c "[ -n \"\$(xdotool search --onlyvisible --pid $ZUBI_PID)\" ]" || fail "the duck window did not show"
for w in $(xdotool search --onlyvisible --pid "$ZUBI_PID"); do
  [ "$(class_of "$w")" = '"zubi", "Zubi"' ] || fail "zubi's window $w has the class $(class_of "$w")"
done
pass "the windows carry Zubi's class and the settings window its icon"
