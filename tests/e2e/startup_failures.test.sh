#!/usr/bin/env bash
# Failures around start-up: no X display ends the program with its message and status 1;
# a worker thread that cannot be started ends it with that thread's own message, unprefixed;
# a settings helper missing from the program's directory is a settings window that cannot
# be opened (never one found on PATH), and the first run is still recorded as done.
source "$(dirname "$0")/lib.sh"

# --- no display ------------------------------------------------------------------------
status=0
DISPLAY=:9999 "$ZUBI_BIN" >/dev/null 2>"$E2E_TMP/nodisplay.err" || status=$?
[ "$status" -eq 1 ] || fail "without a display: exit status $status"
grep -q '^erro ao iniciar o Zubi: ' "$E2E_TMP/nodisplay.err" || fail "without a display: $(cat "$E2E_TMP/nodisplay.err")"
pass "no display: 'erro ao iniciar o Zubi: …' and status 1"

start_x

# --- a worker thread that cannot start ----------------------------------------------------
# The program's own threads are started through std::thread, whose start routine lives in
# libstdc++; GTK's threads start elsewhere. Start-up starts "zubi-sim" first and
# "zubi-hold" second, so failing the Nth such start fails that thread.
cat >"$E2E_TMP/nothread.c" <<'EOF_C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*fn)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static int seen;
  if (!real) real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
  Dl_info info;
  if (dladdr((void*)fn, &info) && info.dli_fname && strstr(info.dli_fname, "libstdc++")) {
    const char* nth = getenv("FAIL_STD_THREAD");
    if (nth && ++seen == atoi(nth)) return EAGAIN;
  }
  return real(t, a, fn, arg);
}
EOF_C
cc -shared -fPIC -o "$E2E_TMP/nothread.so" "$E2E_TMP/nothread.c" -ldl || fail "could not build the thread-failure shim"

for case in "1|não consegui iniciar a thread da simulação" "2|não consegui iniciar o vigia do Ctrl + arrastar"; do
  nth=${case%%|*}
  message=${case#*|}
  status=0
  FAIL_STD_THREAD=$nth LD_PRELOAD="$E2E_TMP/nothread.so" timeout 20 "$ZUBI_BIN" \
    >/dev/null 2>"$E2E_TMP/thread$nth.err" || status=$?
  [ "$status" -eq 1 ] || fail "$message: exit status $status"
  # The whole line is the message, ": " and the system's text for EAGAIN.
  grep -qx "$message: .\+" "$E2E_TMP/thread$nth.err" ||
    fail "$message: $(cat "$E2E_TMP/thread$nth.err")"
  grep -q 'erro ao iniciar o Zubi' "$E2E_TMP/thread$nth.err" && fail "$message: prefixed: $(cat "$E2E_TMP/thread$nth.err")"
  pass "thread $nth cannot start: '$message: …' alone and status 1"
done

# --- helper missing next to the program --------------------------------------------------
start_wm
mkdir -p "$E2E_TMP/alone"
cp "$ZUBI_BIN" "$E2E_TMP/alone/zubi"
# The real helper is on PATH; it must not be used.
PATH="$(dirname "$ZUBI_BIN"):$PATH" ZUBI_BIN="$E2E_TMP/alone/zubi" start_zubi
wait_for 8 grep -q '^\[zubi\] não consegui abrir as configurações: ' "$ZUBI_ERR" ||
  fail "no failure line for the missing helper: $(cat "$ZUBI_ERR")"
wait_for 5 config_has '"firstRunDone": *true' || fail "firstRunDone not saved after the failed open"
has_settings_window && fail "a settings window opened from a helper on PATH"
alive "$ZUBI_PID" || fail "zubi ended after the failed open"
pass "missing helper: failure line, no window, first run recorded, zubi runs on"

stop_zubi TERM
[ "$ZUBI_STATUS" -eq 0 ] || fail "SIGTERM: exit status $ZUBI_STATUS"
