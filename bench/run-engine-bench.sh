#!/usr/bin/env bash
# The slip engine against its floor, in one run on one private server:
#
#   bench/run-engine-bench.sh [BUILD_DIR]
#
# The floor is the plainest client doing the same work: the mariadb
# command-line client deletes the old set, reads the agent statement once and
# the qualifying copies once, and inserts the same rows in 5,000-row INSERTs,
# in one transaction. Demo data of one unit (KTM, product DLY), 100 copies a
# bundle, margin 10: --scale 22000 gives 20,001 agents, 5500 about 5,000,
# 27500 about 25,000 and 110000 about 100,000. The runs take turns in REPEAT
# rounds (default 5); a ratio is the median of its rounds' ratios, an added
# time the median of its rounds' differences. ORVANTA_BENCH_PORT (default
# 3470) is the server's port; proxies that hold every chunk 1 ms and 5 ms
# each way (chunks in flight overlap, nothing is throttled) listen on the
# next one and on the third after it, and count the round trips they carry.
# BUILD_DIR defaults to ./build (configured with cmake -G Ninja). The
# 5,000-agent data, and later the 100,000-agent data, sit on a second server
# on the port after the first proxy's, so that their runs can take turns with
# those of 25,000 and 20,000 agents.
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

client() { # on the server of $on (default: the first)
  mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"${on:-$port}" -uroot -p5731 --default-character-set=utf8mb4 \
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
floor_script() { # the floor's statements, from the set the engine wrote on the server of $on
  local statements codes
  statements=$("$build/bench/engine/orvanta-engine-bench" --port "${on:-$port}" --statements)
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
floor_seconds() { # floor_seconds FILE, on the server of $on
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
# Past 32,767 rows: the 20,000-agent data at 20 copies a bundle, margin 5.
# On a 16-bit circ_slip.slno the run is refused and the previous set stays
# as it was; on the schema's INT column the whole set is written, numbered
# 1 to N in the order it was written.
median_line() { # median_line FIELD: of the lines read, the one with the median FIELD
  awk -v f="$1" '{ for (i = 1; i <= NF; i++) if ($i ~ "^" f "=") { split($i, kv, "="); print kv[2] "\t" $0 } }' |
    sort -g | awk -F'\t' '{ v[NR] = $2 } END { print v[int((NR + 1) / 2)] }'
}
client -e "alter table circ_slip modify slno smallint not null default 0"
before=$(client -B -N -e "checksum table circ_slip")
refuse=$(for _ in $(seq "$repeat"); do engine "$port" --max-copies 20 --margin 5 2>/dev/null; done | median_line seconds)
after=$(client -B -N -e "checksum table circ_slip")
client -e "alter table circ_slip modify slno int not null default 0"
echo "16-bit slno, past it: $refuse"
[ "$before" = "$after" ] && intact="previous set intact" || intact="PREVIOUS SET CHANGED"
past=$(for _ in $(seq "$repeat"); do engine "$port" --max-copies 20 --margin 5; done | median_line seconds)
echo "INT slno, past 32,767: $past"
numbered=$(client -B -N -e "select count(*), sum(slno = n) from (select slno, row_number() over (order by slip_id) n
  from circ_slip where unit_code='KTM' and product_code='DLY') s" | awk '{ print ($1 > 32767 && $1 == $2) ? "numbered 1 to " $1 " in order" : "NOT NUMBERED 1 TO N (" $0 ")" }')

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

# 100,000 agents on the second server, 20,000 on the first: the engine and
# both floors at 100,000, and the engine at 20,000, in turns.
load 110000 "$small" "$small_port"
load 22000
engine "$small_port" >/dev/null
engine "$port" >/dev/null
on=$small_port floor_script >"$dir/floor100.sql"
on=$small_port floor_script "$read_mb" >"$dir/floorm100.sql"
for _ in $(seq "$repeat"); do
  engine "$small_port" >>"$dir/engine100"
  on=$small_port floor_seconds "$dir/floor100.sql" >>"$dir/floor100"
  on=$small_port floor_seconds "$dir/floorm100.sql" >>"$dir/floorm100"
  engine "$port" >>"$dir/engine20b"
  floor_seconds "$dir/floor.sql" >>"$dir/floor20b"
done
field seconds <"$dir/engine100" >"$dir/e100s"
field seconds <"$dir/engine20b" >"$dir/e20bs"
e100=$(median <"$dir/e100s")
f100=$(median <"$dir/floor100")
fm100=$(median <"$dir/floorm100")
e20b=$(median <"$dir/e20bs")
a100=$(tail -1 "$dir/engine100" | field agents)
a20=$(tail -1 "$dir/engine20b" | field agents)
r100=$(round_ratio "$dir/e100s" "$dir/floor100")
rm100=$(round_ratio "$dir/e100s" "$dir/floorm100")
# Time per agent at 100,000 against 20,000, round by round; the same for the
# floor, which runs the same statements, beside it.
per100=$(paste "$dir/e100s" "$dir/e20bs" | awk -v n="$a100" -v m="$a20" '{ printf "%.4f\n", ($1 / n) / ($2 / m) }' |
  median | awk '{ printf "%.2f", $1 }')
fper100=$(paste "$dir/floor100" "$dir/floor20b" | awk -v n="$a100" -v m="$a20" '{ printf "%.4f\n", ($1 / n) / ($2 / m) }' |
  median | awk '{ printf "%.2f", $1 }')
m100=$(field peak_mb <"$dir/engine100" | sort -g | tail -1)
echo "engine, 100k agents:  $(tail -1 "$dir/engine100")"
echo "floor, 100k agents:   seconds=$f100 (mariadb client, $(grep -c '^Insert' "$dir/floor100.sql") inserts)"
echo "floor, same memory:   seconds=$fm100"
echo "engine, 20k agents:   $(tail -1 "$dir/engine20b")"
rm -f "$dir/engine100" "$dir/floor100" "$dir/floorm100" "$dir/engine20b" "$dir/floor20b" "$dir/e100s" "$dir/e20bs"

s=$(field statements <<<"$line20")
expect() { awk -v n="$1" -v d="$2" 'BEGIN { printf "%.3f", n * 2 * d / 1000 }'; }
per=$(awk -v a="$e25" -v n="$a25" -v b="$e5" -v m="$a5" 'BEGIN { printf "%.2f", (a / n) / (b / m) }')
rs=$(field seconds <<<"$refuse")
ps=$(field seconds <<<"$past")
echo
printf '%-60s %10s  %s\n' "engine / floor at 20,000 agents ($e20 s / $f20 s)" "$r" "goal <= 1.1 $(verdict "$r" 1.1)"
printf '%-60s %10s  %s\n' "engine / floor with the same memory ($e20 s / $fm20 s)" "$rm_" "goal <= 1.1 $(verdict "$rm_" 1.1)"
printf '%-60s %10s  %s\n' "statements sent, 20,000 agents" "$s" "goal <= 55 $(verdict "$s" 55)"
printf '%-60s %10s  %s\n' "added time at 1 ms each way, $trips1 round trips of the run" "$added1 s" "$trips1 x 2 ms = $(expect "$trips1" 1) s"
printf '%-60s %10s  %s\n' "added time at 5 ms each way, $trips5 round trips of the run" "$added5 s" "$trips5 x 10 ms = $(expect "$trips5" 5) s"
printf '%-60s %10s  %s\n' "time per agent, 25,000 / 5,000 agents ($a25 / $a5)" "$per" "goal <= 1.25 $(verdict "$per" 1.25)"
printf '%-60s %10s  %s\n' "peak memory, 25,000 agents" "$m25 MB" "goal <= 64 $(verdict "$m25" 64)"
printf '%-60s %10s  %s\n' "engine / floor at 100,000 agents ($e100 s / $f100 s)" "$r100" "goal <= 1.1 $(verdict "$r100" 1.1)"
printf '%-60s %10s  %s\n' "engine / floor with the same memory ($e100 s / $fm100 s)" "$rm100" "goal <= 1.1 $(verdict "$rm100" 1.1)"
printf '%-60s %10s  %s\n' "time per agent, 100,000 / 20,000 agents ($a100 / $a20)" "$per100" "goal <= 1.0 $(verdict "$per100" 1.0)"
printf '%-60s %10s\n' "the floor's time per agent, 100,000 / 20,000 agents" "$fper100"
printf '%-60s %10s  %s\n' "peak memory, 100,000 agents" "$m100 MB" "goal <= 160 $(verdict "$m100" 160)"
printf '%-60s %10s  %s\n' "refusing past 32,767 rows on a 16-bit slno ($(field status <<<"$refuse"), $intact)" "$rs s" "$(ratio "$rs" "$f20") of the floor's time"
printf '%-60s %10s  %s\n' "past 32,767 rows on an INT slno ($(field status <<<"$past"), $(field rows <<<"$past") rows)" "$ps s" "$numbered"
printf '%-60s %10s\n' "rows against the statement-per-row path" "$same"
