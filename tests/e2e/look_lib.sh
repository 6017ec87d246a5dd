# Helpers for the tests that check the duck window's pixels, on top of duck_lib.sh.
source "$(dirname "${BASH_SOURCE[0]}")/duck_lib.sh"

LOOK_MATCH="$ZUBI_BUILD_DIR/tests/e2e/zubi_look_match"
[ -x "$LOOK_MATCH" ] || fail "missing $LOOK_MATCH (build the zubi_look_match target)"

# start_look MOOD COLOR ACCESSORIES_JSON_ARRAY: starts zubi with that duck.
start_look() { start_duck "\"mood\":\"$1\",\"color\":\"$2\",\"accessories\":$3"; }

# The desktop's scale factor the duck is drawn at (the window is 128 times this).
LOOK_SCALE=${LOOK_SCALE:-1}

# shot_duck ID OUT.ppm: the window's pixels as they are on screen, as far as the window
# lies on the screen; prints the window pixel of the shot's top-left as "X,Y".
shot_duck() {
  local info root x y sw sh cx cy cw ch size=$((128 * LOOK_SCALE))
  [ -n "$1" ] || return 1  # xwininfo given no id would wait for a click
  info=$(xwininfo -id "$1")
  root=$(xwininfo -root)
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  sw=$(awk '/Width:/ {print $2}' <<<"$root")
  sh=$(awk '/Height:/ {print $2}' <<<"$root")
  cx=$(( x > 0 ? x : 0 )); cy=$(( y > 0 ? y : 0 ))
  cw=$(( (x + size < sw ? x + size : sw) - cx )); ch=$(( (y + size < sh ? y + size : sh) - cy ))
  [ "$cw" -ge 64 ] && [ "$ch" -ge 64 ] || return 1  # too little of the duck on screen
  import -window root -crop "${cw}x${ch}+$cx+$cy" +repage -depth 8 "$2"
  echo "$(( cx - x )),$(( cy - y ))"
}

# expect_duck SECONDS MOOD COLOR ACCESSORIES FACING ANIMATION...: retakes screenshots
# until one shows the expected duck; prints the matched picture (or the closest miss).
expect_duck() {
  local limit=$1; shift
  local end=$(( $(date +%s) + limit )) out at
  while :; do
    if duck_viewable && at=$(shot_duck "$(duck_window)" "$E2E_TMP/shot.ppm" 2>/dev/null) &&
       out=$("$LOOK_MATCH" --scale "$LOOK_SCALE" --at "$at" "$E2E_TMP/shot.ppm" "$@"); then
      echo "$out"
      return 0
    fi
    [ "$(date +%s)" -ge "$end" ] && { echo "${out:-no duck on screen}"; return 1; }
    sleep 0.2
  done
}
