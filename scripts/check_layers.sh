#!/usr/bin/env bash
# Checks that the program's layers point one way, from its includes and
# imports:
#   backend  each folder of backend/ includes only its own layer or those
#            below, the areas include one another without a loop, and nothing
#            but the composition root includes it (docs/backend-layers.md);
#   native   shell/ and tools/ build on the back end's root and basics
#            (app/, state/, core/, config/) and never on each other; the
#            shell's platform-free part never includes its GTK part; no
#            include loop;
#   ui       the interface: kit at the bottom, areas above it meeting only
#            through their index.ts, the frame (ui/shell) on top, no import
#            loop (scripts/check_ui_layers.mjs).
# Usage: scripts/check_layers.sh [repository folder] [backend|native|ui|all]
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
part="${2:-all}"
status=0

fail() {
  echo "layer broken: $*" >&2
  status=1
}

# Reports a loop in "from to" lines; tsort names the nodes of any cycle.
check_no_loop() {
  local what="$1" edges="$2" loops
  if ! loops=$(echo "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
    echo "$what include each other in a loop:" >&2
    echo "$loops" >&2
    status=1
  fi
}

backend_rank() {
  case "$1" in
    core) echo 0 ;;
    db | config) echo 1 ;;
    state) echo 2 ;;
    app) echo 4 ;;
    *) echo 3 ;;
  esac
}

check_backend() {
  local backend="$root/backend" edges
  edges=$(cd "$backend" && grep -rHo '^#include "[a-z_]*/' --include='*.cpp' --include='*.hpp' . |
    sed -E 's|^\./([a-z_]+)/[^:]*:#include "([a-z_]+)/$|\1 \2|' | awk '$1 != $2' | sort -u)
  while read -r from to; do
    [ -n "$from" ] || continue
    if [ ! -d "$backend/$to" ]; then
      fail "backend/$from/ includes $to/, which is not part of the back end"
      continue
    fi
    if [ "$(backend_rank "$to")" -gt "$(backend_rank "$from")" ]; then
      fail "$from/ includes $to/, a higher layer"
    fi
  done <<<"$edges"
  check_no_loop "back-end folders" "$edges"
  [ "$status" -eq 0 ] && echo "back-end layers hold: $(echo "$edges" | wc -l) folder dependencies, all downward or between areas, no loop"
  return 0
}

# "file included-path" for every quoted include of the folder's own sources.
includes_of() {
  (cd "$root/$1" && grep -rHo '^#include "[^"]*"' --include='*.cpp' --include='*.hpp' --exclude-dir=tests . |
    sed -E 's|^\./([^:]*):#include "([^"]*)"$|\1 \2|')
}

check_native() {
  local before=$status
  # What the shell and the tools may take from the back end.
  local allowed='^(app|state|core|config)/'
  local folder file included
  for folder in shell tools; do
    while read -r file included; do
      [ -n "$file" ] || continue
      if [ -f "$root/$folder/$included" ]; then continue; fi
      if [[ "$included" =~ ^[a-z_]+/ ]] && [ -f "$root/backend/$included" ]; then
        [[ "$included" =~ $allowed ]] || fail "$folder/$file includes $included, inside a back-end area; use the root (app/) or the basics"
        continue
      fi
      fail "$folder/$file includes $included, which is neither its own nor the back end's"
    done < <(includes_of "$folder")
  done

  # The shell's platform-free part (its own library, shared with the tests)
  # never reaches the GTK part.
  local core_sources gtk_headers
  core_sources=$(sed -n '/add_library(ombrelin_shell_core/,/)/p' "$root/shell/CMakeLists.txt" | grep -o '[a-z_/]*\.cpp')
  gtk_headers=$(cd "$root/shell" && grep -l '^#include <\(gtk\|webkit2\|libayatana\)' -- *.hpp || true)
  for file in $core_sources; do
    for included in $(grep -o '^#include "[^"]*"' "$root/shell/$file" | sed 's/#include "\(.*\)"/\1/'); do
      if echo "$gtk_headers" | grep -qx "$included"; then
        fail "shell/$file is platform-free but includes $included, a GTK part"
      fi
    done
  done

  local edges
  edges=$(includes_of shell | while read -r file included; do
    [ -f "$root/shell/$included" ] && echo "${file%.*} ${included%.*}"
  done | awk '$1 != $2' | sort -u)
  check_no_loop "shell files" "$edges"
  [ "$status" -eq "$before" ] && echo "shell and tools layers hold: built on the back end's root and basics, platform-free part apart, no loop"
  return 0
}

check_ui() {
  node "$root/scripts/check_ui_layers.mjs" "$root/ui" || status=1
}

case "$part" in
  backend) check_backend ;;
  native) check_native ;;
  ui) check_ui ;;
  all)
    check_backend
    check_native
    check_ui
    ;;
  *)
    echo "usage: $0 [repository folder] [backend|native|ui|all]" >&2
    exit 2
    ;;
esac
exit "$status"
