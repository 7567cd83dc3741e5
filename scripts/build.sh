#!/usr/bin/env bash
# Configures and builds into build/ (or build-asan/ with --sanitize).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
type=RelWithDebInfo
dir="$root/build"
for a in "$@"; do
  case "$a" in
    --sanitize) type=Sanitize; dir="$root/build-asan" ;;
  esac
done
"$root/scripts/deps.sh" "$dir" >&2
# Cache entries keyed on paths relative to the checkout, so clones and work
# trees of the same sources share them.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
jobs="${ZP_JOBS:-$(nproc)}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >&2
cmake --build "$dir" -j "$jobs" >&2
echo "$dir"
