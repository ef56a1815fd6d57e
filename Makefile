# Thin wrapper: installs what is missing, then drives CMake in build/.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DLUMIVALE_WERROR=ON
endif

.PHONY: all setup configure build test run clean format format-check

all: build

setup:
	./scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD)/src/ui/lumivale ]; then exec $(BUILD)/src/ui/lumivale; \
	else echo "Built everything; the application itself does not exist yet."; fi

format:
	git ls-files '*.cpp' '*.h' '*.mm' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' '*.mm' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
