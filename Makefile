# ORVO: the two everyday commands are `make run` and `make test`.
BUILD       ?= build
SAN_BUILD   ?= build-sanitize
WIN_BUILD   ?= build-win
JOBS        ?= $(shell nproc)
ARGS        ?=
CMAKE_FLAGS ?=

.PHONY: all deps configure build build-program run run-xvfb test test-sanitize bench clean

all: build

# Everything: the player's packages and the test tools.
deps:
	@tools/install-deps all

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=ON -DORVO_BUILD_BENCH=ON \
	  -DORVO_WIN_BUILD_DIR=$(abspath $(WIN_BUILD)) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program and the files that ship beside it (copied by the ORVO
# target itself), with only the packages it needs: no tests, benchmarks or
# Windows cross-build. A build folder that is set up already is built as it
# stands (ninja runs CMake again by itself when a CMake file changed), so a
# run with nothing to build starts at once.
build-program:
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  tools/install-deps program && \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF \
	    $(CMAKE_FLAGS) >/dev/null; \
	elif [ -n "$(CMAKE_FLAGS)" ]; then \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null; \
	fi
	@cmake --build $(BUILD) -j $(JOBS) --target ORVO

run: build-program
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "ORVO needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set."; \
	  echo "To try it on a virtual screen instead, run: make run-xvfb"; \
	  exit 1; \
	fi
	$(BUILD)/bin/ORVO $(ARGS)

run-xvfb: build-program
	@tools/install-deps screen
	@ORVO_XVFB_TELL=1 tools/with-xvfb $(BUILD)/bin/ORVO $(ARGS)

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600

test-sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_SANITIZE=ON \
	  -DORVO_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:suppressions=$(CURDIR)/tools/asan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) -j $(JOBS) --output-on-failure --timeout 900

bench: build
	@tools/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WIN_BUILD)
