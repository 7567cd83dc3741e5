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

# journey NAME FRAMES [F,F,...]: one run with the script NAME.input, ending on
# a shot (and shots on the way, journey_NAME.F.png). One frame in four is drawn:
# the game steps every frame, the shots are drawn ones.
e2e_ceiling=1200
journey() {
  local n=$1 frames=$2 at=()
  [ -n "${3:-}" ] && at=("shot_at=$3")
  run_zanto_fg "$user" "$n" seed=20261230 shooter=1 draw_every=4 shot="$shots/journey_$n.png" shot_frames="$frames" \
    ${at[@]+"${at[@]}"}
  [ -s "$shots/journey_$n.png" ] || fail "run $n left no screenshot"
  local list="${3:-}" f
  for f in ${list//,/ }; do [ -s "$shots/journey_$n.$f.png" ] || fail "run $n left no shot at frame $f"; done
}

# ---- run 0: the first start lands on login; the register form filled in ----
{
  tap 60 318 367
  tap 80 270 445
  echo "90 text $email"
  tap 100 270 510
  echo "110 text $password"
} >"$out/form.input"
journey form 160
[ "$(routes form)" = "login" ] || fail "run 0 went '$(routes form)'"
arrived_by form login 60

# ---- run 1: register, username, tutorial skipped, menu ----
# Window 540x960: the register tab at (318, 367), e-mail and password fields
# at (270, 445) and (270, 510); the username field at (270, 273); the
# tutorial's skip button at the top right (457, 39).
{
  tap 60 318 367
  tap 80 270 445
  echo "90 text $email"
  tap 100 270 510
  echo "110 text $password"
  echo "120 key enter"
  tap 420 270 273
  echo "430 text $name"
  echo "700 key enter"
  tap 1100 457 39
} >"$out/register.input"
journey register 1400 650,1000  # the name found free; the tutorial
[ "$(routes register)" = "login username tutorial menu" ] || fail "run 1 went '$(routes register)'"
arrived_by register login 60
arrived_by register username 420
arrived_by register tutorial 1100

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
# The strokes of offline_match.sh, later by the start-up's frames: the ball on
# the spot at (238, 743), the ready button at (270, 870), the final card's
# replay button at (270, 603). Every press of the play loop lies below the
# card's buttons, so presses after the end land on the card and do nothing.
o=300  # frames given to the start-up to land on the menu
play_until=$((o + 3850))
{
  tap $((o + 80)) 100 810    # Easy, then Medium, then Train offline
  tap $((o + 100)) 268 810
  tap $((o + 130)) 270 863
  f=$((o + 200))
  while ((f < play_until)); do
    stroke $f 238 743 150 430 0 8;    tap $((f + 16)) 270 870   # shot: high to the left
    f=$((f + 30))
    stroke $f 238 743 400 480 60 10;  tap $((f + 18)) 270 870   # shot: curled low to the right
    f=$((f + 30))
    stroke $f 270 740 60 780 0 7;     tap $((f + 15)) 270 870   # dive to one side, low
    f=$((f + 30))
    stroke $f 270 740 480 520 0 7;    tap $((f + 15)) 270 870   # dive to the other side, high
    f=$((f + 30))
    tap $f 270 740;                   tap $((f + 12)) 270 870   # tap: stay in the middle
    f=$((f + 30))
  done
  tap $((play_until + 120)) 270 603
  echo "$((play_until + 840)) back"
} >"$out/match.input"
journey match $((play_until + 1020)) $((o + 700)),$((play_until + 100)),$((play_until + 420))  # a kick; the final card; the replay
log="$out/match.log"
[ "$(routes match)" = "menu match menu" ] || fail "run 2 went '$(routes match)'"
arrived_by match menu $((o + 80))
grep -q 'match: offline match medium, you kick first' "$log" || fail "training did not start from the menu"
kicks=$(grep -c 'match: phase anim' "$log" || true)
shots_n=$(grep -c 'match: shot accepted' "$log" || true)
dives=$(grep -c 'match: dive accepted' "$log" || true)
locks=$(grep -c 'match: locked' "$log" || true)
((kicks >= 6)) || fail "only $kicks kicks were played"
((shots_n >= 3 && dives >= 3)) || fail "$shots_n shots and $dives dives by stroke"
((locks >= kicks)) || fail "$locks locks for $kicks kicks: some kick ran out of time"
score=$(grep 'match: phase finished' "$log" | tail -1 | sed -E 's/.* score ([0-9]+)-([0-9]+).*/\1 – \2/')
[ -n "$score" ] || fail "the match never finished"
a=${score%% *}; b=${score##* }
if ((a > b)); then title="YOU WON!"; elif ((a < b)); then title="YOU LOST"; else title="DRAW"; fi
final=$(grep 'match: final' "$log" | tail -1)
[ "${final#*match: final }" = "\"$title\" \"$score\"" ] || fail "final card '$final', expected \"$title\" \"$score\""
end_frame=$(grep 'match: phase finished' "$log" | tail -1 | sed -E 's/.* frame ([0-9]+).*/\1/')
((end_frame < play_until)) || fail "the match ended at frame $end_frame, after the play loop ($play_until)"
[ "$(grep -c 'match: replay start' "$log")" = 1 ] || fail "the replay did not start exactly once"
grep -q 'match: replay end' "$log" || fail "the replay did not end"
grep -q 'match: to menu' "$log" || fail "the back key did not lead to the menu"

# ---- run 3: the same user folder starts logged in, on the menu ----
: >"$out/again.input"
journey again 300
[ "$(routes again)" = "menu" ] || fail "run 3 went '$(routes again)'"

echo "ok: $name registered; $kicks kicks, $shots_n shots, $dives dives, final $title $score; logged in again"
