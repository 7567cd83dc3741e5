#!/usr/bin/env bash
# End to end: two zanto processes play a quick match, both ask for a rematch
# from their final cards and it starts. During it one process is killed
# (SIGKILL) while choosing and started again on the same user folder: it lands
# on the match screen from the greeting's resume and the match plays on to the
# end. The other process showed the away notice, then the opponent back.
# Usage: online_rematch_resume.sh ZANTO ZANTO_SERVER OUT_DIR
set -euo pipefail
zanto="$1"
server="$2"
out="$3"
source "$(dirname "${BASH_SOURCE[0]}")/online_lib.sh"

start_server --robot-offer-ms 600000 --grace-ms 40000 --rematch-ms 60000 --match-timing-ms 1500,20000,3000
a="cata$tag"
b="dan$tag"
register "$a"
register "$b"

# The final card with its rating line: the rematch button at (270, 550).
for n in "$a" "$b"; do
  {
    login_script "$n"
    menu_online
    tap 90 270 592
    play_script "$([ "$n" = "$a" ] && echo strong || echo weak)"
    echo "wait match: elo"
    tap 30 270 550
    echo "wait match: final"        # the rematch's
    echo "90 back"
    echo "wait route: menu"
    echo "60 quit"
  } >"$out/$n.input"
done
{
  play_script weak
  echo "wait match: final"
  echo "90 back"
  echo "wait route: menu"
  echo "60 quit"
} >"$out/${b}_again.input"

started=$(date +%s)
online_run "$a"
online_run "$b"
# The rematch has begun on both, and the second process is choosing in it.
count_matches() { grep -c 'match: match ' "$out/$1.log" 2>/dev/null || true; }
for ((i = 0; i < 4000; i++)); do
  (($(count_matches "$a") >= 2 && $(count_matches "$b") >= 2)) && break
  sleep 0.1
done
(($(count_matches "$a") >= 2 && $(count_matches "$b") >= 2)) || fail "the rematch did not start on both"
[ "$(grep -c 'match: rematch asked' "$out/$a.log")" = 1 ] || fail "$a did not ask for the rematch"
[ "$(grep -c 'match: rematch asked' "$out/$b.log")" = 1 ] || fail "$b did not ask for the rematch"
for ((i = 0; i < 1200; i++)); do
  awk '/match: match /{n++} n>=2 && /match: choose as/{found=1} END{exit !found}' "$out/$b.log" && break
  sleep 0.1
done
awk '/match: match /{n++} n>=2 && /match: choose as/{found=1} END{exit !found}' "$out/$b.log" ||
  fail "$b never chose in the rematch"
sleep 0.3
victim="$(zanto_pid_of "$b")"
[ -n "$victim" ] || fail "no zanto process for $b"
kill -KILL "$victim"
pb="pid_$b"
wait "${!pb}" 2>/dev/null || true
crashed_at=$(date +%s)
wait_log "$a" "match: away" 30
online_run "${b}_again"
wait_exit "$a" 480
wait_exit "${b}_again" 120
took=$(($(date +%s) - started))

# The restart went straight to the match, resumed from the greeting.
[ "$(routes "${b}_again")" = "match menu" ] || fail "the restart went '$(routes "${b}_again")'"
grep -q 'match: match .* resumed' "$out/${b}_again.log" || fail "the restart did not resume the match"
id2="$(grep 'match: match ' "$out/$a.log" | sed -n 2p | awk '{print $4}')"
grep -q "match: match $id2 " "$out/${b}_again.log" || fail "the restart resumed another match than $id2"
# The one who stayed saw the opponent away, then back.
awk '/match: away/{a=NR} /match: back/{if (a) b=NR} END{exit !(a && b > a)}' "$out/$a.log" ||
  fail "$a did not show the away notice and then the opponent back"
# Both matches ended with the same result on both sides.
[ "$(final_of "$b" 1)" = "$(mirror "$(final_of "$a" 1)")" ] || fail "first finals: $(final_of "$a" 1) / $(final_of "$b" 1)"
final_a2="$(final_of "$a" 2)"
final_b2="$(final_of "${b}_again" 1)"
[ -n "$final_a2" ] && [ "$final_b2" = "$(mirror "$final_a2")" ] || fail "rematch finals: '$final_a2' / '$final_b2'"
grep -q 'notice' "$out/$a.log" && fail "$a ended on a notice"
echo "ok in ${took}s (restart to end $(($(date +%s) - crashed_at))s): first $(final_of "$a" 1), rematch $final_a2 for $a"
