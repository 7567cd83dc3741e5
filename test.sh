#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh              the normal build
#   ./test.sh --sanitize   the ASan+UBSan build
#   extra arguments after -- go to ctest (e.g. -- -L e2e)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_args=()
ctest_args=()
seen_dashes=0
for a in "$@"; do
  if [ $seen_dashes = 1 ]; then ctest_args+=("$a"); continue; fi
  case "$a" in
    --) seen_dashes=1 ;;
    *) build_args+=("$a") ;;
  esac
done
dir="$("$root/scripts/build.sh" "${build_args[@]}" | tail -n 1)"
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "${ctest_args[@]}"
