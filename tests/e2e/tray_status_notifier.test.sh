#!/usr/bin/env bash
# The tray as a StatusNotifierItem, read and clicked over D-Bus the way a panel does: with a
# watcher of our own on a private session bus the item registers, titled "Zubi", its icon
# the packed PNG in a private folder; its exported menu reads exactly as built; clicks on
# it change the mood, the switches and their marks, open the settings window and quit.
source "$(dirname "$0")/tray_lib.sh"
start_x
start_session_bus
start_watcher

write_config '{"firstRunDone":true,"mood":"feliz","freeRoam":false}'
before_start=$(cat "$CONFIG_FILE")
start_zubi
wait_for 10 item_registered || fail "no StatusNotifierItem registered ($(cat "$ZUBI_ERR"))"

# --- the item: title, icon name and the folder the icon is read from ----------------------
props=$(sni props)
prop() { sed -n "s/^$1=//p" <<<"$props"; }
[ "$(prop Title)" = Zubi ] || fail "title: '$(prop Title)'"
[ "$(prop Status)" = Active ] || fail "status: '$(prop Status)'"
[ "$(prop IconName)" = zubi-tray-symbolic ] || fail "icon name: '$(prop IconName)'"
icon_dir="$XDG_RUNTIME_DIR/app.zubi.desktop"
[ "$(prop IconThemePath)" = "$icon_dir" ] || fail "icon theme path: '$(prop IconThemePath)'"
[ "$(stat -c %a "$icon_dir")" = 700 ] || fail "icon folder mode $(stat -c %a "$icon_dir")"
cmp -s "$icon_dir/zubi-tray-symbolic.png" "$ZUBI_SOURCE_DIR/assets/tray-icon.png" ||
  fail "the icon file is not the packed PNG"
pass "item 'Zubi' shows zubi-tray-symbolic from $icon_dir, the packed PNG byte for byte"

# --- the menu as built, with the first marks --------------------------------------------
chase="Perseguir o cursor  (Ctrl+Shift+D)"
menu() {  # the whole menu for the given marks: chase roam feliz raiva drag
  cat <<EOF
check $1 $chase
check $2 Passear pela tela toda
submenu - Humor
  check $3 Feliz
  check $4 Com raiva
  check off Triste
  check off Sozinho
  check off Com sono
check $5 Arrastar o mouse
plain - Soltar o mouse agora
separator -
plain - Configurações…
plain - Sair
EOF
}
wait_for 5 layout_is "$(menu off off on off off)" ||
  fail "menu differs from the expected one:$(diff <(menu off off on off off) <(tray_layout))"
pass "menu: items, kinds, texts and first marks as built"
[ "$(cat "$CONFIG_FILE")" = "$before_start" ] || fail "setting the first marks changed config.json: $(cat "$CONFIG_FILE")"
pass "setting the first marks counted as no click"

# --- a mood ------------------------------------------------------------------------------
sni click "Com raiva"
wait_for 5 config_has '"mood": *"raiva"' || fail "mood raiva not saved: $(cat "$CONFIG_FILE")"
wait_for 5 layout_is "$(menu off off off on off)" ||
  fail "after 'Com raiva':$(diff <(menu off off off on off) <(tray_layout))"
pass "'Com raiva' saves mood raiva and only its mark is on"

# --- the three switches, each clicked on and off again --------------------------------------
# label | what config.json says while it is on ("" when the mark follows the simulation)
for case in "Passear pela tela toda|\"freeRoam\": *true" "$chase|" "Arrastar o mouse|"; do
  label=${case%%|*}
  saved=${case#*|}
  for want in on off; do
    sni click "$label"
    wait_for 5 mark_is "$label" "$want" || fail "'$label' mark is '$(mark_of "$label")' after a click, not $want"
    if [ -n "$saved" ]; then
      if [ "$want" = on ]; then config_has "$saved" || fail "'$label' on but not saved: $(cat "$CONFIG_FILE")"
      else config_has "$saved" && fail "'$label' off but still saved on"; fi
    fi
    # The marks are set again on every change; none of that may count as another click.
    sleep 0.3
    mark_is "$label" "$want" || fail "'$label' mark flipped back to '$(mark_of "$label")' by itself"
  done
  pass "'$label' turns on and off again with its mark${saved:+, saved}"
done
wait_for 5 layout_is "$(menu off off off on off)" || fail "marks left behind:$(diff <(menu off off off on off) <(tray_layout))"

# --- the settings window ------------------------------------------------------------------
sni click "Configurações…"
wait_for 15 has_settings_window || fail "no settings window after 'Configurações…' ($(cat "$ZUBI_ERR"))"
helper_pids >/dev/null
pass "'Configurações…' opens the settings window"

# --- quitting: status 0, at least 100 ms after the click, nothing saved --------------------
saved_bytes="$E2E_TMP/config.before-quit"
cp -p "$CONFIG_FILE" "$saved_bytes"
mtime=$(stat -c %Y.%y "$CONFIG_FILE")
ms=$(sni click-quit Sair "$ZUBI_PID") || fail "after 'Sair': $ms"
ZUBI_STATUS=0
wait "$ZUBI_PID" || ZUBI_STATUS=$?
[ "$ZUBI_STATUS" -eq 0 ] || fail "'Sair': exit status $ZUBI_STATUS ($(cat "$ZUBI_ERR"))"
[ "$ms" -ge 100 ] || fail "'Sair' ended the program ${ms} ms after the click"
cmp -s "$CONFIG_FILE" "$saved_bytes" || fail "'Sair' changed config.json: $(cat "$CONFIG_FILE")"
[ "$(stat -c %Y.%y "$CONFIG_FILE")" = "$mtime" ] || fail "'Sair' wrote config.json again"
pass "'Sair' ends the program with status 0 after ${ms} ms, config.json untouched"
