#!/usr/bin/env bash
# Runs the end-to-end tests against a built program, several files at once.
# Each worker has a virtual X server of its own with a small real window
# manager (openbox, so maximise, minimise and moving windows work as on a
# desktop) and a session bus of its own (the program's single instance lives
# on that bus), so the programs of different workers never see each other;
# a worker runs its files one after the other.
#   scripts/e2e.sh [build_dir] [test files or folders...]
#       (default: build, every test file in e2e/tests/)
#   OMBRELIN_E2E_JOBS=n   how many workers (default: half the cores, at most 4)
# A file whose first lines say "e2e: runs alone" (it measures time, or needs
# a quiet machine) runs first with nothing else running, and so does a file
# given on its own; their output shows as it comes. The output of files run
# side by side shows file by file, each once it has ended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# A worker, inside its X server and session bus: the window manager, then
# the files its queue hands out.
if [[ "${1:-}" == "--worker" ]]; then
  queue=$2
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null || true' EXIT
  # The window manager is ready once it names itself on the root window.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start" >&2; exit 1; }
  cd "$root"
  # The next file of the queue, if any is left.
  next_file() {
    local index
    {
      flock 8
      index=$(cat "$queue/next")
      echo $((index + 1)) >"$queue/next"
    } 8>"$queue/claim"
    sed -n "$((index + 1))p" "$queue/files" | grep .
  }
  while file=$(next_file); do
    begun=$(date +%s.%N)
    status=0
    if [[ -e "$queue/live" ]]; then
      reporter=()
      [[ -t 1 ]] && reporter=(--test-reporter=spec)
      node --test --test-concurrency=1 "${reporter[@]}" "$file" || status=$?
    else
      log=$(mktemp "$queue/log-XXXXXX")
      node --test --test-concurrency=1 "$file" >"$log" 2>&1 || status=$?
    fi
    seconds=$(awk -v a="$begun" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    # One file's whole output at a time.
    {
      flock 8
      if [[ ! -e "$queue/live" ]]; then
        echo "# $file"
        cat "$log"
      fi
      echo "$status $seconds $file" >>"$queue/results"
    } 8>"$queue/print"
  done
  exit 0
fi

# A worker's X server, large enough for the main window. The server picks a
# free display itself, so workers started together never race for one.
if [[ "${1:-}" == "--server" ]]; then
  queue=$2
  display_file=$(mktemp "$queue/display-XXXXXX")
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  server=$!
  trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
  display=""
  for _ in $(seq 400); do
    display=$(head -n 1 "$display_file")
    [[ -n "$display" ]] || ! kill -0 "$server" 2>/dev/null && break
    sleep 0.05
  done
  [[ -n "$display" ]] || { echo "the X server did not start" >&2; exit 1; }
  status=0
  DISPLAY=":$display" dbus-run-session -- "$0" --worker "$queue" || status=$?
  # The desktop services the session bus started end with it; the X server
  # waits for them, so none reports a broken connection.
  for _ in $(seq 30); do
    grep -lsxz "DISPLAY=:$display" /proc/[0-9]*/environ | grep -q . || break
    sleep 0.1
  done
  exit "$status"
fi

build_dir=${1:-build}
shift || true
args=("$@")
((${#args[@]})) || args=(e2e/tests/)
cd "$root"
export OMBRELIN_PROGRAM
OMBRELIN_PROGRAM="$(cd "$build_dir" && pwd)/ombrelin-offline"

# A folder stands for the test files in it, as node --test finds them.
files=()
for arg in "${args[@]}"; do
  if [[ -d "$arg" ]]; then
    mapfile -t -O "${#files[@]}" files < <(
      find "$arg" -type f \( -name '*.test.js' -o -name '*.test.mjs' -o -name '*-test.js' -o -name '*_test.js' \) \
        -not -path '*/node_modules/*' | sort)
  else
    files+=("$arg")
  fi
done
((${#files[@]})) || { echo "no test files in ${args[*]}" >&2; exit 1; }

if [[ -n "${OMBRELIN_E2E_JOBS:-}" ]]; then
  jobs=$OMBRELIN_E2E_JOBS
else
  jobs=$(($(nproc) / 2))
  ((jobs <= 4)) || jobs=4
fi
((jobs >= 1)) || jobs=1

# How long each file takes: the longest start first, so that the workers end
# close to each other. This build's last run knows best; before it,
# e2e/durations (a run on an 8-core PC) tells; a new file goes by its size.
durations="$build_dir/e2e-durations"
seconds_of() {
  local seconds
  seconds=$(cat e2e/durations "$durations" 2>/dev/null | awk -v f="$1" '!/^#/ && $2 == f { s = $1 } END { print s }')
  echo "${seconds:-$(($(stat -c %s "$1" 2>/dev/null || echo 0) / 1000))}"
}

alone=()
together=()
for file in "${files[@]}"; do
  if ((${#files[@]} == 1)) || head -n 20 "$file" | grep -q 'e2e: runs alone'; then
    alone+=("$file")
  else
    together+=("$(seconds_of "$file") $file")
  fi
done
if ((${#together[@]})); then
  mapfile -t together < <(printf '%s\n' "${together[@]}" | sort -k1,1gr | cut -d' ' -f2-)
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ombrelin-e2e-run-XXXXXX")
# Each worker runs in a session of its own: stopping the run stops them all.
workers=()
stop_workers() {
  local pid
  for pid in "${workers[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${workers[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap 'stop_workers; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM

# Runs the files of a new queue on `count` workers and waits for them;
# `output` is live (as it comes) or by-file (each file's once it has ended).
queues=0
run_queue() {
  local count=$1 output=$2
  shift 2
  queues=$((queues + 1))
  local queue="$scratch/queue-$queues"
  mkdir "$queue"
  printf '%s\n' "$@" >"$queue/files"
  echo 0 >"$queue/next"
  [[ "$output" != live ]] || touch "$queue/live"
  # Side by side, what the session buses and their desktop services say
  # shows only when a worker breaks off.
  local worker
  workers=()
  for worker in $(seq "$count"); do
    if [[ "$output" == live ]]; then
      setsid "$0" --server "$queue" &
    else
      setsid "$0" --server "$queue" 2>"$queue/worker-$worker.err" &
    fi
    workers+=("$!")
  done
  local status=0 worker_status
  for worker in "${!workers[@]}"; do
    worker_status=0
    wait "${workers[$worker]}" || worker_status=$?
    if ((worker_status != 0)); then
      status=$worker_status
      [[ "$output" == live ]] || cat "$queue/worker-$((worker + 1)).err" >&2
    fi
  done
  workers=()
  # A file whose worker broke off counts as failed.
  local file
  for file in "$@"; do
    awk -v f="$file" '$3 == f { found = 1 } END { exit !found }' "$queue/results" 2>/dev/null ||
      echo "1 0 $file" >>"$queue/results"
  done
  cat "$queue/results" >>"$scratch/results"
  return "$status"
}

started=$(date +%s.%N)
for file in "${alone[@]}"; do
  echo "# $file (alone)"
  run_queue 1 live "$file" || true
done
if ((${#together[@]})); then
  ((jobs <= ${#together[@]})) || jobs=${#together[@]}
  echo "# ${#together[@]} files, $jobs at a time"
  run_queue "$jobs" by-file "${together[@]}" || true
fi
total=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

# The next run starts the longest files first.
if [[ -d "$build_dir" ]]; then
  { cat "$durations" 2>/dev/null || true; awk '$1 == 0 { print $2, $3 }' "$scratch/results"; } |
    awk '{ last[$2] = $1 } END { for (f in last) print last[f], f }' | sort -k2 >"$durations.new"
  mv "$durations.new" "$durations"
fi

how="${#alone[@]} alone"
((${#together[@]} == 0)) || how+=", ${#together[@]} on $jobs workers"
echo "# end to end: ${#files[@]} files in $total s ($how)"
failed=()
while read -r status seconds file; do
  printf '#   %-44s %-6s %6s s\n' "$file" "$( ((status == 0)) && echo ok || echo FAILED)" "$seconds"
  ((status == 0)) || failed+=("$file")
done <"$scratch/results"
if ((${#failed[@]})); then
  echo "# failed: ${failed[*]}" >&2
  exit 1
fi
