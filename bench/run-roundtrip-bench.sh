#!/usr/bin/env bash
# The round trips of one whole `orvanta-slips generate`, by phase, and what
# a slow link adds to it, in one run on one private server:
#
#   bench/run-roundtrip-bench.sh [BUILD_DIR]
#
# Demo data of one unit (KTM, product DLY) at --scale SCALE (default 22000:
# 20,001 agents, 34,301 bundles at 50 copies a bundle; 2000 is what ./run
# loads, about 1,800 agents). The command runs
# through orvanta-latency-proxy: once with no delay, logging what the client
# sent in each round trip (the baseline and the count), then REPEAT times
# (default 5) each with no delay and with DELAY_MS (default 5) each way,
# taking turns. A round trip is the client speaking again after the server
# spoke: the login and the driver's own set-up included. The added time is
# the median of the rounds' differences against the no-delay run through the
# same proxy, beside round trips x 2 x delay. The runs are plain text
# (Tls=off), so the log can name each statement; one more run counts the
# round trips of the same command encrypted (Tls=verify-identity).
# ORVANTA_BENCH_PORT (default 3480) is the server's port; the proxies listen
# on the next two.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
port=${ORVANTA_BENCH_PORT:-3480}
scale=${SCALE:-22000}
repeat=${REPEAT:-5}
delay=${DELAY_MS:-5}
dir="$build/benchdb-roundtrips"
mkdir -p "$dir/tmp" "$dir/config/Orvanta"
export TMPDIR="$dir/tmp"

ninja -C "$build" orvanta-slips orvanta-latency-proxy orvanta-demo-data >/dev/null

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$here/scripts/db.sh" stop "$dir"
}
trap cleanup EXIT

"$here/scripts/db.sh" start "$dir" "$port" >/dev/null
"$here/scripts/db.sh" reset "$dir" "$port"
"$build/db/demo/orvanta-demo-data" --scale "$scale" --units 1 >"$dir/demo.sql"
"$here/scripts/db.sh" load "$dir" "$port" "$dir/demo.sql"

proxy() { # proxy LISTEN DELAY [LOG]
  local args=(--listen "$1" --target "$port" --delay-ms "$2")
  [ -n "${3:-}" ] && args+=(--log "$3")
  "$build/bench/engine/orvanta-latency-proxy" "${args[@]}" 2>/dev/null &
  pids+=($!)
}
generate() { # generate PORT [TLS]: one run; its seconds on standard output
  # The authority only where the mode checks a certificate: with off it is
  # refused.
  local ca=""
  [ "${2:-off}" = off ] || ca="TlsCa=$dir/tls/ca.pem"
  printf '[ServerIp]\nServerIP=127.0.0.1\nServerPort=%s\nTls=%s\n%s\n' "$1" "${2:-off}" "$ca" \
    >"$dir/config/Orvanta/Orvanta.ini"
  local t0 t1
  t0=$(date +%s.%N)
  XDG_CONFIG_HOME="$dir/config" ORVANTA_PASSWORD=clerk "$build/src/orvanta-slips" generate --user clerk \
    --unit KTM --product DLY --max-copies 50 --margin 10 >"$dir/out" 2>"$dir/err" ||
    { cat "$dir/out" "$dir/err" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

rm -f "$dir/turns.log"
proxy $((port + 1)) 0 "$dir/turns.log"
proxy $((port + 2)) "$delay"
sleep 0.3
generate $((port + 1)) >/dev/null
sleep 0.3
head -n 2 "$dir/out"

# Each round trip by the first thing the client sent in it (a statement's
# close goes out before the next one and says nothing; an execute belongs to
# the statement prepared before it).
awk '
  function phase(what) {
    if (what ~ /^login/ || what ~ /^query SET (SESSION SQL_AUTO_IS_NULL|autocommit|session_track)/)
      return "connect, the driver'"'"'s own set-up"
    if (what ~ /^query SET SESSION lock_wait_timeout/ || what ~ /connection_id\(\)/ || what ~ /wsrep_sync_wait/)
      return "session set-up"
    if (what ~ /versionmaster|unitaccess|unitmaster|product_isvisible/) return "version check, login, codes"
    if (what ~ /^quit/) return "quit"
    return "run"
  }
  function flush() { if (cur != "") { count[phase(cur)]++; total++ } cur = "" }
  $2 == "*" { flush() }
  {
    line = $0; sub(/^[0-9]+ [*+] /, "", line)
    n = split(line, parts, / \+ /)
    for (i = 1; i <= n; i++) {
      p = parts[i]
      if (p == "close") continue
      if (p == "execute") { if (cur == "") cur = prepared; continue }
      if (cur == "") cur = p
      if (p ~ /^prepare /) prepared = p
    }
  }
  END {
    flush()
    n = split("connect, the driver'"'"'s own set-up|session set-up|version check, login, codes|run|quit", order, "|")
    for (i = 1; i <= n; i++) printf "    %-40s %3d\n", order[i], count[order[i]]
    printf "    %-40s %3d\n", "whole command", total
  }' "$dir/turns.log" | tee "$dir/phases"
turns=$(awk '/whole command/ { print $3 }' "$dir/phases")

plain=()
slow=()
for _ in $(seq 1 "$repeat"); do
  plain+=("$(generate $((port + 1)))")
  slow+=("$(generate $((port + 2)))")
done
p=$(printf '%s\n' "${plain[@]}" | median)
added=$(for i in $(seq 0 $((repeat - 1))); do echo "${slow[$i]} - ${plain[$i]}" | bc -l; done | median)
rm -f "$dir/turns-tls"
sleep 0.3
"$build/bench/engine/orvanta-latency-proxy" --listen $((port + 4)) --target "$port" --delay-ms 0 \
  --turns "$dir/turns-tls" 2>/dev/null &
pids+=($!)
sleep 0.3
generate $((port + 4)) verify-identity >/dev/null
sleep 0.3
# Encrypted, the program first looks at the server's certificate on a
# connection of its own: the proxy counts each connection on a line.
printf '    %-40s %3d\n' "whole command, encrypted (verify-identity)" "$(awk '{ n += $1 } END { print n }' "$dir/turns-tls")"
printf '    %-40s %.3f s\n' "whole command through the proxy, no delay" "$p"
printf '    %-40s %.3f s   %d x %d ms = %.3f s\n' "added at $delay ms each way" "$added" "$turns" $((2 * delay)) \
  "$(echo "$turns * 2 * $delay / 1000" | bc -l)"
printf '    %-40s %3d   goal <= 40 %s\n' "round trips of the whole command" "$turns" "$([ "$turns" -le 40 ] && echo ok || echo OVER)"
