# The two commands a newcomer needs: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# SKIPS=fail (as CI runs) fails a run in which a test could not run.
SKIPS ?= allow

.PHONY: all bootstrap build test demo asan tsan test-windows fuzz bench clean

all: build

# ctest over the build folder $(1) (more ctest arguments in $(2)), then the
# summary line: passed, failed, and each test that could not run here, why.
define run_tests
	@rm -f $(1)/test-results.xml; status=0; ctest --test-dir $(1) --output-on-failure -j $(JOBS) --output-junit test-results.xml $(2) || status=$$?; \
	scripts/test-summary $(1)/test-results.xml $(SKIPS) || status=1; exit $$status
endef

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	$(call run_tests,$(BUILD))

demo: build
	@scripts/demo $(BUILD)

asan:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DZXGIF_SANITIZE=ON -DZXGIF_WERROR=ON -DZXGIF_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# The thread test under ThreadSanitizer.
tsan: bootstrap
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZXGIF_TSAN=ON -DZXGIF_WERROR=ON -DZXGIF_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target test_threads
	$(call run_tests,build-tsan,-R '^Threads')

# The Windows build (ZXGIF13N.dll, ZXKRN13N.dll and the test programs) with
# mingw-w64, its suites run by CTest through Wine in a fresh prefix of the
# build. The Linux build's filter_outputs writes the files and page facts
# that the Windows build's must match byte for byte.
WINDOWS_BUILD ?= build-windows
test-windows:
	@scripts/bootstrap --windows
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target filter_outputs
	@cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DZXGIF_WERROR=ON -DZXGIF_BUILD_BENCH=OFF \
	  -DZXGIF_LINUX_BUILD=$(abspath $(BUILD)) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	$(call run_tests,$(WINDOWS_BUILD))

# Every fuzz target with libFuzzer for SECONDS seconds each.
SECONDS ?= 60
fuzz: bootstrap
	@scripts/fuzz $(SECONDS)

bench: build
	@scripts/bench $(BUILD)

clean:
	rm -rf build build-*
