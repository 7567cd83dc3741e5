#!/usr/bin/env bash
# End to end: two zanto processes play a quick match, the second one in
# Romanian with its quick-chat panel open whenever it is not choosing, so that
# the panel is open when the final card comes. The card's Rematch button takes
# the tap where the open panel used to lie, and the card and the menu after it
# are in Romanian (screenshots SHOTS/chat_final_ro.final.png and
# SHOTS/chat_final_ro.png).
# Usage: online_chat_final.sh ZANTO ZANTO_SERVER OUT_DIR SHOTS
set -euo pipefail
zanto="$1"
server="$2"
out="$3"
shots="$4"
source "$(dirname "${BASH_SOURCE[0]}")/online_lib.sh"
mkdir -p "$shots"
rm -f "$shots"/chat_final_ro*.png

# A caller's lang= stands in for the helper's lang=en.
langs="$(zanto_command "$out/u" x lang=ro | tr '\0' '\n' | grep -c '^lang=')"
[ "$langs" = 1 ] || fail "the game would get $langs lang= arguments"
zanto_command "$out/u" x lang=ro | tr '\0' '\n' | grep -qx 'lang=ro' || fail "lang=ro did not reach the game"

start_server --robot-offer-ms 600000 --match-timing-ms 1500,20000,3000
a="radu$tag"
b="ioana$tag"
register "$a"
register "$b"

# Window 540x960: the round chat button at (51, 909); the final card's Rematch
# button spans 516..574 and the open panel's top edge lay at 555.
chat() { tap "$1" 51 909; }
{
  login_script "$a"
  menu_online
  tap 90 270 592
  play_script strong
  echo "wait match: final"
  # The opponent asks for the rematch, or leaves: either way the card moves on.
  echo "wait match: rematch state"
  echo "30 back"
  echo "wait route: menu"
  echo "60 quit"
} >"$out/$a.input"
# The weak player's choices of play_script, the panel closed before each one
# and opened again once it is locked, while the kick plays.
{
  login_script "$b"
  menu_online
  tap 90 270 592
  echo "wait match: match"
  chat 20
  echo "on choose as shooter"
  chat 2; stroke 6 238 743 10 520 0 19;   tap 36 270 870; chat 48
  echo "on choose as shooter"
  chat 2; stroke 6 238 743 530 520 30 19; tap 36 270 870; chat 48
  echo "on choose as keeper"
  chat 2; stroke 6 270 760 275 560 0 7;   tap 22 270 870; chat 34
  echo "wait match: final"
  echo "30 shot final"
  tap 40 270 565
  echo "150 back"
} >"$out/$b.input"

started=$(date +%s)
online_run "$a"
online_run "$b" lang=ro shot="$shots/chat_final_ro.png" shot_after="match: to menu" shot_delay=60 shot_frames=100000
wait_exit "$b" 480
wait_exit "$a" 120
took=$(($(date +%s) - started))

for n in "$a" "$b"; do
  [ "$(routes "$n")" = "login tutorial menu search match menu" ] || fail "run $n went '$(routes "$n")'"
done
grep -q 'match: choose as' "$out/$b.log" || fail "$b never chose"
final_b="$(final_of "$b")"
grep -q '^"AI \(CÂȘTIGAT!\|PIERDUT\)\|^"EGAL' <<<"$final_b" || fail "$b's final card is not in Romanian: $final_b"
grep -q 'match: rematch asked' "$out/$b.log" || fail "$b's tap on Rematch did not reach the button"
grep -q 'match: rematch state offered' "$out/$a.log" || fail "$a never heard of the rematch"
[ -s "$shots/chat_final_ro.final.png" ] && [ -s "$shots/chat_final_ro.png" ] || fail "no screenshots of $b"
echo "ok in ${took}s: $a $(final_of "$a"), $b $final_b; $b asked for the rematch through the card"
