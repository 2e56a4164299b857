# Vantly: `make run` and `make test` are all a fresh Debian machine needs.
VANTLY_CONFIG ?= config/vantly.json
BUILD_DIR     ?= build
TEST_DIR      ?= build-test
JOBS          ?= $(shell nproc)
FUZZ_SECONDS  ?= 60
CONFIG_ABS     = $(abspath $(VANTLY_CONFIG))

.PHONY: deps ui build run test test-desktops test-native test-ui bench soak fuzz load package demo clean

deps:
	scripts/install-deps

# The interface, built against the same configuration as the native layer.
ui: deps
	VANTLY_CONFIG=$(CONFIG_ABS) npx vite build --logLevel warn

build: ui
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVANTLY_CONFIG=$(CONFIG_ABS) \
	  -DVANTLY_BUILD_TESTS=OFF -DVANTLY_BUILD_BENCH=OFF >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vantly

run: build
	$(BUILD_DIR)/vantly

test: deps
	scripts/test

# The desktop matrix alone, against the app that `make test` built in build-app/.
test-desktops:
	tests/desktops/run build-app/vantly test-artifacts

bench: ui
	scripts/bench

# An hour of a working day (SOAK_MINUTES, 60): prints the memory slope and
# writes bench/soak.csv and bench/soak.png. Not part of `make test`.
soak: deps
	scripts/soak

# Longer fuzzing campaigns: each target for FUZZ_SECONDS.
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

# The real app under 200 startups refreshed every minute for LOAD_MINUTES (10)
# minutes; prints the memory slope, the requests and the errors.
load: deps
	JOBS=$(JOBS) scripts/load

# The signed install bundle; scripts/install puts it in ~/.local/opt/vantly.
package: build
	BUILD_DIR=$(abspath $(BUILD_DIR)) VANTLY_CONFIG=$(CONFIG_ABS) scripts/package

# Vantly with sample startups from a loopback fake Revlyst, in a temporary
# home: on your desktop, or under Xvfb with screenshots in demo-screenshots/.
demo: deps
	JOBS=$(JOBS) scripts/demo

clean:
	rm -rf build build-* ui/dist
