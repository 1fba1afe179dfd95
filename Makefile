# Thin wrapper over CMake: `make demo` builds and shows the program at work,
# `make check` builds and runs the whole test suite. Configuring and
# building are quiet: their output goes to BUILD/make.log and is shown only
# when a step fails.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

# The one command that installs every package of .ci/packages; a fresh
# image has no package lists until the update.
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
APT := $(if $(SUDO),$(SUDO) )apt-get
DEPS := $(APT) update && $(APT) install --no-install-recommends $$(grep -v ^\# .ci/packages)

LOG = $(BUILD)/make.log
quiet = mkdir -p $(BUILD) && { $(1); } >$(LOG) 2>&1 || { cat $(LOG); exit 1; }
# The project's own builds make warnings errors; a plain cmake does not.
configure = cmake -S . -B $(BUILD) -DBRENVIX_WERROR=ON $(CMAKE_FLAGS)

.PHONY: all demo check bench clean

# Every target configures first, which takes a moment when nothing changed
# and otherwise brings in what was installed since the last run (GoogleTest,
# say) and the CMAKE_FLAGS given.
all:
	@$(call quiet,$(configure))
	cmake --build $(BUILD) -j $(JOBS)

demo:
	@$(call quiet,$(configure))
	@$(call quiet,cmake --build $(BUILD) -j $(JOBS) --target brenvix menudevice)
	@sh examples/demo.sh $(BUILD)

# Without GoogleTest it stops before building anything.
check:
	@$(call quiet,$(configure))
	@grep -qx 'BRENVIX_HAVE_GTEST:INTERNAL=ON' $(BUILD)/CMakeCache.txt || { \
	  echo "make check: GoogleTest was not found (Debian package libgtest-dev)."; \
	  echo "Install what the build and the tests use with:"; \
	  echo '  $(DEPS)'; \
	  exit 1; }
	@echo "make check: building in $(BUILD)/ (its output goes to $(LOG))"
	@$(call quiet,cmake --build $(BUILD) -j $(JOBS))
	@cd $(BUILD) && status=0 && \
	  ctest --output-on-failure --no-tests=error -j $(JOBS) \
	    --output-junit "$$PWD/Testing/results.xml" || status=$$?; \
	  sh $(CURDIR)/tests/skips.sh Testing/results.xml || status=1; \
	  exit $$status

bench: all
	sh bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
