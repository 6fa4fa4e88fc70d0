#!/usr/bin/env bash
# A private CUPS scheduler for the tests: its own folder, configuration and
# local socket, no system service. Its queues print nothing: a capture
# backend writes each job's data and what the job asked for into
# DIR/capture (job-N.pdf, then job-N.options).
#
#   scripts/cups.sh start DIR   start afresh (configuration, queues, no jobs)
#   scripts/cups.sh stop DIR    stop the scheduler of DIR (nothing when none runs)
#
# Clients reach it with CUPS_SERVER=DIR/cups.sock (and CUPS_SERVERROOT=DIR/client,
# so that no client.conf or lpoptions of the machine comes in). The queues,
# all raw: press (the default destination), bay, closed (refuses jobs),
# paused (takes jobs, prints none), letter (US Letter by default), twice
# (two copies by default).
set -euo pipefail

cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { sed -n '2,14p' "$0"; exit 2; }
umask 022
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
pidfile=$dir/cupsd.pid
export CUPS_SERVER=$dir/cups.sock CUPS_SERVERROOT=$dir/client

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

stop() {
  running || return 0
  local pid
  pid=$(cat "$pidfile")
  # A scheduler a test froze hears nothing until it runs again.
  kill -CONT "$pid" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

queue() { # NAME [lpadmin options]: a raw queue on the capture backend
  local said
  said=$(lpadmin -p "$1" -E -v capture:/ -m raw "${@:2}" 2>&1) ||
    { echo "$said" >&2; exit 1; }
}

case "$cmd" in
start)
  stop
  # A socket path longer than this cannot be bound.
  ((${#CUPS_SERVER} < 108)) || { echo "The socket path $CUPS_SERVER is too long; use a shorter build folder." >&2; exit 1; }
  command -v cupsd >/dev/null || { echo "cupsd is not installed (apt-get install cups-daemon cups-client)." >&2; exit 1; }
  rm -rf "$dir/conf" "$dir/bin" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/capture" "$dir/client" "$CUPS_SERVER"
  mkdir -p "$dir"/{conf,bin/backend,bin/daemon,bin/filter,spool,cache,state,log,capture,client}
  # Backends and filters run through ServerBin/daemon/cups-exec.
  for f in /usr/lib/cups/daemon/* /usr/lib/cups/filter/*; do
    [ -e "$f" ] && ln -s "$f" "$dir/bin/$(basename "$(dirname "$f")")/"
  done
  # Not readable by others, so the scheduler runs it as root: it writes in
  # the capture folder whoever owns the build tree.
  cat >"$dir/bin/backend/capture" <<EOF
#!/bin/sh
# Without arguments: the device it offers. With a job: id, user, title,
# copies, options and the file (or standard input).
[ \$# -eq 0 ] && { echo 'direct capture "Capture" "Capture to a folder"'; exit 0; }
out=$dir/capture/job-\$1
if [ -n "\$6" ]; then cat "\$6"; else cat; fi >"\$out.pdf.part" && mv "\$out.pdf.part" "\$out.pdf"
printf 'queue=%s\nuser=%s\ntitle=%s\ncopies=%s\noptions=%s\n' "\$PRINTER" "\$2" "\$3" "\$4" "\$5" >"\$out.options.part"
mv "\$out.options.part" "\$out.options"
EOF
  chmod 0700 "$dir/bin/backend/capture"
  cat >"$dir/conf/cupsd.conf" <<EOF
Listen $CUPS_SERVER
LogLevel info
MaxLogSize 0
Browsing No
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat >"$dir/conf/cups-files.conf" <<EOF
ServerRoot $dir/conf
ServerBin $dir/bin
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
DataDir /usr/share/cups
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
User lp
Group lp
EOF
  cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$pidfile"
  for _ in $(seq 1 100); do
    lpstat -r 2>/dev/null | grep -q 'is running' && break
    running || { cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null; exit 1; }
    sleep 0.1
  done
  lpstat -r | grep -q 'is running' || { echo "cupsd in $dir does not answer." >&2; exit 1; }
  queue press
  lpadmin -d press
  queue bay
  queue closed
  cupsreject -r "Paper jam" closed
  queue paused
  cupsdisable -r "Out of paper" paused
  queue letter -o media-default=na_letter_8.5x11in
  queue twice -o copies-default=2
  ;;
stop) stop ;;
*) sed -n '2,14p' "$0"; exit 2 ;;
esac
