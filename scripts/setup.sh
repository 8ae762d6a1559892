#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again: it only
# installs what is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build pkg-config g++ make
  libsqlite3-dev libsqlitecpp-dev sqlite3 nlohmann-json3-dev libboost1.81-dev
  libargon2-dev libssl-dev libzip-dev libicu-dev libcurl4-openssl-dev minisign
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool x11-utils openbox libglib2.0-bin procps imagemagick
  unzip openssl poppler-utils zbar-tools
  nodejs npm
)

# One query for the whole list: a query per package costs seconds on every run.
declare -A installed=()
while read -r name status; do
  if [[ "$status" == "install ok installed" ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for pkg in "${PACKAGES[@]}"; do
  [[ -n "${installed[$pkg]+set}" ]] || missing+=("$pkg")
done
# node and npm may come from outside Debian on a developer machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do
    [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi

# Node dependencies of the interface and of the end-to-end tests.
root=$(cd "$(dirname "$0")/.." && pwd)
# The two installs are independent, so they run side by side.
installs=()
for project in ui e2e; do
  dir="$root/$project"
  [[ -f "$dir/package.json" ]] || continue
  if [[ ! -d "$dir/node_modules" || "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund) &
    installs+=($!)
  fi
done
# Wait for both before failing, so that no install is left running.
failed=0
for pid in "${installs[@]+"${installs[@]}"}"; do
  wait "$pid" || failed=1
done
((failed == 0)) || { echo "setup: installing the Node dependencies failed" >&2; exit 1; }
