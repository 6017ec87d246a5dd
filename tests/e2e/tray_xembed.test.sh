#!/usr/bin/env bash
# The tray where no StatusNotifier host runs: the icon docks in an XEmbed tray (trayer),
# shows the packed silhouette, and its menu pops up on a left click as on a right one; an
# item chosen there takes effect.
source "$(dirname "$0")/tray_lib.sh"
start_x
start_session_bus  # a bus without a watcher: the item finds no host and falls back

trayer --edge top --align left --widthtype pixel --width 200 --height 48 \
  --SetDockType false --SetPartialStrut false >"$E2E_TMP/trayer.log" 2>&1 &
TRAYER_PID=$!
E2E_PIDS+=("$TRAYER_PID")
trayer_panels() { xdotool search --all --pid "$TRAYER_PID" --classname '^panel$' 2>/dev/null; }
wait_for 5 trayer_panels || fail "trayer did not start: $(cat "$E2E_TMP/trayer.log")"

write_config '{"firstRunDone":true,"freeRoam":false}'
start_zubi

# The icon's window: the program's window with the indicator's class.
icon_window() { xdotool search --all --pid "$ZUBI_PID" --classname '^app\.zubi\.desktop$' 2>/dev/null | head -1; }
# Docked: trayer's panel holds the icon's window among its descendants.
docked() {
  local w panel
  w=$(icon_window)
  [ -n "$w" ] || return 1
  for panel in $(trayer_panels); do
    xwininfo -id "$panel" -tree | grep -q "^ *$(printf '0x%x' "$w") " && return 0
  done
  return 1
}
wait_for 10 docked || fail "the icon did not dock in trayer ($(cat "$ZUBI_ERR"))"
pass "the icon docks in the XEmbed tray"

# The docked picture is the packed silhouette, scaled to the tray: compare its dark pixels
# with the PNG's opaque ones, both cut to their bounding box.
icon=$(icon_window)
wait_for 5 bash -c "import -window $icon '$E2E_TMP/icon.png' 2>/dev/null" || fail "no screenshot of the icon"
convert "$E2E_TMP/icon.png" -colorspace gray -threshold 50% -negate -trim +repage "$E2E_TMP/shown.png"
size=$(identify -format %wx%h "$E2E_TMP/shown.png")
convert "$ZUBI_SOURCE_DIR/assets/tray-icon.png" -alpha extract -trim +repage -resize "$size!" -threshold 50% "$E2E_TMP/want.png"
differ=$(compare -metric AE "$E2E_TMP/want.png" "$E2E_TMP/shown.png" null: 2>&1 || true)
total=$(( ${size%x*} * ${size#*x} ))
[ "${size%x*}" -ge 32 ] || fail "the docked picture is only $size"
[ $(( differ * 100 )) -le $(( total * 5 )) ] || fail "the docked picture differs from the silhouette in $differ of $total pixels"
pass "the docked icon shows the silhouette ($size, $differ of $total pixels off after scaling)"

# The pop-up menu: an override-redirect window of the program, larger than GTK's 10x10
# helper windows, that is viewable.
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$ZUBI_PID" 2>/dev/null); do
    xwininfo -id "$w" -all 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -gt 100 ] && return 0
  done
  return 1
}
menu_closed() { ! menu_open; }
for button in 1 3; do
  menu_open && fail "a menu is open before the click"
  xdotool mousemove --window "$icon" 20 20 click "$button"
  wait_for 5 menu_open || fail "no menu after a click with button $button"
  xdotool key Escape
  wait_for 5 menu_closed || fail "the menu stayed open after Escape"
  pass "button $button opens the menu"
done

# Choose "Passear pela tela toda", the second item, from the keyboard.
xdotool mousemove --window "$icon" 20 20 click 1
wait_for 5 menu_open || fail "no menu for choosing an item"
xdotool key Down Down Return
wait_for 5 config_has '"freeRoam": *true' || fail "the item chosen in the pop-up menu did nothing: $(cat "$CONFIG_FILE")"
pass "an item chosen in the pop-up menu takes effect"

stop_zubi TERM
[ "$ZUBI_STATUS" -eq 0 ] || fail "SIGTERM: exit status $ZUBI_STATUS"
