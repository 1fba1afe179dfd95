# Thin wrapper over CMake: `make demo` builds and shows the program at work,
# `make check` builds and runs the whole test suite.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo check bench clean

all: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

demo: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target brenvix menudevice
	sh examples/demo.sh $(BUILD)

check: all
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: all
	sh bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
