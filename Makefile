# The two commands of the README.
#   make run   - set up, build and start the program
#   make test  - set up, build and run every test

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test setup build clean

setup:
	./scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/ombrelin-offline ]; then \
	  $(BUILD_DIR)/ombrelin-offline; \
	else \
	  echo "The desktop program is not built yet; starting the headless driver (one JSON request per line)."; \
	  $(BUILD_DIR)/ombrelinctl; \
	fi

test: build
	./scripts/test.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
