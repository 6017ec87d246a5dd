# Helpers for the end-to-end tests of the settings window, on top of look_lib.sh.
source "$(dirname "${BASH_SOURCE[0]}")/look_lib.sh"

# The page's light colours: background, section card, accent (the selected choice's border).
PAGE_BG='#FBFAF6'
PAGE_CARD='#FFFFFF'
PAGE_ACCENT='#F2A413'

# shot_settings ID OUT.png: the settings window's pixels.
shot_settings() { import -window "$1" -depth 8 "$2" 2>/dev/null; }

# colour_count FILE HEX: how many pixels of FILE have exactly that colour.
colour_count() {
  convert "$1" -depth 8 -format %c histogram:info:- |
    awk -v hex="$2" 'index(toupper($0), hex) { n += $1 } END { print n + 0 }'
}

# page_rendered FILE: the screenshot shows the settings page itself, not the load error
# (which is a line of text on the background) nor a blank window: the background covers
# a good part, section cards a good part more, and a selected choice shows its accent.
page_rendered() {
  local total bg card accent
  total=$(identify -format '%[fx:w*h]' "$1")
  bg=$(colour_count "$1" "$PAGE_BG")
  card=$(colour_count "$1" "$PAGE_CARD")
  accent=$(colour_count "$1" "$PAGE_ACCENT")
  PAGE_STATS="background $((100 * bg / total))%, cards $((100 * card / total))%, accent $accent px"
  [ $((100 * bg / total)) -ge 10 ] && [ $((100 * card / total)) -ge 25 ] && [ "$accent" -ge 100 ]
}

# wait_page_rendered SECONDS ID OUT.png: retakes the window until the page shows.
wait_page_rendered() {
  local end=$(( $(date +%s) + $1 ))
  PAGE_STATS="no screenshot"
  while :; do
    shot_settings "$2" "$3" && page_rendered "$3" && return 0
    [ "$(date +%s)" -ge "$end" ] && return 1
    sleep 0.2
  done
}
