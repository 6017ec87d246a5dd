#!/usr/bin/env bash
# A click on a colour button of the settings page, with the real pointer, recolours the
# duck in its window: page, helper, program and duck painter all take part.
source "$(dirname "$0")/settings_lib.sh"
start_x
start_wm

# The body colour of the "Azul" duck, from the one palette; on the page only the Azul
# button's preview shows it (the other previews use the current colour, amarelo).
blue=$(grep -o "{\"azul\", \"Azul\", {{'B', \"#[0-9a-f]*\"" "$ZUBI_SOURCE_DIR/src/core/look/sprite.cpp" |
       grep -o '#[0-9a-f]*') || fail "no body colour for azul in the palette"

write_config '{"firstRunDone":false,"mood":"feliz","color":"amarelo","accessories":[]}'
start_zubi
wait_for 20 has_settings_window || fail "no settings window on the first start ($(cat "$ZUBI_ERR"))"
win=$(settings_window)
wait_page_rendered 30 "$win" "$E2E_TMP/page.png" || fail "the page does not render ($PAGE_STATS)"

# Either way the duck faces, it is this look.
duck_is() { expect_duck 0 feliz "$1" - left >/dev/null || expect_duck 0 feliz "$1" - right >/dev/null; }
wait_for 10 duck_is amarelo || fail "the duck is not the yellow one before the click"

# The Azul button: the box around its preview's body pixels, in window coordinates.
box=$(convert "$E2E_TMP/page.png" -fill black +opaque "$blue" -fill white -opaque "$blue" -format %@ info:)
read -r w h x y <<<"$(tr 'x+' '  ' <<<"$box")"
[ "${w:-0}" -ge 10 ] && [ "${w:-0}" -le 64 ] && [ "${h:-0}" -ge 10 ] && [ "${h:-0}" -le 64 ] ||
  fail "no Azul preview on the page (found $box)"
xdotool mousemove --window "$win" $((x + w / 2)) $((y + h / 2)) click 1

wait_for 10 duck_is azul || fail "the duck did not turn blue after the click ($(expect_duck 0 feliz azul - left))"
wait_for 5 config_has '"color": *"azul"' || fail "config.json does not hold azul: $(cat "$CONFIG_FILE")"
pass "clicking Azul at $((x + w / 2)),$((y + h / 2)) turned the duck blue"
