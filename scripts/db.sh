#!/usr/bin/env bash
# A private MariaDB server for tests and the demo: its own data directory,
# loopback only, no system service.
#
#   scripts/db.sh start DIR PORT     initialise (first time), start, create accounts, load db/schema.sql
#
# The server takes TLS for clients with certificates made once in DIR/tls
# (scripts/tls-certs.sh: an authority, ca.pem, for the clients; the server
# presents DIR/tls/in-use); ORVANTA_DB_TLS=off starts it without.
#   scripts/db.sh stop DIR           stop the server of DIR (nothing when none runs)
#   scripts/db.sh load DIR PORT FILE...   run SQL files as root
#   scripts/db.sh reset DIR PORT     load db/schema.sql again (empty tables)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { sed -n '2,9p' "$0"; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sock="$dir/sock"
pidfile="$dir/mariadbd.pid"

client() { # as root over TCP, the way the program connects
  mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot -p5731 --default-character-set=utf8mb4 "$@"
}

# A server killed outright leaves its pid file, and its process may stay a
# zombie no one reaps: neither is a running server.
running() {
  [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null &&
    [ "$(ps -o stat= -p "$(cat "$pidfile")" | cut -c1)" != Z ]
}

case "$cmd" in
start)
  port=${3:?port}
  if running; then
    echo "server already running in $dir"
  else
    if [ ! -d "$dir/data/mysql" ]; then
      mariadb-install-db --no-defaults --datadir="$dir/data" --user=root \
        --auth-root-authentication-method=normal >"$dir/install.log" 2>&1
    fi
    tls=()
    if [ "${ORVANTA_DB_TLS:-on}" != off ]; then
      "$here/scripts/tls-certs.sh" "$dir/tls"
      # Whatever a test left it presenting, it starts with its own.
      cp "$dir/tls/server.pem" "$dir/tls/in-use/cert.pem"
      cp "$dir/tls/server.key" "$dir/tls/in-use/key.pem"
      tls=(--ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/in-use/cert.pem" --ssl-key="$dir/tls/in-use/key.pem")
    fi
    mariadbd --no-defaults --datadir="$dir/data" --user=root --socket="$sock" \
      --port="$port" --bind-address=127.0.0.1 --skip-log-bin --pid-file="$pidfile" "${tls[@]}" \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
      --max-connections=200 --log-error="$dir/error.log" >/dev/null 2>&1 &
    spid=$!
    for _ in $(seq 1 300); do
      mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1 && break
      mariadb-admin --no-defaults --socket="$sock" -uroot -p5731 ping >/dev/null 2>&1 && break
      kill -0 "$spid" 2>/dev/null || { cat "$dir/error.log" >&2; exit 1; }
      sleep 0.1
    done
    if [ ! -f "$dir/accounts.done" ]; then
      mariadb --no-defaults --socket="$sock" -uroot <<SQL
ALTER USER 'root'@'localhost' IDENTIFIED BY '5731';
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '5731';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
      touch "$dir/accounts.done"
    fi
    if ! client -e "select 1 from circulation0809.versionmaster limit 1" >/dev/null 2>&1; then
      "$0" reset "$dir" "$port"
    fi
  fi
  ;;
reset)
  port=${3:?port}
  client < "$here/db/schema.sql"
  client <<SQL
CREATE USER IF NOT EXISTS 'lomarind'@'localhost' IDENTIFIED BY 'amberharvest';
CREATE USER IF NOT EXISTS 'lomarind'@'127.0.0.1' IDENTIFIED BY 'amberharvest';
CREATE USER IF NOT EXISTS 'lomarind'@'%' IDENTIFIED BY 'amberharvest';
SQL
  # The remote account gets what the program needs and nothing more (see
  # README, "The database accounts"): reading its tables, writing slips,
  # changing a user's own password.
  for host in localhost 127.0.0.1 %; do
    {
      echo "REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'lomarind'@'$host';"
      for t in productmaster schemecombination copytypemaster circ_agmaster circ_agdetails circ_ag_copy \
               circ_edition circ_droppingpoint circ_vehiclemaster amendment circ_slip; do
        echo "GRANT SELECT ON circulation1213.$t TO 'lomarind'@'$host';"
      done
      for t in unitmaster unitaccess userdetails usergroups; do
        echo "GRANT SELECT ON orvanta.$t TO 'lomarind'@'$host';"
      done
      echo "GRANT SELECT ON circulation0809.versionmaster TO 'lomarind'@'$host';"
      echo "GRANT INSERT, DELETE ON circulation1213.circ_slip TO 'lomarind'@'$host';"
      echo "GRANT SELECT, INSERT, UPDATE ON circulation1213.circ_slip_run TO 'lomarind'@'$host';"
      echo "GRANT UPDATE (user_password) ON orvanta.userdetails TO 'lomarind'@'$host';"
    } | client
  done
  ;;
load)
  port=${3:?port}; shift 3
  for f in "$@"; do client < "$f"; done
  ;;
stop)
  if running; then
    pid=$(cat "$pidfile")
    kill "$pid"
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  ;;
*) sed -n '2,9p' "$0"; exit 2 ;;
esac
