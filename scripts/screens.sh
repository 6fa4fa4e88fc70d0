#!/usr/bin/env bash
# Pictures of every window and every printed layout, from the demo data, for
# docs/screens/ and the README. Run it again whenever a window or a layout
# changes.
#
#   scripts/screens.sh [OUTDIR]        (default docs/screens; needs build/)
#
# It starts a demo server of its own (port ORVANTA_SCREENS_PORT, default
# 3493) in build/screens, fills it with the demo data, generates the slips
# with orvanta-slips, renders the first page of every layout with pdftoppm,
# then drives the real program under Xvfb (ORVANTA_SCREENS_SIZE, default
# 1366x768, openbox for the title bars) with xdotool and takes a screenshot
# of each window.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(mkdir -p "${1:-docs/screens}" && cd "${1:-docs/screens}" && pwd)
port=${ORVANTA_SCREENS_PORT:-3493}
work=$root/build/screens
bin=$root/build/src
date=${ORVANTA_SCREENS_DATE:-$(date -d tomorrow +%F)}

for tool in Xvfb openbox xdotool import pdftoppm; do
  command -v "$tool" >/dev/null || { echo "screens.sh needs $tool (apt-get install xvfb openbox xdotool imagemagick poppler-utils)" >&2; exit 1; }
done
[ -x "$bin/orvanta" ] && [ -x "$bin/orvanta-slips" ] || { echo "build the program first (cmake --build build)" >&2; exit 1; }

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$root/scripts/db.sh" stop "$work/db" >/dev/null || true
}
trap cleanup EXIT

# The demo database: one unit, a few hundred agents, the same every time.
"$root/scripts/db.sh" start "$work/db" "$port" >/dev/null
sql() { mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot -p5731 --default-character-set=utf8mb4 "$@"; }
if [ "$(sql -N -e 'select count(*) from circulation1213.circ_agmaster')" = 0 ]; then
  "$root/build/db/demo/orvanta-demo-data" --scale 300 --units 1 --seed 7 | sql
fi

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Orvanta" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# As ./run sets up the demo: encrypted, the server's certificate checked.
printf '[ServerIp]\nServerIP=127.0.0.1\nServerPort=%s\nTls=verify-identity\nTlsCa=%s\n\n[Login]\nUser=clerk\n' \
  "$port" "$work/db/tls/ca.pem" >"$XDG_CONFIG_HOME/Orvanta/Orvanta.ini"
export ORVANTA_PASSWORD=clerk
# The pictures print nothing: the program finds no print system here and says
# so, which the preview's picture leaves out.
export CUPS_SERVER=$work/no-print-system.sock
cli=("$bin/orvanta-slips")
login=(--user clerk --unit KTM)

# The layouts: slips of both products, then the first page of each print.
for product in DLY FSH; do
  "${cli[@]}" generate "${login[@]}" --product "$product" --max-copies 50 --margin 5 >/dev/null
done
pdfs=$work/pdf
rm -rf "$pdfs" && mkdir -p "$pdfs"
print() { # NAME PRODUCT LAYOUT [VEHICLE]
  local name=$1 product=$2 layout=$3 vehicle=${4:-}
  "${cli[@]}" print "${login[@]}" --product "$product" --layout "$layout" ${vehicle:+--vehicle "$vehicle"} \
    --date "$date" --pdf "$pdfs/$name.pdf" >/dev/null
  pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$pdfs/$name.pdf" "$out/print-$name"
}
print malayalam DLY malayalam KTV04
print blank DLY blank KTV04
print english DLY english KTV04
print trip-sheet DLY trip KTV04
print individual FSH individual
print manifest DLY manifest

# The windows, under a virtual screen of a clerk's size.
display=:${ORVANTA_SCREENS_DISPLAY:-94}
Xvfb "$display" -screen 0 "${ORVANTA_SCREENS_SIZE:-1366x768}x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

window() { # waits for a top-level window whose title matches, prints its id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "no window '$1'" >&2; return 1
}
key() { xdotool key --delay 60 "$@"; sleep 0.4; }
type() { xdotool type --delay 40 "$1"; sleep 0.3; }
shot() { sleep 0.6; import -window root "$out/$1.png"; }
menu() { # MENU-X ITEM-COUNT: opens a menu of the main window by its place, then the nth entry
  xdotool mousemove --window "$main" "$1" 10 click 1; sleep 0.4
  for _ in $(seq "$2"); do key Down; done
  key Return
}

"$bin/orvanta" >"$work/orvanta.log" 2>&1 &
pids+=($!)
window '^Tavrin Orvanta  \(P\) Ltd$' >/dev/null
sleep 0.5
type clerk
shot login
key Return
window '^Product List$' >/dev/null
shot product-list
key Return
window '^Tavrin Orvanta \(P\) Ltd\.' >/dev/null # "Are you sure…"
key Return
main=$(window '^Tavrin Orvanta \(Pvt.\) LTD')
xdotool windowactivate --sync "$main"
shot main-window

key ctrl+n
shot unit-switch
key Escape

menu 60 3 # Tools: Change Product, Change Unit, Change Password
window '^Change Password$' >/dev/null
shot change-password
key Escape

menu 20 1 # Slip: Generate Slip
sleep 0.5
type 50; key Return
type 5; key Return
key F1
window '^Route$' >/dev/null
type 'KL-05-E'
shot lookup-vehicles
key Return
key Return   # to Generate Slip
key Return   # generate
window '^Message$' >/dev/null
shot slip-generated
key Return
shot slip-options
key Tab Tab Tab space # Trip Sheet
sleep 1.5
key Return   # no print system here
shot preview
key ctrl+Tab # Slip Options, maximized while the preview is
shot slip-options-maximized
key ctrl+Tab
key Escape   # the preview closes; Slip Options gets its own size back

menu 20 2 # Slip: Generate Individual Slip
sleep 0.5
# Tab walks through the sections of a date or time box before it leaves it.
key Tab Tab Tab Tab Tab Tab space # Fetch Amendments
key Tab Tab Tab Tab
type 50; key Return
type 5; key Return
for agent in KT00012 KT00040 KT00077; do
  type "$agent"; key F1
  window '^Agents$' >/dev/null
  key Return; key Return
done
type KT001; key F1
window '^Agents$' >/dev/null
shot lookup-agents
key Escape
shot individual-slip

echo "Pictures written to $out"
