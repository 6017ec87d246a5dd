#!/usr/bin/env bash
# zubi.exe's notification-area icon under Wine docks in an XEmbed tray (trayer; Wine paints
# docked icons only without a window manager) and shows the silhouette, white as on
# Windows' default dark taskbar; a left or a right click opens the menu, Escape closes it,
# "Com raiva" chosen there is saved in config.json, and "Sair" ends the program with 0.
source "$(dirname "$0")/lib.sh"
start_wine_x 1280x800

trayer --edge top --align left --widthtype pixel --width 200 --height 48 \
  --SetDockType false --SetPartialStrut false >"$E2E_TMP/trayer.log" 2>&1 &
TRAYER_PID=$!
E2E_PIDS+=("$TRAYER_PID")
trayer_panels() { xdotool search --all --pid "$TRAYER_PID" --classname '^panel$' 2>/dev/null; }
wait_for 5 trayer_panels || fail "trayer did not start: $(cat "$E2E_TMP/trayer.log")"

start_duck '"mood":"feliz"'
# Wine's shell docks each icon as a window of its own in the panel.
icon_window() {
  local panel
  for panel in $(trayer_panels); do
    xwininfo -id "$panel" -tree | awk '/"explorer.exe"/ {print $1; exit}'
  done | head -1
}
docked() { [ -n "$(icon_window)" ]; }
wait_for 20 docked || fail "the icon did not dock in trayer ($(cat "$ZUBI_ERR"))"
icon=$(icon_window)
pass "the icon docks in the XEmbed tray"

# Wine leaves what it painted before the panel gave the icon its height; have the area
# painted afresh. Then the white pixels must be the silhouette scaled to the icon's size.
icon_shows_silhouette() {
  xrefresh -geometry 200x48+0+0
  sleep 0.3
  import -window "$icon" "$E2E_TMP/icon.png" 2>/dev/null || return 1
  convert "$E2E_TMP/icon.png" -colorspace gray -threshold 94% -trim +repage "$E2E_TMP/shown.png" || return 1
  size=$(identify -format %wx%h "$E2E_TMP/shown.png")
  convert "$ZUBI_SOURCE_DIR/assets/tray-icon.png" -alpha extract -trim +repage -resize "$size!" -threshold 50% \
    "$E2E_TMP/want.png"
  differ=$(compare -metric AE "$E2E_TMP/want.png" "$E2E_TMP/shown.png" null: 2>&1 || true)
  total=$(( ${size%x*} * ${size#*x} ))
  [ "${size%x*}" -ge 12 ] && [ $(( differ * 100 )) -le $(( total * 8 )) ]
}
wait_for 10 icon_shows_silhouette ||
  fail "the docked icon shows no white silhouette ($size, $differ of $total pixels off)"
pass "the docked icon shows the silhouette in white ($size, $differ of $total pixels off after scaling)"

# The menu: an unnamed window of the program, viewable, larger than the program's hidden
# 1 x 1 windows.
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^zubi\.exe$' 2>/dev/null); do
    [ -z "$(xdotool getwindowname "$w" 2>/dev/null)" ] || continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -gt 100 ] && return 0
  done
  return 1
}
menu_closed() { ! menu_open; }
for button in 1 3; do
  menu_open && fail "a menu is open before the click"
  xdotool mousemove --window "$icon" 10 23 click "$button"
  wait_for 5 menu_open || fail "no menu after a click with button $button"
  xdotool key Escape
  wait_for 5 menu_closed || fail "the menu stayed open after Escape"
  pass "button $button opens the menu"
done

# "Humor" is the third item; "Com raiva" the second in it.
xdotool mousemove --window "$icon" 10 23 click 1
wait_for 5 menu_open || fail "no menu for choosing a mood"
xdotool key Down Down Down Right Down Return
wait_for 5 config_has '"mood": *"raiva"' || fail "'Com raiva' chosen in the menu did not save raiva: $(cat "$CONFIG_FILE")"
pass "'Com raiva' chosen in the menu saves raiva"

# "Sair" is the last item.
xdotool mousemove --window "$icon" 10 23 click 1
wait_for 5 menu_open || fail "no menu for quitting"
xdotool key Up Return
wait_for 5 ended "$ZUBI_PID" || fail "zubi.exe still runs 5 s after 'Sair'"
ZUBI_STATUS=0
wait "$ZUBI_PID" || ZUBI_STATUS=$?
[ "$ZUBI_STATUS" = 0 ] || fail "zubi.exe ended with $ZUBI_STATUS after 'Sair'"
pass "'Sair' ends zubi.exe with 0"
