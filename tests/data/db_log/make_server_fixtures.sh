#!/usr/bin/env bash
# Regenerates the PostgreSQL and Redis fixtures whose times, pids, lock waits
# and slow statements a reader needs. PostgreSQL writes its stderr log and its
# jsonlog side by side (lock waits under log_lock_waits, statements slower
# than log_min_duration_statement, an error, a deadlock); Redis writes its own
# log while it is driven and then shut down. Each server listens on 127.0.0.1
# and is stopped by its own process id.
#   postgresql_small.log          the head of the stderr log, < 2 KiB
#   postgresql_stderr.log.gz      the stderr log, ~200 KiB
#   postgresql_json.log.gz        the jsonlog of the same run, > 1 MiB
#   redis_small.log               a Redis start, writes and shutdown, < 2 KiB
# Usage: tests/data/db_log/make_server_fixtures.sh   (run as root: the server runs as the postgres user)
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
chmod 755 "$work"
pg_port=18051
redis_port=18052
pg_pid=""
redis_pid=""
stop() {  # stop PID: ends one process this script started, and waits for it
  local p="$1"
  [ -n "$p" ] || return 0
  kill "$p" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.1; done
}
cleanup() { stop "$pg_pid"; stop "$redis_pid"; rm -rf "$work"; }
trap cleanup EXIT
as_pg() { runuser -u postgres -- "$@"; }

mkdir -p "$work/pg"; chown postgres "$work/pg"
as_pg initdb -D "$work/pg/data" -A trust -U postgres > /dev/null
cat >> "$work/pg/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $pg_port
unix_socket_directories = '$work/pg'
logging_collector = on
log_destination = 'stderr,jsonlog'
log_directory = '$work/pg/log'
log_filename = 'server'
log_line_prefix = '%m [%p] '
log_min_duration_statement = 40
log_lock_waits = on
deadlock_timeout = 100ms
log_connections = on
log_disconnections = on
CONF
as_pg postgres -D "$work/pg/data" > /dev/null 2>&1 &
pg_pid=$!
psql_() { psql -h 127.0.0.1 -p "$pg_port" -U postgres -v ON_ERROR_STOP=0 -q "$@"; }
for _ in $(seq 100); do psql_ -c 'select 1' > /dev/null 2>&1 && break; sleep 0.1; done

psql_ -c 'create table orders (id int primary key, state text, total numeric)' > /dev/null
psql_ -c "insert into orders select g, 'pending', g * 1.5 from generate_series(1, 2000) g" > /dev/null
# A lock wait: one session holds a row, another waits past deadlock_timeout.
psql_ -c "begin; update orders set state = 'paid' where id = 7; select pg_sleep(3); commit;" > /dev/null &
holder=$!
sleep 1.5
psql_ -c "update orders set state = 'cancelled' where id = 7" > /dev/null
wait "$holder"
# A deadlock: two sessions take the same two rows in opposite order.
psql_ -c "begin; update orders set total = 1 where id = 1; select pg_sleep(3); update orders set total = 1 where id = 2; commit;" > /dev/null 2>&1 &
a=$!
sleep 1.5
psql_ -c "begin; update orders set total = 2 where id = 2; update orders set total = 2 where id = 1; commit;" > /dev/null 2>&1 || true
wait "$a" || true
psql_ -c 'select * from missing_table' > /dev/null 2>&1 || true
# Many short sessions, each with a slow statement and a fast one: the bulk of the logs.
for i in $(seq 1 2300); do
  printf "select pg_sleep(0.04), %d as round;\nselect count(*) from orders where total > %d;\n" "$i" "$i"
done > "$work/rounds.sql"
split -l 40 "$work/rounds.sql" "$work/round-"
for f in "$work"/round-*; do psql_ -f "$f" > /dev/null; done
psql_ -c "update orders set state = 'held' where id = 9" > /dev/null
psql_ -c 'select * from missing_table_2' > /dev/null 2>&1 || true
sleep 0.3
stop "$pg_pid"; pg_pid=""

# Process ids and times vary per run; the logs are kept as they were written.
head -c 1900 "$work/pg/log/server" | sed '$d' > "$out/postgresql_small.log"
gzip -9nc "$work/pg/log/server" > "$out/postgresql_stderr.log.gz"
gzip -9nc "$work/pg/log/server.json" > "$out/postgresql_json.log.gz"

# Redis: started, written to, a save, shut down.
mkdir -p "$work/redis"
redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$work/redis" --logfile "$work/redis/redis.log" \
  --save "" --daemonize no &
redis_pid=$!
for _ in $(seq 50); do redis-cli -p "$redis_port" ping > /dev/null 2>&1 && break; sleep 0.1; done
for i in $(seq 1 20); do redis-cli -p "$redis_port" set "order:$i" pending > /dev/null; done
redis-cli -p "$redis_port" save > /dev/null
redis-cli -p "$redis_port" shutdown nosave > /dev/null 2>&1 || true
for _ in $(seq 50); do kill -0 "$redis_pid" 2>/dev/null || break; sleep 0.1; done
stop "$redis_pid"; redis_pid=""
cp "$work/redis/redis.log" "$out/redis_small.log"

fact() { printf -- '-\t-\t%s\n' "$1"; }
zgrep1() { zcat "$1" > "$work/unpacked"; grep -m1 -e "$2" "$work/unpacked"; }
{
  # The first line with its time and pid, and the last.
  fact "$(sed -n '1p' "$out/postgresql_small.log")"
  fact "$(sed -n '$p' "$out/postgresql_small.log")"
} > "$out/postgresql_small.log.facts"
{
  fact "$(zgrep1 "$out/postgresql_stderr.log.gz" 'still waiting for ShareLock')"
  fact "$(zgrep1 "$out/postgresql_stderr.log.gz" 'ERROR:  deadlock detected')"
  fact "$(zgrep1 "$out/postgresql_stderr.log.gz" 'ERROR:  relation "missing_table_2"')"
  fact "$(zgrep1 "$out/postgresql_stderr.log.gz" 'duration: .* round;')"
} > "$out/postgresql_stderr.log.gz.facts"
{
  # The messages of the lock wait, the deadlock, the error and the first slow statement, each with its time.
  for pattern in 'still waiting for ShareLock' 'deadlock detected' 'missing_table_2' 'duration: .* round;'; do
    line="$(zgrep1 "$out/postgresql_json.log.gz" "$pattern")"
    fact "$(printf '%s' "$line" | sed 's/.*"timestamp":"\([^"]*\)".*/\1/')"
  done
  fact "still waiting for ShareLock"
  fact "deadlock detected"
  fact "missing_table_2"
} > "$out/postgresql_json.log.gz.facts"
{
  fact "$(sed -n '1p' "$out/redis_small.log")"
  fact "$(grep -m1 'Ready to accept connections' "$out/redis_small.log")"
  fact "$(grep -m1 'DB saved on disk' "$out/redis_small.log")"
  fact "$(sed -n '$p' "$out/redis_small.log")"
} > "$out/redis_small.log.facts"
