# Helpers for the tray tests, on top of lib.sh: a private session bus, the StatusNotifier
# watcher of sni_watcher.py, and reading the exported item and menu.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The watcher needs GLib's introspection bindings, which only the system's python has.
TRAY_PY=${TRAY_PYTHON:-/usr/bin/python3}
SNI="$(dirname "${BASH_SOURCE[0]}")/sni_watcher.py"

# The icon is written under the runtime directory: keep it inside the test's own folder.
export XDG_RUNTIME_DIR="$E2E_TMP/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# No accessibility bridge: it would start services on the bus that outlive it.
export NO_AT_BRIDGE=1

BUS_PID=""
# Services the bus started for its clients end with it; they are its children.
tray_cleanup() {
  local pid
  if [ -n "$BUS_PID" ]; then
    for pid in $(ps -o pid= --ppid "$BUS_PID" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  fi
  e2e_cleanup
}
trap tray_cleanup EXIT

# A session bus of the test's own; everything started afterwards talks to it.
start_session_bus() {
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || fail "could not start a session bus"
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  BUS_PID=$(sed -n 2p <<<"$out")
  E2E_PIDS+=("$BUS_PID")
}

sni() { "$TRAY_PY" "$SNI" "$@"; }

# Starts the watcher and waits until it owns its name.
start_watcher() {
  "$TRAY_PY" "$SNI" watch >"$E2E_TMP/watcher.log" 2>&1 &
  E2E_PIDS+=("$!")
  wait_for 10 grep -q watching "$E2E_TMP/watcher.log" || fail "the watcher did not start: $(cat "$E2E_TMP/watcher.log")"
}

item_registered() { [ -n "$(sni items 2>/dev/null)" ]; }

# The menu as sni_watcher.py prints it, and whether it reads exactly as expected.
tray_layout() { sni layout 2>&1; }
layout_is() { [ "$(tray_layout)" = "$1" ]; }
# One check item's mark, "on" or "off", by its label (labels are unique in the menu).
mark_of() {
  tray_layout | awk -v want="$1" '{
    sub(/^ +/, ""); kind = $1; mark = $2
    if (kind == "check" && substr($0, length(kind) + length(mark) + 3) == want) print mark
  }'
}
mark_is() { [ "$(mark_of "$1")" = "$2" ]; }
