# Helpers for the tests that check the duck window's pixels. Source after lib.sh.

LOOK_MATCH="$ZUBI_BUILD_DIR/tests/e2e/zubi_look_match"
[ -x "$LOOK_MATCH" ] || fail "missing $LOOK_MATCH (build the zubi_look_match target)"

# write_config MOOD COLOR ACCESSORIES_JSON_ARRAY
write_config() {
  mkdir -p "$(dirname "$CONFIG_FILE")"
  cat >"$CONFIG_FILE" <<JSON
{"version":1,"mood":"$1","color":"$2","accessories":$3,"firstRunDone":true,"freeRoam":false,"home":null}
JSON
}

# The program's mapped 128 x 128 window, if any.
visible_duck() {
  local id
  for id in $(xdotool search --all --pid "$ZUBI_PID" 2>/dev/null); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' &&
       xwininfo -id "$id" 2>/dev/null | grep -q 'Width: 128'; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# shot_duck ID OUT.ppm: the window's pixels as they are on screen, as far as the window
# lies on the screen; prints the window pixel of the shot's top-left as "X,Y".
shot_duck() {
  local info root x y sw sh cx cy cw ch
  info=$(xwininfo -id "$1")
  root=$(xwininfo -root)
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  sw=$(awk '/Width:/ {print $2}' <<<"$root")
  sh=$(awk '/Height:/ {print $2}' <<<"$root")
  cx=$(( x > 0 ? x : 0 )); cy=$(( y > 0 ? y : 0 ))
  cw=$(( (x + 128 < sw ? x + 128 : sw) - cx )); ch=$(( (y + 128 < sh ? y + 128 : sh) - cy ))
  [ "$cw" -ge 64 ] && [ "$ch" -ge 64 ] || return 1  # too little of the duck on screen
  import -window root -crop "${cw}x${ch}+$cx+$cy" +repage -depth 8 "$2"
  echo "$(( cx - x )),$(( cy - y ))"
}

# expect_duck SECONDS MOOD COLOR ACCESSORIES FACING ANIMATION...: retakes screenshots
# until one shows the expected duck; prints the matched picture.
expect_duck() {
  local limit=$1; shift
  local end=$(( $(date +%s) + limit )) id out at
  while :; do
    if id=$(visible_duck); then
      if at=$(shot_duck "$id" "$E2E_TMP/shot.ppm" 2>/dev/null) &&
         out=$("$LOOK_MATCH" --at "$at" "$E2E_TMP/shot.ppm" "$@"); then
        echo "$out"
        return 0
      fi
    fi
    [ "$(date +%s)" -ge "$end" ] && { echo "${out:-no duck window}"; return 1; }
    sleep 0.2
  done
}

stop_zubi() {
  kill "$ZUBI_PID" 2>/dev/null || true
  wait "$ZUBI_PID" 2>/dev/null || true
}
