#!/usr/bin/env bash
# Installs what is missing: Debian packages from scripts/packages.txt, then the
# npm data packages into the build folder. Quick when everything is there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${1:-$here/../build}"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")
# Node and npm only when the machine has none of its own.
command -v npm >/dev/null 2>&1 || wanted+=(nodejs npm)

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Fonts and flag images come from npm; installed once per build folder.
npm_dir="$build_dir/npm"
mkdir -p "$npm_dir"
if ! cmp -s "$here/npm/package.json" "$npm_dir/package.json" || [ ! -d "$npm_dir/node_modules" ]; then
  cp "$here/npm/package.json" "$npm_dir/package.json"
  [ -f "$here/npm/package-lock.json" ] && cp "$here/npm/package-lock.json" "$npm_dir/package-lock.json"
  echo "deps: npm data packages"
  (cd "$npm_dir" && npm install --no-audit --no-fund --loglevel=error)
fi
