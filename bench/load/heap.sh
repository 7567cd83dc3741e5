#!/usr/bin/env bash
# What a held game socket costs on the heap: zanto-server under heaptrack with N greeted
# but idle sockets (no pairing), then heaptrack's summary and its largest live allocation
# sites. Loopback only; the server and the clients stop by themselves, and the (large)
# heaptrack file is removed once read.
#
#   bench/load/heap.sh [build dir] [sockets]     (5000 by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
n="${2:-5000}"
server="$build/server/zanto-server"
work="$build/load/heap"
rm -rf "$work"
mkdir -p "$work"
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
"$build/bench/load/zanto-load" seed --data "$work/db" --clients "$n" 2>"$work/seed.log"
ZANTO_DATA_DIR="$build/gamedata" heaptrack -o "$work/server" "$server" --listen 127.0.0.1:0 --data "$work/db" \
  --log-level warn --max-conns-per-ip 0 >"$work/server.log" 2>&1 &
pid=$!
# heaptrack waits for the server it started, so the server itself gets the signal.
server_pid() { ss -ltnpH "sport = :${port:-0}" | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | head -1; }
stop() {
  local s
  s="$(server_pid)"
  if [ -n "$s" ]; then kill -TERM "$s" 2>/dev/null || true; else kill -TERM "$pid" 2>/dev/null || true; fi
}
trap stop EXIT
for _ in $(seq 300); do grep -q "listening on" "$work/server.log" 2>/dev/null && break; sleep 0.1; done
port="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -1)"
[ -n "$port" ] || { echo "zanto-server did not start (see $work/server.log)" >&2; exit 1; }
# Opens every socket, waits for each greeting, holds them a few seconds, then lets go.
python3 - "$port" "$work/db/tokens.txt" "$n" <<'PY'
import selectors, socket, sys, time
port, tokens, n = int(sys.argv[1]), open(sys.argv[2]).read().split(), int(sys.argv[3])
sel, socks, greeted, deadline = selectors.DefaultSelector(), [], 0, time.time() + 120
for i in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("GET /ws?v=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               f"Authorization: Bearer {tokens[i]}\r\n\r\n").encode())
    s.setblocking(False)
    sel.register(s, selectors.EVENT_READ, bytearray())
    socks.append(s)
    if i % 200 == 199: time.sleep(0.05)  # paced, like the load generator
while greeted < n and time.time() < deadline:
    for key, _ in sel.select(1):
        buf = key.data
        buf += key.fileobj.recv(65536)
        if b'"hello"' in buf:
            greeted += 1
            sel.unregister(key.fileobj)
print(f"greeted {greeted} of {n} sockets", file=sys.stderr)
time.sleep(5)
PY
stop
wait "$pid" 2>/dev/null || true
trap - EXIT
file="$(find "$work" -maxdepth 1 -name 'server.*' ! -name server.log | head -1)"
heaptrack_print -f "$file" --print-peaks 1 --print-allocators 0 --print-temporary 0 --print-leaks 0 -n 30 >"$work/peaks.txt" 2>/dev/null || true
rm -f "$file"
grep -E "^(peak heap memory consumption|peak RSS|total memory leaked)" "$work/peaks.txt" || tail -5 "$work/peaks.txt"
echo "full list: $work/peaks.txt" >&2
