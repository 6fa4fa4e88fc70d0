#!/usr/bin/env bash
# Slip generation on demo data of one unit and product, batched against
# statement-per-row, straight to a private server and through a proxy that
# adds 1 ms each way.
#
#   bench/run-engine-bench.sh [BUILD_DIR] [AGENTS_PER_UNIT]
#
# BUILD_DIR defaults to ./build (configured with cmake -G Ninja); the demo data
# is made with --scale AGENTS_PER_UNIT --units 1 (default 22000: 20,001 agents
# of unit KTM get daily slips). The run packs 100 copies a bundle, margin 10:
# at 50 a bundle that many agents need more slip rows than one set can number
# (32767), and the run refuses them. ORVANTA_BENCH_PORT (default 3470) is
# the server's port; the proxy listens on the next one. SKIP_ROW_BY_ROW=1
# leaves out the slow statement-per-row run through the proxy.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
scale=${2:-22000}
port=${ORVANTA_BENCH_PORT:-3470}
proxy_port=$((port + 1))
dir="$build/benchdb"

ninja -C "$build" orvanta-engine-bench orvanta-latency-proxy orvanta-demo-data >/dev/null

proxy_pid=
cleanup() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null || true
  "$here/scripts/db.sh" stop "$dir"
}
trap cleanup EXIT

"$here/scripts/db.sh" start "$dir" "$port" >/dev/null
"$here/scripts/db.sh" reset "$dir" "$port"
"$build/db/demo/orvanta-demo-data" --scale "$scale" --units 1 >"$dir/demo.sql"
"$here/scripts/db.sh" load "$dir" "$port" "$dir/demo.sql"

"$build/bench/engine/orvanta-latency-proxy" --listen "$proxy_port" --target "$port" --delay-ms 1 &
proxy_pid=$!
sleep 0.5

bench="$build/bench/engine/orvanta-engine-bench"
run() { "$bench" --max-copies 100 --margin 10 "$@"; }
echo "unit KTM, product DLY, 100 copies a bundle, margin 10; demo data --scale $scale --units 1"
run --port "$port" --label direct
run --port "$port" --label direct --row-by-row
run --port "$proxy_port" --label "+1ms"
if [ "${SKIP_ROW_BY_ROW:-0}" != 1 ]; then
  run --port "$proxy_port" --label "+1ms" --row-by-row
fi
echo "peak memory against the number of agents (direct, batched):"
for s in 2500 10000; do
  "$here/scripts/db.sh" reset "$dir" "$port"
  "$build/db/demo/orvanta-demo-data" --scale "$s" --units 1 >"$dir/demo.sql"
  "$here/scripts/db.sh" load "$dir" "$port" "$dir/demo.sql"
  run --port "$port" --label "scale$s"
done
