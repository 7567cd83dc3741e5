#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="$("$root/scripts/build.sh" | tail -n 1)"
if [ -x "$dir/src/app/zanto" ]; then
  # Until the game's screens exist the program opens the widget gallery.
  exec "$dir/src/app/zanto" gallery=1 "$@"
fi
echo "The game window is not built yet; running the rules simulation instead."
exec "$dir/tools/rules/zanto-rules" sim --kicks 100000 "$@"
