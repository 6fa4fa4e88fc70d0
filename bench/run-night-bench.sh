#!/usr/bin/env bash
# The night run's connections, round trips and time, in one run on one
# private server: `orvanta-slips night` (one session for the whole night)
# against the same night done the way the night script did it before, one
# process a step (server, generate, vehicles, then one print a vehicle and
# layout and the manifest, each connecting and logging in again):
#
#   bench/run-night-bench.sh [BUILD_DIR]
#
# Demo data of one unit (KTM, product DLY) at --scale SCALE (default 2000, as
# ./run loads it), 50 copies a bundle, margin 5, the layouts "malayalam
# english trip manifest" into PDF files (no printer: what a print system
# takes is the same either way). Every run goes through
# orvanta-latency-proxy, which counts each connection's round trips (the
# greeting and login too); REPEAT rounds (default 3) take turns: the night
# command, then the steps, with no delay and with DELAY_MS (default 5) and
# 20 ms each way. A time is the median of its rounds; the journal lines
# count how often each says which server it uses. ORVANTA_BENCH_PORT
# (default 3482) is the server's port; the proxies listen on the next three.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
port=${ORVANTA_BENCH_PORT:-3482}
scale=${SCALE:-2000}
repeat=${REPEAT:-3}
delay=${DELAY_MS:-5}
dir="$build/benchdb-night"
mkdir -p "$dir/tmp" "$dir/config/Orvanta"
export TMPDIR="$dir/tmp"
export QT_QPA_PLATFORM=offscreen

ninja -C "$build" orvanta-slips orvanta-latency-proxy orvanta-demo-data >/dev/null

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$here/scripts/db.sh" stop "$dir" >/dev/null
}
trap cleanup EXIT

"$here/scripts/db.sh" start "$dir" "$port" >/dev/null
"$here/scripts/db.sh" reset "$dir" "$port" >/dev/null
"$build/db/demo/orvanta-demo-data" --scale "$scale" --units 1 >"$dir/demo.sql"
"$here/scripts/db.sh" load "$dir" "$port" "$dir/demo.sql"

delays=(0 "$delay" 20)
for i in 0 1 2; do
  rm -f "$dir/turns$i"
  "$build/bench/engine/orvanta-latency-proxy" --listen $((port + 1 + i)) --target "$port" \
    --delay-ms "${delays[$i]}" --turns "$dir/turns$i" 2>/dev/null &
  pids+=($!)
done
sleep 0.3

slips() { # slips PROXY COMMAND [OPTIONS...]: one orvanta-slips command through proxy PROXY
  local proxy=$1
  shift
  XDG_CONFIG_HOME="$dir/config/$proxy" ORVANTA_PASSWORD=clerk "$build/src/orvanta-slips" "$@"
}
for i in 0 1 2; do
  mkdir -p "$dir/config/$i/Orvanta"
  printf '[ServerIp]\nServerIP=127.0.0.1\nServerPort=%s\nTls=off\n' $((port + 1 + i)) \
    >"$dir/config/$i/Orvanta/Orvanta.ini"
done
session=(--user clerk --unit KTM --product DLY)
layouts=(malayalam english trip)

night() { # night PROXY: the night command
  slips "$1" night "${session[@]}" --max-copies 50 --margin 5 --date 2026-12-07 \
    --layouts "${layouts[*]} manifest" --output "$dir/out-night"
}
steps() { # steps PROXY: the steps the night script took before, one process each
  slips "$1" server
  slips "$1" generate "${session[@]}" --max-copies 50 --margin 5
  local vehicles code name layout
  vehicles=$(slips "$1" vehicles "${session[@]}")
  while IFS=$'\t' read -r code name; do
    for layout in "${layouts[@]}"; do
      slips "$1" print "${session[@]}" --layout "$layout" --vehicle "$code" --date 2026-12-07 \
        --pdf "$dir/out-steps/" || true
    done
  done <<<"$vehicles"
  slips "$1" print "${session[@]}" --layout manifest --date 2026-12-07 --pdf "$dir/out-steps/" || true
}
seconds() { # seconds COMMAND...: wall seconds of one run, its output in $dir/said
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >"$dir/said" 2>&1 || true
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }
count() { # count TURNS-FILE: "connections round-trips"
  awk '{ c++; t += $1 } END { print c + 0, t + 0 }' "$1"
}

declare -A times
for way in night steps; do
  : >"$dir/turns0"
  seconds "$way" 0 >/dev/null
  sleep 0.3
  read -r connections turns < <(count "$dir/turns0")
  servers=$(grep -c '^Server: ' "$dir/said" || true)
  prints=$(grep -c ' pages\? written to ' "$dir/said" || true)
  printf '%-6s %2d processes, %2d connections, %4d round trips, %2d PDF files, the Server line %d times\n' \
    "$way" "$([ "$way" = night ] && echo 1 || echo $((3 + prints)))" "$connections" "$turns" "$prints" "$servers"
done
for _ in $(seq "$repeat"); do
  for i in 0 1 2; do
    for way in night steps; do
      times[$way$i]+="$(seconds "$way" "$i") "
    done
  done
done
echo "wall seconds, median of $repeat:"
for i in 0 1 2; do
  printf '  %2d ms each way: night %s s, steps %s s\n' "${delays[$i]}" \
    "$(tr ' ' '\n' <<<"${times[night$i]}" | grep . | median)" \
    "$(tr ' ' '\n' <<<"${times[steps$i]}" | grep . | median)"
done
