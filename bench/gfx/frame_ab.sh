#!/usr/bin/env bash
# Interleaved runs of the trivial quad and the game's 3-D frame in both graphics modes,
# in the same time window with the same driver, so that the load of a shared machine
# falls on all of them alike. Prints each run and the medians with the ratios, of the wall
# time a frame and of the process's CPU time a frame (all threads; a busy machine disturbs it
# far less).
#   bench/gfx/frame_ab.sh [BUILD_DIR] [ROUNDS] [FRAMES]
# Environment: CPUS (taskset list, default 0-3), LP_NUM_THREADS (default 4),
# ZP_PITCH_ARGS (default "pitch=1 demo=goal nofps"), ZANTO (the game binary to time).
set -euo pipefail
build="${1:-build}"
rounds="${2:-5}"
frames="${3:-300}"
cpus="${CPUS:-0-3}"
export LP_NUM_THREADS="${LP_NUM_THREADS:-4}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ZANTO_DATA_DIR="${ZANTO_DATA_DIR:-$build/gamedata}"
zanto="${ZANTO:-$build/src/app/zanto}"
read -r -a pitch_args <<<"${ZP_PITCH_ARGS:-pitch=1 demo=goal nofps}"
if [ ! -x "$build/bench/gfx/zp_gfx_quad" ]; then
  echo "frame_ab: build the quad first: cmake --build $build --target zp_gfx_quad" >&2
  exit 1
fi
user="$(mktemp -d)"
trap 'rm -rf "$user"' EXIT
declare -A all
# "wall cpu" of a run's frames line
times_of() { sed -n 's/^frames: [0-9]* mean \([0-9.]*\) ms.* cpu \([0-9.]*\) ms.*/\1 \2/p'; }
for ((r = 1; r <= rounds; ++r)); do
  read -r q qc < <(taskset -c "$cpus" "$build/bench/gfx/zp_gfx_quad" "frames=$frames" | times_of)
  read -r a ac < <(taskset -c "$cpus" "$zanto" "${pitch_args[@]}" graphics=auto "frames=$frames" nosound=1 "user_dir=$user" | times_of)
  read -r e ec < <(taskset -c "$cpus" "$zanto" "${pitch_args[@]}" graphics=economic "frames=$frames" nosound=1 "user_dir=$user" | times_of)
  echo "round $r: quad $q ms (cpu $qc), auto $a ms (cpu $ac), economic $e ms (cpu $ec)"
  all[quad]+="$q "
  all[auto]+="$a "
  all[economic]+="$e "
  all[quad_cpu]+="$qc "
  all[auto_cpu]+="$ac "
  all[economic_cpu]+="$ec "
done
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
ratios() {
  local q a e
  q=$(echo "${all[quad$1]}" | median)
  a=$(echo "${all[auto$1]}" | median)
  e=$(echo "${all[economic$1]}" | median)
  awk -v q="$q" -v a="$a" -v e="$e" -v what="$2" 'BEGIN {
    printf "median %s: quad %.2f ms, auto %.2f ms (%.1fx), economic %.2f ms (%.1fx)\n", what, q, a, a / q, e, e / q }'
}
ratios "" "wall"
ratios _cpu "cpu"
