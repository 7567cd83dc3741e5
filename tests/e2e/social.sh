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
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_lib.sh"
mkdir -p "$shots"
rm -f "$shots"/social_*.png

# A long choosing window (the server resolves as soon as both have locked), so
# that a loaded machine's slow frames still lock every kick in time.
start_server --match-timing-ms 1500,20000,3000
declare -A token email name
for who in a b; do
  email[$who]="social_$who$tag@example.com"
  name[$who]="${who}_player$tag"
  register_account new_token "${email[$who]}" "${name[$who]}"
  token[$who]=$new_token
  # The tutorial is done on these devices: login lands on the menu.
  user_folder "$out/user_$who"
done
me_of() { api -H "Authorization: Bearer ${token[$1]}" "$base/api/me"; }
friends_of() { api -H "Authorization: Bearer ${token[$1]}" "$base/api/friends"; }

# zanto for player WHO with the script NAME.input; the final shot social_NAME.png
# is taken once a log line holds AFTER. Extra arguments go to zanto. One frame
# in four is drawn (the game steps every frame; the shots are drawn ones).
e2e_ceiling=600
social_args() {  # NAME AFTER CEILING [ARGS...]
  local n=$1 after=$2 ceiling=$3
  shift 3
  printf '%s\0' draw_every=4 shot="$shots/social_$n.png" "shot_after=$after" shot_frames="$ceiling" "$@"
}
social_run() {  # WHO NAME AFTER CEILING [ARGS...]: one run in the foreground
  local who=$1 n=$2 args=()
  shift 2
  mapfile -d '' args < <(social_args "$n" "$@")
  run_zanto_fg "$out/user_$who" "$n" "${args[@]}"
  [ -s "$shots/social_$n.png" ] || fail "run $n left no screenshot"
}
login_script() {  # WHO: the login form, then the menu
  tap 40 270 445
  echo "50 text ${email[$1]}"
  tap 60 270 510
  echo "70 text $password"
  echo "80 key enter"
}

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
social_run a a1 "route: menu" 3000 shot_after_count=3 shot_also="profile: saved" shot_delay=20
[ "$(routes a1)" = "login menu friends menu profile menu" ] || fail "run a1 went '$(routes a1)'"
me_a="$(me_of a)"
grep -q '"shirt":"#3DA5FF"' <<<"$me_a" || fail "A's shirt was not stored: $me_a"
grep -q '"flag":"RO"' <<<"$me_a" || fail "A's flag was not stored: $me_a"
grep -q "\"incoming\":\[{\"username\":\"${name[a]}\"}\]" <<<"$(friends_of b)" || fail "B has no request from A: $(friends_of b)"


# ---- run b1: B logs in; the menu's badge counts A's request ----
login_script b >"$out/b1.input"
social_run b b1 "menu: badge" 1500 shot_delay=30
[ "$(routes b1)" = "login menu" ] || fail "run b1 went '$(routes b1)'"
grep -q 'menu: badge 1' "$out/b1.log" || fail "B's menu counted no request"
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
social_run b b2 "friends: 1 friends, 0 incoming" 1500 shot_also="friends: 0 friends, 1 incoming"
grep -q "\"friends\":\[{\"elo\":1000,\"flag\":\"RO\",\"online\":false,\"username\":\"${name[a]}\"}\]" <<<"$(friends_of b)" ||
  fail "A and B are not friends: $(friends_of b)"

# ---- run c: A challenges B from the friends screen; B accepts on the menu; both play ----
# The strokes of journey.sh: the ball on the spot at (238, 743), the ready
# button at (270, 870); each choice is played when the match logs it.
# A scores every time and B misses every time (a shot swiped far wide), both
# keepers standing in the middle: the match is decided after a few kicks.
play_blocks() {  # scorer|misser
  # B's shot waits a little: B's screenshot of A in goal comes first.
  # The strokes start once the camera has settled behind the ball.
  echo "on choose as shooter"
  if [ "$1" = scorer ]; then stroke 20 238 743 150 430 0 8; else stroke 64 238 743 0 690 0 8; fi
  if [ "$1" = scorer ]; then tap 40 270 870; else tap 84 270 870; fi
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
mapfile -d '' cb_args < <(social_args cb "match: final" 40000 seed=7 \
  "shot_also=challenge: popup from|choose as shooter kick 2|choose as shooter kick 3" shot_delay=50)
run_zanto "$out/user_b" cb "${cb_args[@]}"
b_pid=$pid_cb
for ((i = 0; i < 600; i++)); do
  grep -q "route: menu" "$out/cb.log" 2>/dev/null && break
  kill -0 "$b_pid" 2>/dev/null || fail "B's zanto ended before the menu"
  sleep 0.1
done
grep -q "route: menu" "$out/cb.log" || fail "B never reached the menu"
{ echo "wait route: menu"; tap 40 270 717; cat "$out/ca.input"; } >"$out/ca2.input"
mv "$out/ca2.input" "$out/ca.input"
social_run a ca "match: final" 40000 seed=7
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
social_run a d "stats: " 4000 shot_after_count=2 "shot_also=leaderboard: global|leaderboard: friends|stats: " shot_delay=20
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
# The two final cards tell one result, and the statistics record it. (A
# scores and B misses whenever the strokes land in time; on a machine slow
# enough for the server's clock to run out first, the kicks time out instead.)
final_a="$(grep 'match: final' "$out/ca.log" | tail -1 | sed 's/.*final //')"
final_b="$(grep 'match: final' "$out/cb.log" | tail -1 | sed 's/.*final //')"
score_a="$(sed 's/.*" "\(.*\)"/\1/' <<<"$final_a")"
score_b="$(sed 's/.*" "\(.*\)"/\1/' <<<"$final_b")"
[ "${score_a%% *}" = "${score_b##* }" ] && [ "${score_a##* }" = "${score_b%% *}" ] || fail "scores $final_a / $final_b"
case "$final_a|$final_b" in
  '"YOU WON!"'*'|"YOU LOST"'*) wa=1 wb=0 ;;
  '"YOU LOST"'*'|"YOU WON!"'*) wa=0 wb=1 ;;
  '"DRAW"'*'|"DRAW"'*) wa=0 wb=0 ;;
  *) fail "final cards $final_a / $final_b" ;;
esac
[ "$(num wins <<<"$sa")" = "$wa" ] && [ "$(num wins <<<"$sb")" = "$wb" ] || fail "wins recorded: $sa / $sb for $final_a"

echo "ok: $A and $B are friends; the challenge was played to the final card ($(grep 'match: final' "$out/ca.log" | tail -1 | sed 's/.*final //')); A wore the new shirt; boards and stats agree with the server"
