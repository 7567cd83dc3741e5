#!/usr/bin/env bash
# A throw-away HAProxy on a free loopback port in front of zanto-server nodes, for tests.
#   haproxy.sh start DIR PORT...   prints the front port; the proxy stops by itself after
#                                  ZP_SERVICE_MAX_S seconds (900)
#   haproxy.sh stop DIR
# ZP_HAPROXY_MAXCONN caps its sockets (4000). The configuration is the one docs/operations.md shows, with loopback addresses.
# Exit status 3 (and a message) when HAProxy is missing or does not start.
set -euo pipefail
cmd="${1:-}"; dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: haproxy.sh start DIR PORT... | stop DIR" >&2; exit 2; }
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
svc_prepare "$cmd" "$dir"

stop() { svc_stop "$dir/haproxy.pid"; }

free_port() {
  local p
  for _ in $(seq 50); do
    p=$(( 20000 + RANDOM % 40000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}

case "$cmd" in
  start)
    shift 2
    [ $# -gt 0 ] || { echo "haproxy.sh: no node ports given" >&2; exit 2; }
    bin="$(command -v haproxy || true)"
    [ -n "$bin" ] || bin=/usr/sbin/haproxy
    [ -x "$bin" ] || { echo "haproxy.sh: haproxy is not installed (Debian package haproxy)" >&2; exit 3; }
    mkdir -p "$dir"
    for _ in $(seq 10); do
      port="$(free_port)" || break
      {
        cat <<CFG
global
    maxconn ${ZP_HAPROXY_MAXCONN:-4000}
    log stdout format raw local0 warning

defaults
    mode http
    log global
    option httplog
    timeout connect 3s
    timeout client 65s
    timeout server 65s
    # A game socket is a tunnel once upgraded; the server pings idle ones every 30 s.
    timeout tunnel 1h
    timeout http-keep-alive 10s
    timeout client-fin 5s

frontend zanto
    bind 127.0.0.1:${port}
    option forwardfor
    # Metrics are for the operator's scraper, which asks the nodes directly.
    http-request deny if { path_beg /metrics }
    default_backend zanto_nodes

backend zanto_nodes
    balance leastconn
    option httpchk GET /readyz
    http-check expect status 200
    # Checked every second: a node that drains or dies leaves within two seconds.
    default-server inter 1s fall 2 rise 2 on-marked-down shutdown-sessions
CFG
        n=0
        for p in "$@"; do n=$((n+1)); echo "    server node${n} 127.0.0.1:${p} check"; done
      } >"$dir/haproxy.cfg"
      setsid timeout --signal=TERM "$max_s" "$bin" -W -db -f "$dir/haproxy.cfg" \
        </dev/null >"$dir/haproxy.log" 2>&1 &
      echo $! >"$dir/haproxy.pid"
      for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; exit 0; fi
        kill -0 "$(cat "$dir/haproxy.pid")" 2>/dev/null || break
        sleep 0.05
      done
      stop
    done
    echo "haproxy.sh: haproxy did not start (see $dir/haproxy.log)" >&2
    exit 3
    ;;
  stop) stop ;;
  *) echo "usage: haproxy.sh start DIR PORT... | stop DIR" >&2; exit 2 ;;
esac
