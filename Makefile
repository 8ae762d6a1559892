# The two commands of the README.
#   make run   - set up, build and start the program
#   make test  - set up, build and run every test

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test setup build clean

setup:
	./scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The desktop program. The interface is built into it by the CMake build.
run: build
	$(BUILD_DIR)/ombrelin-offline

# The benchmarks are compiled (never run) so they keep up with the code.
test: CMAKE_FLAGS = -DOMBRELIN_BUILD_BENCH=ON
test: build
	./scripts/test.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
