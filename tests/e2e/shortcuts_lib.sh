# Helpers for the end-to-end tests of the global shortcuts, on top of lib.sh: a copy of zubi
# whose settings helper is fake_helper.py, so a test can call the program's commands as the
# settings page does, and a second X client that holds key combinations.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
KEY_GRABBER="$ZUBI_BUILD_DIR/tests/e2e/zubi_key_grabber"
HELPER_DIR="$E2E_TMP/app"
HELPER_SOCK="$HELPER_DIR/helper.sock"
# The system's interpreter: a version manager's shim in front of it costs a second a call.
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

# Starts a copy of zubi for a first run, so that it opens the settings window (the fake
# helper) 1.5 s after start, and waits until the helper takes calls. The program looks for
# its helper next to its own executable, hence the copy.
start_zubi_with_fake_helper() {
  mkdir -p "$HELPER_DIR"
  cp "$ZUBI_BIN" "$HELPER_DIR/zubi"
  cp "$E2E_DIR/fake_helper.py" "$HELPER_DIR/fake_helper.py"
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$PYTHON" "$HELPER_DIR/fake_helper.py" >"$HELPER_DIR/zubi-settings"
  chmod +x "$HELPER_DIR/zubi-settings"
  rm -f "$CONFIG_FILE"
  local real_bin=$ZUBI_BIN
  ZUBI_BIN="$HELPER_DIR/zubi"
  start_zubi
  ZUBI_BIN=$real_bin
  wait_for 10 test -S "$HELPER_SOCK" || fail "the settings helper did not start ($(cat "$ZUBI_ERR"))"
  # Remembered, so cleanup stops the helper too (it runs as python, not as zubi-settings).
  local pid
  for pid in $(ps -o pid= --ppid "$ZUBI_PID"); do E2E_PIDS+=("$pid"); done
}

# helper_call CMD [ARGS_JSON]: the program's reply {"ok":..,"value":..} on one line.
helper_call() { "$PYTHON" "$E2E_DIR/fake_helper.py" call "$HELPER_SOCK" "$@"; }

# json_get PATH: the value at a dotted path of the JSON on stdin (texts bare).
json_get() { "$PYTHON" "$E2E_DIR/fake_helper.py" get "$1"; }

duck_chasing() { helper_call get_duck_view | json_get value.chasing; }
config_mood() { json_get mood <"$CONFIG_FILE"; }
mood_is() { config_has "\"mood\": *\"$1\""; }
chasing_is() { [ "$(duck_chasing)" = "$1" ]; }

# stays MILLISECONDS CMD...: CMD keeps succeeding for that long (polled every 50 ms).
stays() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + limit * 1000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    "$@" >/dev/null 2>&1 || return 1
    sleep 0.05
  done
}

# grab_keys [--locks all|none|num] COMBO: another client takes COMBO (e.g. ctrl+shift+d)
# and keeps it until the test ends.
grab_keys() {
  [ -x "$KEY_GRABBER" ] || fail "missing $KEY_GRABBER (build the zubi_key_grabber target)"
  local out="$E2E_TMP/grabber.$RANDOM"
  "$KEY_GRABBER" "$@" >"$out" 2>&1 &
  E2E_PIDS+=("$!")
  wait_for 5 grep -q . "$out" || fail "the key grabber said nothing"
  [ "$(cat "$out")" = grabbed ] || fail "the key grabber could not take $*: $(cat "$out")"
}

# Lock keys as a user toggles them; xset q tells their state.
lock_on() { xset q | grep -Eq "$1: +on"; }
set_num_lock_on() {
  lock_on "Num Lock" || xdotool key Num_Lock
  wait_for 3 lock_on "Num Lock" || fail "Num Lock did not turn on"
}
