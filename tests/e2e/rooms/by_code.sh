#!/usr/bin/env bash
# End to end, joining a room by its code: A creates a room (its code in the
# log), copies the link; B types the code in small letters and joins; both
# play the match to the final card. Meanwhile D tries a code that does not
# exist ("not found") and then A's room, which has its two players ("full").
# Usage: by_code.sh ZANTO ZANTO_SERVER OUT_DIR SHOT_DIR
set -euo pipefail
zanto="$1"
server="$2"
out="$3"
shots="$4"
mkdir -p "$shots"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_server
for p in a b d; do account $p; done

# A: create, copy the link, play.
{
  login_blocks a
  tap 30 270 231
  echo "wait room: code"
  tap 30 270 457
  echo "wait match: final"
  echo "120 back"
  echo "wait route: menu"
  echo "30 quit"
  play_blocks
} >"$out/a.input"
room_run a
wait_log a "room: code" 300
code="$(room_code a)"
grep -q "room: link copied https://.*cod=$code" "$out/a.log" || wait_log a "room: link copied" 300

# B: the code in small letters.
{
  login_blocks b
  tap 30 270 420
  echo "40 text $(lower "$code")"
  tap 50 270 506
  echo "wait match: final"
  echo "120 back"
  echo "wait route: menu"
  echo "30 quit"
  play_wide_blocks
} >"$out/b.input"
room_run b
wait_log a "route: match" 300
wait_log b "route: match" 300

# D, a third player: an unknown code, then the full room; a shot of each.
{
  login_blocks d
  tap 30 270 420
  echo "40 text zzzzzz"
  tap 50 270 506
} >"$out/d1.input"
room_run d1 shot="$shots/room_e2e_not_found.png" shot_frames=100000 shot_after="room: error not_found"
{
  menu_online  # logged in since the first run
  tap 90 270 663
  echo "wait route: room"
  tap 30 270 420
  echo "40 text $(lower "$code")"
  tap 50 270 506
} >"$out/d2.input"
wait "$pid_d1" || fail "D's first run failed"
room_run d2 shot="$shots/room_e2e_full.png" shot_frames=100000 shot_after="room: error full"
wait "$pid_d2" || fail "D's second run failed"

wait "$pid_a" || fail "A's run failed"
wait "$pid_b" || fail "B's run failed"

grep -q "room: join $code" "$out/b.log" || fail "B did not join $code"
grep -q 'room: error not_found "There'"'"'s no room with this code."' "$out/d1.log" || fail "D saw no 'not found'"
grep -q 'room: error full "This room is full."' "$out/d2.log" || fail "D saw no 'full'"
[ -s "$shots/room_e2e_not_found.png" ] && [ -s "$shots/room_e2e_full.png" ] || fail "D left no shots"
fa="$(grep 'match: final' "$out/a.log" | tail -1)"
fb="$(grep 'match: final' "$out/b.log" | tail -1)"
[ -n "$fa" ] && [ -n "$fb" ] || fail "a final card is missing"
kicks="$(grep -c 'match: choose as' "$out/a.log" || true)"
echo "ok: room $code; A ${fa#*final } B ${fb#*final } after $kicks kicks; D saw not found and full"
