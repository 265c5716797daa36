#!/usr/bin/env bash
# A private MariaDB server for the tests and the demo: its own data directory, a free port on
# 127.0.0.1 and a Unix socket; never the system's service.
#
#   tools/private_db.sh start DIR   create (first time) and start; writes DIR/env
#   tools/private_db.sh stop DIR    stop the server of DIR
#   tools/private_db.sh pid DIR     print the server's process id
#
# Started again, a server keeps the port it had (when that port is still free), so that the
# fault tests can restart it under its clients.
#
# DIR/env (mode 600) holds ZUDAZU_DB_PORT, ZUDAZU_DB_SOCKET, ZUDAZU_DB_APP_PASSWORD and
# ZUDAZU_DB_ERP_PASSWORD for the users root (vrh_work) and vrhadm (zaveru) on 127.0.0.1.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|pid DIR" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
data="$dir/data"
socket="$dir/mysqld.sock"
pidfile="$dir/mysqld.pid"
# Temporary tables of its own: servers created side by side (the tests start several at once)
# never share /tmp.
tmpdir="$dir/tmp"

client() { mariadb --no-defaults --socket="$socket" -u root "$@"; }

running() { [ -S "$socket" ] && mariadb-admin --no-defaults --socket="$socket" -u root ping >/dev/null 2>&1; }

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

stop() {
    if running; then
        mariadb-admin --no-defaults --socket="$socket" -u root shutdown >/dev/null 2>&1 || true
    fi
    if [ -f "$pidfile" ]; then
        local pid
        pid=$(cat "$pidfile" 2>/dev/null || true)
        for _ in $(seq 1 100); do
            [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
        rm -f "$pidfile"
    fi
}

start() {
    if running && [ -f "$dir/env" ]; then
        return 0
    fi
    stop
    local fresh=0
    if [ ! -d "$data/mysql" ]; then
        rm -rf "$data" "$tmpdir"
        mkdir -p "$tmpdir"
        mariadb-install-db --no-defaults --datadir="$data" --tmpdir="$tmpdir" --auth-root-authentication-method=normal \
            --skip-test-db --user="$(id -un)" >"$dir/install.log" 2>&1 ||
            { echo "private_db: creating the data directory failed, see $dir/install.log" >&2; exit 1; }
        fresh=1
    fi
    local port="" started=0
    local previous=""
    [ -f "$dir/port" ] && previous=$(cat "$dir/port")
    for _ in $(seq 1 20); do
        if [ -n "$previous" ]; then
            port=$previous
            previous=""
        else
            port=$((20000 + RANDOM % 30000))
        fi
        port_free "$port" || continue
        rm -f "$socket"
        mkdir -p "$tmpdir"
        mariadbd --no-defaults --datadir="$data" --tmpdir="$tmpdir" --socket="$socket" --port="$port" --bind-address=127.0.0.1 \
            --pid-file="$pidfile" --log-error="$dir/error.log" --user="$(id -un)" --skip-name-resolve \
            --skip-log-bin --innodb-buffer-pool-size=512M --innodb-log-file-size=256M \
            --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --max-allowed-packet=64M \
            --local-infile=1 >/dev/null 2>&1 &
        for _ in $(seq 1 300); do
            running && { started=1; break; }
            kill -0 $! 2>/dev/null || break
            sleep 0.1
        done
        [ "$started" = 1 ] && break
        stop
    done
    [ "$started" = 1 ] || { echo "private_db: the server did not start, see $dir/error.log" >&2; exit 1; }
    echo "$port" >"$dir/port"

    if [ "$fresh" = 1 ] || [ ! -f "$dir/passwords" ]; then
        (umask 077; printf '%s %s\n' "$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')" \
            "$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')" >"$dir/passwords")
    fi
    local app_pw erp_pw
    read -r app_pw erp_pw <"$dir/passwords"
    client <"$here/schema.sql"
    client <<SQL
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$app_pw';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$app_pw';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER IF NOT EXISTS 'vrhadm'@'127.0.0.1' IDENTIFIED BY '$erp_pw';
ALTER USER 'vrhadm'@'127.0.0.1' IDENTIFIED BY '$erp_pw';
GRANT ALL PRIVILEGES ON zaveru.* TO 'vrhadm'@'127.0.0.1';
FLUSH PRIVILEGES;
SQL
    (umask 077; cat >"$dir/env" <<ENV
ZUDAZU_DB_PORT=$port
ZUDAZU_DB_SOCKET=$socket
ZUDAZU_DB_APP_PASSWORD=$app_pw
ZUDAZU_DB_ERP_PASSWORD=$erp_pw
ENV
    )
}

case "$cmd" in
    start) start ;;
    stop) stop; rm -f "$dir/env" ;;
    pid) cat "$pidfile" ;;
    *) echo "usage: $0 start|stop|pid DIR" >&2; exit 2 ;;
esac
