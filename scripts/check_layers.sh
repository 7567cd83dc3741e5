#!/usr/bin/env bash
# Fails on an #include that reaches up a layer (see scripts/layers.txt) and
# names the file and line. Only the standard shell tools, so it runs anywhere.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/src"
find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sed 's#^\./##' | sort |
  xargs grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null |
  awk -v layers="$root/scripts/layers.txt" '
    BEGIN {
      rank = -1
      while ((getline line < layers) > 0) {
        sub(/#.*/, "", line)
        if (line ~ /^[[:space:]]*$/) continue
        n = split(line, w, /[[:space:]]+/)
        start = 1
        if (line !~ /^[[:space:]]/) { rank++; name[rank] = w[1]; start = 2 }
        for (i = start; i <= n; i++) if (w[i] != "") { pre[++np] = w[i]; prank[np] = rank }
      }
    }
    function layer_of(path,   i, best, blen) {
      best = -1; blen = 0
      for (i = 1; i <= np; i++)
        if (index(path, pre[i]) == 1 && length(pre[i]) > blen) { best = prank[i]; blen = length(pre[i]) }
      return best
    }
    {
      # file:line:text
      split($0, parts, ":")
      file = parts[1]; lineno = parts[2]
      inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
      from = layer_of(file); to = layer_of(inc)
      if (from < 0 || to < 0) next          # system or generated headers
      if (to > from) {
        printf "src/%s:%s: includes %s (layer %s) from layer %s\n", file, lineno, inc, name[to], name[from]
        bad++
      }
    }
    END { if (bad) { printf "%d upward include(s)\n", bad > "/dev/stderr"; exit 1 } }'
echo "layers: ok"
