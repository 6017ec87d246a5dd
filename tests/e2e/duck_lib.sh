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

# The duck window's top-left on the screen: "X Y". Fails while the window is not found:
# xwininfo given no id would wait for a click on some window.
duck_xy() {
  local w
  w=$(duck_window) || return 1
  xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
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

# ctrl_drag X Y DX DY: holds Ctrl, presses the left button at (X, Y) and carries the pointer
# by (DX, DY) in 20 steps, then lets go of both.
ctrl_drag() {
  local x=$1 y=$2 dx=$3 dy=$4 i
  xdotool mousemove "$x" "$y"
  xdotool keydown ctrl
  sleep 0.3
  xdotool mousedown 1
  # The watcher polls every 25 ms and takes the pointer where it sees the press: let it see
  # the press before the first move, or the duck is held by a different point.
  sleep 0.3
  for i in $(seq 1 20); do
    xdotool mousemove $((x + dx * i / 20)) $((y + dy * i / 20))
    sleep 0.03
  done
  sleep 0.3
  xdotool mouseup 1
  xdotool keyup ctrl
}
