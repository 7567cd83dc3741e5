#!/usr/bin/env bash
# A throw-away Redis on a free loopback port, for tests.
#   redis.sh start DIR   prints the port; the server stops by itself after
#                        ZP_SERVICE_MAX_S seconds (900) even if nobody calls stop
#   redis.sh stop DIR
# Exit status 3 (and a message) when Redis is missing or does not start.
set -euo pipefail
cmd="${1:-}"; dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: redis.sh start|stop DIR" >&2; exit 2; }
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
svc_prepare "$cmd" "$dir"

stop() { svc_stop "$dir/redis.pid"; }

case "$cmd" in
  start)
    bin="$(command -v redis-server || true)"
    [ -n "$bin" ] || { echo "redis.sh: redis-server is not installed (Debian package redis-server)" >&2; exit 3; }
    mkdir -p "$dir"
    for _ in $(seq 20); do
      port=$(( 20000 + RANDOM % 40000 ))
      # timeout bounds its life; setsid keeps it out of the caller's terminal signals.
      setsid timeout --signal=TERM "$max_s" "$bin" --port "$port" --bind 127.0.0.1 --dir "$dir" \
        --save "" --appendonly no --protected-mode yes --logfile "$dir/redis.log" \
        --databases 4 </dev/null >/dev/null 2>&1 &
      echo $! >"$dir/redis.pid"
      for _ in $(seq 100); do
        if redis-cli -h 127.0.0.1 -p "$port" ping 2>/dev/null | grep -q PONG; then echo "$port"; exit 0; fi
        kill -0 "$(cat "$dir/redis.pid")" 2>/dev/null || break
        sleep 0.05
      done
      stop
    done
    echo "redis.sh: redis-server did not start (see $dir/redis.log)" >&2
    exit 3
    ;;
  stop) stop ;;
  *) echo "usage: redis.sh start|stop DIR" >&2; exit 2 ;;
esac
