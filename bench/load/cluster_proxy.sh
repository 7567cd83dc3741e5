#!/usr/bin/env bash
# One node against three: zanto-load drives, in the same run and at each client count,
#   one-node            one zanto-server as it ships (SQLite in its data folder, no Redis),
#   three-nodes         three zanto-server nodes on PostgreSQL and Redis behind HAProxy,
#   three-nodes-unkept  the same with --lease-ms 0: matches not kept in Redis (no takeover),
# one after the other. Loopback only; PostgreSQL, Redis, HAProxy and the nodes are
# throw-away ones started and stopped here, and every step is bounded.
#
#   bench/load/cluster_proxy.sh [build dir]
#   ZP_LOAD_SIZES="2000 10000"  ZP_LOAD_SECONDS=20  ZP_LOAD_LOCK=human|immediate  ZP_LOAD_ROUNDS=1
# Prints one JSON line per run (kept in BUILD/load-cluster/results-LOCK.jsonl) and a table.
# Server CPU and RSS are the nodes' sum; HAProxy's own are not in them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
sizes="${ZP_LOAD_SIZES:-2000 10000}"
seconds="${ZP_LOAD_SECONDS:-20}"
lock="${ZP_LOAD_LOCK:-human}"
rounds="${ZP_LOAD_ROUNDS:-1}"
setups="${ZP_LOAD_SETUPS:-one-node three-nodes three-nodes-unkept}"
rate="${ZP_LOAD_CONNECT_PER_S:-2000}"
services="$root/tests/support/services"
load="$build/bench/load/zanto-load"
server="$build/server/zanto-server"
work="$build/load-cluster"
rm -rf "$work"
mkdir -p "$work"
results="$work/results-$lock.jsonl"
: > "$results"

ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
fd_limit="$(ulimit -n)"
max=0
for n in $sizes; do [ "$n" -gt "$max" ] && max="$n"; done

pids=()
stop_nodes() {
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]:-}"; do
    [ -n "$p" ] || continue
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_nodes
  "$services/haproxy.sh" stop "$work/haproxy" >/dev/null 2>&1 || true
  "$services/redis.sh" stop "$work/redis" >/dev/null 2>&1 || true
  "$services/postgres.sh" stop "$work/pg" >/dev/null 2>&1 || true
}
trap cleanup EXIT

start_node() {  # LOG ARGS...: starts a node, waits for its ready line, sets node_port
  local log="$1"; shift
  ZANTO_DATA_DIR="$build/gamedata" "$server" --listen 127.0.0.1:0 --log-level warn --max-conns-per-ip 0 "$@" >"$log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 300); do
    if grep -q "listening on" "$log" 2>/dev/null; then
      node_port="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$log" | head -1)"
      return 0
    fi
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "zanto-server did not start (see $log)" >&2
  return 1
}

# The accounts, once: the runs use the first N of them.
pg_url="$("$services/postgres.sh" start "$work/pg")"
"$load" seed --data "$work/seed-pg" --db "$pg_url" --clients "$max" 2>>"$work/seed.log"
"$load" seed --data "$work/one" --clients "$max" 2>>"$work/seed.log"

for round in $(seq "$rounds"); do
  for n in $sizes; do
    if [ $((n + 200)) -gt "$fd_limit" ]; then
      echo "{\"clients\":$n,\"skipped\":\"open-file limit $fd_limit is below $n sockets per process\"}" | tee -a "$results"
      continue
    fi
    threads=$(( n >= 10000 ? 4 : 2 ))
    common=(--clients "$n" --duration "$seconds" --lock "$lock" --threads "$threads" --connect-per-s "$rate")

    for setup in $setups; do
      if [ "$setup" = one-node ]; then
        # One node, as it ships.
        start_node "$work/one-$n.log" --data "$work/one"
        "$load" run --proto zanto --port "$node_port" --pid "${pids[0]}" --tokens "$work/one/tokens.txt" --label one-node \
          "${common[@]}" | tee -a "$results"
        stop_nodes
        continue
      fi
      keep=()
      [ "$setup" = three-nodes-unkept ] && keep=(--lease-ms 0)
      # Three nodes behind the proxy, with a fresh Redis.
      redis_port="$("$services/redis.sh" start "$work/redis")"
      node_ports=()
      for i in 1 2 3; do
        mkdir -p "$work/node$i"
        start_node "$work/node$i-$setup-$n.log" --data "$work/node$i" --db "$pg_url" \
          --redis "redis://127.0.0.1:$redis_port" --node-id "node$i" "${keep[@]}"
        node_ports+=("$node_port")
      done
      # Two descriptors a proxied socket: within this session's limit.
      proxy_port="$(ZP_HAPROXY_MAXCONN=$((n + 500)) "$services/haproxy.sh" start "$work/haproxy" "${node_ports[@]}")"
      for _ in $(seq 100); do
        curl -sf "http://127.0.0.1:$proxy_port/readyz" >/dev/null && break
        sleep 0.1
      done
      "$load" run --proto zanto --port "$proxy_port" --pid "$(IFS=,; echo "${pids[*]}")" \
        --tokens "$work/seed-pg/tokens.txt" --label "$setup" "${common[@]}" | tee -a "$results"
      "$services/haproxy.sh" stop "$work/haproxy"
      stop_nodes
      "$services/redis.sh" stop "$work/redis"
    done
  done
done

python3 - "$results" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
runs = [r for r in rows if "skipped" not in r]
print("| setup | clients | matches | paired | p50 ms | p99 ms | max ms | messages/s | server cores | RSS MB |")
print("|---|---:|---:|:-:|---:|---:|---:|---:|---:|---:|")
for r in runs:
    print(f"| {r['label']} | {r['clients']:,} | {r['matches_concurrent']:,} | {'yes' if r.get('all_paired') else 'no'} | "
          f"{r['p50_ms']:.2f} | {r['p99_ms']:.2f} | {r['max_ms']:.1f} | {r['msgs_per_s']:,.0f} | "
          f"{r['server_cores']:.2f} | {r['server_rss_play_mb']:.0f} |")
for label in dict.fromkeys(r["label"] for r in runs):
    ok = [r["matches_concurrent"] for r in runs if r["label"] == label and r["p99_ms"] <= 10 and r.get("all_paired")]
    print(f"\n{label}: matches held at p99 ≤ 10 ms: {max(ok) if ok else 0:,}")
PY
