#!/usr/bin/env bash
# The build `make run` and `make deb` configure needs neither GoogleTest nor Google
# Benchmark, and its default target makes both programs and the icons, so that
# `cmake --install` after `make run` finds a whole tree.
source "$(dirname "$0")/lib.sh"

dir="$E2E_TMP/lean"
# The configuration line exactly as the Makefile runs it, for a folder of the test's own.
line=$(make -s -n -C "$ZUBI_SOURCE_DIR" build BUILD="$dir" | grep -E '^cmake -S ') ||
  fail "make build runs no cmake configuration"
grep -qx 'bash scripts/install-deps.sh --runtime-only' < <(make -s -n -C "$ZUBI_SOURCE_DIR" deps) ||
  fail "make run's dependencies are not the runtime ones: $(make -s -n -C "$ZUBI_SOURCE_DIR" deps)"
(cd "$ZUBI_SOURCE_DIR" && eval "$line" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON) >"$E2E_TMP/configure.log" 2>&1 ||
  fail "the lean configuration needs what it should not: $(tail -5 "$E2E_TMP/configure.log")"
pass "make run configures without GoogleTest and Google Benchmark"

# Every command the default target runs, without running one.
plan=$(ninja -C "$dir" -t commands)
for want in 'zubi_render_icons [^ ]*/packaging/icons' '-o bin/zubi ' '-o bin/zubi-settings '; do
  grep -Eq -- "$want" <<<"$plan" || fail "the default target does not run '$want'"
done
! grep -Eq 'unit_tests|zubi_bench|gtest|benchmark' <<<"$plan" ||
  fail "the default target builds tests: $(grep -Eo '[^ ]*(unit_tests|bench|gtest)[^ ]*' <<<"$plan" | head -3)"
build=$(make -s -n -C "$ZUBI_SOURCE_DIR" build BUILD="$dir" | grep -E '^cmake --build ') ||
  fail "make build builds nothing"
[[ "$build" != *--target* ]] || fail "make build builds only some targets: $build"
pass "the default target builds zubi, zubi-settings and the icons, and no tests"
