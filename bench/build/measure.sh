#!/usr/bin/env bash
# Cold build without ccache, each compile timed on its own.
#   bench/build/measure.sh [SOURCE_DIR] [BUILD_DIR] [JOBS]
# ZP_MEASURE_ARGS adds configure options (e.g. -DZP_BUILD_BENCH=ON for the benchmarks too).
# Writes BUILD_DIR/tu-times.txt (compiles sorted by CPU time, user+sys) and
# prints the totals. CPU time, not wall time: the machine may be shared.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "${1:-$here/../..}" && pwd)"
build="${2:-$src/build-measure}"
jobs="${3:-8}"
rm -rf "$build"
mkdir -p "$build"
# Absolute: the launcher writes its log from each compile's own folder.
build="$(cd "$build" && pwd)"
"$src/scripts/deps.sh" "$build" >/dev/null
log="$build/tu-raw.txt"
: >"$log"
export CCACHE_DISABLE=1 ZP_TU_LOG="$log"
# The launcher stands in for ccache (the build uses ccache as its launcher when found).
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCCACHE_PROGRAM="$here/tu-time.sh" ${ZP_MEASURE_ARGS:-} >/dev/null
start=$(date +%s)
if ! /usr/bin/time -f '%e %U %S' -o "$build/build-time.txt" cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1; then
  # A failed build gives no figures: show why rather than totals of a part.
  grep -A8 FAILED "$build/build.log" | head -40 >&2 || tail -20 "$build/build.log" >&2
  echo "measure: the build failed; log: $build/build.log" >&2
  exit 1
fi
end=$(date +%s)
table="$build/tu-times.txt"
{
  printf '%8s %8s %8s  %s\n' cpu_s user_s sys_s maxrss_mb object
  awk '{ printf "%8.1f %8.1f %8.1f %8.0f  %s\n", $1 + $2, $1, $2, $3 / 1024, $4 }' "$log" | sort -rn
} >"$table"
read -r wall ucpu scpu <"$build/build-time.txt"
awk -v wall="$wall" -v ucpu="$ucpu" -v scpu="$scpu" -v size="$(du -sm "$build" | cut -f1)" '
  { n++; cpu = $1 + $2; sum += cpu; if (cpu > max) { max = cpu; maxo = $4 }
    if ($3 > rss) { rss = $3; rsso = $4 } }
  END {
    printf "compiles            %d\n", n
    printf "summed compile CPU  %.0f s\n", sum
    printf "slowest compile     %.1f s  %s\n", max, maxo
    printf "peak compiler RSS   %.0f MB  %s\n", rss / 1024, rsso
    printf "whole build         %.0f s wall, %.0f s CPU\n", wall, ucpu + scpu
    printf "build folder        %d MB\n", size
  }' "$log"
echo "table: $table"
