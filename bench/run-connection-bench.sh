#!/usr/bin/env bash
# The program's connection on its own thread against one on the calling
# thread, and how long the command line waits for a frozen server and for a
# lock another session holds, with short bounds.
#
#   bench/run-connection-bench.sh [BUILD_DIR]
#
# ORVANTA_BENCH_PORT (default 3480) is the private server's port.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
port=${ORVANTA_BENCH_PORT:-3480}
dir="$build/benchdb-connection"

ninja -C "$build" orvanta-connection-bench orvanta-slips >/dev/null
cleanup() {
  [ -f "$dir/mariadbd.pid" ] && kill -CONT "$(cat "$dir/mariadbd.pid")" 2>/dev/null || true
  "$here/scripts/db.sh" stop "$dir"
  rm -rf "$dir/config"
}
trap cleanup EXIT
"$here/scripts/db.sh" start "$dir" "$port" >/dev/null
"$here/scripts/db.sh" reset "$dir" "$port"
"$here/scripts/db.sh" load "$dir" "$port" "$here/tests/fixtures/base.sql" "$here/tests/fixtures/slip_run.sql"

"$build/bench/db/orvanta-connection-bench" --port "$port"

# The command line with short bounds, as a site may set them.
mkdir -p "$dir/config/Orvanta"
printf '[ServerIp]\nServerIP=127.0.0.1\nServerPort=%s\n[Timeouts]\nConnectSeconds=5\nStatementSeconds=10\nLockWaitSeconds=5\n' \
  "$port" >"$dir/config/Orvanta/Orvanta.ini"
generate() {
  local start end rc
  start=$(date +%s%N)
  set +e
  XDG_CONFIG_HOME="$dir/config" ORVANTA_PASSWORD=clerk "$build/src/orvanta-slips" generate --user clerk \
    --unit KTM --product DLY --max-copies 50 --margin 10 >/dev/null 2>"$dir/err.txt"
  rc=$?
  set -e
  end=$(date +%s%N)
  printf '%s: exit %s after %d ms: %s\n' "$1" "$rc" $(((end - start) / 1000000)) "$(sed -n 2p "$dir/err.txt")"
}
generate "free server"
kill -STOP "$(cat "$dir/mariadbd.pid")"
generate "frozen server (connect bound 5 s)"
kill -CONT "$(cat "$dir/mariadbd.pid")"
mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot -p5731 circulation1213 \
  -e "LOCK TABLES circ_slip WRITE; SELECT SLEEP(8)" >/dev/null &
sleep 1
generate "slips locked by another session (lock bound 5 s)"
wait

# What the program's own look at the server's encryption costs a connect:
# `orvanta-slips server` plain, and encrypted with the look before the
# driver's own handshake, in turns, through a proxy holding each chunk 5 ms
# each way (as a link between towns). The look is one TCP connect, the
# greeting and a TLS handshake; a connection made again in the same process
# pins the certificate already checked without a look.
delay=5
"$build/bench/engine/orvanta-latency-proxy" --listen $((port + 1)) --target "$port" --delay-ms $delay >/dev/null 2>&1 &
proxy=$!
trap 'kill $proxy 2>/dev/null; cleanup' EXIT
sed -i "s/^ServerPort=.*/ServerPort=$((port + 1))/" "$dir/config/Orvanta/Orvanta.ini"
server_ms() { # server_ms MODE: one run's wall time in ms
  local start end
  start=$(date +%s%N)
  XDG_CONFIG_HOME="$dir/config" "$build/src/orvanta-slips" server --tls "$1" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
plain=() encrypted=()
for _ in $(seq "${REPEAT:-15}"); do
  plain+=("$(server_ms off)")
  encrypted+=("$(server_ms required)")
done
p=$(printf '%s\n' "${plain[@]}" | median)
e=$(printf '%s\n' "${encrypted[@]}" | median)
printf 'connect at %d ms each way: plain %d ms, encrypted and looked at first %d ms (+%d ms, %.1f round trips)\n' \
  $delay "$p" "$e" $((e - p)) "$(awk -v d=$((e - p)) -v t=$delay 'BEGIN { print d / (2 * t) }')"
