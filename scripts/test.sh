#!/usr/bin/env bash
# Runs every test suite against an existing build folder: the back end and
# shell tests (CTest), the interface logic (Vitest), and the desktop program
# end to end under a virtual X server with a window manager and its own
# session bus.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

failed=()
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" || failed+=(ctest)

(cd ui && npx --no-install vitest run) || failed+=(vitest)

./scripts/e2e.sh "$build_dir" || failed+=(e2e)

if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
