#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game against a local game
# server (started here on a free loopback port, stopped when the game exits).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="$("$root/scripts/build.sh" | tail -n 1)"
if [ -x "$dir/src/app/zanto" ]; then
  if [ -z "${PELLAR_TEST_SERVER:-}" ] && [ -x "$dir/server/zanto-server" ]; then
    log="$dir/zanto-server.log"
    "$dir/server/zanto-server" --listen 127.0.0.1:0 --data "$dir/zanto-data" >"$log" 2>&1 &
    server_pid=$!
    trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
    addr=""
    for _ in $(seq 100); do
      addr="$(sed -n 's/^listening on //p' "$log")"
      [ -n "$addr" ] && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -z "$addr" ]; then
      echo "zanto-server did not start; see $log" >&2
      exit 1
    fi
    export PELLAR_TEST_SERVER="http://$addr"
    echo "zanto-server on $PELLAR_TEST_SERVER (log: $log)" >&2
  fi
  "$dir/src/app/zanto" screen=start "$@"
  exit $?
fi
echo "The game window is not built yet; running the rules simulation instead."
exec "$dir/tools/rules/zanto-rules" sim --kicks 100000 "$@"
