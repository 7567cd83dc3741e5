#!/usr/bin/env bash
# Fails, naming each file, when a C++ source is not as clang-format
# (.clang-format at the top) would write it. scripts/style/apply.sh fixes them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
fmt="${CLANG_FORMAT:-clang-format-14}"
command -v "$fmt" >/dev/null || fmt=clang-format
command -v "$fmt" >/dev/null || { echo "format: clang-format is not installed (scripts/deps.sh installs it)" >&2; exit 2; }
bad=0
while IFS= read -r -d '' f; do
  if ! "$fmt" --style=file "$f" | cmp -s - "$f"; then
    echo "$f: not formatted (run scripts/style/apply.sh)"
    bad=$((bad + 1))
  fi
done < <(scripts/style/sources.sh src server tools bench tests fuzz)
if [ "$bad" -gt 0 ]; then
  echo "$bad file(s) not formatted" >&2
  exit 1
fi
echo "format: ok"
