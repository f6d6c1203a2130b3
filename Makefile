# The two commands a newcomer needs: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap build test demo asan tsan fuzz bench clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

asan:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DZXGIF_SANITIZE=ON -DZXGIF_WERROR=ON -DZXGIF_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# The thread test under ThreadSanitizer.
tsan: bootstrap
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZXGIF_TSAN=ON -DZXGIF_WERROR=ON -DZXGIF_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target test_threads
	@ctest --test-dir build-tsan --output-on-failure -R '^Threads'

# Every fuzz target with libFuzzer for SECONDS seconds each.
SECONDS ?= 60
fuzz: bootstrap
	@scripts/fuzz $(SECONDS)

bench: build
	@scripts/bench $(BUILD)

clean:
	rm -rf build build-*
