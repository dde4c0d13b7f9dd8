#!/usr/bin/env bash
# Regenerates redis_cli_session.txt: a shell session against a real Redis
# (127.0.0.1, stopped by its process id) whose commands fail (a wrong type,
# an unknown command, a bad argument count), then its slow log (every
# command logged: slowlog-log-slower-than 0) and its error statistics, with
# the server's own log after them. Facts: every error reply, the error
# counts and the log's last line.
# Usage: tests/data/db_log/make_redis_cli_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
port=18210
pid=""
stop() {
  local p="$1"
  [ -n "$p" ] || return 0
  kill "$p" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.1; done
}
trap 'stop "$pid"; rm -rf "$work"' EXIT
redis-server --port "$port" --bind 127.0.0.1 --dir "$work" --logfile "$work/redis.log" --save "" \
  --slowlog-log-slower-than 0 --slowlog-max-len 8 --daemonize no &
pid=$!
for _ in $(seq 100); do redis-cli -p "$port" ping > /dev/null 2>&1 && break; sleep 0.1; done
session="$work/session"
run() {  # run ARGS...: the prompt and what redis-cli printed
  printf '$ redis-cli -p %s %s\n' "$port" "$*" >> "$session"
  redis-cli -p "$port" "$@" >> "$session" 2>&1 || true
}
: > "$session"
run set order:1 pending
run lpush order:1 item-7
run hgetall order:1
run incr order:1
run frobnicate order:1
run get
run slowlog get 4
run info errorstats
printf '$ tail -n 5 /var/log/redis/redis-server.log\n' >> "$session"
redis-cli -p "$port" shutdown nosave > /dev/null 2>&1 || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
stop "$pid"; pid=""
tail -n 5 "$work/redis.log" >> "$session"
cp "$session" "$out/redis_cli_session.txt"
{
  grep -e '^WRONGTYPE ' -e '^ERR ' -e '^errorstat_' "$session" | tr -d '\r' | sed 's/^/-\t-\t/'
  tail -n 1 "$session" | sed 's/^/-\t-\t/'
} > "$out/redis_cli_session.txt.facts"
