#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster on loopback for the cluster
# tests: the same accounts and schema as scripts/db.sh, no system service.
#
#   scripts/cluster.sh start DIR BASEPORT   bring all three nodes up, Synced in one primary component of 3
#   scripts/cluster.sh stop DIR             stop every node of DIR (and what their state transfers left)
#   scripts/cluster.sh kill DIR N           kill -9 node N (1..3) with its state-transfer helpers
#   scripts/cluster.sh freeze DIR N         SIGSTOP node N; thaw DIR N sends SIGCONT
#   scripts/cluster.sh restart DIR N        start node N again (killing it first if it runs), wait until Synced
#   scripts/cluster.sh isolate DIR N        cut node N off from the others; rejoin DIR N lets it back
#   scripts/cluster.sh wait DIR N [SECONDS [SIZE]]  wait until node N is Synced in a primary component of SIZE (3)
#   scripts/cluster.sh status DIR           per node: wsrep_ready, state, cluster status, cluster size
#
# Node N takes client port BASEPORT+N-1 and Galera's group, IST and SST ports
# BASEPORT+3N, +3N+1 and +3N+2: the cluster uses BASEPORT..BASEPORT+11.
# Every start begins from one seed made once with scripts/db.sh (DIR/seed):
# a start with no node running copies it to all three, so the data of an
# earlier start is gone. A start while some nodes run brings the others back.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cmd=${1:-}; dir=${2:-}
usage() { sed -n '2,18p' "$0" >&2; exit 2; }
[ -n "$cmd" ] && [ -n "$dir" ] || usage
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
provider=/usr/lib/galera/libgalera_smm.so

fail() { echo "cluster.sh: $*" >&2; exit 1; }

base() {
  [ -f "$dir/baseport" ] || fail "no cluster in $dir (start it first)"
  cat "$dir/baseport"
}
node_arg() {
  case "${1:-}" in 1|2|3) echo "$1" ;; *) fail "node must be 1, 2 or 3, not '${1:-}'" ;; esac
}
client_port() { echo $(($(base) + $1 - 1)); }
group_port() { echo $(($(base) + 3 * $1)); }
pid_of() { [ -f "$dir/node$1/pid" ] && cat "$dir/node$1/pid" || true; }
# A pid file outlives its process; only a process with this node's datadir counts.
alive() { local p; p=$(pid_of "$1"); [ -n "$p" ] && tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline" | grep -qF -- "--datadir=$dir/node$1/data "; }
frozen() { local p; p=$(pid_of "$1"); [ -n "$p" ] && [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" = T ]; }

sql() { # node, statement: as root over TCP, bounded
  timeout 20 mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$(client_port "$1")" -uroot -p5731 \
    --connect-timeout=3 -N -B -e "$2"
}

# One line of four fields, or nothing when the node does not answer.
wsrep_state() {
  alive "$1" && ! frozen "$1" || return 0
  timeout 5 mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$(client_port "$1")" -uroot -p5731 \
    --connect-timeout=3 -N -B -e "SHOW GLOBAL STATUS WHERE Variable_name IN
      ('wsrep_ready','wsrep_local_state_comment','wsrep_cluster_status','wsrep_cluster_size')" 2>/dev/null |
    awk '{v[$1]=$2} END {if (NR) print v["wsrep_ready"], v["wsrep_local_state_comment"], v["wsrep_cluster_status"], v["wsrep_cluster_size"]}' || true
}

# "Primary" and the component's configuration number, for comparing views.
view_of() {
  alive "$1" && ! frozen "$1" || return 0
  timeout 5 mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$(client_port "$1")" -uroot -p5731 \
    --connect-timeout=3 -N -B -e "SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_cluster_status','wsrep_cluster_conf_id')" 2>/dev/null |
    awk '{v[$1]=$2} END {if (NR) print v["wsrep_cluster_status"], v["wsrep_cluster_conf_id"]}' || true
}

# A node thawed after the others dropped it still reports its old view for a
# moment: it counts only when every node in a primary component is in its.
agreed() { # node
  local n=$1 m v mine
  mine=$(view_of "$n")
  for m in 1 2 3; do
    [ "$m" = "$n" ] && continue
    v=$(view_of "$m")
    [[ "$v" = "Primary "* ]] && [ "$v" != "$mine" ] && return 1
  done
  return 0
}

launch() { # node [extra option]: starts mariadbd in its own session, so kill reaches its transfer helpers
  local n=$1 extra=${2:-} b g nd
  b=$(base); g=$(group_port "$n"); nd="$dir/node$n"
  mkdir -p "$nd/data"
  chmod 0755 "$dir"; chmod 0777 "$nd"; chmod -R a+rwX "$nd/data"
  rm -f "$nd/sock" "$nd/mariadbd.pid"
  # Clients reach every node over TLS, with the certificates of the seed's
  # authority (for 127.0.0.1 and localhost).
  "$here/scripts/tls-certs.sh" "$dir/tls"
  # The rsync state transfer runs its daemon as nobody: what a node creates
  # must stay reachable to it.
  UMASK=0666 UMASK_DIR=0777 setsid mariadbd --no-defaults --datadir="$nd/data" --user=root \
    --socket="$nd/sock" --port="$(client_port "$n")" --bind-address=127.0.0.1 --pid-file="$nd/mariadbd.pid" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci --skip-log-bin \
    --innodb-buffer-pool-size=128M --innodb-log-file-size=32M --innodb-flush-log-at-trx-commit=2 --max-connections=200 \
    --log-error="$nd/error.log" \
    --ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server.pem" --ssl-key="$dir/tls/server.key" \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name=orvanta-test \
    --wsrep-cluster-address="gcomm://127.0.0.1:$((b + 3)),127.0.0.1:$((b + 6)),127.0.0.1:$((b + 9))" \
    --wsrep-node-name="node$n" --wsrep-node-address="127.0.0.1:$g" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$g;ist.recv_addr=127.0.0.1:$((g + 1));gcache.size=64M" \
    --wsrep-sst-receive-address="127.0.0.1:$((g + 2))" --wsrep-sst-method=rsync \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 --default-storage-engine=InnoDB \
    $extra </dev/null >/dev/null 2>&1 &
  echo $! >"$nd/pid"
  disown $!
  for _ in $(seq 1 50); do alive "$n" && return 0; sleep 0.05; done
  fail "node $n did not start"
}

# Waits until node N is Synced, ready and in a primary component of WANT
# nodes; fails early when the node dies.
wait_synced() { # node seconds [want]
  local n=$1 secs=$2 want=${3:-3} end s
  end=$((SECONDS + secs))
  while :; do
    s=$(wsrep_state "$n")
    [ "$s" = "ON Synced Primary $want" ] && agreed "$n" && return 0
    alive "$n" || {
      echo "node $n stopped; its last errors:" >&2
      grep -E '\[ERROR\]|WSREP_SST: \[ERROR\]' "$dir/node$n/error.log" | tail -n 5 >&2
      return 1
    }
    ((SECONDS < end)) || { echo "node $n not Synced after ${secs}s (now: ${s:-no answer})" >&2; return 1; }
    sleep 0.2
  done
}

kill_node() { # node: its whole session, so no transfer daemon keeps a port
  local p left
  p=$(pid_of "$1")
  [ -n "$p" ] || return 0
  for _ in $(seq 1 50); do
    left=$(pgrep -s "$p" -f -- "$dir/node$1/" || true)
    [ -n "$left" ] || return 0
    kill -9 $left 2>/dev/null || true
    sleep 0.1
  done
}

stop_all() {
  local n p pids=()
  for n in 3 2 1; do
    alive "$n" || continue
    p=$(pid_of "$n")
    kill -CONT -- "-$p" 2>/dev/null || true
    kill -TERM "$p" 2>/dev/null || true
    pids+=("$n:$p")
  done
  local end=$((SECONDS + 20)) left
  while :; do
    left=0
    for x in "${pids[@]}"; do kill -0 "${x#*:}" 2>/dev/null && left=1; done
    ((left && SECONDS < end)) || break
    sleep 0.1
  done
  for n in 1 2 3; do kill_node "$n"; rm -f "$dir/node$n/pid"; done
  # Whatever lost its pid file: a server or transfer daemon on these datadirs,
  # or the seeding server.
  left=$(ps -eo pid=,comm=,args= | awk -v d="$dir/node" '($2 == "mariadbd" || $2 == "rsync") && index($0, d) {print $1}')
  [ -z "$left" ] || kill -9 $left 2>/dev/null || true
  "$here/scripts/db.sh" stop "$dir/seed"
}

# The seed: db.sh's server with its accounts, grants and schema, then started
# once as a Galera node so that the copies share one history and join each
# other by an incremental transfer.
seed() {
  local b stamp
  b=$(base)
  # Made again when the accounts or the schema change.
  stamp=$(cat "$here/scripts/db.sh" "$here/db/schema.sql" | sha1sum | cut -d' ' -f1)
  [ "$(cat "$dir/seed/galera.done" 2>/dev/null)" = "$stamp" ] && return 0
  rm -rf "$dir/seed"
  "$here/scripts/db.sh" start "$dir/seed" "$b" >/dev/null
  "$here/scripts/db.sh" stop "$dir/seed"
  rm -rf "$dir/node1"; mkdir -p "$dir/node1"
  mv "$dir/seed/data" "$dir/node1/data"
  launch 1 --wsrep-new-cluster
  wait_synced 1 60 1 || fail "seeding failed (see $dir/node1/error.log)"
  stop_all
  grep -q '^safe_to_bootstrap: 1' "$dir/node1/data/grastate.dat" || fail "seed did not stop cleanly"
  mv "$dir/node1/data" "$dir/seed/data"
  echo "$stamp" >"$dir/seed/galera.done"
}

fresh_start() {
  local n
  seed
  for n in 1 2 3; do
    rm -rf "$dir/node$n"; mkdir -p "$dir/node$n"
    cp -a --sparse=always "$dir/seed/data" "$dir/node$n/data"
  done
  sed -i 's/^safe_to_bootstrap: .*/safe_to_bootstrap: 0/' "$dir/node2/data/grastate.dat" "$dir/node3/data/grastate.dat"
  launch 1 --wsrep-new-cluster
  wait_synced 1 60 1 || return 1
  # The next joiner once the last is in the group: two joining at once
  # merge their views slowly.
  launch 2
  in_group 1 2 30 || return 1
  launch 3
  wait_all 60
}

in_group() { # node size seconds: node sees a primary component of size nodes
  local end=$((SECONDS + $3))
  until [[ "$(wsrep_state "$1")" = "ON "*" Primary $2" ]]; do
    ((SECONDS < end)) || { echo "node $1 does not see $2 nodes after $3s" >&2; return 1; }
    sleep 0.1
  done
}

wait_all() { # seconds
  local n
  for n in 1 2 3; do wait_synced "$n" "$1" || return 1; done
}

# A node that comes back while the others still count its dead self in
# their view takes much longer to join: wait (bounded) until they dropped it.
# The nodes report no client addresses (wsrep_incoming_addresses is AUTO, as
# on a site that never set them): a node is known by its name among the
# cluster's members.
forgotten() { # node seconds
  local n=$1 end=$((SECONDS + $2)) m a left
  while ((SECONDS < end)); do
    left=0
    for m in 1 2 3; do
      [ "$m" = "$n" ] && continue
      alive "$m" && ! frozen "$m" || continue
      a=$(timeout 5 mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$(client_port "$m")" -uroot -p5731 \
            --connect-timeout=3 -N -B -e "SELECT count(*) FROM mysql.wsrep_cluster_members WHERE node_name='node$n'" \
            2>/dev/null || true)
      [ -n "$a" ] && [ "$a" != "0" ] && left=1
    done
    ((left)) || return 0
    sleep 0.2
  done
}

isolated() { sql "$1" "SELECT @@wsrep_provider_options" 2>/dev/null | grep -q 'gmcast.isolate = 1'; }

# Brings back what kill, freeze and isolate did to a running cluster, as long
# as a primary component is left to join; fails otherwise.
heal() {
  local n primary=0
  for n in 1 2 3; do
    alive "$n" && frozen "$n" && kill -CONT -- "-$(pid_of "$n")"
  done
  for n in 1 2 3; do
    if alive "$n" && isolated "$n"; then sql "$n" "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'"; fi
  done
  local end=$((SECONDS + 15))
  while ((!primary && SECONDS < end)); do
    for n in 1 2 3; do [[ "$(wsrep_state "$n")" = "ON Synced Primary "* ]] && primary=1; done
    ((primary)) || sleep 0.2
  done
  ((primary)) || { echo "cluster.sh: no primary component left" >&2; return 1; }
  for n in 1 2 3; do
    alive "$n" || { forgotten "$n" 15; rm -rf "$dir/node$n/data"; launch "$n"; }
  done
  wait_all 60
}

# As root the rsync transfer's daemon runs as nobody, who must reach the datadirs.
reachable() {
  local d=$dir perm
  [ "$(id -u)" -eq 0 ] || return 0
  while [ "$d" != / ]; do
    perm=$(stat -c %A "$d")
    [[ "${perm:9:1}" = [xt] ]] || fail "$d is closed to others (chmod o+x it): a node's state transfer could not reach $dir"
    d=$(dirname "$d")
  done
}

case "$cmd" in
start)
  b=${3:?base port}
  [[ "$b" =~ ^[0-9]+$ ]] || fail "base port must be a number"
  reachable
  if [ -f "$dir/baseport" ] && [ "$(cat "$dir/baseport")" != "$b" ] && { alive 1 || alive 2 || alive 3; }; then
    fail "the cluster in $dir runs on base port $(cat "$dir/baseport"), not $b"
  fi
  echo "$b" >"$dir/baseport"
  if alive 1 || alive 2 || alive 3; then
    heal && exit 0
    echo "cluster.sh: starting the cluster in $dir afresh" >&2
  fi
  stop_all
  fresh_start || { stop_all; fail "the cluster in $dir did not come up"; }
  ;;
stop)
  if [ -f "$dir/baseport" ]; then stop_all; fi
  ;;
kill)
  n=$(node_arg "${3:-}"); alive "$n" || fail "node $n is not running"
  kill_node "$n"
  ;;
freeze|thaw)
  n=$(node_arg "${3:-}"); alive "$n" || fail "node $n is not running"
  kill "-$([ "$cmd" = freeze ] && echo STOP || echo CONT)" -- "-$(pid_of "$n")"
  ;;
restart)
  n=$(node_arg "${3:-}"); base >/dev/null
  kill_node "$n"
  primary=0
  for m in 1 2 3; do
    [ "$m" != "$n" ] && [[ "$(wsrep_state "$m")" = "ON Synced Primary "* ]] && primary=1
  done
  ((primary)) || fail "no other node is Synced in a primary component for node $n to join (start DIR BASEPORT begins afresh)"
  forgotten "$n" 15
  # Its saved view would have it look for a component that is gone.
  rm -f "$dir/node$n/data/gvwstate.dat"
  launch "$n"
  if ! wait_synced "$n" 60; then
    # A transfer cut short leaves a datadir a node cannot start from; an
    # empty one takes a whole new copy.
    echo "cluster.sh: node $n starts again from an empty datadir" >&2
    kill_node "$n"
    rm -rf "$dir/node$n/data"
    launch "$n"
    wait_synced "$n" 90 || fail "node $n did not rejoin"
  fi
  wait_all 30
  ;;
isolate)
  n=$(node_arg "${3:-}"); alive "$n" || fail "node $n is not running"
  for m in 1 2 3; do
    [ "$m" = "$n" ] || [[ "$(wsrep_state "$m")" = "ON Synced Primary "* ]] ||
      fail "node $m is not Synced in the primary component: cutting node $n off would leave none"
  done
  sql "$n" "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'"
  end=$((SECONDS + 30))
  while :; do
    s=$(wsrep_state "$n")
    ok=1
    [[ "$s" = *" non-Primary "* ]] || ok=0
    for m in 1 2 3; do
      [ "$m" = "$n" ] && continue
      alive "$m" && ! frozen "$m" || continue
      [ "$(wsrep_state "$m")" = "ON Synced Primary 2" ] || ok=0
    done
    ((ok)) && break
    ((SECONDS < end)) || fail "node $n is not cut off after 30s (now: $s)"
    sleep 0.2
  done
  ;;
rejoin)
  n=$(node_arg "${3:-}"); alive "$n" || fail "node $n is not running"
  sql "$n" "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'"
  wait_all 60
  ;;
wait)
  n=$(node_arg "${3:-}")
  wait_synced "$n" "${4:-60}" "${5:-3}"
  ;;
status)
  for n in 1 2 3; do
    if ! alive "$n"; then s="down"
    elif frozen "$n"; then s="frozen"
    else
      s=$(wsrep_state "$n")
      [ -n "$s" ] || s="no answer"
    fi
    if [ "$s" = down ] || [ "$s" = frozen ] || [ "$s" = "no answer" ]; then
      echo "node $n 127.0.0.1:$(client_port "$n") $s"
    else
      read -r ready state status size <<<"$s"
      echo "node $n 127.0.0.1:$(client_port "$n") wsrep_ready=$ready wsrep_local_state_comment=$state wsrep_cluster_status=$status wsrep_cluster_size=$size"
    fi
  done
  ;;
*) usage ;;
esac
