#!/usr/bin/env bash
# Loading times of the game, whole process: start-up to the menu (screen=menu) and a
# training match behind the loading card (screen=match: the card's time, its frames and
# its longest frame). ROUNDS runs each, interleaved; medians.
#   bench/gfx/loading.sh [BUILD_DIR] [ROUNDS]
# Environment: CPUS (taskset list, default 0-3), LP_NUM_THREADS (default 4), ZANTO (binary).
set -euo pipefail
build="${1:-build}"
rounds="${2:-5}"
cpus="${CPUS:-0-3}"
export LP_NUM_THREADS="${LP_NUM_THREADS:-4}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ZANTO_DATA_DIR="${ZANTO_DATA_DIR:-$build/gamedata}"
zanto="${ZANTO:-$build/src/app/zanto}"
menu=() card=() longest=()
for ((r = 1; r <= rounds; ++r)); do
  user="$(mktemp -d)"
  m=$(taskset -c "$cpus" "$zanto" screen=menu frames=20 nosound=1 "user_dir=$user" 2>/dev/null |
    sed -n 's/^screen: menu at \([0-9]*\) ms.*/\1/p' | head -1)
  out=$(taskset -c "$cpus" "$zanto" screen=match frames=60 nosound=1 "user_dir=$user" 2>/dev/null | grep '^loading:' | head -1)
  rm -rf "$user"
  c=$(sed -n 's/^loading: \([0-9]*\) ms.*/\1/p' <<<"$out")
  l=$(sed -n 's/.*longest \([0-9.]*\) ms.*/\1/p' <<<"$out")
  echo "round $r: menu at $m ms; $out"
  menu+=("$m") card+=("$c") longest+=("$l")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
echo "median: start-up to menu $(median "${menu[@]}") ms, match behind the card $(median "${card[@]}") ms, longest loading frame $(median "${longest[@]}") ms"
