#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for tests, from Debian's postgresql package.
#
#   postgres.sh start DIR [PORT]   start (or reuse) the cluster kept in DIR and print its URL
#                                  postgresql://zanto:PASSWORD@127.0.0.1:PORT/zanto
#                                  PORT 0 or none: a free loopback port is picked
#   postgres.sh stop DIR           stop it (DIR is left for the caller to remove)
#   postgres.sh url DIR            print the URL of a running cluster
#
# The server listens on 127.0.0.1 only, its unix socket lives in DIR, and it is made
# for speed, not safety (no fsync). PostgreSQL refuses to run as root: as root the
# cluster runs as `nobody` (or ZP_PG_USER), and DIR is handed to that user.
# Exit status: 0 done, 1 it could not start or stop, 2 a usage error.
set -euo pipefail

usage() {
  echo "usage: $0 start DIR [PORT] | stop DIR | url DIR" >&2
  exit 2
}

[ $# -ge 2 ] || usage
cmd="$1"
dir="$2"
[ -n "$dir" ] || usage

fail() {
  echo "postgres.sh: $*" >&2
  exit 1
}

bin_dir() {
  if [ -n "${ZP_PG_BIN:-}" ]; then
    echo "$ZP_PG_BIN"
    return
  fi
  local b
  b="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"
  [ -n "$b" ] && [ -x "$b/initdb" ] || fail "no PostgreSQL server found under /usr/lib/postgresql (apt-get install postgresql)"
  echo "$b"
}

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$dir" && runuser -u "$owner" -- "$@")
  else
    (cd "$dir" && "$@")
  fi
}

port_busy() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

running() {
  [ -f "$dir/data/postmaster.pid" ] && as_owner "$bin/pg_ctl" status -D "$dir/data" >/dev/null 2>&1
}

url() {
  echo "postgresql://zanto:$(cat "$dir/password")@127.0.0.1:$(cat "$dir/port")/zanto"
}

owner="${ZP_PG_USER:-nobody}"
case "$cmd" in
  start)
    port="${3:-0}"
    [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -le 65535 ] || usage
    bin="$(bin_dir)"
    mkdir -p "$dir"
    dir="$(cd "$dir" && pwd)"
    # The socket path must fit in 107 bytes.
    [ ${#dir} -le 90 ] || fail "folder path too long for a unix socket: $dir"
    if [ "$(id -u)" -eq 0 ]; then
      id -u "$owner" >/dev/null 2>&1 || fail "no user $owner to run PostgreSQL as (set ZP_PG_USER)"
      chown -R "$owner" "$dir"
      runuser -u "$owner" -- test -w "$dir" ||
        fail "$owner cannot write $dir (a parent folder is closed to it)"
    fi
    if running; then
      url
      exit 0
    fi
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      rm -rf "$dir/data"
      umask 077
      head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$dir/password"
      [ "$(id -u)" -ne 0 ] || chown "$owner" "$dir/password"
      as_owner "$bin/initdb" -D "$dir/data" -U zanto --pwfile="$dir/password" --auth=scram-sha-256 \
        -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 ||
        fail "initdb failed: $(tail -n 5 "$dir/initdb.log")"
      fresh=1
    else
      fresh=0
    fi
    # A restart keeps the port it had unless another one is asked for.
    if [ "$port" = 0 ] && [ -f "$dir/port" ]; then port="$(cat "$dir/port")"; fi
    tries=0
    while :; do
      want="$port"
      if [ "$want" = 0 ]; then
        want=$((20000 + RANDOM % 40000))
        while port_busy "$want"; do want=$((20000 + RANDOM % 40000)); done
      fi
      # pg_ctl hands these to a shell: one line only.
      opts="-c listen_addresses=127.0.0.1 -c port=$want -c unix_socket_directories='$dir'"
      opts+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
      opts+=" -c max_connections=200 -c shared_buffers=16MB -c log_min_messages=warning"
      opts+=" -c wal_level=minimal -c max_wal_senders=0 -c min_wal_size=32MB -c max_wal_size=64MB"
      if as_owner "$bin/pg_ctl" start -D "$dir/data" -l "$dir/server.log" -w -t 60 -s -o "$opts" >/dev/null 2>&1; then
        break
      fi
      tries=$((tries + 1))
      # Someone took the port between the check and the bind: pick another.
      if [ "$port" != 0 ] || [ $tries -ge 8 ]; then
        fail "PostgreSQL did not start: $(tail -n 5 "$dir/server.log" 2>/dev/null)"
      fi
    done
    echo "$want" >"$dir/port"
    if [ "$fresh" = 1 ]; then
      PGPASSWORD="$(cat "$dir/password")" as_owner "$bin/createdb" -h "$dir" -p "$want" -U zanto zanto ||
        fail "createdb failed"
    fi
    url
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    dir="$(cd "$dir" && pwd)"
    bin="$(bin_dir)"
    if running; then
      as_owner "$bin/pg_ctl" stop -D "$dir/data" -m fast -w -t 60 -s || fail "pg_ctl stop failed"
    fi
    ;;
  url)
    dir="$(cd "$dir" && pwd)"
    bin="$(bin_dir)"
    running || fail "no cluster running in $dir"
    url
    ;;
  *)
    usage
    ;;
esac
