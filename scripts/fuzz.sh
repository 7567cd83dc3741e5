#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one for a while
# on its seed corpus (fuzz/corpus/NAME; what the run finds is kept in build-fuzz only).
#   scripts/fuzz.sh              about 60 s of fuzzing in all (CI)
#   scripts/fuzz.sh SECONDS      SECONDS per target
#   scripts/fuzz.sh SECONDS NAME one target
# A crash stops the script with the crashing input left in build-fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-fuzz"
per="${1:-8}"
only="${2:-}"
"$root/scripts/deps.sh" "$dir" >&2
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZP_FUZZ=ON -DZP_BUILD_BENCH=OFF >&2
cmake --build "$dir" -j "${ZP_JOBS:-$(nproc)}" --target zp_fuzz_all >&2
mkdir -p "$dir/artifacts"
export ZANTO_DATA_DIR="$dir/gamedata"
for t in rest wsframe inbound socket protocol gltf config encrypted eval; do
  [ -n "$only" ] && [ "$only" != "$t" ] && continue
  work="$dir/fuzz-work/$t"
  mkdir -p "$work"
  echo "fuzz_$t: $per s" >&2
  rc=0
  "$dir/fuzz/fuzz_$t" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$t-" "$work" "$root/fuzz/corpus/$t" > "$dir/fuzz-$t.log" 2>&1 || rc=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "$dir/fuzz-$t.log" >&2 || true
  if [ "$rc" -ne 0 ]; then
    grep -E "ERROR|SUMMARY|artifact" "$dir/fuzz-$t.log" >&2 || tail -20 "$dir/fuzz-$t.log" >&2
    echo "fuzz_$t failed (status $rc); log: $dir/fuzz-$t.log" >&2
    exit 1
  fi
done
echo "fuzz: no crash" >&2
