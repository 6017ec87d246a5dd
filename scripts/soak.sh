#!/usr/bin/env bash
# A long run on Xvfb to show that memory stays flat: the duck chases a pointer that moves
# every second, the mood changes every 10 s through Ctrl+Shift+M, and the settings window
# opens every minute at :30 (a second start of zubi hands over to the running one, which
# opens it) and closes at :00 the way a user closes it (Alt+F4 under openbox). Each open
# must bring a new helper and its window, each close must end them; the run fails as soon
# as one does not, since a soak whose actions stopped proves nothing. Not part of the tests.
#
# Once a minute, right after the close, it prints zubi's memory and CPU. PSS counts each
# shared library page split among the processes that map it, so it drops by up to 10 MB
# while the settings processes map GTK too, and moves with whatever else runs on the
# machine; a leak shows in the process's own pages, anonymous and shared memory (Pss_Anon
# + Pss_Shmem), which is the figure judged: it fails when that grows by more than 1 MB an
# hour after the first five minutes.
#
#   scripts/soak.sh [MINUTES] [BUILD_DIR]     (defaults: 60 build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
build=${2:-$root/build}
export ZUBI_BIN="$build/bin/zubi"
[ -x "$ZUBI_BIN" ] || { echo "missing $ZUBI_BIN (build first)" >&2; exit 1; }

source "$root/tests/e2e/duck_lib.sh"
start_x 1280x800
start_wm
start_duck '"mood":"feliz"'
wait_duck_visible 10 >/dev/null

# rollup FIELD...: the sum of those fields of zubi's smaps_rollup, in kB.
rollup() {
  awk -v want=" $* " 'index(want, " " substr($1, 1, length($1) - 1) " ") {s += $2} END {print s + 0}' \
    "/proc/$ZUBI_PID/smaps_rollup"
}
cpu_ns() { awk '{s += $1} END {printf "%.0f\n", s}' "/proc/$ZUBI_PID/task/"*/schedstat; }
config_mood() { sed -n 's/.*"mood" *: *"\([^"]*\)".*/\1/p' "$CONFIG_FILE" 2>/dev/null; }

opens=0 closes=0 mood_presses=0 mood_changes=0
summary() {
  echo "settings window: opened $opens times, closed $closes times; mood: $mood_changes changes from $mood_presses presses"
}
soak_fail() {
  summary
  local err
  err=$(tail -3 "$ZUBI_ERR" | tr '\n' ' ')
  fail "$*${err:+ (zubi: $err)}"
}

helper=""      # the open window's helper process
window=""
family=""      # the helper and the web processes it started
last_helper=""
# A new helper whose own window is on screen (X may hand out the last window's id again).
new_window_shown() {
  helper=$(helper_pids)
  [ -n "$helper" ] && [ "$helper" != "$last_helper" ] || return 1
  window=$(settings_window)
  [ -n "$window" ] && [ "$(xdotool getwindowpid "$window" 2>/dev/null)" = "$helper" ] &&
    xwininfo -id "$window" 2>/dev/null | grep -q IsViewable
}
window_and_family_gone() {
  local p
  ! xwininfo -id "$window" 2>/dev/null | grep -q IsViewable || return 1
  for p in $family; do alive "$p" && return 1; done
  return 0
}
open_settings() {
  local status=0
  timeout 10 "$ZUBI_BIN" >/dev/null 2>"$E2E_TMP/second.err" || status=$?
  [ "$status" = 0 ] || soak_fail "open $((opens + 1)): a second start exited $status: $(cat "$E2E_TMP/second.err")"
  wait_for 30 new_window_shown || soak_fail "open $((opens + 1)): no new settings window 30 s after a second start"
  E2E_PIDS+=("$helper")  # stopped by the cleanup should the run fail with it open
  opens=$((opens + 1))
  last_helper=$helper
}
close_settings() {
  # The web processes are up by now; they must end with the helper.
  family=$(echo $helper $(ps -o pid= --ppid "$helper" 2>/dev/null))
  close_window "$window"
  wait_for 20 window_and_family_gone ||
    soak_fail "close $((closes + 1)): 20 s after Alt+F4 the window or one of its processes ($family) is still there"
  closes=$((closes + 1))
  helper="" window=""
}

xdotool key ctrl+shift+d  # chase on
t0=$(date +%s%N)
minute=0 mood_before=""
own5="" last_cpu=$(cpu_ns) last_t=$t0
# One step a second on a fixed schedule; a step that comes late (after a slow open or
# close) runs at once, so no scheduled action is ever skipped.
for (( t = 1; t <= minutes * 60; t++ )); do
  wait_ns=$(( t0 + t * 1000000000 - $(date +%s%N) ))
  (( wait_ns > 0 )) && sleep "$(( wait_ns / 1000000000 )).$(printf %09d $(( wait_ns % 1000000000 )))"
  alive "$ZUBI_PID" || soak_fail "zubi ended during the soak"
  xdotool mousemove $(( RANDOM % 1200 + 40 )) $(( RANDOM % 720 + 40 ))
  if (( t % 10 == 0 )); then
    # The previous press has been saved by now: count it if it changed the mood.
    if [ -n "$mood_before" ] && [ "$(config_mood)" != "$mood_before" ]; then
      mood_changes=$((mood_changes + 1))
    fi
    mood_before=$(config_mood)
    xdotool key ctrl+shift+m
    mood_presses=$((mood_presses + 1))
  fi
  (( t % 60 == 30 )) && open_settings
  if (( t % 60 == 0 )); then
    [ -n "$helper" ] && close_settings
    minute=$(( t / 60 ))
    own=$(rollup Pss_Anon Pss_Shmem); pss=$(rollup Pss); cpu=$(cpu_ns); now_ns=$(date +%s%N)
    awk -v m=$minute -v own=$own -v pss=$pss -v th="$(ls "/proc/$ZUBI_PID/task" | wc -l)" \
      -v dc=$((cpu - last_cpu)) -v dt=$((now_ns - last_t)) \
      'BEGIN { printf "minute %3d  own %5.2f MB  PSS %5.1f MB  threads %2d  CPU %5.2f%% of one core\n", m, own / 1024, pss / 1024, th, 100 * dc / dt }'
    last_cpu=$cpu; last_t=$now_ns
    [ "$minute" = 5 ] && own5=$own
  fi
done
[ -n "$helper" ] && close_settings

alive "$ZUBI_PID" || soak_fail "zubi ended during the soak"
final=$(rollup Pss_Anon Pss_Shmem)
stop_zubi TERM
summary
[ "$opens" = "$minutes" ] && [ "$closes" = "$opens" ] ||
  fail "the settings window opened $opens and closed $closes times in $minutes minutes"
[ "$mood_presses" -lt 2 ] || [ "$mood_changes" -ge $(( mood_presses - 1 )) ] ||
  fail "only $mood_changes of $mood_presses Ctrl+Shift+M presses changed the mood"
if [ -z "$own5" ] || [ "$minute" -le 5 ]; then
  echo "own memory at the end: $(( final / 1024 )) MB; the run was too short to judge growth (needs more than 5 minutes)"
  exit 0
fi
awk -v a="$own5" -v b="$final" -v mins=$(( minute - 5 )) 'BEGIN {
  rate = (b - a) / 1024 * 60 / mins
  printf "own memory after 5 min %.2f MB, at the end %.2f MB: %+.2f MB an hour\n", a / 1024, b / 1024, rate
  exit (rate > 1.0) ? 1 : 0
}' || fail "memory grows by more than 1 MB an hour"
pass "memory flat over $minutes minutes"
