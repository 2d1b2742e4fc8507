# Front door. `make demo` renders the demo, `make test` builds and runs every test.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
DEMO_OUT ?= out/demo

.PHONY: all bootstrap configure build demo test bench check-windows windows test-windows clean

all: build

bootstrap:
	@bash scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo $(BUILD) $(DEMO_OUT)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD)/zel_bench

check-windows:
	@bash scripts/check-windows

# The plug-in as a Windows x64 DLL (MinGW-w64, GLEW from Debian's source package, static runtime).
WINDOWS_BUILD ?= build-windows
windows:
	@JOBS=$(JOBS) bash scripts/build-windows $(WINDOWS_BUILD)

# The DLL run under wine: parameters, frames matching the Linux build, conformance, platform layer.
test-windows:
	@JOBS=$(JOBS) bash scripts/test-windows $(BUILD) $(WINDOWS_BUILD)

clean:
	@rm -rf $(BUILD) $(WINDOWS_BUILD)
