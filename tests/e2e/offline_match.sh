#!/usr/bin/env bash
# End to end: the real game under a virtual display plays a whole training
# match from scripted touches (shots with aim, power and curve, dives, taps,
# the ready button), reaches the final card, plays the replay and goes back to
# the menu. It checks the flow, not the looks: a half-size window, the
# economic graphics and one frame drawn in four (the game still steps every
# frame). Usage: offline_match.sh ZANTO OUT_DIR
set -euo pipefail
zanto="$1"
out="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_lib.sh"
e2e_window 270x480
log="$out/offline_match.log"
fail() { echo "FAIL: $*"; echo "--- log:"; grep 'match:' "$log" | tail -40; exit 1; }
user_folder "$out/user" economic

# On the 540x960 layout: the ball on the spot at about (238, 743), the goal
# mouth 67..475 x 405..541 in the shooter's view, the ready button centred at
# (270, 870), the final card's replay button at (270, 603). Every press of
# the play loop lies below the final card's buttons (y > 690), so presses
# that come after the end land on the card and do nothing.
# With this seed and these strokes the match ends near frame 3200.
play_until=${PLAY_UNTIL:-3850}
{
  # The main menu: a level chip, the one wanted, then training.
  tap 80 100 810
  tap 100 268 810
  tap 130 270 863
  f=200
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
  replay_at=$((play_until + 120))
  tap $replay_at 270 603
  echo "$((replay_at + 720)) back"
} >"$out/offline_match.input"
end=$((play_until + 120 + 720 + 180))

e2e_ceiling=1200
run_zanto_fg "$out/user" offline_match screen=menu seed=20261230 shooter=1 draw_every=4 \
  shot="$out/menu.png" shot_frames=$end

grep -q 'match: offline match medium, you kick first' "$log" || fail "training did not start from the menu"
grep -q 'match: phase coin' "$log" || fail "the match screen never started"
kicks=$(grep -c 'match: phase anim' "$log" || true)
((kicks >= 6)) || fail "only $kicks kicks were played"
shots=$(grep -c 'match: shot accepted' "$log" || true)
dives=$(grep -c 'match: dive accepted' "$log" || true)
locks=$(grep -c 'match: locked' "$log" || true)
((shots >= 3)) || fail "only $shots shots were taken by stroke"
((dives >= 3)) || fail "only $dives dives were chosen by stroke"
((locks >= kicks)) || fail "$locks locks for $kicks kicks: some kick ran out of time"
final=$(grep 'match: final' "$log" | tail -1)
[ -n "$final" ] || fail "no final card"
score=$(grep 'match: phase finished' "$log" | tail -1 | sed -E 's/.* score ([0-9]+)-([0-9]+).*/\1 – \2/')
a=${score%% *}; b=${score##* }
if ((a > b)); then title="YOU WON!"; elif ((a < b)); then title="YOU LOST"; else title="DRAW"; fi
[ "$final" = "${final%%match: final*}match: final \"$title\" \"$score\"" ] || fail "final card '$final', expected \"$title\" \"$score\""
end_frame=$(grep 'match: phase finished' "$log" | tail -1 | sed -E 's/.* frame ([0-9]+).*/\1/')
((end_frame < play_until)) || fail "the match ended at frame $end_frame, after the play loop ($play_until)"
[ "$(grep -c 'match: replay start' "$log")" = 1 ] || fail "the replay did not start exactly once"
grep -q 'match: replay end' "$log" || fail "the replay did not end"
grep -q 'match: to menu' "$log" || fail "the back key did not lead to the menu"
[ -s "$out/menu.png" ] || fail "no last frame"
echo "ok: $kicks kicks, $shots shots, $dives dives, $locks locks, final $title $score"
