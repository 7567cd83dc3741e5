#!/usr/bin/env bash
# Brings the tree to its one naming and its format, once, in place:
#   1. renames every kName constant to UPPER_CASE (constants.py tells what it
#      skips and why);
#   2. runs clang-format (.clang-format at the top) over the C++ sources.
# Running it again changes nothing. Commit the result as one change.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
dirs=(src server tools bench tests fuzz)
fmt="${CLANG_FORMAT:-clang-format-14}"
command -v "$fmt" >/dev/null || fmt=clang-format
command -v "$fmt" >/dev/null || { echo "apply: clang-format is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "apply: python3 is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

python3 scripts/style/constants.py rename . "${dirs[@]}"
scripts/style/sources.sh "${dirs[@]}" | xargs -0 -r -n 32 -P "$(nproc)" "$fmt" -i --style=file
python3 scripts/style/constants.py count . "${dirs[@]}"
echo "format: done"
