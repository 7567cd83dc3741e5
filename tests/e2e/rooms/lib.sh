# Shared by the room runs: a real server on a free loopback port, accounts
# made over REST, and real game processes under Xvfb driven by scripts whose
# blocks wait for the game's own log lines. Source it after setting
# zanto, server, out and shots.

# Window 540x960. Login: e-mail (270, 445), password (270, 510). Menu: "Play a
# friend" (270, 663). Room, choose view: create (270, 231), code field
# (270, 420), join (270, 506); waiting view: share (270, 388), copy (270, 457),
# close (270, 901). Match: the ball (238, 743), ready (270, 870), the leave
# question's "Leave" (171, 543).
pids=()
fail() {
  echo "FAIL: $*"
  for f in "$out"/*.log; do echo "--- $f:"; grep -v '^$' "$f" | tail -30; done
  exit 1
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

start_server() {  # VAR NAME [options...]: a fresh server; VAR gets its base URL
  local var=$1 name=$2
  shift 2
  local log="$out/$name.log"
  : >"$log"  # there before the first look, however late the server starts
  "$server" --listen 127.0.0.1:0 --data "$out/$name-data" "$@" >"$log" 2>&1 &
  pids+=($!)
  local addr=""
  for ((i = 0; i < 100; i++)); do
    addr="$(sed -n 's/^listening on //p' "$log")"
    [ -n "$addr" ] && break
    sleep 0.1
  done
  [ -n "$addr" ] || fail "$name did not start"
  printf -v "$var" '%s' "http://$addr"
}

tag="$(date +%s%N | tail -c 7)"
password="penalty-$tag-spot"

account() {  # BASE NAME: registers NAME with a username; its user folder has the tutorial done
  local base=$1 name=$2 user="$out/user-$2"
  local reply token
  reply="$(curl -sS --max-time 10 -H 'Content-Type: application/json' \
    -d "{\"email\":\"$name$tag@example.com\",\"password\":\"$password\"}" "$base/api/auth/register")" ||
    fail "register $name"
  token="$(sed -n 's/.*"token":"\([^"]*\)".*/\1/p' <<<"$reply")"
  [ -n "$token" ] || fail "register $name: $reply"
  curl -sS --max-time 10 -H 'Content-Type: application/json' -H "Authorization: Bearer $token" \
    -d "{\"username\":\"${name}_$tag\"}" "$base/api/me/username" >/dev/null || fail "username $name"
  mkdir -p "$user"
  printf '[settings]\ntutorial_done = true\n' >"$user/settings.cfg"
}

tap() { echo "$1 down $2 $3"; echo "$(($1 + 2)) up $2 $3"; }
stroke() {  # frame x0 y0 x1 y1 frames
  local f=$1 x0=$2 y0=$3 x1=$4 y1=$5 n=$6
  echo "$f down $x0 $y0"
  for ((i = 1; i <= n; i++)); do
    echo "$((f + i)) move $((x0 + (x1 - x0) * i / n)) $((y0 + (y1 - y0) * i / n))"
  done
  echo "$((f + n + 1)) up $x1 $y1"
}
login_blocks() {  # NAME: from the login screen to the room screen
  echo "wait route: login"
  tap 20 270 445
  echo "30 text $1$tag@example.com"
  tap 40 270 510
  echo "50 text $password"
  echo "60 key enter"
  echo "wait route: menu"
  tap 90 270 663
  echo "wait route: room"
}
# Every kick: a shot high to the left, or staying in the middle, then ready.
play_blocks() {
  echo "on match: choose as shooter"
  stroke 45 238 743 150 430 8
  tap 70 270 870
  echo "on match: choose as keeper"
  tap 45 270 740
  tap 60 270 870
}
# A shot far wide of the goal instead.
play_wide_blocks() {
  echo "on match: choose as shooter"
  stroke 45 238 743 530 600 8
  tap 70 270 870
  echo "on match: choose as keeper"
  tap 45 270 740
  tap 60 270 870
}

run_zanto() {  # NAME BASE [args...]: a game process in the background, logging to NAME.log
  local name=$1 base=$2
  shift 2
  PELLAR_TEST_SERVER="$base" SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 timeout 170 xvfb-run -a "$zanto" \
    lang=en nosound=1 fixed_step=1 user_dir="$out/user-${name%%[0-9]*}" input="$out/$name.input" "$@" \
    >"$out/$name.log" 2>&1 &
  pids+=($!)
  eval "pid_$name=$!"
}

wait_log() {  # NAME TEXT SECONDS: until NAME.log holds TEXT
  local name=$1 text=$2 secs=$3
  for ((i = 0; i < secs * 10; i++)); do
    grep -q -- "$text" "$out/$name.log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$name never logged '$text'"
}
room_code() { sed -n 's/.*room: code \([A-Z0-9]*\).*/\1/p' "$out/$1.log" | sed -n "${2:-1}p"; }
lower() { tr 'A-Z' 'a-z' <<<"$1"; }
