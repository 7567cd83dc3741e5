#!/usr/bin/env bash
# End to end, joining a room by its link: E opens a room (the third room of
# this run's story) and A another; C is started with A's room link on its
# command line, logs in, lands on the room screen with the code filled in,
# joins, and the match starts on both. While C plays, a second start with
# E's room link hands that link to C; C leaves the match, and instead of the
# menu the room screen comes with E's code filled in.
# Usage: by_link.sh ZANTO ZANTO_SERVER WEB_HOST OUT_DIR SHOT_DIR
set -euo pipefail
zanto="$1"
server="$2"
host="$3"
out="$4"
shots="$5"
mkdir -p "$shots"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_server
for p in a c e; do account $p; done
link() { echo "https://$host/zantopellar?cod=$1"; }

# E: a room whose link comes later; a shot of E's waiting view, online.
{
  login_blocks e
  tap 30 270 231
} >"$out/e.input"
room_run e shot="$shots/room_e2e_waiting.png" shot_frames=100000 shot_after="room: code"
# A: the room C is sent to.
{
  login_blocks a
  tap 30 270 231
  echo "wait match: final"
  echo "60 back"
  echo "wait route: menu"
  echo "30 quit"
  play_blocks
} >"$out/a.input"
room_run a
wait_log e "room: code" 300
wait_log a "room: code" 300
third="$(room_code e)"
code="$(room_code a)"

# C: opened with A's link, joins from the filled-in field.
{
  echo "wait route: login"
  tap 20 270 445
  echo "30 text c$tag@example.com"
  tap 40 270 510
  echo "50 text $password"
  echo "60 key enter"
  echo "wait room: link code"
  tap 40 270 506
  echo "wait links: a link from a later start"
  # Leave during a kick's playback, when no choosing taps are due.
  echo "wait match: phase anim"
  echo "5 back"
  tap 20 171 543
  play_wide_blocks
} >"$out/c.input"
room_run c "$(link "$code")" shot="$shots/room_e2e_link_handed.png" shot_frames=100000 shot_after="room: link code $third"
wait_log c "room: link code $code" 300
wait_log a "route: match" 300
wait_log c "route: match" 300
wait_log c "match: choose as" 300

# A second start with E's link while C plays: handed to C, which ends at once.
PELLAR_TEST_SERVER="$base" timeout 300 "$zanto" user_dir="$out/user-c" "$(link "$third")" >"$out/later.log" 2>&1 ||
  fail "the later start failed"
grep -q 'link handed to the running game' "$out/later.log" || fail "the later start did not hand its link over"
wait "$pid_c" || fail "C's run failed"
wait "$pid_a" || fail "A's run failed"
wait "$pid_e" || fail "E's run failed"

routes_c="$(sed -n 's/.*route: \([a-z]*\).*/\1/p' "$out/c.log" | tr '\n' ' ')"
[ "$routes_c" = "login room match room " ] || fail "C went '$routes_c'"
grep -q "room: join $code" "$out/c.log" || fail "C did not join $code"
grep -q "room: link code $third" "$out/c.log" || fail "C did not show $third"
grep -q 'match: final' "$out/a.log" || fail "A saw no final card"
[ -s "$shots/room_e2e_link_handed.png" ] && [ -s "$shots/room_e2e_waiting.png" ] || fail "shots missing"
echo "ok: C joined $code by its link; E's $third reached C while it played and came up after the match"
