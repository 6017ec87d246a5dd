#!/usr/bin/env bash
# Builds and runs every test: native unit, integration and end-to-end tests through ctest,
# the settings page's logic and the page itself in chromium with node's test runner, the
# Windows build's unit, backend and end-to-end tests under Wine, then
# the native unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# the unit and in-process integration tests under ThreadSanitizer, and a short run of each
# fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [ -f package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

jobs=$(nproc)
# On again should `make run` have configured this folder without them.
cmake -S . -B build -G Ninja -DZUBI_TESTS=ON -DZUBI_BENCH=ON
cmake --build build -j "$jobs"
# The newer desktops' tests run KWin 6 and GNOME Shell 48 from a Debian 13 root, made once
# per machine (about 16 minutes and 2.7 GB the first time) and kept; without it they say so
# and are skipped, so a mirror that does not answer costs those tests, not the run.
bash scripts/debian13-root.sh || echo "[zubi] sem a raiz do Debian 13: os testes do KWin 6 e do GNOME 48 serão pulados" >&2
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

if [ -d ui/tests ] && ls ui/tests/*.test.mjs >/dev/null 2>&1; then
  node --test ui/tests/
fi
# The settings page in chromium against a fake program.
if [ -f package-lock.json ] && ls tests/page/*.test.mjs >/dev/null 2>&1; then
  node --test tests/page/
fi

# --- Windows: the cross build (mingw-w64) and its tests under Wine -----------------------
# The icon is packed from the pictures the native build above rendered. Each ctest entry
# runs on an Xvfb of its own with the Wine prefix in build-windows/wine-prefix.
windows_start=$SECONDS
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DZUBI_ICON_DIR="$PWD/build/packaging/icons"
cmake --build build-windows -j "$jobs"
ctest --test-dir build-windows --output-on-failure --timeout 600
echo "[zubi] parte do Windows: $((SECONDS - windows_start)) s" >&2

# --- AddressSanitizer and UndefinedBehaviorSanitizer: the unit tests ----------------------
cmake -S . -B build-asan -G Ninja -DZUBI_SANITIZE=ON -DZUBI_CORE_ONLY=ON -DZUBI_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

# --- ThreadSanitizer: the unit tests and the in-process integration tests ----------------
# Only the targets these tests need. The settings window test is left out: it starts the
# WebKitGTK helper, which would have to be built here too, and the program's side of the
# helper link is covered by the backend's Helper tests. Any report ends the run.
cmake -S . -B build-tsan -G Ninja -DZUBI_TSAN=ON -DZUBI_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target zubi_unit_tests zubi_linux_backend_tests \
  zubi_hotkeys_tests zubi_key_grabber zubi_sim_integration_tests zubi_duck_painter_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
build-tsan/zubi_unit_tests --gtest_brief=1
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 300 \
  -R '^integration_(linux_.*|hotkeys|sim_grab|duck_painter)$'
unset TSAN_OPTIONS

# --- fuzz: each target briefly, so that a parser regression shows here -------------------
FUZZ_SECONDS=20 bash scripts/fuzz.sh
