#!/usr/bin/env bash
# The tests' compiles of two built build folders, run again side by side so that
# both meet the same neighbours: a shared machine moves one run alone by several
# per cent, which is the size of a change to the tests' flags or batches.
#   bench/build/test-compiles.sh BUILD_A BUILD_B [JOBS_EACH] [EXTRA_FLAGS_FOR_B...]
# Each compile (objects and the tests' precompiled header, under tests/) runs as
# the build runs it, without its launcher, writing into a scratch folder; the
# build folders are left as they are. Prints both totals (CPU seconds, user+sys)
# and writes SCRATCH/{a,b}.txt, every compile sorted by CPU time with its peak RSS.
set -euo pipefail
a="$(cd "$1" && pwd)"
b="$(cd "$2" && pwd)"
jobs="${3:-4}"
shift $(($# < 3 ? $# : 3))
extra="$*"
cxx="${ZP_CXX:-/usr/bin/c++}"
scratch="$(mktemp -d)"
one() { # BUILD TAG EXTRA
  local build=$1 tag=$2 more=$3 out="$scratch/$2" i=0 cmd obj
  mkdir -p "$out"
  while IFS= read -r cmd; do
    i=$((i + 1))
    obj=$(grep -oE -- ' -o [^ ]+' <<<"$cmd" | head -n1 | cut -c5-)
    # The launcher (ccache or the timing one) is whatever precedes the compiler.
    cmd="$cxx ${cmd#* "$cxx" }"
    cmd=$(sed -E "s# -MD -MT [^ ]+ -MF [^ ]+##; s# -o [^ ]+# -o $out/$i.o#" <<<"$cmd")
    printf '%s\0' "cd '$build' && /usr/bin/time -f '%U %S %M' -o '$out/$i.time' $cmd $more >'$out/$i.log' 2>&1; echo \"\$(cat '$out/$i.time') $obj\" >>'$out/times'"
  done < <(ninja -C "$build" -t commands | grep -E -- ' -o tests/[^ ]+\.(o|gch) ') |
    xargs -0 -P "$jobs" -I{} bash -c {}
  if grep -l "non-zero" "$out"/*.time >&2; then echo "test-compiles: a compile failed in $build" >&2; fi
  awk '{ printf "%8.1f %6.0f  %s\n", $1 + $2, $3 / 1024, $4 }' "$out/times" | sort -rn >"$scratch/$tag.txt"
}
one "$a" a "" &
one "$b" b "$extra" &
wait
# The objects are only a by-product; a test batch's object is 10 MB or more.
rm -f "$scratch"/a/*.o "$scratch"/b/*.o
for t in a b; do
  awk -v t="$t" '{ s += $1 } END { printf "%s: %d compiles, %.1f s CPU\n", t, NR, s }' "$scratch/$t.txt"
done
echo "tables: $scratch/a.txt $scratch/b.txt"
