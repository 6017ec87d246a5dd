# Two entry points: `make run` builds and starts Zubi, `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: run test deps build clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) --target zubi zubi-settings

run: build
	$(BUILD)/bin/zubi

test:
	bash scripts/test.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
