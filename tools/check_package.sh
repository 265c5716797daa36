#!/usr/bin/env bash
# Checks the Debian package the way a plant's machine would take it: builds it (./run package),
# has lintian check it (no error allowed), installs it with apt-get, starts the installed
# program offscreen with its own per-user directory, checks that it wrote its run log, and
# removes the package again.
# Needs root (or sudo); it installs into the system.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
deb=$("$root/run" package | tail -n 1)
command -v lintian >/dev/null || as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >/dev/null
# (lintian's own remark about running as root is no finding.)
rc=0
findings=$(lintian --fail-on error "$deb" 2>&1) || rc=$?
printf '%s\n' "$findings" | grep -v 'running with root privileges' || true
[ "$rc" -eq 0 ] || { echo "package check failed: lintian found errors in $deb"; exit 1; }
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
trap 'as_root apt-get remove -y -qq zudazu >/dev/null' EXIT
home=$(mktemp -d)
# No database settings: the program starts, logs why it cannot connect, and is asked to end.
XDG_DATA_HOME="$home" QT_QPA_PLATFORM=offscreen timeout -s TERM 5 /usr/bin/zudazu --skip-upgrade >/dev/null 2>&1 || true
log="$home/Varnholt/zudazu/running.log"
grep -q '程序开始运行' "$log" && grep -q '程序结束运行' "$log" || { echo "package check failed: no complete run log"; cat "$log" 2>/dev/null; exit 1; }
test -f /usr/share/applications/zudazu.desktop && test -f /usr/share/icons/hicolor/256x256/apps/zudazu.png
echo "package check passed: $deb has no lintian error, installed, started and wrote $log"
rm -rf "$home"
