# Shared by every end-to-end run: the real zanto-server on a free loopback
# port, accounts made over REST, zanto processes under Xvfb (each with its own
# user folder) driven by input scripts, waits on their log lines, and the
# clean-up of everything started. Source it after setting zanto and out (and
# server for the runs against one); it empties out first unless e2e_keep_out=1.
#
# Everything is counted in frames and log lines: the wall-clock figures here
# are ceilings that only catch a hang, generous enough for a busy machine.

[ "${e2e_keep_out:-0}" = 1 ] || rm -rf "$out"
mkdir -p "$out"

e2e_pids=()
e2e_cleanup() {
  local p
  for p in "${e2e_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${e2e_pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap e2e_cleanup EXIT

# The last lines of every log of the run, then a failed exit.
fail() {
  echo "FAIL: $*"
  local f
  for f in "$out"/*.log; do
    [ -e "$f" ] || continue
    echo "--- $f:"
    grep -v '^$' "$f" | tail -30
  done
  exit 1
}

# start_server [options...]: a fresh server with its data in out/server-data;
# sets base to its address.
start_server() {
  local log="$out/server.log"
  : >"$log"  # there before the first look at it
  "$server" --listen 127.0.0.1:0 --data "$out/server-data" "$@" >"$log" 2>&1 &
  e2e_pids+=($!)
  local pid=$! addr="" i
  for ((i = 0; i < 300; i++)); do
    addr="$(sed -n 's/^listening on //p' "$log")"
    [ -n "$addr" ] && break
    kill -0 "$pid" 2>/dev/null || fail "zanto-server exited"
    sleep 0.1
  done
  [ -n "$addr" ] || fail "zanto-server did not print its listening line"
  base="http://$addr"
}

api() { curl -sS --max-time 10 "$@"; }
field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }  # a string field of a flat answer
number_field() { sed -n "s/.*\"$1\":\(-\{0,1\}[0-9]*\).*/\1/p" | head -1; }

# Unique per run, so that a reused database never finds a name taken.
tag="$(date +%s%N | tail -c 7)"
password="penalty-$tag-spot"

# register_account VAR EMAIL USERNAME: an account with that username; VAR gets its token.
register_account() {
  local _var=$1 _email=$2 _name=$3 _reply _token
  _reply="$(api -H 'Content-Type: application/json' -d "{\"email\":\"$_email\",\"password\":\"$password\"}" \
    "$base/api/auth/register")" || fail "register $_email"
  _token="$(field token <<<"$_reply")"
  [ -n "$_token" ] || fail "no token for $_email: $_reply"
  _reply="$(api -H "Authorization: Bearer $_token" -H 'Content-Type: application/json' -d "{\"username\":\"$_name\"}" \
    "$base/api/me/username")" || fail "username $_name"
  grep -q "\"$_name\"" <<<"$_reply" || fail "username $_name: $_reply"
  printf -v "$_var" '%s' "$_token"
}

# user_folder DIR [economic]: a device whose tutorial is done (login lands on
# the menu), with the economic graphics if asked.
user_folder() {
  mkdir -p "$1"
  if [ "${2:-}" = economic ]; then
    printf '[settings]\ntutorial_done = true\ngraphics = "economic"\n' >"$1/settings.cfg"
  else
    printf '[settings]\ntutorial_done = true\n' >"$1/settings.cfg"
  fi
}

# Script pieces. Positions are given on the 540x960 layout and scaled to the
# window: e2e_window 270x480 gives a half-size window (the same layout, a
# quarter of the pixels to draw) for the runs that check the flow, not looks.
window_scale=1
window_size=540x960
e2e_window() {
  window_size=$1
  window_scale="$(awk -v w="${1%x*}" 'BEGIN { print w / 540 }')"
}
# The menu's PLAY and "Play a friend" only show the offline notice until the
# socket is online, and how soon that is depends on the server's pace, not on
# frames: a script waits for the menu to say so before pressing either.
menu_online() { echo "wait menu: socket online"; }
at() { awk -v s="$window_scale" -v x="$1" -v y="$2" 'BEGIN { printf "%d %d", x * s, y * s }'; }
tap() { echo "$1 down $(at "$2" "$3")"; echo "$(($1 + 2)) up $(at "$2" "$3")"; }
# stroke FRAME X0 Y0 X1 Y1 BOW FRAMES: a finger from (x0, y0) to (x1, y1), one
# point a frame, bowed sideways by BOW pixels at its middle.
stroke() {
  local f=$1 x0=$2 y0=$3 x1=$4 y1=$5 bow=$6 n=$7
  awk -v f="$f" -v n="$n" -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" -v b="$bow" -v s="$window_scale" 'BEGIN {
    printf "%d down %d %d\n", f, x0 * s, y0 * s
    for (i = 1; i <= n; i++) {
      t = i / n
      printf "%d move %d %d\n", f + i, (x0 + (x1 - x0) * t + b * sin(t * 3.14159)) * s, (y0 + (y1 - y0) * t) * s
    }
    printf "%d up %d %d\n", f + n + 1, x1 * s, y1 * s
  }'
}

# zanto_command USER NAME [args...]: the words of one game process for the
# user folder USER, with the script out/NAME.input when there is one, against
# the server at base when there is one.
e2e_ceiling=900
zanto_command() {
  local user=$1 n=$2
  shift 2
  # Without a server of its own, a port nobody listens on: the version check
  # fails at once instead of waiting on an outside name lookup.
  local words=(env SDL_AUDIODRIVER=dummy "PELLAR_TEST_SERVER=${base:-http://127.0.0.1:1}")
  words+=(timeout "$e2e_ceiling" xvfb-run -a "$zanto")
  local defaults=(lang=en nosound=1 fixed_step=1 "user_dir=$user") d a
  [ "$window_size" != 540x960 ] && defaults+=("size=$window_size")
  [ -e "$out/$n.input" ] && defaults+=("input=$out/$n.input")
  # The program takes a key's first value: a default the caller gives a value of
  # its own (lang=ro) is left out.
  for d in "${defaults[@]}"; do
    for a in "$@"; do [ "${a%%=*}" = "${d%%=*}" ] && continue 2; done
    words+=("$d")
  done
  printf '%s\0' "${words[@]}" "$@"
}
# run_zanto USER NAME [args...]: one game process in the background, logging to
# out/NAME.log; its pid in pid_NAME.
run_zanto() {
  local n=$2 cmd=()
  mapfile -d '' cmd < <(zanto_command "$@")
  "${cmd[@]}" >"$out/$n.log" 2>&1 &
  e2e_pids+=($!)
  printf -v "pid_$n" '%s' "$!"
}
# run_zanto_fg USER NAME [args...]: the same in the foreground; a failed run fails.
run_zanto_fg() {
  local n=$2 cmd=()
  mapfile -d '' cmd < <(zanto_command "$@")
  "${cmd[@]}" >"$out/$n.log" 2>&1 || fail "zanto run $n failed"
}

# wait_log NAME TEXT SECONDS: until out/NAME.log holds TEXT.
wait_log() {
  local n=$1 text=$2 secs=$3 i
  for ((i = 0; i < secs * 10; i++)); do
    grep -qF -- "$text" "$out/$n.log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "run $n never logged '$text' in ${secs}s"
}
# wait_exit NAME SECONDS: the run ends by itself, and well.
wait_exit() {
  local p="pid_$1" i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "${!p}" 2>/dev/null || { wait "${!p}" || fail "run $1 failed"; return 0; }
    sleep 0.1
  done
  fail "run $1 did not end in $2 s"
}
# zanto_pid_of NAME: the zanto process itself under its timeout and xvfb-run.
zanto_pid_of() {
  local p="pid_$1" todo found="" q
  todo="${!p}"
  while [ -n "$todo" ] && [ -z "$found" ]; do
    local next=""
    for q in $todo; do
      [ "$(ps -o comm= -p "$q" 2>/dev/null)" = "zanto" ] && { found=$q; break; }
      next="$next $(ps -o pid= --ppid "$q" 2>/dev/null | tr '\n' ' ')"
    done
    todo="$(echo $next)"
  done
  echo "$found"
}

# The screens a run went through, "login menu match".
routes() { sed -n 's/.*route: \([a-z]*\).*/\1/p' "$out/$1.log" | tr '\n' ' ' | sed 's/ $//'; }
# arrived_by RUN SCREEN FRAME: a script's events are due at fixed frames, so each
# screen must be up before the first event meant for it.
arrived_by() {
  local at
  at="$(sed -n "s/.*route: $2 frame \([0-9]*\).*/\1/p" "$out/$1.log" | head -1)"
  [ -n "$at" ] || fail "run $1 never reached $2"
  ((at < $3)) || fail "run $1 reached $2 at frame $at, after its first event at $3"
}

# training_match_script PLAY_UNTIL: a whole training match from the menu, its
# frames counted from the menu's coming up (put "wait route: menu" first): the
# level chips and "Train offline", then shots, dives and a stay in turns until
# PLAY_UNTIL, the final card's replay, and back to the menu. On the 540x960
# layout: the ball on the spot at about (238, 743), the goal mouth 67..475 x
# 405..541 in the shooter's view, the ready button at (270, 870), the final
# card's replay button at (270, 603). Every press of the play loop lies below
# the card's buttons (y > 690), so presses after the end land on the card and
# do nothing.
training_match_script() {
  local play_until=$1 f=200
  tap 80 100 810   # Easy, then Medium, then Train offline
  tap 100 268 810
  tap 130 270 863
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
}
# check_training_match NAME PLAY_UNTIL: out/NAME.log played that script's match
# through to the final card, its replay and the menu; sets kicks, strokes,
# dives, locks, title and score.
check_training_match() {
  local log="$out/$1.log" play_until=$2 menu_at final end_frame a b
  grep -q 'match: offline match medium, you kick first' "$log" || fail "training did not start from the menu"
  kicks=$(grep -c 'match: phase anim' "$log" || true)
  strokes=$(grep -c 'match: shot accepted' "$log" || true)
  dives=$(grep -c 'match: dive accepted' "$log" || true)
  locks=$(grep -c 'match: locked' "$log" || true)
  ((kicks >= 6)) || fail "only $kicks kicks were played"
  ((strokes >= 3)) || fail "only $strokes shots were taken by stroke"
  ((dives >= 3)) || fail "only $dives dives were chosen by stroke"
  ((locks >= kicks)) || fail "$locks locks for $kicks kicks: some kick ran out of time"
  score=$(grep 'match: phase finished' "$log" | tail -1 | sed -E 's/.* score ([0-9]+)-([0-9]+).*/\1 – \2/')
  [ -n "$score" ] || fail "the match never finished"
  a=${score%% *}; b=${score##* }
  if ((a > b)); then title="YOU WON!"; elif ((a < b)); then title="YOU LOST"; else title="DRAW"; fi
  final=$(grep 'match: final' "$log" | tail -1)
  [ "${final#*match: final }" = "\"$title\" \"$score\"" ] || fail "final card '$final', expected \"$title\" \"$score\""
  menu_at=$(sed -n 's/.*route: menu frame \([0-9]*\).*/\1/p' "$log" | head -1)
  end_frame=$(grep 'match: phase finished' "$log" | tail -1 | sed -E 's/.* frame ([0-9]+).*/\1/')
  ((end_frame - menu_at < play_until)) ||
    fail "the match ended at frame $end_frame, after the play loop ($play_until from the menu at $menu_at)"
  [ "$(grep -c 'match: replay start' "$log")" = 1 ] || fail "the replay did not start exactly once"
  grep -q 'match: replay end' "$log" || fail "the replay did not end"
  grep -q 'match: to menu' "$log" || fail "the back key did not lead to the menu"
}
