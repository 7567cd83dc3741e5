#!/usr/bin/env bash
# End to end, rooms that expire, on a server whose rooms live eight seconds:
# E creates a room and, when it lapses, is back on the choose view with
# "expired"; F, waiting on its room screen, gets E's link from a later start
# and joins it: "expired" too.
# Usage: expired.sh ZANTO ZANTO_SERVER WEB_HOST OUT_DIR SHOT_DIR
set -euo pipefail
zanto="$1"
server="$2"
host="$3"
out="$4"
shots="$5"
mkdir -p "$shots"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_server --room-ttl-ms 8000
for p in e f; do account $p; done

{
  login_blocks f
  echo "wait room: link code"
  tap 2 270 506
} >"$out/f.input"
room_run f shot="$shots/room_e2e_expired_joiner.png" shot_frames=100000 shot_after="room: error expired"
wait_log f "route: room" 300

{
  login_blocks e
  tap 30 270 231
} >"$out/e.input"
room_run e shot="$shots/room_e2e_expired_host.png" shot_frames=100000 shot_after="room: error expired"
wait_log e "room: code" 300
code="$(room_code e)"
wait_log e "room: error expired" 300

PELLAR_TEST_SERVER="$base" timeout 300 "$zanto" user_dir="$out/user-f" "https://$host/zantopellar?cod=$code" \
  >"$out/later.log" 2>&1 || fail "the later start failed"
grep -q 'link handed to the running game' "$out/later.log" || fail "the link was not handed to F"
wait "$pid_e" || fail "E's run failed"
wait "$pid_f" || fail "F's run failed"

grep -q 'room: error expired "This room has expired."' "$out/e.log" || fail "E saw no 'expired'"
grep -q "room: join $code" "$out/f.log" || fail "F did not join $code"
grep -q 'room: error expired "This room has expired."' "$out/f.log" || fail "F saw no 'expired'"
[ -s "$shots/room_e2e_expired_host.png" ] && [ -s "$shots/room_e2e_expired_joiner.png" ] || fail "shots missing"
echo "ok: room $code expired for its host and for a joiner"
