# Shared helpers for end-to-end tests: each test starts its own X server (and window
# manager when asked) on a free display, and stops everything it started by process id.
set -euo pipefail
# Sourced once, however many helper libraries a test combines.
[ -n "${E2E_LIB_LOADED:-}" ] && return 0
E2E_LIB_LOADED=1

E2E_PIDS=()
E2E_TMP=$(mktemp -d /tmp/zubi-e2e.XXXXXX)
# Run from a Wayland desktop, the program would not move the pointer on the test's server.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
export XDG_CONFIG_HOME="$E2E_TMP/config"
mkdir -p "$XDG_CONFIG_HOME"
CONFIG_FILE="$XDG_CONFIG_HOME/app.zubi.desktop/config.json"

e2e_cleanup() {
  local pid
  # Settings helpers go too, should a test fail before their zubi ends them.
  for pid in "${E2E_PIDS[@]}"; do
    E2E_PIDS+=($(helper_pids "$pid"))
  done
  for ((i=${#E2E_PIDS[@]}-1; i>=0; i--)); do
    pid=${E2E_PIDS[i]}
    kill "$pid" 2>/dev/null || true
  done
  sleep 0.2
  for pid in "${E2E_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# Picks a display number nobody uses and starts Xvfb there.
# Usage: start_x [WxH] [extra Xvfb args...]  (default 1280x800)
start_x() {
  local geometry=${1:-1280x800}; shift || true
  local n
  for n in $(seq 50 250 | shuf); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    # -noreset: the server keeps its state (e.g. monitors set with xrandr) between clients
    Xvfb ":$n" -screen 0 "${geometry}x24" -nolisten tcp -noreset "$@" >"$E2E_TMP/xvfb.log" 2>&1 &
    local pid=$!
    local tries
    for tries in $(seq 1 100); do
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then
        E2E_PIDS+=("$pid")
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
  done
  fail "could not start Xvfb"
}

start_wm() {
  openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  E2E_PIDS+=("$!")
  local tries
  for tries in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  fail "openbox did not start"
}

# Starts zubi in the background; its stderr goes to $ZUBI_ERR. Sets ZUBI_PID.
start_zubi() {
  ZUBI_ERR="$E2E_TMP/zubi.err"
  "$ZUBI_BIN" >"$E2E_TMP/zubi.out" 2>"$ZUBI_ERR" &
  ZUBI_PID=$!
  E2E_PIDS+=("$ZUBI_PID")
}

# wait_for SECONDS CMD... : polls CMD every 50 ms until it succeeds.
wait_for() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + ${limit%.*} * 1000000000 ))
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ "$(date +%s%N)" -ge "$end" ] && return 1
    sleep 0.05
  done
}

# The duck window's id. xdotool's name match ignores case, so GTK's hidden "zubi" leader
# window matches too; keep the one titled exactly "Zubi". The tray icon's window carries
# that title as well, under its own class, so the program's class must match too.
duck_window() {
  local w
  for w in $(xdotool search --all --pid "$ZUBI_PID" --name '^Zubi$' 2>/dev/null); do
    [ "$(xprop -id "$w" WM_NAME 2>/dev/null | sed 's/^[^=]*= //')" = '"Zubi"' ] &&
      [ "$(xprop -id "$w" WM_CLASS 2>/dev/null | sed 's/^[^=]*= //')" = '"zubi", "Zubi"' ] && { echo "$w"; return 0; }
  done
  return 1
}

# The settings window (shown by the zubi-settings helper), or nothing.
settings_window() { xdotool search --name '^Zubi — Configurações$' 2>/dev/null | head -1 || true; }
has_settings_window() { [ -n "$(settings_window)" ]; }

# Process ids of the settings helpers a process started (its children named
# zubi-settings); by default zubi's.
helper_pids() {
  local pids
  pids=$(ps -o pid=,comm= --ppid "${1:-$ZUBI_PID}" 2>/dev/null | awk '$2 == "zubi-settings" {print $1}' || true)
  echo $pids
}
has_helper() { [ -n "$(helper_pids)" ]; }
# One look at the process: a zombie, or a process reaped in between, is not alive.
alive() {
  local stat
  stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ -n "$stat" ] && [ "${stat:0:1}" != Z ]
}
ended() { ! alive "$1"; }

# Closes a window the way a user does: activate it and press Alt+F4 (openbox's Close,
# which sends WM_DELETE_WINDOW).
close_window() {
  xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4 2>/dev/null || true
}

# stop_zubi SIGNAL [SECONDS]: sends the signal and waits, at most SECONDS (default 20);
# sets ZUBI_STATUS to the exit status. A program that does not end in time is a fault:
# its threads' stacks are printed so the hang can be found, then it is killed.
stop_zubi() {
  kill -"$1" "$ZUBI_PID"
  local limit=${2:-20}
  if ! wait_for "$limit" ended "$ZUBI_PID"; then
    echo "zubi did not end within ${limit} s of SIG$1; its threads:" >&2
    dump_threads "$ZUBI_PID" >&2
    kill -9 "$ZUBI_PID" 2>/dev/null || true
    wait "$ZUBI_PID" 2>/dev/null || true
    fail "zubi hung on SIG$1"
  fi
  ZUBI_STATUS=0
  wait "$ZUBI_PID" || ZUBI_STATUS=$?
}

# Every thread of a process: name, state and kernel wait point, then the user-space
# stacks when gdb is at hand.
dump_threads() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "  $(cat "$t/comm" 2>/dev/null) [$(basename "$t")] $(awk '{print $3}' "$t/stat" 2>/dev/null)" \
      "wchan=$(cat "$t/wchan" 2>/dev/null) syscall=$(cut -d' ' -f1 "$t/syscall" 2>/dev/null)"
  done
  if command -v gdb >/dev/null; then
    timeout 60 gdb -batch -nx -p "$1" -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread|#)' || true
  fi
}

# Writes config.json (creating its directory).
write_config() {
  mkdir -p "$(dirname "$CONFIG_FILE")"
  printf '%s' "$1" >"$CONFIG_FILE"
}
config_has() { grep -Eq "$1" "$CONFIG_FILE" 2>/dev/null; }

# start_stand_in SCRIPT OUT [ARGS...]: a D-Bus stand-in of the tests' own (fake_kwin.py,
# fake_portal.py), which prints "ready" on OUT once it owns its name; returns then, with
# its process in STAND_IN_PID. stop_stand_in PID ends it.
start_stand_in() {
  local script=$1 out=$2
  shift 2
  "${PYTHON:-python3}" "$script" "$@" >"$out" 2>&1 &
  STAND_IN_PID=$!
  E2E_PIDS+=("$STAND_IN_PID")
  wait_for 10 grep -q ready "$out" || fail "$(basename "$script") did not start: $(cat "$out")"
}
stop_stand_in() {
  kill "$1"
  wait_for 5 ended "$1" || fail "a stand-in on the test's bus did not end"
}
