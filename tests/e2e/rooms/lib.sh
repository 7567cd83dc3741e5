# Shared by the room runs, on top of the end-to-end helpers: their accounts,
# the login to the room screen and the choices of a match. Source it after
# setting zanto, server, out and shots.

# Window 540x960. Login: e-mail (270, 445), password (270, 510). Menu: "Play a
# friend" (270, 663). Room, choose view: create (270, 231), code field
# (270, 420), join (270, 506); waiting view: share (270, 388), copy (270, 457),
# close (270, 901). Match: the ball (238, 743), ready (270, 870), the leave
# question's "Leave" (171, 543).
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e_lib.sh"

account() {  # NAME: registers NAME with a username; its user folder has the tutorial done
  local name=$1
  register_account "token_$name" "$name$tag@example.com" "${name}_$tag"
  # The economic graphics keep several stadiums drawing at once light.
  user_folder "$out/user-$name" economic
}

login_blocks() {  # NAME: from the login screen to the room screen
  echo "wait route: login"
  tap 20 270 445
  echo "30 text $1$tag@example.com"
  tap 40 270 510
  echo "50 text $password"
  echo "60 key enter"
  menu_online
  tap 90 270 663
  echo "wait route: room"
}
# Every kick: a shot to the left, or staying in the middle, then ready. The
# choice comes soon after choosing opens: a loaded machine draws few frames
# a second, and the server's deadline runs in real time.
play_blocks() {
  echo "on match: choose as shooter"
  stroke 30 238 743 140 470 0 8
  tap 45 270 870
  echo "on match: choose as keeper"
  tap 30 270 740
  tap 42 270 870
}
# A shot far wide of the goal instead.
play_wide_blocks() {
  echo "on match: choose as shooter"
  stroke 30 238 743 530 600 0 8
  tap 45 270 870
  echo "on match: choose as keeper"
  tap 30 270 740
  tap 42 270 870
}

# room_run NAME [args...]: a game process in the background, logging to
# NAME.log, for the user folder of NAME without its digits (d1 and d2 are D).
# One frame in four is drawn; the shots are drawn ones.
room_run() {
  local name=$1
  shift
  run_zanto "$out/user-${name%%[0-9]*}" "$name" draw_every=4 "$@"
}
room_code() { sed -n 's/.*room: code \([A-Z0-9]*\).*/\1/p' "$out/$1.log" | sed -n "${2:-1}p"; }
lower() { tr 'A-Z' 'a-z' <<<"$1"; }
