#!/usr/bin/env bash
# End to end: a new player's whole journey against the real game server.
# Run 0 fills in the register form on the first start (for its shot); run 1
# registers an account on the login screen, chooses a username and
# skips the tutorial; run 2 starts logged in on the menu, plays a whole
# training match by strokes, the replay, and goes back to the menu; run 3
# starts logged in on the menu again. Each run ends on a screenshot.
# Usage: journey.sh ZANTO ZANTO_SERVER OUT_DIR SHOT_DIR
set -euo pipefail
zanto="$1"
server="$2"
out="$3"
shots="$4"
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_lib.sh"
mkdir -p "$shots"
rm -f "$shots"/journey_*.png
user="$out/user"

start_server
# The journey checks the flow, not the looks: a half-size window (positions
# below are on the 540x960 layout) and the economic graphics.
e2e_window 270x480
mkdir -p "$user"
printf '[settings]\ngraphics = "economic"\n' >"$user/settings.cfg"
email="journey$tag@example.com"
name="journey_$tag"

# Every run draws one frame in four (the game steps every frame, the shots are
# drawn ones) and ends on a shot.
e2e_ceiling=1200

# ---- run 0: the first start lands on login; the register form filled in ----
{
  tap 60 318 367
  tap 80 270 445
  echo "90 text $email"
  tap 100 270 510
  echo "110 text $password"
} >"$out/form.input"
run_zanto_fg "$user" form draw_every=4 shot="$shots/journey_form.png" shot_frames=160
[ -s "$shots/journey_form.png" ] || fail "run 0 left no screenshot"
[ "$(routes form)" = "login" ] || fail "run 0 went '$(routes form)'"
arrived_by form login 60

# ---- run 1: register, username, tutorial skipped, menu ----
# Window 540x960: the register tab at (318, 367), e-mail and password fields
# at (270, 445) and (270, 510); the username field at (270, 273); the
# tutorial's skip button at the top right (457, 39). Each screen's events
# count from its coming up: the answers in between are the server's time.
{
  tap 60 318 367
  tap 80 270 445
  echo "90 text $email"
  tap 100 270 510
  echo "110 text $password"
  echo "120 key enter"
  echo "wait route: username"
  tap 20 270 273
  echo "30 text $name"
  echo "600 shot free"  # the name found free
  echo "900 key enter"
  echo "wait route: tutorial"
  echo "60 shot tutorial"
  tap 100 457 39
} >"$out/register.input"
run_zanto_fg "$user" register seed=20261230 shooter=1 draw_every=4 shot="$shots/journey_register.png" \
  shot_after="route: menu" shot_delay=60 shot_frames=20000
for f in register register.free register.tutorial; do
  [ -s "$shots/journey_$f.png" ] || fail "run 1 left no shot journey_$f.png"
done
[ "$(routes register)" = "login username tutorial menu" ] || fail "run 1 went '$(routes register)'"
arrived_by register login 60

# The server has the account, under the chosen name: the player's own
# credentials log in and /api/me names them; another account finds the name taken.
login_json="$(api -H 'Content-Type: application/json' -d "{\"email\":\"$email\",\"password\":\"$password\"}" "$base/api/auth/login")" ||
  fail "login request failed"
token="$(field token <<<"$login_json")"
[ -n "$token" ] || fail "the player cannot log in: $login_json"
me="$(api -H "Authorization: Bearer $token" "$base/api/me")"
[ "$(field username <<<"$me")" = "$name" ] || fail "/api/me: $me"
other="$(api -H 'Content-Type: application/json' -d "{\"email\":\"other$tag@example.com\",\"password\":\"$password\"}" "$base/api/auth/register")"
other_token="$(field token <<<"$other")"
[ -n "$other_token" ] || fail "a second account could not register: $other"
avail="$(api -H "Authorization: Bearer $other_token" "$base/api/username-available?u=$name")"
[ "$avail" = '{"available":false,"error":"username_taken"}' ] || fail "username-available: $avail"

# ---- run 2: logged in on the menu, a whole training match, replay, menu ----
# The strokes of offline_match.sh, counted from the menu's coming up: the
# start-up's wait for the greeting is the server's time, not frames. Shots of
# a kick, the final card and the replay on the way; the last one on the menu.
play_until=3850
{
  echo "wait route: menu"
  training_match_script "$play_until"
  echo "700 shot kick"
  echo "$((play_until + 100)) shot final"
  echo "$((play_until + 420)) shot replay"
} >"$out/match.input"
run_zanto_fg "$user" match seed=20261230 shooter=1 draw_every=4 shot="$shots/journey_match.png" \
  shot_after="match: to menu" shot_delay=180 shot_frames=$((play_until + 4000))
for f in match match.kick match.final match.replay; do
  [ -s "$shots/journey_$f.png" ] || fail "run 2 left no shot journey_$f.png"
done
[ "$(routes match)" = "menu match menu" ] || fail "run 2 went '$(routes match)'"
check_training_match match "$play_until"

# ---- run 3: the same user folder starts logged in, on the menu ----
: >"$out/again.input"
run_zanto_fg "$user" again draw_every=4 shot="$shots/journey_again.png" shot_after="route: menu" shot_delay=60 \
  shot_frames=20000
[ -s "$shots/journey_again.png" ] || fail "run 3 left no screenshot"
[ "$(routes again)" = "menu" ] || fail "run 3 went '$(routes again)'"

echo "ok: $name registered; $kicks kicks, $strokes shots, $dives dives, final $title $score; logged in again"
