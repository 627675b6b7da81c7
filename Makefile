# The two everyday commands: `make run` and `make test`. Each installs what is missing,
# configures and builds into build/, then runs the program or every test. `make windows`
# cross-builds for 32- and 64-bit Windows and runs the 64-bit tests under wine64. `make web`
# builds the offline page, build-web/zandrel.html; `make web-test` also tests it in Node and
# in headless chromium.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench fuzz package windows windows-release windows32-check web web-test clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-window $(BUILD)/bin/zandrel

test: build
	@scripts/fetch-corpora
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD)/bin/zandrel-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

# The Debian package of both programs, checked by lintian: build-package/zandrel_*.deb.
package:
	@scripts/install-deps --package
	@scripts/build-package

windows:
	@scripts/install-deps --windows
	@JOBS=$(JOBS) scripts/build-windows

# What a Windows user downloads: build-windows-release/ with a zip and an MSI per
# architecture and SHA256SUMS. `make windows` makes them too, and tests them.
windows-release:
	@scripts/install-deps --windows
	@JOBS=$(JOBS) scripts/build-windows-release

# The 32-bit programs run under emulation (qemu-i386 in a namespace of its own): outside
# CI, some 35 to 45 minutes, after `make windows`. Report: build-win32/windows32-check/report.txt.
windows32-check:
	@scripts/install-deps --windows32
	@JOBS=$(JOBS) scripts/windows32-check

web:
	@scripts/install-deps --web
	@JOBS=$(JOBS) scripts/build-web

web-test:
	@scripts/install-deps --web
	@JOBS=$(JOBS) scripts/test-web

clean:
	@rm -rf $(BUILD) build-package build-windows-release
