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
user_folder "$out/user" economic

# With this seed and these strokes the match ends near frame 3200.
play_until=${PLAY_UNTIL:-3850}
{
  echo "wait route: menu"
  training_match_script "$play_until"
} >"$out/offline_match.input"

# The last shot on the menu, once back there.
e2e_ceiling=1200
run_zanto_fg "$out/user" offline_match screen=menu seed=20261230 shooter=1 draw_every=4 \
  shot="$out/menu.png" shot_after="match: to menu" shot_delay=180 shot_frames=$((play_until + 3000))
check_training_match offline_match "$play_until"
[ -s "$out/menu.png" ] || fail "no last frame"
echo "ok: $kicks kicks, $strokes shots, $dives dives, $locks locks, final $title $score"
