# Everything a fresh Debian machine needs: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps build run test bench clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: build
	@tools/run.sh $(BUILD)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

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
