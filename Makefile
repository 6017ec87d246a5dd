# Two entry points: `make run` builds and starts Zubi, `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan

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

# Runs each fuzz target for FUZZ_SECONDS (default 60).
fuzz: deps
	bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
