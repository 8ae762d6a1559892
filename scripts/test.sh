#!/usr/bin/env bash
# Runs every test suite against an existing build folder.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
