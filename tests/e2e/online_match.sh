#!/usr/bin/env bash
# End to end: two zanto processes, each with its own user folder, log in on
# the login screen, press PLAY, are paired by the quick-play queue and play a
# whole match by strokes against one real zanto-server. Both final cards show
# the same result; the server's ratings moved by the same amount in opposite
# directions, as both final cards and then both menu cards show.
# Usage: online_match.sh ZANTO ZANTO_SERVER OUT_DIR
set -euo pipefail
zanto="$1"
server="$2"
out="$3"
source "$(dirname "${BASH_SOURCE[0]}")/online_lib.sh"

start_server --robot-offer-ms 600000 --match-timing-ms 1500,20000,3000
a="ana$tag"
b="bogdan$tag"
register "$a"
register "$b"
elo_a0="$(elo_of "$a")"
elo_b0="$(elo_of "$b")"

for n in "$a" "$b"; do
  {
    login_script "$n"
    menu_online
    tap 90 270 592         # PLAY
    play_script "$([ "$n" = "$a" ] && echo strong || echo weak)"
    echo "wait match: elo"
    echo "60 back"          # from the final card to the menu
    echo "wait route: menu"
    echo "600 quit"         # time for the card's rating to come in
  } >"$out/$n.input"
done
started=$(date +%s)
online_run "$a"
online_run "$b"
wait_exit "$a" 480
wait_exit "$b" 120
took=$(($(date +%s) - started))

for n in "$a" "$b"; do
  [ "$(routes "$n")" = "login tutorial menu search match menu" ] || fail "run $n went '$(routes "$n")'"
  grep -q "match: match .* (quick)" "$out/$n.log" || fail "run $n played no quick match"
  shots=$(grep -c 'match: shot accepted' "$out/$n.log" || true)
  dives=$(grep -c 'match: dive accepted' "$out/$n.log" || true)
  locks=$(grep -c 'match: locked' "$out/$n.log" || true)
  ((shots >= 3 && dives >= 3)) || fail "run $n: $shots shots and $dives dives by stroke"
  ((locks >= shots + dives)) || fail "run $n: $locks locks for $shots shots and $dives dives"
done
up() { tr '[:lower:]' '[:upper:]' <<<"${1:0:12}"; }
grep -q "match: match .* against $(up "$b") (quick)" "$out/$a.log" || fail "$a's opponent is not $b"
grep -q "match: match .* against $(up "$a") (quick)" "$out/$b.log" || fail "$b's opponent is not $a"

final_a="$(final_of "$a")"
final_b="$(final_of "$b")"
[ -n "$final_a" ] && [ -n "$final_b" ] || fail "no final card: '$final_a' '$final_b'"
[ "$final_b" = "$(mirror "$final_a")" ] || fail "final cards differ: $a $final_a, $b $final_b"

elo_a1="$(elo_of "$a")"
elo_b1="$(elo_of "$b")"
da=$((elo_a1 - elo_a0))
db=$((elo_b1 - elo_b0))
((da != 0 && da == -db)) || fail "ratings moved by $da and $db"
shown_a="$(sed -n 's/.*match: elo \(-\{0,1\}[0-9]*\) .*/\1/p' "$out/$a.log")"
shown_b="$(sed -n 's/.*match: elo \(-\{0,1\}[0-9]*\) .*/\1/p' "$out/$b.log")"
[ "$shown_a" = "$da" ] && [ "$shown_b" = "$db" ] || fail "final cards showed $shown_a and $shown_b, the server $da and $db"
menu_a="$(grep 'menu: elo' "$out/$a.log" | tail -1 | sed 's/.*menu: elo //')"
menu_b="$(grep 'menu: elo' "$out/$b.log" | tail -1 | sed 's/.*menu: elo //')"
[ "$menu_a" = "$elo_a1" ] && [ "$menu_b" = "$elo_b1" ] || fail "menu cards show $menu_a and $menu_b, the server $elo_a1 and $elo_b1"
echo "ok in ${took}s: $a $final_a, $b $final_b; ratings $elo_a0 -> $elo_a1 ($da), $elo_b0 -> $elo_b1 ($db)"
