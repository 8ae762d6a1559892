#!/usr/bin/env bash
# Runs every test suite against an existing build folder: the back end and
# shell tests (CTest), the interface logic (Vitest), and the desktop program
# end to end under a virtual X server with its own session bus.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
program="$(cd "$build_dir" && pwd)/ombrelin-offline"

failed=()
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" || failed+=(ctest)

(cd ui && npx --no-install vitest run) || failed+=(vitest)

# One X server for the whole run (the tests take turns), large enough for
# the main window.
OMBRELIN_PROGRAM="$program" xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- node --test --test-concurrency=1 e2e/tests/ || failed+=(e2e)

if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
