# Wine for Zubi's Windows build, to be sourced by bash scripts:
#   source scripts/wine-env.sh BUILD_DIR   # sets WINEPREFIX=BUILD_DIR/wine-prefix and friends
#   zubi_wine_prefix                       # makes the prefix once (wineboot -i), reuses it after
#   zubi_start_xvfb [WxHxD]                # a private X server; sets DISPLAY and ZUBI_XVFB_PID
#   zubi_start_wm                          # openbox on it; sets ZUBI_WM_PID
#   zubi_wine_stop                         # ends the prefix's Wine processes, then the WM and Xvfb
# The prefix never lives in $HOME, and Wine never asks to install Mono or Gecko.

if [ $# -lt 1 ]; then
  echo "[zubi] uso: source scripts/wine-env.sh PASTA_DE_BUILD" >&2
  return 2
fi
mkdir -p "$1"
WINEPREFIX="$(cd "$1" && pwd)/wine-prefix"
export WINEPREFIX
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
ZUBI_XVFB_PID="" ZUBI_WM_PID=""

# A prefix counts as made only once wineboot has finished and its server has exited; one
# left half-made by an interrupted run is made again. A new prefix says it is Windows 7;
# Zubi is made for Windows 10 and 11, so the prefix is switched to Windows 10, and one made
# before that switch (no .zubi-win10 mark) is switched on its next use. A lock keeps two
# runs from making it at the same time.
zubi_wine_prefix() {
  local ready="$WINEPREFIX/.zubi-ready" win10="$WINEPREFIX/.zubi-win10"
  [ -f "$ready" ] && [ -f "$win10" ] && return 0
  (
    flock 9
    local log="$WINEPREFIX.log"
    if [ ! -f "$ready" ]; then
      rm -rf "$WINEPREFIX"
      if ! { wineboot -i && wineserver -w; } >"$log" 2>&1; then
        echo "[zubi] wineboot falhou em $WINEPREFIX:" >&2
        cat "$log" >&2
        exit 1
      fi
      touch "$ready"
    fi
    if [ ! -f "$win10" ]; then
      if ! { winecfg -v win10 && wineserver -w; } >>"$log" 2>&1; then
        echo "[zubi] não consegui fazer de $WINEPREFIX um Windows 10:" >&2
        cat "$log" >&2
        exit 1
      fi
      touch "$win10"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Xvfb picks a free display itself (-displayfd) and reports it once it accepts clients.
zubi_start_xvfb() {
  local screen="${1:-1920x1080x24}" fdfile
  fdfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fdfile" 2>/dev/null &
  ZUBI_XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$fdfile" ] && break
    if ! kill -0 "$ZUBI_XVFB_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -s "$fdfile" ]; then
    rm -f "$fdfile"
    echo "[zubi] o Xvfb não iniciou" >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$fdfile")"
  export DISPLAY
  rm -f "$fdfile"
}

# openbox, ready once it has announced itself on the root window.
zubi_start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  ZUBI_WM_PID=$!
  local i
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$ZUBI_WM_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "[zubi] o openbox não iniciou" >&2
  return 1
}

zubi_wine_stop() {
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  local pid
  for pid in $ZUBI_WM_PID $ZUBI_XVFB_PID; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  ZUBI_WM_PID="" ZUBI_XVFB_PID=""
  return 0
}
