# Two entry points: `make run` builds and starts Zubi, `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
WINDOWS_BUILD ?= build-windows

.PHONY: run test fuzz deps build clean

# Only what building and running need: the test tools come with `make test`, and this
# configuration builds no tests or benchmarks (`make test` turns them on again).
LEAN = -DZUBI_TESTS=OFF -DZUBI_BENCH=OFF

deps:
	bash scripts/install-deps.sh --runtime-only

# The default target: both programs and the icons, so `cmake --install` has a whole tree.
build: deps
	cmake -S . -B $(BUILD) -G Ninja $(LEAN)
	cmake --build $(BUILD)

run: build
	$(BUILD)/bin/zubi

# The Debian package, build/zubi_<version>_<arch>.deb; its Depends come from dpkg-shlibdeps.
.PHONY: deb
deb: build
	cd $(BUILD) && cpack --config CPackConfig.cmake

test:
	bash scripts/test.sh

# The Windows program, cross-built with mingw-w64: $(WINDOWS_BUILD)/bin/zubi.exe, and its
# installer $(WINDOWS_BUILD)/Zubi-<version>-setup.exe. The icon
# is packed from the pictures the native renderer draws, so that is built first in $(BUILD).
.PHONY: windows
windows:
	bash scripts/install-deps.sh --windows
	cmake -S . -B $(BUILD) -G Ninja $(LEAN)
	cmake --build $(BUILD) --target zubi_icons
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DZUBI_ICON_DIR=$(abspath $(BUILD))/packaging/icons
	cmake --build $(WINDOWS_BUILD) --target zubi
	cd $(WINDOWS_BUILD) && cpack --config CPackConfig.cmake

# Runs each fuzz target for FUZZ_SECONDS (default 60).
fuzz:
	bash scripts/install-deps.sh
	bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD)
