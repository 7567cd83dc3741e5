# Shared by the throw-away service scripts beside it (sourced, not run).
# svc_prepare CMD DIR: the life limit ($max_s) and the folder as an absolute path ($dir),
# made on start because the service changes its own folder.
svc_prepare() {
  max_s="${ZP_SERVICE_MAX_S:-900}"
  dir="$2"
  [ "$1" = start ] && mkdir -p "$dir"
  [ -d "$dir" ] && dir="$(cd "$dir" && pwd)"
  return 0
}

# svc_stop PIDFILE: TERM, up to 5 s to go, then KILL.
svc_stop() {
  [ -f "$1" ] || return 0
  local pid; pid="$(cat "$1")"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$1"
}
