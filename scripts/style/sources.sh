#!/usr/bin/env bash
# The C++ sources under the given folders, as NUL-separated paths relative to
# the top of the checkout (tracked files only, so build trees never count).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
git ls-files -z -- "$@" | grep -z -E '\.(cpp|hpp|h|cc)$' || true
