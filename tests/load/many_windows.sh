#!/usr/bin/env bash
# A plant's worth of PCs against one application server: WINDOWS windows (offscreen, each with a
# per-user folder of its own, spread over the workrooms) and the plant service, the application
# database on a server with MariaDB's default connection limit, the ERP database on a server of
# its own as in the plant. Every window connects, draws and keeps its one connection, the service
# its two; the server refuses no connection. Prints what it measured.
#
#   tests/load/many_windows.sh PROGRAM GENERATOR [WINDOWS]
#
# PROGRAM is the built zudazu, GENERATOR the demo plant's generator (tools/). Exits 1 with the
# reason when a window failed, a connection was refused or the counts are not what they must be.
set -euo pipefail
program=$(realpath "$1")
generator=$(realpath "$2")
windows=${3:-140}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zudazu-many.XXXXXX")
pids=()
service=""

cleanup() {
    local code=$?
    [ -n "$service" ] && kill "$service" 2>/dev/null || true
    [ "${#pids[@]}" -gt 0 ] && kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    "$root/tools/private_db.sh" stop "$work/app" >/dev/null 2>&1 || true
    "$root/tools/private_db.sh" stop "$work/erp" >/dev/null 2>&1 || true
    [ "$code" = 0 ] && [ -z "${ZUDAZU_KEEP_LOAD:-}" ] && rm -rf "$work" || echo "many_windows: left $work for a look" >&2
}
trap cleanup EXIT

fail() {
    echo "many_windows: $*" >&2
    exit 1
}
value() { sed -n "s/^$2=//p" "$1/env"; }
app() { mariadb --no-defaults --socket="$work/app/mysqld.sock" -u root -N vrh_work "$@"; }

"$root/tools/private_db.sh" start "$work/app" >/dev/null
"$root/tools/private_db.sh" start "$work/erp" >/dev/null
limit=$(app -e "select @@max_connections")
[ "$limit" = 151 ] || fail "the application server allows $limit connections, not MariaDB's default 151"
"$root/tools/fill_plant.sh" "$work/app" "$generator" --days 0.05 >/dev/null

app_port=$(value "$work/app" ZUDAZU_DB_PORT)
erp_port=$(value "$work/erp" ZUDAZU_DB_PORT)
erp_password=$(value "$work/erp" ZUDAZU_DB_ERP_PASSWORD)
viewer_password=$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')
service_password=$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')
# The plant's logins: a viewer's PC reads the plant and acts on the alarm list; the service as
# README grants it (its lines taken from there). Neither may use the connection the server keeps
# for its administrators.
service_grants=$(grep -E "^ *GRANT .* TO 'zudazu_service'@'%';" "$root/README.md" | sed "s/'%'/'127.0.0.1'/")
[ -n "$service_grants" ] || fail "README names no GRANT for zudazu_service"
app <<SQL
CREATE USER 'zudazu_viewer'@'127.0.0.1' IDENTIFIED BY '$viewer_password';
GRANT SELECT ON vrh_work.* TO 'zudazu_viewer'@'127.0.0.1';
GRANT UPDATE ON vrh_work.climate_alarms TO 'zudazu_viewer'@'127.0.0.1';
GRANT INSERT ON vrh_work.climate_alarm_log TO 'zudazu_viewer'@'127.0.0.1';
GRANT INSERT, DELETE ON vrh_work.climate_out_of_service TO 'zudazu_viewer'@'127.0.0.1';
CREATE USER 'zudazu_service'@'127.0.0.1' IDENTIFIED BY '$service_password';
$service_grants
FLUSH PRIVILEGES;
FLUSH STATUS;
SQL
mapfile -t rooms < <(app -e "select distinct workroom from workroom_plans order by workroom")
rooms+=("三车间")

option_file() { # FILE USER PASSWORD
    (
        umask 077
        printf '[AppDB]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\n\n[ErpDB]\nhost=127.0.0.1\nport=%s\nuser=vrhadm\npassword=%s\n\n[web]\nlisten=127.0.0.1:0\n' \
            "$app_port" "$2" "$3" "$erp_port" "$erp_password" >"$1"
    )
}

mkdir -p "$work/service"
option_file "$work/service/zudazu.cnf" zudazu_service "$service_password"
XDG_DATA_HOME="$work/service" ZUDAZU_DB_CONFIG="$work/service/zudazu.cnf" \
    "$program" --serve >"$work/service/out" 2>&1 &
service=$!

start=$(date +%s%N)
for i in $(seq 1 "$windows"); do
    dir="$work/pc$i/Varnholt/zudazu"
    mkdir -p "$dir"
    option_file "$dir/zudazu.cnf" zudazu_viewer "$viewer_password"
    printf '查看温湿度场.车间=%s\r\n' "${rooms[$((i % ${#rooms[@]}))]}" >"$dir/zudazu.cfg"
    XDG_DATA_HOME="$work/pc$i" QT_QPA_PLATFORM=offscreen "$program" >"$work/pc$i/out" 2>&1 &
    pids+=($!)
done

# Every window has drawn (its log says so once), or one has failed or gone.
drawn=0
for _ in $(seq 1 600); do
    drawn=$({ grep -l "本次运行首次画出温湿度场" "$work"/pc*/Varnholt/zudazu/running.log 2>/dev/null || true; } | wc -l)
    [ "$drawn" -ge "$windows" ] && break
    for i in "${!pids[@]}"; do
        kill -0 "${pids[$i]}" 2>/dev/null || fail "window $((i + 1)) ended: $(cat "$work/pc$((i + 1))/out" \
            "$work/pc$((i + 1))/Varnholt/zudazu/running.log" 2>/dev/null | tail -5)"
    done
    sleep 0.5
done
took=$((($(date +%s%N) - start) / 1000000))
[ "$drawn" -ge "$windows" ] || fail "$drawn of $windows windows drew within 300 s"
# Everything the windows do at start is behind them (the alarm list, the first keep-alive).
sleep 35

errors=$(grep -h "Error\]" "$work"/pc*/Varnholt/zudazu/running.log "$work/service/Varnholt/zudazu/service.log" 2>/dev/null | head -5 || true)
[ -z "$errors" ] || fail "errors in the logs: $errors"
kill -0 "$service" 2>/dev/null || fail "the service ended: $(tail -5 "$work/service/out")"
grep -q "：${#rooms[@]} 个车间" "$work/service/Varnholt/zudazu/service.log" ||
    fail "the service did not watch the ${#rooms[@]} workrooms: $(tail -3 "$work/service/Varnholt/zudazu/service.log")"
refused=$(app -e "show global status like 'Connection_errors_max_connections'" | cut -f2)
peak=$(app -e "show global status like 'Max_used_connections'" | cut -f2)
viewers=$(app -e "select count(*) from information_schema.processlist where user = 'zudazu_viewer'")
services=$(app -e "select count(*) from information_schema.processlist where user = 'zudazu_service'")
erp=$(mariadb --no-defaults --socket="$work/erp/mysqld.sock" -u root -N \
    -e "select count(*) from information_schema.processlist where user = 'vrhadm'")
rss=0
for p in "${pids[@]}"; do
    rss=$((rss + $(awk '/^VmRSS/ {print $2}' "/proc/$p/status")))
done
echo "windows: $windows drawn in $took ms; application server: limit $limit, peak $peak, refused $refused;" \
    "connections now: $viewers of the windows, $services of the service; ERP server: $erp;" \
    "windows' resident memory: $((rss / 1024)) MiB in all, $((rss / 1024 / windows)) MiB each"
[ "$refused" = 0 ] || fail "the application server refused $refused connections"
[ "$viewers" = "$windows" ] || fail "$viewers connections for $windows windows"
# The service's two: its watch's and its web view's.
[ "$services" = 2 ] || fail "the service holds $services connections, not its watch's and its web view's"
[ "$erp" = "$windows" ] || fail "$erp ERP connections for $windows windows"
