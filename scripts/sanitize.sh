#!/usr/bin/env bash
# ASan + UBSan over the server, the network code and their tests (build-asan/), for a
# nightly run: the game's screens and GL tests stay out (./test.sh --sanitize runs all).
#   scripts/sanitize.sh           build and run; the build folder stays for the next run
#   scripts/sanitize.sh --clean   the same, then build-asan/ is deleted (it takes gigabytes)
# Extra arguments after -- go to ctest (e.g. -- -R ServerMatch).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-asan"
clean=0
ctest_args=()
seen_dashes=0
for a in "$@"; do
  if [ $seen_dashes = 1 ]; then ctest_args+=("$a"); continue; fi
  case "$a" in
    --clean) clean=1 ;;
    --) seen_dashes=1 ;;
    *) echo "unknown argument: $a" >&2; exit 2 ;;
  esac
done
if [ $clean = 1 ]; then trap 'rm -rf "$dir"' EXIT; fi

"$root/scripts/deps.sh" "$dir" >&2
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
jobs="${ZP_JOBS:-$(nproc)}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize >&2
targets=(zanto-server zanto-rules bench_chaos zp_ws_exit_helper test_server test_online test_cluster test_engine_net_beast
  test_play)
cmake --build "$dir" -j "$jobs" --target "${targets[@]}" >&2

# Leaks count as failures; UBSan stops at its first report (the build says so too).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
# Tests of the binaries above only: the others are not built here.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 -L 'server|engine|online|cluster' -LE 'bench|e2e|gl|gpu|visual' \
  -E '_NOT_BUILT$' "${ctest_args[@]}" || status=$?
if [ ${#ctest_args[@]} = 0 ]; then
  (cd "$dir/tests" && ZANTO_DATA_DIR="$dir/gamedata" ./test_play) || status=$?
fi
exit $status
