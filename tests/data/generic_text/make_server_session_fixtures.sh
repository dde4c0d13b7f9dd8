#!/bin/sh
# Builds shell sessions that read several real server and program logs one
# after another, each after its own prompt, from the outputs the other
# scripts of tests/data made on this machine:
#   server_session_small.txt   a Python worker's threads and uncaught end
#                              between prompts, < 2 KiB
#   server_session_mid.txt.gz  the ~200 KiB Python log, then sessions of
#                              psql and redis-cli, ~200 KiB
#   server_session_large.txt.gz the > 1 MiB PostgreSQL log between the Java
#                              and Python logs, then a syslog file and a
#                              Redis log, > 1 MiB
# Each session's facts are its parts' facts: every log keeps its failures,
# places and counts (one summary per log) when it is read among the others.
# Usage: tests/data/generic_text/make_server_session_fixtures.sh
#   (after db_log/make_auth_fixtures.sh, java_stack/make_suppressed_fixtures.sh
#    and python_traceback/make_thread_fixtures.sh)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpack() { case "$1" in *.gz) zcat "$1" ;; *) cat "$1" ;; esac; }
# part FILE COMMAND: the prompt, the output, and the facts of the output.
part() {
  printf '$ %s\n' "$2" >> "$work/session"
  unpack "$data/$1" >> "$work/session"
  cat "$data/$1.facts" >> "$work/facts"
}
session() {  # session NAME GZIP PART...
  name=$1; packed=$2; shift 2
  : > "$work/session"; : > "$work/facts"
  while [ $# -gt 0 ]; do part "$1" "$2"; shift 2; done
  printf '$ echo done\ndone\n' >> "$work/session"
  if [ "$packed" = yes ]; then
    gzip -n -9 -c "$work/session" > "$here/$name.gz"
    awk '!seen[$0]++' "$work/facts" > "$here/$name.gz.facts"
  else
    cp "$work/session" "$here/$name"
    awk '!seen[$0]++' "$work/facts" > "$here/$name.facts"
  fi
}
session server_session_small.txt no \
  python_traceback/threads_small.log "python3 worker.py 0"
session server_session_mid.txt yes \
  python_traceback/threads_mid.log.gz "python3 worker.py 290" \
  db_log/psql_errors_session.txt "sh psql_checks.sh" \
  db_log/redis_cli_session.txt "sh redis_checks.sh"
session server_session_large.txt yes \
  java_stack/suppressed_mid.log.gz "java -cp classes com.shop.orders.Orders 330" \
  db_log/pg_auth_large.log.gz "cat /var/log/postgresql/postgresql-15-main.log" \
  python_traceback/threads_mid.log.gz "python3 worker.py 290" \
  syslog/rsyslog_rfc3339.log.gz "zcat /var/log/syslog.2.gz" \
  db_log/redis_small.log "tail -n 40 /var/log/redis/redis-server.log"
