#!/usr/bin/env bash
# Proves the server's .deb on a clean Debian 12: debootstrap a minimal system, install the
# package there with apt (which fetches its dependencies from the Debian mirror), boot the
# system in a container with systemd-nspawn on a private network (loopback only), and
# check that the unit came up sandboxed and /readyz answers. Slow (minutes, a download):
# not part of ctest. Needs root.
#
#   scripts/deb_chroot_test.sh [path/to/zanto-server_*.deb]
# ZP_CHROOT_CACHE keeps the bootstrapped base between runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="${1:-$(ls "$root"/build/pkg/zanto-server_*.deb 2>/dev/null | tail -1)}"
[ -f "$deb" ] || { echo "no package: build it with (cd build && cpack -G DEB -B pkg)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot, systemd-nspawn)" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive
for tool in debootstrap:debootstrap systemd-nspawn:systemd-container; do
  command -v "${tool%%:*}" >/dev/null || apt-get install -y -qq "${tool##*:}" >/dev/null
done

cache="${ZP_CHROOT_CACHE:-/var/tmp/zanto-deb-chroot}"
base="$cache/base"
if [ ! -x "$base/usr/bin/apt-get" ]; then
  rm -rf "$base"
  mkdir -p "$cache"
  debootstrap --variant=minbase bookworm "$base" http://deb.debian.org/debian >"$cache/debootstrap.log" 2>&1
fi
run="$(mktemp -d "$cache/run.XXXXXX")"
cleanup() {
  for m in dev/pts dev proc sys; do umount -l "$run/rootfs/$m" 2>/dev/null || true; done
  rm -rf "$run"
}
trap cleanup EXIT
cp -a "$base" "$run/rootfs"
fs="$run/rootfs"
cp /etc/resolv.conf "$fs/etc/resolv.conf"
cp "$deb" "$fs/tmp/zanto-server.deb"

echo "== install"
mount -t proc proc "$fs/proc"
mount --rbind /dev "$fs/dev"
chroot "$fs" apt-get update -qq
chroot "$fs" apt-get install -y -qq --no-install-recommends systemd systemd-sysv curl /tmp/zanto-server.deb >"$run/install.log" 2>&1 \
  || { tail -20 "$run/install.log"; exit 1; }
chroot "$fs" dpkg -s zanto-server | grep -E '^(Status|Version)'
chroot "$fs" systemd-analyze verify /usr/lib/systemd/system/zanto-server.service
umount -l "$fs/dev" "$fs/proc"

# At boot: wait for the server, record what systemd and the server say, power off.
cat >"$fs/usr/local/bin/zanto-check" <<'CHECK'
#!/bin/sh
out=/root/zanto-check.txt
for i in $(seq 100); do curl -sf http://127.0.0.1:8787/readyz >/dev/null && break; sleep 0.2; done
{
  echo "readyz: $(curl -s -o /dev/null -w '%{http_code} ' http://127.0.0.1:8787/readyz)$(curl -s http://127.0.0.1:8787/readyz)"
  echo "healthz: $(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:8787/healthz)"
  echo "register: $(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    -d '{"email":"deb@example.com","password":"password1"}' http://127.0.0.1:8787/api/auth/register)"
  systemctl show zanto-server -p ActiveState -p SubState -p DynamicUser -p ProtectSystem -p StateDirectory
  pid="$(systemctl show zanto-server -p MainPID --value)"
  echo "uid: $(awk '/^Uid:/ {print $2}' "/proc/$pid/status") (not root: $(awk '/^Uid:/ {print ($2 != 0)}' "/proc/$pid/status"))"
  ls -l /var/lib/private/zanto-server/ 2>&1 | tail -n +2
  systemctl stop zanto-server
  echo "after stop: $(systemctl show zanto-server -p ActiveState --value)"
  journalctl -u zanto-server -o cat --no-pager | tail -n 5
} >"$out" 2>&1
systemctl poweroff
CHECK
chmod 755 "$fs/usr/local/bin/zanto-check"
cat >"$fs/etc/systemd/system/zanto-check.service" <<'UNIT'
[Unit]
After=zanto-server.service
[Service]
Type=oneshot
ExecStart=/usr/local/bin/zanto-check
[Install]
WantedBy=multi-user.target
UNIT
chroot "$fs" systemctl enable zanto-check.service >/dev/null 2>&1

echo "== boot"
timeout 180 systemd-nspawn -q --register=no --keep-unit -D "$fs" --private-network -b >"$run/boot.log" 2>&1 || true
if [ ! -f "$fs/root/zanto-check.txt" ]; then
  echo "the container did not report (boot log follows)" >&2
  tail -30 "$run/boot.log" >&2
  exit 1
fi
cat "$fs/root/zanto-check.txt"
grep -q '^readyz: 200' "$fs/root/zanto-check.txt" && grep -q '^ActiveState=active' "$fs/root/zanto-check.txt" \
  && grep -q '^register: 201' "$fs/root/zanto-check.txt" && grep -q '(not root: 1)' "$fs/root/zanto-check.txt" && echo "PASS: the package installs and its service runs" \
  || { echo "FAIL"; exit 1; }
