#!/usr/bin/env bash
# Two real game processes on one user folder: the first runs on the room
# screen; a second start with a room link hands the link to it and exits at
# once, and the first shows the link's code in its code field. A second
# start with a link of another site is handed over too and changes nothing.
# Usage: link_handover.sh ZANTO WEB_HOST OUT_DIR SHOT_DIR
set -euo pipefail
zanto="$1"
host="$2"
out="$3"
shots="$4"
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e_lib.sh"
mkdir -p "$shots"
user="$out/user"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2

# The running game: the room screen for a few thousand frames, then its shot.
timeout 900 "$zanto" lang=en nosound=1 fixed_step=1 user_dir="$user" screen=room \
  shot="$shots/room_link_handed.png" shot_frames=1500 >"$out/running.log" 2>&1 &
running=$!
e2e_pids+=("$running")
for ((i = 0; i < 3000; i++)); do
  grep -q 'room links from later starts are taken' "$out/running.log" && break
  kill -0 "$running" 2>/dev/null || fail "the running game ended early"
  sleep 0.1
done
grep -q 'room links from later starts are taken' "$out/running.log" || fail "the running game never listened for links"

# A later start: hands the link over and ends without a window.
timeout 300 "$zanto" lang=en user_dir="$user" "https://$host/zantopellar?cod=xyz789" >"$out/later.log" 2>&1 ||
  fail "the later start failed"
grep -q 'link handed to the running game' "$out/later.log" || fail "the later start did not hand its link over"
grep -q 'zanto: 4\|Core Profile\|OpenGL' "$out/later.log" && fail "the later start opened a window"
for ((i = 0; i < 3000; i++)); do
  grep -q 'room: link code' "$out/running.log" && break
  sleep 0.1
done
grep -q 'room: link code XYZ789' "$out/running.log" || fail "the running game did not take the code"

# A link of another site: handed over, ignored by the game.
timeout 300 "$zanto" user_dir="$user" "https://elsewhere.test/zantopellar?cod=ABC234" >"$out/other.log" 2>&1 ||
  fail "the second later start failed"
grep -q 'link handed to the running game' "$out/other.log" || fail "the second link was not handed over"

wait "$running" || fail "the running game failed"
[ -s "$shots/room_link_handed.png" ] || fail "no screenshot"
[ "$(grep -c 'room: link code' "$out/running.log")" = 1 ] || fail "the other site's link was taken"
# With the game gone, a start with a link is the game itself again (no hand-over).
[ ! -e "$user/links.sock" ] || fail "the socket outlived the game"
echo "ok: the running game took XYZ789 from a later start"
