# Corvina: the two commands a newcomer needs are `make run` and `make test`.
# Every target installs what it needs first (scripts/install-deps.sh).
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
RELEASE_BUILD ?= build-release
COVERAGE_BUILD ?= build-coverage
MODULES ?= .cache/modules
FUZZ_SECONDS ?= 60
# Our builds treat warnings as errors; a plain cmake build (users, packagers) does not.
CMAKE_GEN := -G Ninja -DCORVINA_WERROR=ON

.PHONY: all deps modules build run test test-main test-release test-asan test-tsan bench fuzz fuzz-ci coverage golden format format-check check-layers clean

all: build

deps:
	@scripts/install-deps.sh

modules:
	@scripts/fetch-modules.sh $(MODULES)

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

run: build
	@scripts/run.sh $(BUILD)

# The whole suite in the plain build, the programs built for release, the threaded tests
# under ThreadSanitizer, a short fuzzing pass, and the whole suite again under Address/UB
# sanitizers.
test: deps modules
	$(MAKE) --no-print-directory check-layers
	$(MAKE) --no-print-directory format-check
	$(MAKE) --no-print-directory test-main
	$(MAKE) --no-print-directory test-release
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory fuzz-ci
	$(MAKE) --no-print-directory test-asan

# Tests that play through a real sound server depend on how the machine schedules real-time
# threads: one that fails is run once more, and fails the suite only when it fails again.
SOUND_SERVER_TESTS := SoundServer
CTEST_SOUND = ctest --output-on-failure -R $(SOUND_SERVER_TESTS) --repeat until-pass:2

test-main:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -E $(SOUND_SERVER_TESTS)
	$(CTEST_SOUND) --test-dir $(BUILD)

# The libraries and programs as a packager builds them (Release: -O3, whose inlining brings
# warnings of its own), with the system's compiler; the tests run in the other builds.
test-release: deps
	cmake -S . -B $(RELEASE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCORVINA_BUILD_TESTS=OFF -DCORVINA_BUILD_BENCH=OFF
	cmake --build $(RELEASE_BUILD)

test-asan:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCORVINA_SANITIZE=address \
	  -DCORVINA_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -E $(SOUND_SERVER_TESTS)
	$(CTEST_SOUND) --test-dir $(ASAN_BUILD)

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINA_SANITIZE=thread \
	  -DCORVINA_BUILD_BENCH=OFF -DCORVINA_BUILD_UI=OFF
	cmake --build $(TSAN_BUILD)
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -L threads

bench: deps modules
	@scripts/install-peers.sh
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) --target corvina-bench
	$(BUILD)/bench/corvina-bench $(MODULES)

# Rewrites tests/golden/renders.txt from the renders of this tree: rows are only added.
golden: deps modules
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) --target golden

fuzz: deps modules
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-ci: deps modules
	@scripts/fuzz.sh $(FUZZ_BUILD) 60

# Line coverage of loader/ and engine/ from the test suite and a fuzzing run of a fixed number
# of executions (COVERAGE_FUZZ_RUNS per reader target, default 100000).
coverage: deps modules
	@scripts/coverage.sh $(COVERAGE_BUILD) $(FUZZ_BUILD)

# No file includes a header of a layer above its own.
check-layers:
	@scripts/check-layers.sh

# Every C++ source is formatted as .clang-format says (make format rewrites them).
SOURCES = $(shell git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')
format-check: deps
	@clang-format --dry-run --Werror $(SOURCES) && echo "format: every source file is formatted"

format: deps
	clang-format -i $(SOURCES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(RELEASE_BUILD) $(COVERAGE_BUILD)
