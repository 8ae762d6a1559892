#!/usr/bin/env bash
# Checks the back end's layers from its includes: each folder includes only
# its own layer or those below, the area modules include one another without
# a cycle, and nothing but the composition root includes it.
# Usage: scripts/check_layers.sh [backend folder]
set -euo pipefail
backend="${1:-$(dirname "$0")/../backend}"

rank() {
  case "$1" in
    core) echo 0 ;;
    db | config) echo 1 ;;
    state) echo 2 ;;
    app) echo 4 ;;
    *) echo 3 ;;
  esac
}

edges=$(cd "$backend" && grep -rHo '^#include "[a-z_]*/' --include='*.cpp' --include='*.hpp' . |
  sed -E 's|^\./([a-z_]+)/[^:]*:#include "([a-z_]+)/$|\1 \2|' | awk '$1 != $2' | sort -u)

status=0
while read -r from to; do
  [ -n "$from" ] || continue
  [ -d "$backend/$to" ] || continue
  if [ "$(rank "$to")" -gt "$(rank "$from")" ]; then
    echo "layer broken: $from/ includes $to/, a higher layer" >&2
    status=1
  fi
done <<<"$edges"

if ! loops=$(echo "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
  echo "folders include each other in a loop:" >&2
  echo "$loops" >&2
  status=1
fi

[ "$status" -eq 0 ] && echo "layers hold: $(echo "$edges" | wc -l) folder dependencies, all downward or between areas, no loop"
exit "$status"
