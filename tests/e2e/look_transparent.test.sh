#!/usr/bin/env bash
# Without a compositor (plain X, as here) the window around the duck must still show what
# lies below it, not a black square: the window is cut to the duck's opaque pixels.
source "$(dirname "$0")/duck_lib.sh"
start_x 1280x800

# A plain blue picture under the duck's default home (window at 1136,674).
convert -size 400x300 'xc:#336699' "$E2E_TMP/bg.png"
display -geometry +950+550 "$E2E_TMP/bg.png" &
E2E_PIDS+=("$!")
wait_for 5 bash -c "[ \"\$(import -window root -crop 1x1+1100+650 -depth 8 txt:- | grep -o '#336699')\" ]" ||
  fail "the background picture did not appear"

start_duck '"mood":"feliz","color":"rosa"'
wait_duck_visible 5 >/dev/null
wait_for 1 duck_at 1136 674 || fail "duck window at $(duck_xy), not at its default home"

pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1; }
# Window pixel (2,2) is transparent in every pose; sprite pixel (3,20) of the idle frame is
# body, drawn mirrored (column 28) since the duck faces left at start.
check() {
  [ "$(pixel 1138 676)" = "#336699" ] && [ "$(pixel $((1136 + 28 * 4 + 1)) $((674 + 20 * 4 + 1)))" = "#FFB6CF" ]
}
wait_for 3 check ||
  fail "corner shows $(pixel 1138 676) (want #336699), body shows $(pixel $((1136 + 113)) $((674 + 81))) (want #FFB6CF)"
pass "the window around the duck shows the picture below it; the duck is drawn over it"
stop_zubi TERM
