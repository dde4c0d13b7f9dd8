#!/bin/sh
# Regenerates redis_bgsave_failed.log: the log of a real redis-server started
# here (its "#" lines are warnings and notices such as "Configuration
# loaded", not errors) whose background save then fails because its data
# directory was removed under it. The facts that must survive (the failure's
# message; no startup notice read as an error) are written to the .facts file
# beside it.
# Usage: tests/data/db_log/make_fixtures.sh   (writes next to this script; needs redis-server and redis-cli)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
redis_pid=
cleanup() {
  if [ -n "$redis_pid" ]; then kill "$redis_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data"
cat > "$work/redis.conf" <<CONF
port 56379
bind 127.0.0.1
daemonize no
dir $work/data
logfile $work/redis.log
save ""
CONF
redis-server "$work/redis.conf" &
redis_pid=$!
for _ in $(seq 50); do
  redis-cli -p 56379 ping > /dev/null 2>&1 && break
  sleep 0.1
done
redis-cli -p 56379 set order:1 pending > /dev/null
rm -rf "$work/data"
redis-cli -p 56379 bgsave > /dev/null 2>&1 || true
sleep 1
kill "$redis_pid"
wait "$redis_pid" 2>/dev/null || true
redis_pid=
# Process ids, times and the temporary root vary per run: fixed values keep the file stable.
awk -v work="$work" '{
  gsub(work, "/var/lib/redis-run");
  sub(/^[0-9]+:/, "4242:");
  if (match($0, /^4242:[A-Z] [0-9]+ [A-Z][a-z]+ [0-9]+ [0-9:.]+ /)) {
    $0 = substr($0, 1, 7) sprintf("13 Dec 2024 10:00:%02d.%03d ", NR, NR * 7) substr($0, RLENGTH + 1);
  }
  print
}' "$work/redis.log" | sed -e 's/pid=[0-9]*/pid=4242/' -e 's/temp-[0-9]*\.rdb/temp-4300.rdb/' \
  -e 's/Background saving started by pid [0-9]*/Background saving started by pid 4300/' > "$here/redis_bgsave_failed.log"
cat > "$here/redis_bgsave_failed.log.facts" <<'FACTS'
-	-	Failed opening the temp RDB file temp-4300.rdb
-	-	No such file or directory
-	-	Background saving error
~	-	!REDIS\|role=C\|\w+\|Failed opening|# Failed opening
!	-	ERR|Configuration loaded
!	-	ERR|Server initialized
FACTS
