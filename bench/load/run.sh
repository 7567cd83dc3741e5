#!/usr/bin/env bash
# The server load table: zanto-server and the Colyseus peer driven by zanto-load, one
# after the other in the same run, at each client count. Loopback only; every step is
# bounded (setup and play time), and the servers started here are stopped here.
#
#   bench/load/run.sh [build dir]
#   ZP_LOAD_SIZES="2000 10000 40000"  ZP_LOAD_SECONDS=20  ZP_LOAD_LOCK=human|immediate
#   ZP_LOAD_PEERS="zanto colyseus"  ZP_LOAD_SERVER_ARGS="--threads 4" (more zanto-server options)
#   ZP_LOAD_SERVER_BIN=PATH  (another zanto-server build, for a before-and-after run)
#   ZP_LOAD_SERVER_CPUS=10-12  ZP_LOAD_CLIENT_CPUS=13-14  (taskset lists: the servers on some cores,
#     the generator on others; Colyseus, a server, takes the server's)
#   ZP_LOAD_PERF=DIR  (records a profile of zanto-server, DIR/perf-LOCK-N.data, with
#     ZP_LOAD_PERF_ARGS, default "-F 499 --call-graph dwarf,16384": the build keeps no frame pointers)
#   ZP_LOAD_STAT=DIR  (counts zanto-server's syscalls, context switches and migrations over the
#     measured time only, DIR/stat-LOCK-N.txt: perf stat on its tracepoints)
# Prints one JSON line per run (kept in BUILD/load/results-LOCK.jsonl) and the Markdown tables.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
sizes="${ZP_LOAD_SIZES:-2000 10000 40000}"
seconds="${ZP_LOAD_SECONDS:-20}"
lock="${ZP_LOAD_LOCK:-human}"
peers="${ZP_LOAD_PEERS:-zanto colyseus}"
# Paced connects: a burst beyond a listener's accept queue measures the kernel, not the server.
rate="${ZP_LOAD_CONNECT_PER_S:-2000}"
load="$build/bench/load/zanto-load"
server="${ZP_LOAD_SERVER_BIN:-$build/server/zanto-server}"
work="$build/load"
mkdir -p "$work"
results="$work/results-$lock.jsonl"
: > "$results"

# Each socket is a descriptor in both processes: as many as this session may have.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
fd_limit="$(ulimit -n)"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# taskset execs its command, so $! stays the server's own pid.
on_server_cpus=()
on_client_cpus=()
[ -z "${ZP_LOAD_SERVER_CPUS:-}" ] || on_server_cpus=(taskset -c "$ZP_LOAD_SERVER_CPUS")
[ -z "${ZP_LOAD_CLIENT_CPUS:-}" ] || on_client_cpus=(taskset -c "$ZP_LOAD_CLIENT_CPUS")

pid=""
perf_pid=""
stat_events="raw_syscalls:sys_enter,context-switches,cpu-migrations,syscalls:sys_enter_epoll_wait"
for call in recvfrom recvmsg sendto sendmsg writev read write futex timerfd_settime epoll_ctl; do
  stat_events+=",syscalls:sys_enter_$call"
done
stop_server() {
  if [ -n "$perf_pid" ]; then
    kill -INT "$perf_pid" 2>/dev/null || true
    wait "$perf_pid" 2>/dev/null || true
    perf_pid=""
  fi
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  pid=""
}
trap stop_server EXIT

wait_listening() {  # LOG: waits up to 20 s for the ready line
  for _ in $(seq 200); do
    grep -q "listening on" "$1" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

if [[ " $peers " == *" colyseus "* ]]; then
  (cd "$root/bench/peers/colyseus" && { [ -d node_modules ] || npm install --no-audit --no-fund --loglevel=error; })
fi

for n in $sizes; do
  if [ $((n + 1000)) -gt "$fd_limit" ]; then
    echo "{\"clients\":$n,\"skipped\":\"open-file limit $fd_limit is below $n sockets per process\"}" | tee -a "$results"
    continue
  fi
  threads=$(( n >= 10000 ? 4 : 2 ))
  for peer in $peers; do
    log="$work/$peer-$n.log"
    if [ "$peer" = zanto ]; then
      db="$work/db-$n"
      rm -rf "$db"
      "${on_client_cpus[@]}" "$load" seed --data "$db" --clients "$n" 2>>"$log"
      # All clients come from a few loopback addresses: no per-address cap for this run.
      ZANTO_DATA_DIR="$build/gamedata" "${on_server_cpus[@]}" "$server" --listen 127.0.0.1:0 --data "$db" --log-level warn \
        --max-conns-per-ip 0 ${ZP_LOAD_SERVER_ARGS:-} >"$log" 2>&1 &
      pid=$!
      wait_listening "$log" || { echo "zanto-server did not start (see $log)" >&2; exit 1; }
      port="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$log" | head -1)"
      extra=(--tokens "$db/tokens.txt")
      if [ -n "${ZP_LOAD_PERF:-}" ]; then
        mkdir -p "$ZP_LOAD_PERF"
        perf record -q ${ZP_LOAD_PERF_ARGS:--F 499 --call-graph dwarf,16384} -p "$pid" -o "$ZP_LOAD_PERF/perf-$lock-$n.data" >/dev/null 2>&1 &
        perf_pid=$!
      fi
    else
      port="$(free_port)"
      "${on_server_cpus[@]}" node "$root/bench/peers/colyseus/server.js" --port "$port" --balance "$root/data/balance.json" >"$log" 2>&1 &
      pid=$!
      wait_listening "$log" || { echo "the Colyseus peer did not start (see $log)" >&2; exit 1; }
      extra=()
    fi
    # The machine is shared: each line notes the load average around its run.
    load_before="$(cut -d' ' -f1 /proc/loadavg)"
    load_err="$work/$peer-$n.load.log"
    : > "$load_err"
    if [ "$peer" = zanto ] && [ -n "${ZP_LOAD_STAT:-}" ]; then
      mkdir -p "$ZP_LOAD_STAT"
      (
        for _ in $(seq 1200); do grep -q '^measuring' "$load_err" && break; sleep 0.1; done
        perf stat -x, -p "$pid" -o "$ZP_LOAD_STAT/stat-$lock-$n.txt" -e "$stat_events" -- sleep "$((seconds > 2 ? seconds - 1 : 1))" 2>/dev/null
      ) &
    fi
    "${on_client_cpus[@]}" "$load" run --proto "$peer" --port "$port" --pid "$pid" --clients "$n" --duration "$seconds" --lock "$lock" \
      --threads "$threads" --connect-per-s "$rate" --label "$peer" "${extra[@]}" 2> >(tee -a "$load_err" >&2) |
      python3 -c 'import json, sys
r = json.loads(sys.stdin.read())
r["load_avg"] = [float(sys.argv[1]), float(open("/proc/loadavg").read().split()[0])]
print(json.dumps(r))' "$load_before" | tee -a "$results"
    stop_server
  done
done

python3 "$root/bench/load/table.py" "$results"
