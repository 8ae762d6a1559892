#!/usr/bin/env bash
# Runs the end-to-end tests against a built program: on a virtual X server
# with a small real window manager (openbox, so maximise, minimise and moving
# windows work as on a desktop) and a session bus of their own.
#   scripts/e2e.sh [build_dir] [test files...]   (default: build, every file)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  shift
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null || true' EXIT
  # The window manager is ready once it names itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start" >&2; exit 1; }
  cd "$root"
  node --test --test-concurrency=1 "$@"
  exit
fi

build_dir=${1:-build}
shift || true
files=("$@")
((${#files[@]})) || files=(e2e/tests/)
export OMBRELIN_PROGRAM
OMBRELIN_PROGRAM="$(cd "$root" && cd "$build_dir" && pwd)/ombrelin-offline"
# One X server for the whole run (the tests take turns), large enough for
# the main window.
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- "$root/scripts/e2e.sh" --inside "${files[@]}"
