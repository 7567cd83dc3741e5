#!/usr/bin/env bash
# zanto-load against three zanto-server nodes sharing one PostgreSQL and one Redis, and
# against one node alone on the same database, in the same run. Client i goes to node
# i mod 3, so the two players of every pair sit on different nodes and each match is
# served through the routing. Loopback only; every step is bounded and everything
# started here is stopped here.
#
#   bench/load/cluster.sh [build dir]
#   ZP_LOAD_SIZES="2000 10000"  ZP_LOAD_SECONDS=20  ZP_LOAD_LOCK=human|immediate  ZP_CLUSTER_NODES=3
# Prints one JSON line per run (kept in BUILD/load/results-cluster-LOCK.jsonl) and a table.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
sizes="${ZP_LOAD_SIZES:-2000 10000}"
seconds="${ZP_LOAD_SECONDS:-20}"
lock="${ZP_LOAD_LOCK:-human}"
nodes="${ZP_CLUSTER_NODES:-3}"
rate="${ZP_LOAD_CONNECT_PER_S:-2000}"
services="$root/tests/support/services"
load="$build/bench/load/zanto-load"
server="$build/server/zanto-server"
work="$build/load/cluster"
rm -rf "$work"
mkdir -p "$work"
results="$build/load/results-cluster-$lock.jsonl"
: > "$results"
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

pids=()
stop_nodes() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_nodes
  "$services/redis.sh" stop "$work/redis" || true
  "$services/postgres.sh" stop "$work/pg" >/dev/null 2>&1 || true
}
trap cleanup EXIT

redis_port="$("$services/redis.sh" start "$work/redis")"
db="$("$services/postgres.sh" start "$work/pg")"
max=0
for n in $sizes; do [ "$n" -gt "$max" ] && max="$n"; done
"$load" seed --db "$db" --data "$work/seed" --clients "$max" 2>>"$work/seed.log"

# start_nodes COUNT [--redis ...]: ports in $ports, pids in $pids
start_nodes() {
  local count="$1"; shift
  ports=()
  for i in $(seq "$count"); do
    local log="$work/node$i.log"
    ZANTO_DATA_DIR="$build/gamedata" "$server" --listen 127.0.0.1:0 --db "$db" --data "$work/node$i" \
      --log-level warn --max-conns-per-ip 0 "$@" --node-id "node$i" >"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do grep -q "listening on" "$log" 2>/dev/null && break; sleep 0.1; done
    local p; p="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$log" | head -1)"
    [ -n "$p" ] || { echo "node $i did not start (see $log)" >&2; exit 1; }
    ports+=("$p")
  done
}

for n in $sizes; do
  threads=$(( n >= 10000 ? 4 : 2 ))
  for mode in one cluster; do
    redis-cli -p "$redis_port" flushall >/dev/null
    if [ "$mode" = one ]; then
      start_nodes 1  # one node alone runs without Redis
    else
      start_nodes "$nodes" --redis "redis://127.0.0.1:$redis_port"
    fi
    port_list="$(IFS=,; echo "${ports[*]}")"
    pid_list="$(IFS=,; echo "${pids[*]}")"
    "$load" run --proto zanto --port "$port_list" --pid "$pid_list" --clients "$n" --duration "$seconds" \
      --lock "$lock" --threads "$threads" --connect-per-s "$rate" --tokens "$work/seed/tokens.txt" \
      --label "$mode" | tee -a "$results"
    stop_nodes
  done
done

python3 - "$results" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
print("| clients | nodes | matches held | p50 ms | p99 ms | max ms | msgs/s | server cores | RSS at play (MB) | paired |")
print("|---|---|---|---|---|---|---|---|---|---|")
for r in rows:
    print(f"| {r['clients']} | {r['nodes']} | {r.get('matches_concurrent', 0)} | {r.get('p50_ms', 0):.2f} | {r.get('p99_ms', 0):.2f} "
          f"| {r.get('max_ms', 0):.1f} | {r.get('msgs_per_s', 0):.0f} | {r.get('server_cores', 0):.2f} "
          f"| {r.get('server_rss_play_mb', 0):.0f} | {r.get('all_paired')} |")
PY
