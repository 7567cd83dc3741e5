# Shared by the online end-to-end runs, on top of the end-to-end helpers: the
# accounts, the login and every choice of a match by role, and the final cards.
# Sourced with: zanto server out (set by the caller).

source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_lib.sh"

# register NAME: an account NAME@example.com with that username; sets token_NAME.
register() { register_account "token_$1" "$1@example.com" "$1"; }
elo_of() {  # NAME
  local t="token_$1"
  api -H "Authorization: Bearer ${!t}" "$base/api/me" | number_field elo
}

# The runs use a half-size window (positions below are on the 540x960 layout)
# and draw one frame in four: they check the flow, not the looks.
e2e_window 270x480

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

# online_run NAME [args...]: a zanto process in the background with NAME.input
# and its own user folder (the part of NAME before any "_"); its pid in pid_NAME.
online_run() {
  local n=$1
  shift
  run_zanto "$out/user_${n%%_*}" "$n" draw_every=4 "$@"
}
# final NAME [nth]: the title and score of the final card, '"YOU WON!" "3 – 2"'.
final_of() { grep 'match: final' "$out/$1.log" | sed -n "${2:-1}p" | sed 's/.*match: final //'; }
mirror() {  # '"YOU WON!" "3 – 2"' -> '"YOU LOST" "2 – 3"'
  local t s a b
  t="$(sed -E 's/^"([^"]*)".*/\1/' <<<"$1")"
  s="$(sed -E 's/.*"([0-9]+) – ([0-9]+)"$/\2 – \1/' <<<"$1")"
  case "$t" in "YOU WON!") t="YOU LOST" ;; "YOU LOST") t="YOU WON!" ;; esac
  echo "\"$t\" \"$s\""
}
