# Two entry points: `make run` builds and starts Zubi, `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
WINDOWS_BUILD ?= build-windows

.PHONY: run test fuzz deps build clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) --target zubi zubi-settings

run: build
	$(BUILD)/bin/zubi

# The Debian package, build/zubi_<version>_<arch>.deb; its Depends come from dpkg-shlibdeps.
.PHONY: deb
deb: build
	cmake --build $(BUILD) --target zubi_icons
	cd $(BUILD) && cpack --config CPackConfig.cmake

test:
	bash scripts/test.sh

# The Windows program, cross-built with mingw-w64: $(WINDOWS_BUILD)/bin/zubi.exe, and its
# installer $(WINDOWS_BUILD)/Zubi-<version>-setup.exe. The icon
# is packed from the pictures the native renderer draws, so that is built first in $(BUILD).
.PHONY: windows
windows: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) --target zubi_icons
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DZUBI_ICON_DIR=$(abspath $(BUILD))/packaging/icons
	cmake --build $(WINDOWS_BUILD) --target zubi
	cd $(WINDOWS_BUILD) && cpack --config CPackConfig.cmake

# Runs each fuzz target for FUZZ_SECONDS (default 60).
fuzz: deps
	bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD)
