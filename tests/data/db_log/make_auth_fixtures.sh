#!/usr/bin/env bash
# Regenerates the PostgreSQL fixtures of a server that clients fail to reach
# and use: password and role failures under scram-sha-256, statements that
# fail (a unique key, a missing relation, a division by zero), a deadlock,
# lock waits and slow statements (log_min_duration_statement), written with
# Debian's default line prefix ("%m [%p] %q%u@%d "). The psql client's own
# output of the failing script is kept too, alone and inside a shell session
# with the server's log after it.
#   pg_auth_small.log             the head of the log, < 2 KiB
#   pg_auth_mid.log.gz            ~200 KiB of the same log
#   pg_auth_large.log.gz          the whole log, > 1 MiB
#   psql_errors_session.txt       psql's output, then the log's tail, after prompts
# Usage: tests/data/db_log/make_auth_fixtures.sh   (run as root: the server runs as the postgres user)
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
chmod 755 "$work"
port=18201
pg_pid=""
stop() {  # stop PID: ends one process this script started, and waits for it
  local p="$1"
  [ -n "$p" ] || return 0
  kill "$p" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.1; done
}
cleanup() { stop "$pg_pid"; rm -rf "$work"; }
trap cleanup EXIT
as_pg() { runuser -u postgres -- "$@"; }
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)

mkdir -p "$work/pg"; chown postgres "$work/pg"
as_pg "$bin/initdb" -D "$work/pg/data" -A trust -U postgres > /dev/null
cat >> "$work/pg/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$work/pg'
password_encryption = 'scram-sha-256'
log_line_prefix = '%m [%p] %q%u@%d '
log_min_duration_statement = 5
log_lock_waits = on
deadlock_timeout = 100ms
log_connections = on
log_disconnections = on
CONF
cat > "$work/pg/data/pg_hba.conf" <<HBA
local all postgres trust
host  all postgres 127.0.0.1/32 trust
host  shop app 127.0.0.1/32 scram-sha-256
HBA
as_pg "$bin/postgres" -D "$work/pg/data" > "$work/server.log" 2>&1 &
pg_pid=$!
psql_() { psql -h 127.0.0.1 -p "$port" -v ON_ERROR_STOP=0 "$@"; }
for _ in $(seq 600); do psql_ -U postgres -qc 'select 1' > /dev/null 2>&1 && break; sleep 0.1; done

psql_ -U postgres -q <<'SQL' > /dev/null
create role app login password 'right-horse';
create database shop owner app;
SQL
app() { PGPASSWORD=right-horse psql_ -U app -d shop "$@"; }
app -q -c 'create table orders (id int primary key, state text, total numeric)' > /dev/null
app -q -c "insert into orders select g, 'pending', g * 1.5 from generate_series(1, 2000) g" > /dev/null

# The client's own view of a failing script.
cat > "$work/failing.sql" <<'SQL'
insert into orders values (1, 'dup', 1);
select * from order_lines;
select total / 0 from orders where id = 2;
update orders set state = 'paid' where id = 3;
SQL
app -f "$work/failing.sql" > "$work/psql.out" 2>&1 || true

round() {  # round N: auth failures, then one session of failing, slow and fast statements
  local n="$1"
  PGPASSWORD=wrong-horse psql_ -U app -d shop -c 'select 1' > /dev/null 2>&1 || true
  PGPASSWORD=x psql_ -U mallory -d shop -c 'select 1' > /dev/null 2>&1 || true
  {
    for k in $(seq 1 14); do
      printf 'select * from missing_%d_%d;\n' "$n" "$k"
      printf "select count(*) from generate_series(1, 300000) g where g %% %d = 0;\n" "$((n + k))"
      printf "update orders set state = 'seen' where id = %d;\n" "$(((n * 4 + k) % 2000 + 1))"
    done
  } | app -q > /dev/null 2>&1 || true
  if [ $((n % 25)) -eq 0 ]; then
    app -q -c "begin; update orders set total = 1 where id = 1; select pg_sleep(0.6); update orders set total = 1 where id = 2; commit;" > /dev/null 2>&1 &
    local a=$!
    sleep 0.3
    app -q -c "begin; update orders set total = 2 where id = 2; update orders set total = 2 where id = 1; commit;" > /dev/null 2>&1 || true
    wait "$a" || true
  fi
}
for n in $(seq 1 ${ROUNDS:-175}); do round "$n"; done
sleep 0.3
stop "$pg_pid"; pg_pid=""

log="$work/server.log"
head -c 1900 "$log" | sed '$d' > "$out/pg_auth_small.log"
head -c 210000 "$log" | sed '$d' > "$work/mid.log"
gzip -9nc "$work/mid.log" > "$out/pg_auth_mid.log.gz"
gzip -9nc "$log" > "$out/pg_auth_large.log.gz"
{
  printf '$ psql -h 127.0.0.1 -U app -d shop -f failing.sql\n'
  cat "$work/psql.out"
  printf '$ tail -n 12 /var/log/postgresql/postgresql-15-main.log\n'
  grep -v 'pg_sleep' "$log" | tail -n 12
  printf '$ echo $?\n0\n'
} > "$out/psql_errors_session.txt"

fact() { printf -- '-\t-\t%s\n' "$1"; }
facts_of() {  # facts_of LOG: the first of each kind of failure, with its time and pid
  for pattern in 'password authentication failed for user "app"' 'no pg_hba.conf entry for host' \
                 'ERROR:  relation "missing_' 'deadlock detected' 'still waiting for ShareLock' \
                 'duration: .* generate_series'; do
    line=$(grep -m1 -e "$pattern" "$1" || true)
    [ -n "$line" ] && fact "$line"
  done
  # A failure always comes with its DETAIL (auth) or STATEMENT line.
  line=$(grep -m1 -e 'DETAIL:  Connection matched' "$1" || true)
  [ -n "$line" ] && fact "$line"
  fact "$(tail -n 1 "$1")"
}
facts_of "$out/pg_auth_small.log" > "$out/pg_auth_small.log.facts"
facts_of "$work/mid.log" > "$out/pg_auth_mid.log.gz.facts"
facts_of "$log" > "$out/pg_auth_large.log.gz.facts"
{
  grep -e 'ERROR' -e 'DETAIL' -e 'LINE 1' -e '^UPDATE' "$work/psql.out" | while IFS= read -r l; do fact "$l"; done
  grep -v 'pg_sleep' "$log" | tail -n 12 | grep -e 'ERROR' -e 'FATAL' | while IFS= read -r l; do fact "$l"; done
} > "$out/psql_errors_session.txt.facts"
