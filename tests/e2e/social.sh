#!/usr/bin/env bash
# End to end, two players against the real game server, each zanto with its
# own user folder: A adds B by name and dresses in a new shirt and flag in the
# kit editor; B's menu shows the badge, B accepts on the friends screen; A
# challenges B from the friends screen, B accepts the popup on the menu and
# both play the match to the final card, B seeing A in the new shirt; then
# the friends and global leaderboards and the statistics.
# Runs are timed in frames (each waits for the game's own log lines, with a
# generous ceiling); every run ends on a screenshot.
# Usage: social.sh ZANTO ZANTO_SERVER OUT_DIR SHOT_DIR PNG_PROBE
set -euo pipefail
zanto="$1"
server="$2"
out="$3"
shots="$4"
probe="$5"
rm -rf "$out"
mkdir -p "$out" "$shots"
rm -f "$shots"/social_*.png

fail() { echo "FAIL: $*"; for f in "$out"/*.log; do echo "--- $f:"; grep -v '^$' "$f" | tail -30; done; exit 1; }

server_log="$out/server.log"
: >"$server_log"
"$server" --listen 127.0.0.1:0 --data "$out/server-data" >"$server_log" 2>&1 &
server_pid=$!
pids=("$server_pid")
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
addr=""
for ((i = 0; i < 100; i++)); do
  addr="$(sed -n 's/^listening on //p' "$server_log")"
  [ -n "$addr" ] && break
  kill -0 "$server_pid" 2>/dev/null || fail "zanto-server exited"
  sleep 0.1
done
[ -n "$addr" ] || fail "zanto-server did not print its listening line"
base="http://$addr"

api() { curl -sS --max-time 10 "$@"; }
field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
tag="$(date +%s%N | tail -c 7)"
password="penalty-$tag-spot"
declare -A token email name
for who in a b; do
  email[$who]="social_$who$tag@example.com"
  name[$who]="${who}_player$tag"
  reg="$(api -H 'Content-Type: application/json' -d "{\"email\":\"${email[$who]}\",\"password\":\"$password\"}" "$base/api/auth/register")"
  token[$who]="$(field token <<<"$reg")"
  [ -n "${token[$who]}" ] || fail "register $who: $reg"
  res="$(api -H "Authorization: Bearer ${token[$who]}" -H 'Content-Type: application/json' \
    -d "{\"username\":\"${name[$who]}\"}" "$base/api/me/username")"
  grep -q "\"${name[$who]}\"" <<<"$res" || fail "username $who: $res"
  mkdir -p "$out/user_$who"
  # The tutorial is done on these devices: login lands on the menu.
  printf '[settings]\ntutorial_done = true\n' >"$out/user_$who/settings.cfg"
done
me_of() { api -H "Authorization: Bearer ${token[$1]}" "$base/api/me"; }
friends_of() { api -H "Authorization: Bearer ${token[$1]}" "$base/api/friends"; }

tap() { echo "$1 down $2 $3"; echo "$(($1 + 2)) up $2 $3"; }
# zanto for player WHO with the script NAME.input; the final shot social_NAME.png
# is taken once a log line holds AFTER. Extra arguments go to zanto.
zanto_args() {  # WHO NAME AFTER CEILING [ARGS...]
  local who=$1 n=$2 after=$3 ceiling=$4
  shift 4
  echo PELLAR_TEST_SERVER="$base" SDL_AUDIODRIVER=dummy timeout 300 xvfb-run -a "$zanto" lang=en nosound=1 fixed_step=1 \
    user_dir="$out/user_$who" input="$out/$n.input" shot="$shots/social_$n.png" "shot_after=$after" shot_frames="$ceiling" "$@"
}
run_zanto() {  # WHO NAME AFTER CEILING [ARGS...]: one run in the foreground
  local who=$1 n=$2 after=$3 ceiling=$4
  shift 4
  PELLAR_TEST_SERVER="$base" SDL_AUDIODRIVER=dummy timeout 300 xvfb-run -a "$zanto" lang=en nosound=1 fixed_step=1 \
    user_dir="$out/user_$who" input="$out/$n.input" shot="$shots/social_$n.png" "shot_after=$after" \
    shot_frames="$ceiling" "$@" >"$out/$n.log" 2>&1 || fail "zanto run $n failed"
  [ -s "$shots/social_$n.png" ] || fail "run $n left no screenshot"
}
login_script() {  # WHO: the login form, then the menu
  tap 40 270 445
  echo "50 text ${email[$1]}"
  tap 60 270 510
  echo "70 text $password"
  echo "80 key enter"
}
routes() { sed -n 's/.*route: \([a-z]*\).*/\1/p' "$out/$1.log" | tr '\n' ' ' | sed 's/ $//'; }

# Window 540x960. Menu: the profile card (200, 88), Friends (270, 717).
# Friends screen: the name field (234, 159). Kit editor: the blue shirt swatch
# (228, 379), the flag row (270, 655), back (270, 921); flag picker: the search
# field (270, 135), the first country row (270, 252).

# ---- run a1: A logs in, asks B to be friends, dresses in blue with the Romanian flag ----
{
  login_script a
  echo "wait route: menu"
  tap 40 270 717
  echo "wait friends: 0 friends"
  tap 20 234 159
  echo "30 text ${name[b]}"
  echo "40 key enter"
  echo "wait friends: 0 friends, 0 incoming, 1 outgoing"
  echo "10 back"
  echo "wait route: menu"
  tap 40 200 88
  echo "wait route: profile"
  tap 40 228 379
  tap 80 270 655
  tap 110 270 135
  echo "120 text Romania"
  tap 160 270 252
  tap 200 270 921
} >"$out/a1.input"
run_zanto a a1 "route: menu" 3000 shot_after_count=3 shot_also="profile: saved" shot_delay=20
[ "$(routes a1)" = "login menu friends menu profile menu" ] || fail "run a1 went '$(routes a1)'"
me_a="$(me_of a)"
grep -q '"shirt":"#3DA5FF"' <<<"$me_a" || fail "A's shirt was not stored: $me_a"
grep -q '"flag":"RO"' <<<"$me_a" || fail "A's flag was not stored: $me_a"
grep -q "\"incoming\":\[{\"username\":\"${name[a]}\"}\]" <<<"$(friends_of b)" || fail "B has no request from A: $(friends_of b)"


# ---- run b1: B logs in; the menu's badge counts A's request ----
login_script b >"$out/b1.input"
run_zanto b b1 "route: menu" 1500 shot_delay=90
[ "$(routes b1)" = "login menu" ] || fail "run b1 went '$(routes b1)'"
# The badge: a coral pill at the friend-list button's top right corner.
badge=$("$probe" "$shots/social_b1.png" 315 690 355 718 230 255 70 110 60 100)
((badge > 80)) || fail "no badge on B's menu ($badge coral pixels)"

# ---- run b2: B opens the friends screen and accepts ----
{
  echo "wait route: menu"
  tap 40 270 717
  echo "wait friends: 0 friends, 1 incoming"
  tap 60 388 262
} >"$out/b2.input"
run_zanto b b2 "friends: 1 friends, 0 incoming" 1500 shot_also="friends: 0 friends, 1 incoming"
grep -q "\"friends\":\[{\"elo\":1000,\"flag\":\"RO\",\"online\":false,\"username\":\"${name[a]}\"}\]" <<<"$(friends_of b)" ||
  fail "A and B are not friends: $(friends_of b)"

# ---- run c: A challenges B from the friends screen; B accepts on the menu; both play ----
# The strokes of journey.sh: the ball on the spot at (238, 743), the ready
# button at (270, 870); each choice is played when the match logs it.
stroke() {  # frame x0 y0 x1 y1 frames
  local f=$1 x0=$2 y0=$3 x1=$4 y1=$5 n=$6
  echo "$f down $x0 $y0"
  for ((i = 1; i <= n; i++)); do echo "$((f + i)) move $((x0 + (x1 - x0) * i / n)) $((y0 + (y1 - y0) * i / n))"; done
  echo "$((f + n + 1)) up $x1 $y1"
}
# A scores every time and B misses every time (a shot swiped far wide), both
# keepers standing in the middle: the match is decided after a few kicks.
play_blocks() {  # scorer|misser
  # B's shot waits a little: B's screenshot of A in goal comes first.
  echo "on choose as shooter"
  if [ "$1" = scorer ]; then stroke 20 238 743 150 430 8; else stroke 80 238 743 0 690 8; fi
  tap 100 270 870
  echo "on choose as keeper"
  tap 20 270 740
  tap 40 270 870
}
{
  echo "wait challenge: popup from ${name[a]}"
  tap 40 270 520
  play_blocks misser
} >"$out/cb.input"
{
  echo "wait friends: 1 friends"
  tap 40 423 265
  play_blocks scorer
} >"$out/ca.input"
# B waits on the menu first, so that A finds B online.
PELLAR_TEST_SERVER="$base" SDL_AUDIODRIVER=dummy timeout 400 xvfb-run -a "$zanto" lang=en nosound=1 fixed_step=1 \
  seed=7 user_dir="$out/user_b" input="$out/cb.input" shot="$shots/social_cb.png" "shot_after=match: final" \
  shot_frames=40000 "shot_also=challenge: popup from|choose as shooter kick 2|choose as shooter kick 3" shot_delay=60 >"$out/cb.log" 2>&1 &
b_pid=$!
pids+=("$b_pid")
for ((i = 0; i < 600; i++)); do
  grep -q "route: menu" "$out/cb.log" 2>/dev/null && break
  kill -0 "$b_pid" 2>/dev/null || fail "B's zanto ended before the menu"
  sleep 0.1
done
grep -q "route: menu" "$out/cb.log" || fail "B never reached the menu"
{ echo "wait route: menu"; tap 40 270 717; cat "$out/ca.input"; } >"$out/ca2.input"
mv "$out/ca2.input" "$out/ca.input"
run_zanto a ca "match: final" 40000 seed=7
wait "$b_pid" || fail "B's zanto run failed"
[ -s "$shots/social_cb.png" ] || fail "B's run left no screenshot"
grep -q "friends: challenge ${name[b]}" "$out/ca.log" || fail "A did not challenge B"
grep -q "friends: room " "$out/ca.log" || fail "A got no room for the challenge"
[ "$(routes ca)" = "menu friends room match" ] || fail "run ca went '$(routes ca)'"
[ "$(routes cb)" = "menu match" ] || fail "run cb went '$(routes cb)'"
for r in ca cb; do
  grep -q 'match: final' "$out/$r.log" || fail "run $r never reached the final card"
done
# B's view of a shot of its own: A in goal, in the blue shirt A chose (lit, so a
# range of blues), and none of it in the default lime.
# B shoots second or third kick, whoever won the coin: that view is on2 or on3.
view="$shots/social_cb.also2.png"
[ -s "$view" ] || view="$shots/social_cb.also3.png"
[ -s "$view" ] || fail "B's run has no view of its second shot"
blue=$("$probe" "$view" 200 380 340 560 20 120 110 215 190 255)
((blue > 60)) || fail "A does not wear the blue shirt in B's match ($blue blue pixels)"
stats_json() { api -H "Authorization: Bearer ${token[a]}" "$base/api/users/$1/stats"; }
num() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }
sa="$(stats_json "${name[a]}")"
sb="$(stats_json "${name[b]}")"
[ "$(num played <<<"$sa")" = 1 ] && [ "$(num played <<<"$sb")" = 1 ] || fail "the match was not recorded: $sa / $sb"

# ---- run d: A's leaderboards, B's statistics from the friends board, A's own ----
# Leaderboard: the friends chip (391, 153), the second row (270, 276); menu: Stats (434, 717).
{
  echo "wait route: menu"
  tap 40 106 717
  echo "wait leaderboard: global"
  tap 60 391 153
  echo "wait leaderboard: friends"
  tap 60 270 276
  echo "wait stats: "
  echo "40 back"
  echo "wait route: leaderboard"
  echo "30 back"
  echo "wait route: menu"
  tap 40 434 717
} >"$out/d.input"
run_zanto a d "stats: " 4000 shot_after_count=2 "shot_also=leaderboard: global|leaderboard: friends|stats: " shot_delay=20
[ "$(routes d)" = "menu leaderboard stats leaderboard menu stats" ] || fail "run d went '$(routes d)'"
A="${name[a]}"
B="${name[b]}"
global="$(grep 'leaderboard: global' "$out/d.log" | head -1)"
friends_board="$(grep 'leaderboard: friends' "$out/d.log" | head -1)"
# Both at 1000 after a friendly match: A, the older account, ranks first, and sees its own place as #1.
grep -q "Your place: #1 · 1000 points | #1 $A 1000 (me) | #2 $B 1000" <<<"$global" || fail "global board: $global"
grep -q "Your place: #1 · 1000 points | #1 $A 1000 (me) | #2 $B 1000\$" <<<"$friends_board" || fail "friends board: $friends_board"
want_stats() {  # NAME JSON: the screen's line for the server's figures
  local up wins goal save
  up="$(tr '[:lower:]' '[:upper:]' <<<"$1")"
  wins="$(num wins <<<"$2")"
  goal="$(num goal_pct <<<"$2")"
  save="$(num save_pct <<<"$2")"
  goal="${goal%.0}"
  save="${save%.0}"
  echo "stats: $up played 1 wins $wins goals ${goal:-—}% saves ${save:-—}%"
}
seen_b="$(grep -o 'stats: .*' "$out/d.log" | sed -n 1p)"
seen_a="$(grep -o 'stats: .*' "$out/d.log" | sed -n 2p)"
[ "$seen_b" = "$(want_stats "$B" "$sb")" ] || fail "B's stats screen: '$seen_b', server: $sb"
[ "$seen_a" = "$(want_stats "$A" "$sa")" ] || fail "A's stats screen: '$seen_a', server: $sa"
[ "$(num wins <<<"$sa")" = 1 ] && [ "$(num wins <<<"$sb")" = 0 ] || fail "A, who scored every time, did not win: $sa / $sb"
grep -q 'match: final "YOU WON!"' "$out/ca.log" || fail "A's final card: $(grep 'match: final' "$out/ca.log")"
grep -q 'match: final "YOU LOST"' "$out/cb.log" || fail "B's final card: $(grep 'match: final' "$out/cb.log")"

echo "ok: $A and $B are friends; the challenge was played to the final card ($(grep 'match: final' "$out/ca.log" | tail -1 | sed 's/.*final //')); A wore the new shirt; boards and stats agree with the server"
