# Everything a fresh Debian machine needs: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc)
# CMake's build runs make inside make; its "Entering directory" lines say nothing.
MAKEFLAGS += --no-print-directory

.PHONY: all deps deps-run configure build run test bench clean

all: build

# `make run` installs only what the program and the simulated device need;
# the other targets install the test tools as well.
deps:
	@tools/install-deps.sh all

deps-run:
	@tools/install-deps.sh run

# Configured again each time, cheaply, so that tools installed since (Google
# Benchmark, clang) are found. The output is kept, and shown only on failure.
configure:
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >$(BUILD)/configure.log 2>&1 || \
	  { cat $(BUILD)/configure.log; exit 1; }

build: deps
	@$(MAKE) configure
	cmake --build $(BUILD) -j$(JOBS)

# The two programs only, quietly: the build's output goes to $(BUILD)/build.log.
run: deps-run
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) configure
	@echo "building datalogger and datalogger-device (output in $(BUILD)/build.log)"
	@cmake --build $(BUILD) -j$(JOBS) --target datalogger datalogger-device >$(BUILD)/build.log 2>&1 || \
	  { tail -n 40 $(BUILD)/build.log; exit 1; }
	@tools/run.sh $(BUILD)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

# Every benchmark; `tools/run-benchmarks.sh build bench_plot` runs one.
bench: build
	@tools/run-benchmarks.sh $(BUILD)

# Each fuzzer for FUZZ_SECONDS; the grown corpus stays in $(BUILD)/fuzz.
FUZZ_SECONDS ?= 600
.PHONY: fuzz
fuzz: deps
	@tools/fuzz.sh long $(FUZZ_SECONDS) $(BUILD)/fuzz

# `make install PREFIX=/usr DESTDIR=/tmp/stage`; installs below PREFIX only.
PREFIX ?= /usr/local
.PHONY: install package package-check
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# build/datalogger_<version>_<arch>.deb
package: build
	@command -v dpkg-shlibdeps >/dev/null || { echo "make package needs dpkg-dev: sudo apt-get install dpkg-dev" >&2; exit 1; }
	cmake --build $(BUILD) --target package

# The package built, checked and installed into a fresh Debian 12 root.
package-check: deps
	@tools/package-check.sh $(BUILD)

clean:
	rm -rf $(BUILD)
