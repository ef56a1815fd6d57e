# Thin wrapper: installs what is missing, then drives CMake in build/.
BUILD ?= build
JOBS ?= $(shell nproc)
# A build that registers no test fails instead of passing; a test without a time-out of its own gets this one.
CTEST_FLAGS = --output-on-failure --no-tests=error --timeout 300
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DLUMIVALE_WERROR=ON
endif

.PHONY: screenshots all setup configure build test run clean format format-check test-asan test-tsan soak fuzz bench check-macos mutants

all: build

setup:
	./scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) $(CTEST_FLAGS) -j $(JOBS)

# Only the application and the views library it loads, not the tests.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target lumivale
	exec $(BUILD)/src/app/lumivale

# The Debian package, built in Release in its own folder, then installed and started by the package test.
# Only what the package installs is built (the tools are not shipped), then CPack packs the install.
PACKAGE_BUILD ?= build-package
.PHONY: package test-package
package: setup
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target lumivale
	rm -f $(PACKAGE_BUILD)/lumivale_*.deb
	cd $(PACKAGE_BUILD) && cpack

test-package: package
	./packaging/test-package.sh $(PACKAGE_BUILD)

screenshots: build
	$(BUILD)/tools/screenshots/lumivale-screenshots docs/screenshots

# The macOS adapters, without a Mac: compiled for Linux and for macOS 13 against GNUstep and the stubs
# in tests/macos/stubs, then linked against fakes and run (tests/macos/check.sh).
check-macos: setup
	./tests/macos/check.sh $(CURDIR)/build-macos

# The QML through Qt's own qmlformat; the files are written in shapes on which the qmlformat of
# Qt 6.4 and that of 6.8 agree (an empty object such as "FocusFrame {}" is one they do not).
QMLFORMAT ?= /usr/lib/qt6/bin/qmlformat

format:
	git ls-files '*.cpp' '*.h' '*.mm' | xargs clang-format -i
	@# Writing in place, the qmlformat of Qt 6.4 leaves a copy of the old file beside it.
	for f in $$(git ls-files '*.qml'); do $(QMLFORMAT) "$$f" >"$$f.formatted" && mv "$$f.formatted" "$$f"; done

format-check:
	git ls-files '*.cpp' '*.h' '*.mm' | xargs clang-format --dry-run --Werror
	@failed=0; for f in $$(git ls-files '*.qml'); do \
	  $(QMLFORMAT) "$$f" | diff -u "$$f" - || failed=1; done; \
	  [ $$failed -eq 0 ] || { echo "format-check: run make format (qmlformat)" >&2; exit 1; }

clean:
	rm -rf $(BUILD)

# The crash-safety test with 1000 kills instead of 200.
soak: build
	LUMIVALE_CRASH_KILLS=1000 ctest --test-dir $(BUILD) $(CTEST_FLAGS) -R tst_settingscrash

# Every deliberate fault listed in tests/mutants/mutations.txt, one at a time on a scratch copy of the
# sources (build-mutants/, kept between runs), must make the suite fail. MUTANTS_FLAGS=--quick runs the
# subset CI runs; --only=name,... picks faults by name.
MUTANTS_FLAGS ?=
mutants: setup
	python3 tests/mutants/mutants.py --jobs $(JOBS) $(MUTANTS_FLAGS)

# Benchmarks in Release (build-bench/): medians of 5 runs, then the application's own figures.
bench: setup
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLUMIVALE_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	./bench/run.sh build-bench

# Every libFuzzer target for FUZZ_SECONDS each (all at once), built with clang in build-fuzz/.
FUZZ_SECONDS ?= 60
fuzz: setup
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DBUILD_TESTING=OFF -DLUMIVALE_FUZZ=ON \
	  -DLUMIVALE_SANITIZE=fuzzer-no-link,address,undefined $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target lumivale_fuzzers
	./fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer.
# Each has its own build folder; any report fails the run. Stacks of allocations are unwound the slow
# way: Debian's Qt has no frame pointers, so the fast unwinder stops at its first Qt frame and the leak
# suppressions, which name Qt functions further down, would never match.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$(CURDIR)/tests/sanitizers/asan.supp \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
  TSAN_OPTIONS=halt_on_error=1:ignore_noninstrumented_modules=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitizers/tsan.supp:print_suppressions=0

test-asan: setup
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) -DLUMIVALE_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-asan $(CTEST_FLAGS) -j $(JOBS)

test-tsan: setup
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) -DLUMIVALE_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-tsan $(CTEST_FLAGS) -j $(JOBS)
