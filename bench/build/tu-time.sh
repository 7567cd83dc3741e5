#!/usr/bin/env bash
# Compiler launcher: runs one compile under /usr/bin/time and appends
# "user sys maxrss_kb output" to $ZP_TU_LOG. Used by measure.sh.
out=?
prev=
for a in "$@"; do
  [ "$prev" = -o ] && out="$a"
  prev="$a"
done
t="$(mktemp)"
/usr/bin/time -f '%U %S %M' -o "$t" "$@"
rc=$?
# Only real compiles (objects and precompiled headers) are counted.
case "$out" in
  *.o | *.gch) [ -n "${ZP_TU_LOG:-}" ] && echo "$(tail -n 1 "$t") $out" >>"$ZP_TU_LOG" ;;
esac
rm -f "$t"
exit $rc
