#!/usr/bin/env bash
# The slip engine against its floor, in one run on one private server:
#
#   bench/run-engine-bench.sh [BUILD_DIR]
#
# The floor is the plainest client doing the same work: the mariadb
# command-line client deletes the old set, reads the agent statement once and
# the qualifying copies once, and inserts the same rows in 5,000-row INSERTs,
# in one transaction. Demo data of one unit (KTM, product DLY), 100 copies a
# bundle, margin 10: --scale 22000 gives 20,001 agents, 5500 about 5,000 and
# 27500 about 25,000. The runs take turns in REPEAT rounds (default 5); a
# ratio is the median of its rounds' ratios, an added time the median of its
# rounds' differences. ORVANTA_BENCH_PORT (default 3470) is the server's
# port; proxies that hold every chunk 1 ms and 5 ms each way (chunks in
# flight overlap, nothing is throttled) listen on the next one and on the
# third after it, and count the round trips they carry. BUILD_DIR defaults
# to ./build (configured with cmake -G Ninja). The 5,000-agent data sits on a
# second server on the port after the first proxy's, so that its runs can
# take turns with those of 25,000 agents.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
port=${ORVANTA_BENCH_PORT:-3470}
proxy_port=$((port + 1))
small_port=$((port + 2))
proxy5_port=$((port + 3))
repeat=${REPEAT:-5}
dir="$build/benchdb"
small="$build/benchdb-small"
mkdir -p "$dir/tmp"
rm -f "$dir"/engine* "$dir"/floor* "$dir"/proxy* "$dir"/turns*
export TMPDIR="$dir/tmp" # the server's temporary tables, away from a shared /tmp
: >"$dir/turns1"
: >"$dir/turns5"

ninja -C "$build" orvanta-engine-bench orvanta-latency-proxy orvanta-demo-data >/dev/null

proxy_pid=
proxy5_pid=
cleanup() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null || true
  [ -n "$proxy5_pid" ] && kill "$proxy5_pid" 2>/dev/null || true
  "$here/scripts/db.sh" stop "$dir"
  "$here/scripts/db.sh" stop "$small"
}
trap cleanup EXIT

client() {
  mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot -p5731 --default-character-set=utf8mb4 \
    circulation1213 "$@"
}
load() { # load SCALE [DIR PORT]: the demo data of one unit at that scale, on empty tables
  local d=${2:-$dir} p=${3:-$port}
  "$here/scripts/db.sh" reset "$d" "$p"
  "$build/db/demo/orvanta-demo-data" --scale "$1" --units 1 >"$d/demo.sql"
  "$here/scripts/db.sh" load "$d" "$p" "$d/demo.sql"
}
engine() { # engine PORT [ARGS...]: one run; its key=value line
  local p=$1; shift
  "$build/bench/engine/orvanta-engine-bench" --port "$p" --max-copies 100 --margin 10 "$@" || true
}
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
set_rows() { # the set as the prints read it, every column but the key and the run's date and time
  client -B -N -r -e "select unit_code,product_code,agent_code,agent_name,agent_loc,agent_dropping_point,agent_route,
    agent_current_copies,agent_max_copies,agent_current_bundles,agent_max_bundles,created_by,slno,agent_drop_code,
    agent_mal_slip from circ_slip where unit_code='KTM' and product_code='DLY' order by slno"
}
floor_script() { # the floor's statements, from the set the engine wrote
  local statements codes
  statements=$("$build/bench/engine/orvanta-engine-bench" --port "$port" --statements)
  codes=$(sed -n 2p <<<"$statements")
  local memory=${1:-0}
  echo "select 'T0', unix_timestamp(sysdate(6));"
  [ "$memory" -gt 0 ] &&
    echo "set session tmp_table_size=$((memory << 20)),max_heap_table_size=$((memory << 20));"
  echo "start transaction;"
  echo "Delete from circ_slip where unit_code='KTM' and product_code='DLY';"
  echo "$(sed -n 1p <<<"$statements");"
  echo "select agent_serialno,agent_code,sum(agent_current_copy) from circ_ag_copy where agent_product_code='DLY'" \
       "and agent_copy_type in ($codes) group by agent_serialno,agent_code;"
  client -B -N -r -e "select concat('(',quote(unit_code),',',quote(product_code),',',quote(agent_code),',',
      quote(agent_name),',',quote(agent_loc),',',quote(agent_dropping_point),',',quote(agent_route),',',
      agent_current_copies,',',agent_max_copies,',',quote(agent_current_bundles),',',quote(agent_max_bundles),',',
      created_by,',',quote(created_date),',',quote(created_time),',',slno,',',quote(agent_drop_code),',',
      agent_mal_slip,')') from circ_slip where unit_code='KTM' and product_code='DLY' order by slno" |
    awk 'NR % 5000 == 1 { if (NR > 1) print ";"; printf "Insert into circ_slip (unit_code,product_code,agent_code,agent_name,agent_loc,agent_dropping_point,agent_route,agent_current_copies,agent_max_copies,agent_current_bundles,agent_max_bundles,created_by,created_date,created_time,slno,agent_drop_code,agent_mal_slip)values" }
         NR % 5000 != 1 { printf "," } { printf "%s", $0 } END { print ";" }'
  echo "commit;"
  echo "select 'T1', unix_timestamp(sysdate(6));"
}
floor_seconds() { # floor_seconds FILE
  client -B -N <"$1" | awk '$1 == "T0" { t0 = $2 } $1 == "T1" { t1 = $2 } END { printf "%.3f\n", t1 - t0 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The median of the rounds' ratios (or differences) of two files of seconds.
round_ratio() { paste "$1" "$2" | awk '{ printf "%.4f\n", $1 / $2 }' | median | awk '{ printf "%.2f", $1 }'; }
round_added() { paste "$1" "$2" | awk '{ printf "%.4f\n", $1 - $2 }' | median | awk '{ printf "%.3f", $1 }'; }
proxied() { # proxied PORT TURNS LABEL [ARGS...]: one run through a proxy, with the round trips it counted
  local p=$1 turns=$2 label=$3 before line
  shift 3
  before=$(wc -l <"$turns")
  line=$(engine "$p" --label "$label" "$@")
  # The proxy writes its count once the connection has closed.
  for _ in $(seq 50); do [ "$(wc -l <"$turns")" -gt "$before" ] && break; sleep 0.1; done
  echo "$line round_trips=$(tail -1 "$turns")"
}
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "ok" : "OVER") }'; }

"$here/scripts/db.sh" start "$dir" "$port" >/dev/null
"$build/bench/engine/orvanta-latency-proxy" --listen "$proxy_port" --target "$port" --delay-ms 1 \
  --turns "$dir/turns1" 2>/dev/null &
proxy_pid=$!
"$build/bench/engine/orvanta-latency-proxy" --listen "$proxy5_port" --target "$port" --delay-ms 5 \
  --turns "$dir/turns5" 2>/dev/null &
proxy5_pid=$!

echo "unit KTM, product DLY, 100 copies a bundle, margin 10; $repeat rounds"
load 22000
warm=$(engine "$port") # warms the server's caches
read_mb=$(field read_mb <<<"$warm")
floor_script >"$dir/floor.sql"
# The same floor with the session memory the engine gives its read: the
# plainest client could set it too, so the engine is held to that as well.
floor_script "$read_mb" >"$dir/floor-memory.sql"
# The round trips a connection makes without a run (connecting, the
# statement counter read before and after), so the run's own are told apart.
base_trips=$(proxied "$proxy_port" "$dir/turns1" connect --connect-only | field round_trips)
# Engine, both floors and engine through the proxies in turns, so that
# whatever else the machine does weighs on all of them alike.
for _ in $(seq "$repeat"); do
  engine "$port" >>"$dir/engine20"
  floor_seconds "$dir/floor.sql" >>"$dir/floor20"
  floor_seconds "$dir/floor-memory.sql" >>"$dir/floorm20"
  proxied "$proxy_port" "$dir/turns1" +1ms >>"$dir/proxy20"
  proxied "$proxy5_port" "$dir/turns5" +5ms >>"$dir/proxy520"
done
field seconds <"$dir/engine20" >"$dir/e20s"
field seconds <"$dir/proxy20" >"$dir/p20s"
field seconds <"$dir/proxy520" >"$dir/p520s"
e20=$(median <"$dir/e20s")
f20=$(median <"$dir/floor20")
fm20=$(median <"$dir/floorm20")
r=$(round_ratio "$dir/e20s" "$dir/floor20")
rm_=$(round_ratio "$dir/e20s" "$dir/floorm20")
added1=$(round_added "$dir/p20s" "$dir/e20s")
added5=$(round_added "$dir/p520s" "$dir/e20s")
trips1=$(( $(field round_trips <"$dir/proxy20" | median) - base_trips ))
trips5=$(( $(field round_trips <"$dir/proxy520" | median) - base_trips ))
line20=$(tail -1 "$dir/engine20")
echo "engine, 20k agents:   $line20"
echo "floor, 20k agents:    seconds=$f20 (mariadb client, $(grep -c '^Insert' "$dir/floor.sql") inserts)"
echo "floor, same memory:   seconds=$fm20 (the same, with the engine's $read_mb MB of session memory for the read)"
echo "engine, +1 ms each way: $(tail -1 "$dir/proxy20")"
echo "engine, +5 ms each way: $(tail -1 "$dir/proxy520")"
rm -f "$dir/engine20" "$dir/floor20" "$dir/floorm20" "$dir/proxy20" "$dir/proxy520" "$dir/e20s" "$dir/p20s" "$dir/p520s"
set_rows >"$dir/batched.txt"
engine "$port" --row-by-row >"$dir/last"
echo "statement per row:    $(cat "$dir/last")"
set_rows >"$dir/rowbyrow.txt"
if cmp -s "$dir/batched.txt" "$dir/rowbyrow.txt"; then same="identical ($(wc -l <"$dir/batched.txt") rows)"; else same="DIFFERENT"; fi
before=$(client -B -N -e "checksum table circ_slip")
refuse=$(for _ in $(seq "$repeat"); do engine "$port" --max-copies 20 --margin 5; done | sort -t= -k8 -g | sed -n "$(( (repeat + 1) / 2 ))p")
after=$(client -B -N -e "checksum table circ_slip")
echo "too many rows:        $refuse"
[ "$before" = "$after" ] && intact="previous set intact" || intact="PREVIOUS SET CHANGED"

# 5,000 agents on a second server, 25,000 on the first, run in turns.
"$here/scripts/db.sh" start "$small" "$small_port" >/dev/null
load 5500 "$small" "$small_port"
load 27500
engine "$small_port" >/dev/null
engine "$port" >/dev/null
for _ in $(seq "$repeat"); do
  engine "$small_port" >>"$dir/engine5"
  engine "$port" >>"$dir/engine25"
done
e5=$(field seconds <"$dir/engine5" | median)
a5=$(tail -1 "$dir/engine5" | field agents)
e25=$(field seconds <"$dir/engine25" | median)
a25=$(tail -1 "$dir/engine25" | field agents)
m25=$(field peak_mb <"$dir/engine25" | sort -g | tail -1)
echo "engine, 5k agents:    $(tail -1 "$dir/engine5")"
echo "engine, 25k agents:   $(tail -1 "$dir/engine25")"
rm -f "$dir/engine5" "$dir/engine25"

s=$(field statements <<<"$line20")
expect() { awk -v n="$1" -v d="$2" 'BEGIN { printf "%.3f", n * 2 * d / 1000 }'; }
per=$(awk -v a="$e25" -v n="$a25" -v b="$e5" -v m="$a5" 'BEGIN { printf "%.2f", (a / n) / (b / m) }')
rs=$(field seconds <<<"$refuse")
echo
printf '%-52s %10s  %s\n' "engine / floor at 20,000 agents ($e20 s / $f20 s)" "$r" "goal <= 1.1 $(verdict "$r" 1.1)"
printf '%-52s %10s  %s\n' "engine / floor with the same memory ($e20 s / $fm20 s)" "$rm_" "goal <= 1.1 $(verdict "$rm_" 1.1)"
printf '%-52s %10s  %s\n' "statements sent, 20,000 agents" "$s" "goal <= 55 $(verdict "$s" 55)"
printf '%-52s %10s  %s\n' "added time at 1 ms each way, $trips1 round trips of the run" "$added1 s" "$trips1 x 2 ms = $(expect "$trips1" 1) s"
printf '%-52s %10s  %s\n' "added time at 5 ms each way, $trips5 round trips of the run" "$added5 s" "$trips5 x 10 ms = $(expect "$trips5" 5) s"
printf '%-52s %10s  %s\n' "time per agent, 25,000 / 5,000 agents ($a25 / $a5)" "$per" "goal <= 1.25 $(verdict "$per" 1.25)"
printf '%-52s %10s  %s\n' "peak memory, 25,000 agents" "$m25 MB" "goal <= 64 $(verdict "$m25" 64)"
printf '%-52s %10s  %s\n' "refusing a run past 32,767 rows ($(field status <<<"$refuse"), $intact)" "$rs s" "goal well under 1 s; $(ratio "$rs" "$f20") of the floor's time"
printf '%-52s %10s\n' "rows against the statement-per-row path" "$same"
