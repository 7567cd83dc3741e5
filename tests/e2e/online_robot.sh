#!/usr/bin/env bash
# End to end: one zanto process alone in the quick-play queue gets the
# server's robot offer, accepts it on the search screen and plays the
# server's robot by strokes to the final card, then goes back to the menu.
# Usage: online_robot.sh ZANTO ZANTO_SERVER OUT_DIR [SERVER_OPTIONS...]
# (--db-delay-ms 400: a server on a slow disk, whose greeting comes late)
set -euo pipefail
zanto="$1"
server="$2"
out="$3"
shift 3
source "$(dirname "${BASH_SOURCE[0]}")/online_lib.sh"

start_server --robot-offer-ms 1500 --match-timing-ms 1500,20000,3000 "$@"
a="elena$tag"
register "$a"
elo0="$(elo_of "$a")"
{
  login_script "$a"
  menu_online
  tap 90 270 592
  # The offer card's "Play the robot" at (270, 749) once the offer is in.
  echo "wait search: robot offer"
  tap 30 270 749
  play_script strong
  echo "wait match: final"
  echo "90 back"
  echo "wait route: menu"
  echo "60 quit"
} >"$out/$a.input"
started=$(date +%s)
online_run "$a"
wait_exit "$a" 480
took=$(($(date +%s) - started))

log="$out/$a.log"
[ "$(routes "$a")" = "login tutorial menu search match menu" ] || fail "the run went '$(routes "$a")'"
grep -q 'match: match .* (robot)' "$log" || fail "no robot match"
shots=$(grep -c 'match: shot accepted' "$log" || true)
dives=$(grep -c 'match: dive accepted' "$log" || true)
((shots >= 3 && dives >= 3)) || fail "$shots shots and $dives dives by stroke"
final="$(final_of "$a")"
[ -n "$final" ] || fail "no final card"
grep -q 'match: notice' "$log" && fail "the match ended on a notice"
# A robot is no human: no chat, no friend offer, no rating change.
grep -q 'match: chat\|match: friend state\|match: elo' "$log" && fail "chat, friend offer or rating against the robot"
[ "$(elo_of "$a")" = "$elo0" ] || fail "the rating moved against the robot"
echo "ok in ${took}s: $a against the robot, $final"
