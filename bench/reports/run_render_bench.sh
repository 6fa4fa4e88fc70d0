#!/usr/bin/env bash
# Renders 5,000 synthetic slips (and a 5,000-agent trip sheet) to PDF and
# prints the time and resident memory every 10% of the pages.
#   bench/reports/run_render_bench.sh [build-dir]
set -euo pipefail
build=${1:-build}
ninja -C "$build" bench_render_report >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for layout in frmRptDaily frmRptDailyEng flaroutewise; do
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f "  wall %e s, max RSS %M kB" \
    "$build/bench/reports/bench_render_report" --layout "$layout" --rows 5000 --out "$out/$layout.pdf" 2>&1 \
    | grep -v XDG_RUNTIME_DIR
  pdfinfo "$out/$layout.pdf" | grep -E '^Pages:'
  echo
done
