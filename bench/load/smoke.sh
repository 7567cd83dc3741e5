#!/usr/bin/env bash
# zanto-load against a real zanto-server, small and short: every client connects, pairs
# through a room or the queue, and kicks get resolved. Keeps the generator in step with
# the protocol.   smoke.sh ZANTO_LOAD ZANTO_SERVER GAMEDATA
set -euo pipefail
load="$1" server="$2" gamedata="$3"
dir="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
"$load" seed --data "$dir/db" --clients 40 2>/dev/null
ZANTO_DATA_DIR="$gamedata" "$server" --listen 127.0.0.1:0 --data "$dir/db" --log-level warn >"$dir/log" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q "listening on" "$dir/log" && break; sleep 0.1; done
port="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$dir/log")"
[ -n "$port" ] || { echo "the server did not start"; cat "$dir/log"; exit 1; }
"$load" run --port "$port" --pid "$pid" --clients 40 --tokens "$dir/db/tokens.txt" --duration 4 --lock immediate \
  --threads 2 --setup 20 >"$dir/out.json"
python3 - "$dir/out.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print(json.dumps({k: r[k] for k in ("all_paired", "held_sockets", "failed", "kicks", "p99_ms", "errors")}))
assert r["all_paired"] and r["held_sockets"] == 40 and r["failed"] == 0, "every client paired"
assert r["kicks"] >= 10, "kicks were resolved"
assert not any(k.startswith("error:") for k in r["errors"]), r["errors"]
PY
