#!/usr/bin/env bash
# First each layout's drawing against its floor (bench_draw_floor: the same
# text runs and shapes drawn with a plain QPainter on a QPdfWriter), side by
# side in one run, ROWS rows (default 2000), ROUNDS rounds (default 5).
# Then renders 5,000 synthetic slips (and a 5,000-agent trip sheet, and the
# manifest of 20,000 agents) to PDF and prints the time and resident memory
# every 10% of the pages. Then the dispatch manifest of a real 20,000-agent
# set from the command line, as PDF and as CSV, on a private server
# (ORVANTA_BENCH_PORT, default 3474, in BUILD_DIR/benchdb-manifest): the
# demo data of one unit at --scale 22000, generated at 100 copies a bundle,
# margin 10; each time is the median of REPEAT runs (default 5).
#   bench/reports/run_render_bench.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
port=${ORVANTA_BENCH_PORT:-3474}
repeat=${REPEAT:-5}
ninja -C "$build" bench_render_report bench_draw_floor orvanta-slips orvanta-engine-bench orvanta-demo-data >/dev/null
out=$(mktemp -d)
dir="$build/benchdb-manifest"
cleanup() {
  rm -rf "$out"
  "$here/scripts/db.sh" stop "$dir" >/dev/null
}
trap cleanup EXIT
render() { # render LAYOUT ROWS
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f "  wall %e s, max RSS %M kB" \
    "$build/bench/reports/bench_render_report" --layout "$1" --rows "$2" --out "$out/$1.pdf" 2>&1 \
    | grep -v XDG_RUNTIME_DIR
  pdfinfo "$out/$1.pdf" | grep -E '^Pages:'
  echo
}
QT_QPA_PLATFORM=offscreen "$build/bench/reports/bench_draw_floor" --rows "${ROWS:-2000}" --rounds "${ROUNDS:-5}" 2>&1 |
  grep -v -e XDG_RUNTIME_DIR -e 'OpenType support missing'
echo
for layout in frmRptDaily frmRptDailyEng flaroutewise; do
  render "$layout" 5000
done
render flamanifest 20000

"$here/scripts/db.sh" start "$dir" "$port" >/dev/null
"$here/scripts/db.sh" reset "$dir" "$port" >/dev/null
"$build/db/demo/orvanta-demo-data" --scale 22000 --units 1 >"$dir/demo.sql"
"$here/scripts/db.sh" load "$dir" "$port" "$dir/demo.sql"
"$build/bench/engine/orvanta-engine-bench" --port "$port" --max-copies 100 --margin 10 >/dev/null
set_sums=$(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot -p5731 -B -N circulation1213 -e \
  "select count(distinct agent_code), count(*), sum(agent_current_copies) from circ_slip
   where unit_code='KTM' and product_code='DLY'")
mkdir -p "$out/config/Orvanta"
printf '[ServerIp]\nServerIP=127.0.0.1\nServerPort=%s\n' "$port" >"$out/config/Orvanta/Orvanta.ini"
slips() {
  XDG_CONFIG_HOME="$out/config" ORVANTA_PASSWORD=clerk QT_QPA_PLATFORM=offscreen \
    "$build/src/orvanta-slips" "$@" --user clerk --unit KTM --product DLY
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { # seconds COMMAND...: wall seconds of one run
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
slips manifest --csv - >/dev/null # warm the server's caches
csv=() pdf=()
for _ in $(seq "$repeat"); do
  csv+=("$(seconds slips manifest --csv "$out/manifest.csv")")
  pdf+=("$(seconds slips print --layout manifest --pdf "$out/manifest.pdf")")
done
echo "manifest of a 20,000-agent set (agents, bundle rows, copies: $(tr '\t' ' ' <<<"$set_sums")), median of $repeat"
echo "  CSV: $(printf '%s\n' "${csv[@]}" | median) s, $(($(wc -l <"$out/manifest.csv") - 1)) lines," \
  "sums $(awk -F, 'NR > 1 { a += $(NF-2); b += $(NF-1); c += $NF } END { print a, b, c }' "$out/manifest.csv")"
echo "  PDF: $(printf '%s\n' "${pdf[@]}" | median) s, $(pdfinfo "$out/manifest.pdf" | sed -n 's/^Pages: *//p') pages"
echo "  whole command each time: start, login, statement, output"
