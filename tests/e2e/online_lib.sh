# Shared by the online end-to-end runs: one real zanto-server on a free
# loopback port, accounts made over REST, and zanto processes (each with its
# own user folder) driven by scripts whose blocks wait for their own log lines.
# Sourced with: zanto server out (set by the caller).

servers_pids=()
zanto_pids=()
cleanup() {
  for p in "${zanto_pids[@]}" "${servers_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${zanto_pids[@]}" "${servers_pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$out"/*.log; do echo "--- $f:"; grep -v '^$' "$f" | grep -v 'INFO: zanto:' | tail -30; done
  exit 1
}

start_server() {  # extra server options...
  local log="$out/server.log"
  "$server" --listen 127.0.0.1:0 --data "$out/server-data" "$@" >"$log" 2>&1 &
  servers_pids+=($!)
  addr=""
  for ((i = 0; i < 100; i++)); do
    addr="$(sed -n 's/^listening on //p' "$log" 2>/dev/null || true)"
    [ -n "$addr" ] && break
    kill -0 "${servers_pids[-1]}" 2>/dev/null || fail "zanto-server exited"
    sleep 0.1
  done
  [ -n "$addr" ] || fail "zanto-server did not print its listening line"
  base="http://$addr"
}

api() { curl -sS --max-time 10 "$@"; }
field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
number_field() { sed -n "s/.*\"$1\":\(-\{0,1\}[0-9]*\).*/\1/p" | head -1; }

tag="$(date +%s%N | tail -c 7)"
password="penalty-$tag-spot"

# register NAME: an account with that username; sets token_NAME.
register() {
  local name=$1 reply token
  reply="$(api -H 'Content-Type: application/json' -d "{\"email\":\"$name@example.com\",\"password\":\"$password\"}" \
    "$base/api/auth/register")" || fail "register $name"
  token="$(field token <<<"$reply")"
  [ -n "$token" ] || fail "no token for $name: $reply"
  reply="$(api -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d "{\"username\":\"$name\"}" \
    "$base/api/me/username")" || fail "username $name"
  printf -v "token_$name" '%s' "$token"
}
elo_of() {  # NAME
  local t="token_$1"
  api -H "Authorization: Bearer ${!t}" "$base/api/me" | number_field elo
}

# Script pieces, frames counted from the block's anchor line. Positions are
# given on the 540x960 layout and scaled to the window: the runs use a
# half-size window (the same layout, a quarter of the pixels to draw).
window_scale=0.5
window_size=270x480
at() { awk -v s=$window_scale -v x="$1" -v y="$2" 'BEGIN { printf "%d %d", x * s, y * s }'; }
stroke() {  # frame x0 y0 x1 y1 bow frames
  local f=$1 x0=$2 y0=$3 x1=$4 y1=$5 bow=$6 n=$7
  echo "$f down $(at $x0 $y0)"
  for ((i = 1; i <= n; i++)); do
    awk -v f=$((f + i)) -v i=$i -v n=$n -v x0=$x0 -v y0=$y0 -v x1=$x1 -v y1=$y1 -v b=$bow -v s=$window_scale \
      'BEGIN { t = i / n; printf "%d move %d %d\n", f, (x0 + (x1 - x0) * t + b * sin(t * 3.14159)) * s, (y0 + (y1 - y0) * t) * s }'
  done
  echo "$((f + n + 1)) up $(at $x1 $y1)"
}
tap() { echo "$1 down $(at $2 $3)"; echo "$(($1 + 2)) up $(at $2 $3)"; }

# Window 540x960: the login form's fields at (270, 445) and (270, 510); the
# tutorial's skip button at (457, 39); the menu's PLAY at (270, 592).
login_script() {  # NAME
  echo "wait route: login"
  tap 20 270 445
  echo "30 text $1@example.com"
  tap 40 270 510
  echo "50 text $password"
  echo "60 key enter"
  echo "wait route: tutorial"
  tap 40 457 39
}
# Every choice of a match, by role, in turns: the ball on the spot at about
# (238, 743), the goal mouth 67..475 x 405..541, the ready button at (270, 870).
# play_script strong|weak: the strong player aims inside the posts and dives
# to the sides; the weak one shoots wide and always dives up the middle, so the
# match is decided in a few pairs instead of running into sudden death.
play_script() {
  if [ "$1" = strong ]; then
    # Strokes of about a third of a second: the power stays below the range
    # that lifts the ball over the bar.
    echo "on choose as shooter"
    stroke 6 238 743 150 460 0 19;   tap 36 270 870   # high to the left
    echo "on choose as shooter"
    stroke 6 238 743 400 490 60 19;  tap 36 270 870   # curled low to the right
    echo "on choose as shooter"
    stroke 6 238 743 320 470 -40 19; tap 36 270 870   # rising, bent the other way
    echo "on choose as keeper"
    stroke 6 270 740 60 780 0 7;     tap 22 270 870   # dive low to one side
    echo "on choose as keeper"
    stroke 6 270 740 480 520 0 7;    tap 22 270 870   # dive high to the other
    echo "on choose as keeper"
    stroke 6 270 740 480 790 0 7;    tap 22 270 870   # dive low to the other side
  else
    echo "on choose as shooter"
    stroke 6 238 743 10 520 0 19;    tap 36 270 870   # far wide of the left post
    echo "on choose as shooter"
    stroke 6 238 743 530 520 30 19;  tap 36 270 870   # far wide of the right post
    echo "on choose as keeper"
    stroke 6 270 760 275 560 0 7;    tap 22 270 870   # straight up the middle
  fi
}

# run_zanto NAME [args...]: a zanto process in the background with NAME.input
# and its own user folder; its pid in pid_NAME.
run_zanto() {
  local n=$1
  shift
  PELLAR_TEST_SERVER="$base" SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 timeout 300 xvfb-run -a "$zanto" \
    lang=en nosound=1 fixed_step=1 size=$window_size user_dir="$out/user_${n%%_*}" input="$out/$n.input" "$@" >"$out/$n.log" 2>&1 &
  zanto_pids+=($!)
  printf -v "pid_$n" '%s' "$!"
}
# wait_log NAME TEXT SECONDS: until the log of run NAME holds TEXT.
wait_log() {
  local n=$1 text=$2 secs=$3
  for ((i = 0; i < secs * 10; i++)); do
    grep -qF -- "$text" "$out/$n.log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "run $n never logged '$text' in ${secs}s"
}
wait_exit() {  # NAME SECONDS: the run ends by itself
  local p="pid_$1"
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "${!p}" 2>/dev/null || { wait "${!p}" || fail "run $1 failed"; return 0; }
    sleep 0.1
  done
  fail "run $1 did not end in $2 s"
}
# zanto_pid_of NAME: the zanto process itself under its timeout and xvfb-run.
zanto_pid_of() {
  local p="pid_$1" todo found=""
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
routes() { sed -n 's/.*route: \([a-z]*\).*/\1/p' "$out/$1.log" | tr '\n' ' ' | sed 's/ $//'; }
# final NAME [nth]: the title and score of the final card, '"YOU WON!" "3 – 2"'.
final_of() { grep 'match: final' "$out/$1.log" | sed -n "${2:-1}p" | sed 's/.*match: final //'; }
mirror() {  # '"YOU WON!" "3 – 2"' -> '"YOU LOST" "2 – 3"'
  local t s a b
  t="$(sed -E 's/^"([^"]*)".*/\1/' <<<"$1")"
  s="$(sed -E 's/.*"([0-9]+) – ([0-9]+)"$/\2 – \1/' <<<"$1")"
  case "$t" in "YOU WON!") t="YOU LOST" ;; "YOU LOST") t="YOU WON!" ;; esac
  echo "\"$t\" \"$s\""
}
