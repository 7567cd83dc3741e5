#!/usr/bin/env bash
# Whole-process latency of quick play: from the tap on PLAY (the search
# screen's route, one frame later) to the match screen's first frame and to
# its first playable frame (choosing open), with the opponent already waiting
# in the queue. Real zanto processes under xvfb-run against a real
# zanto-server on loopback; prints each run and the median of RUNS (5).
# Usage: play_online_latency.sh ZANTO ZANTO_SERVER OUT_DIR [RUNS]
set -euo pipefail
zanto="$1"
server="$2"
out="$3"
runs="${4:-5}"
rm -rf "$out"
mkdir -p "$out"
. "$(dirname "$0")/../../tests/e2e/online_lib.sh"

# The log with a wall-clock stamp (ns) in front of every line, as it comes.
run_stamped() {  # NAME
  local n=$1
  ( PELLAR_TEST_SERVER="$base" SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 timeout 120 xvfb-run -a "$zanto" \
      lang=en nosound=1 fixed_step=1 size=$window_size user_dir="$out/user_$n" input="$out/$n.input" 2>&1 |
      while IFS= read -r line; do printf '%s %s\n' "$(date +%s%N)" "$line"; done >"$out/$n.log" ) &
  e2e_pids+=($!)
  printf -v "pid_$n" '%s' "$!"
}
stamp() { grep -F -- "$2" "$out/$1.log" | head -1 | awk '{print $1}'; }

start_server --robot-offer-ms 600000
to_match=()
to_play=()
for ((r = 1; r <= runs; r++)); do
  w="wait${r}x$tag"
  p="play${r}x$tag"
  register "$w"
  register "$p"
  for n in "$w" "$p"; do
    { login_script "$n"; menu_online; tap 90 270 592; echo "wait match: choose as"; echo "5 quit"; } \
      >"$out/$n.input"
  done
  run_stamped "$w"
  wait_log "$w" "route: search" 60
  sleep 1  # the opponent is in the queue
  run_stamped "$p"
  wait_exit "$p" 90
  wait_exit "$w" 30
  t0="$(stamp "$p" "route: search")"
  t1="$(stamp "$p" "route: match")"
  t2="$(stamp "$p" "match: choose as")"
  [ -n "$t0" ] && [ -n "$t1" ] && [ -n "$t2" ] || fail "run $r: missing lines"
  to_match+=($(((t1 - t0) / 1000000)))
  to_play+=($(((t2 - t0) / 1000000)))
  echo "run $r: tap to match screen ${to_match[-1]} ms, to first playable frame ${to_play[-1]} ms"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
echo "median of $runs: tap to match screen $(median "${to_match[@]}") ms, to first playable frame $(median "${to_play[@]}") ms"
