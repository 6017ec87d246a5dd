#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for FUZZ_SECONDS
# (default 60), all at once. The committed seeds in fuzz/corpus/<target> are read; new
# inputs go to build-fuzz/corpus/<target>, crashes to build-fuzz/artifacts/. Fails when a
# target crashes, breaks an invariant or leaks; prints each target's executions.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
dir=build-fuzz
targets=(config protocol accelerator)

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DZUBI_FUZZ=ON -DZUBI_CORE_ONLY=ON \
  -DZUBI_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzzers

mkdir -p "$dir/artifacts"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  "$dir/fuzz/fuzz_$t" "$dir/corpus/$t" "fuzz/corpus/$t" -dict="fuzz/$t.dict" \
    -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$t-" >"$dir/fuzz_$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz_$t.log")
    echo "[zubi] fuzz $t: ${runs:-?} executions in ${seconds} s"
  else
    echo "[zubi] fuzz $t failed; its log ($dir/fuzz_$t.log) ends with:" >&2
    tail -n 40 "$dir/fuzz_$t.log" >&2
    status=1
  fi
done
exit "$status"
