#!/usr/bin/env bash
# Checks the Debian package the way a plant's machine would take it: builds it (./run package),
# has lintian check it (no error allowed), installs it with apt-get, starts the installed
# program offscreen with its own per-user directory, checks that it wrote its run log, and
# removes the package again. Then two builds a minute apart, across an hour's turn: the later
# one's version is the greater, and apt takes it as an upgrade of the earlier one.
# Needs root (or sudo); it installs into the system.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
fail() { echo "package check failed: $*"; exit 1; }
install_deb() { as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --allow-downgrades "$1" >/dev/null; }
installed_version() { dpkg-query -W -f='${Version}' zudazu; }
package_version() { dpkg-deb -f "$1" Version; }

deb=$("$root/run" package | tail -n 1)
command -v lintian >/dev/null ||
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >/dev/null
# (lintian's own remark about running as root is no finding.)
rc=0
findings=$(lintian --fail-on error "$deb" 2>&1) || rc=$?
printf '%s\n' "$findings" | grep -v 'running with root privileges' || true
[ "$rc" -eq 0 ] || fail "lintian found errors in $deb"

install_deb "$deb"
trap 'as_root apt-get remove -y -qq zudazu >/dev/null 2>&1 || true' EXIT
[ "$(installed_version)" = "$(package_version "$deb")" ] || fail "apt installed $(installed_version), not $deb"
home=$(mktemp -d)
log="$home/Varnholt/zudazu/running.log"
# No database settings: the program starts, logs why it cannot connect, and is asked to end
# once its run log has begun.
XDG_DATA_HOME="$home" QT_QPA_PLATFORM=offscreen /usr/bin/zudazu --skip-upgrade >/dev/null 2>&1 &
program=$!
for _ in $(seq 300); do
    grep -q '程序开始运行' "$log" 2>/dev/null && break
    sleep 0.1
done
kill -TERM "$program" 2>/dev/null || true
wait "$program" || true
grep -q '程序开始运行' "$log" && grep -q '程序结束运行' "$log" || {
    cat "$log" 2>/dev/null
    fail "no complete run log"
}
test -f /usr/share/applications/zudazu.desktop && test -f /usr/share/icons/hicolor/256x256/apps/zudazu.png &&
    test -f /usr/share/doc/zudazu/copyright && test -f /usr/share/doc/zudazu/changelog.gz &&
    test -f /usr/share/man/man1/zudazu.1.gz && test -f /lib/systemd/system/zudazu-service.service ||
    fail "a file of the package is missing"
rm -rf "$home"
echo "package check passed: $deb has no lintian error, installed, started and wrote its run log"

# Two builds a minute apart; the stamps are given, so the package of the next plain
# ./run package is stamped at its own configure again.
earlier=$("$root/run" package -DZUDAZU_BUILD_STAMP="2030-06-01 09:59:30" | tail -n 1)
earlier_version=$(package_version "$earlier")
cp "$earlier" "$root/build-package/earlier.deb"
later=$("$root/run" package -DZUDAZU_BUILD_STAMP="2030-06-01 10:00:10" | tail -n 1)
later_version=$(package_version "$later")
dpkg --compare-versions "$earlier_version" lt "$later_version" ||
    fail "the version $earlier_version of the earlier build is not less than $later_version"
install_deb "$root/build-package/earlier.deb"
[ "$(installed_version)" = "$earlier_version" ] || fail "apt installed $(installed_version), not $earlier_version"
install_deb "$later"
[ "$(installed_version)" = "$later_version" ] || fail "apt did not upgrade $earlier_version to $later_version"
rm -f "$root/build-package/earlier.deb"
echo "package check passed: $earlier_version < $later_version, and apt upgrades the one to the other"
