# Helpers for the end-to-end tests of the living duck, on top of lib.sh.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Starts zubi with the given settings (a JSON object's members) and no first-run window.
start_duck() {
  write_config "{\"firstRunDone\":true${1:+,$1}}"
  DUCK_T0=$(date +%s%N)
  start_zubi
}

duck_viewable() {
  local w
  w=$(duck_window)
  [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Waits until the duck window is visible; prints how many ms that took since start_duck.
wait_duck_visible() {
  wait_for "$1" duck_viewable || fail "the duck window is not visible after $1 s ($(cat "$ZUBI_ERR"))"
  echo $(( ($(date +%s%N) - DUCK_T0) / 1000000 ))
}

# The duck window's top-left on the screen: "X Y".
duck_xy() {
  xwininfo -id "$(duck_window)" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}

duck_at() { [ "$(duck_xy)" = "$1 $2" ]; }

# The home stored in config.json as "X Y" (numbers as written), or "null".
stored_home() {
  python3 - "$CONFIG_FILE" <<'PY'
import json, sys
h = json.load(open(sys.argv[1])).get("home")
print("null" if h is None else f"{h[0]} {h[1]}")
PY
}
