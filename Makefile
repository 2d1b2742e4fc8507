# Front door. `make demo` renders the demo, `make test` builds and runs every test.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
DEMO_OUT ?= out/demo

.PHONY: all bootstrap configure build demo-build demo gallery check-gallery test bench gl-stats soak sanitize fuzz \
	check-windows windows test-windows check-reproducible dist clean

all: build

bootstrap:
	@bash scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the demo runs: the plug-in, zel-render and zel-sheet (the tests build with make test).
DEMO_TARGETS = ZelRyndel zel-render zel-sheet
demo-build: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)

demo: demo-build
	@bash scripts/demo $(BUILD) $(DEMO_OUT)

# The user guide's pictures (docs/gallery/): one sheet per parameter, as make demo renders them.
gallery: demo-build
	@bash scripts/gallery $(BUILD) docs/gallery

# Renders the gallery afresh and fails when docs/gallery/ differs from it beyond rounding (CI runs it).
check-gallery: demo-build
	@bash scripts/gallery --check $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD)/zel_bench

# The GL calls of the plug-in's steady frame by kind, in every scene of the budget CI holds it to.
gl-stats: build
	@$(BUILD)/zel-render $(BUILD)/ZelRyndel.so --gl-budget tests/gl-budget.txt

# Thousands of frames over every parameter and size, every float frame checked (not part of test).
soak: build
	@bash scripts/soak $(BUILD) $(SOAK_FLAGS)

# The whole suite built with clang under ASan + UBSan (LeakSanitizer on), in build-san.
sanitize:
	@bash scripts/sanitize

# libFuzzer over plugMain from the seed corpus: FUZZ_RUNS executions (default a short run).
FUZZ_RUNS ?= 2000
fuzz:
	@bash scripts/fuzz --runs $(FUZZ_RUNS)

check-windows:
	@bash scripts/check-windows

# The plug-in as a Windows x64 DLL (MinGW-w64, GLEW from Debian's source package, static runtime).
WINDOWS_BUILD ?= build-windows
windows:
	@JOBS=$(JOBS) bash scripts/build-windows $(WINDOWS_BUILD)

# The DLL run under wine: parameters, frames matching the Linux build, conformance, platform layer.
test-windows:
	@JOBS=$(JOBS) bash scripts/test-windows $(BUILD) $(WINDOWS_BUILD)

# The shipped binaries built a second time from a copy of the tree in another folder: the same bytes.
check-reproducible:
	@JOBS=$(JOBS) bash scripts/check-reproducible $(BUILD) $(WINDOWS_BUILD)

# The release archives in dist/: everything built and tested first (Linux and the DLL under wine),
# built again elsewhere and compared, then packed from the tested builds and checked. Refuses
# uncommitted changes unless DIST_ALLOW_DIRTY=1.
DIST_OUT ?= dist
dist: test test-windows
	@JOBS=$(JOBS) bash scripts/check-reproducible $(BUILD) $(WINDOWS_BUILD)
	@bash scripts/dist $(BUILD) $(WINDOWS_BUILD) $(DIST_OUT)
	@bash scripts/check-dist $(BUILD) $(WINDOWS_BUILD) $(DIST_OUT)

clean:
	@rm -rf $(BUILD) $(WINDOWS_BUILD)
