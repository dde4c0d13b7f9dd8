#!/usr/bin/env bash
# Regenerates Redis logs at three sizes from a real redis-server on the
# loopback address, restarted between rounds of redis-benchmark, with a
# MONITOR capture of the traffic. The long logs run at verbose level, so every
# client connection and close is a line with its pid, role and time.
#   redis_sizes_small.log          one start, a background save, shutdown, < 2 KiB
#   redis_sizes_mid.log.gz         ~200 KiB: restarts between benchmark rounds
#   redis_sizes_large.log.gz       > 1 MiB: the same, longer
#   redis_monitor.log.gz           what redis-cli MONITOR printed for a benchmark round
# Every server is stopped by its own process id.
# Usage: tests/data/db_log/make_redis_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
port=18201
pid=""
monitor_pid=""
stop_pid() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
}
trap 'stop_pid "$monitor_pid"; stop_pid "$pid"; rm -rf "$work"' EXIT
cli() { redis-cli -p "$port" "$@"; }

start() {  # start LOGFILE [extra options]
  local log="$1"; shift
  redis-server --port "$port" --bind 127.0.0.1 --dir "$work" --logfile "$log" --loglevel "${LEVEL:-verbose}" \
    --save "" --appendonly no "$@" &
  pid=$!
  for _ in $(seq 50); do cli ping > /dev/null 2>&1 && return 0; sleep 0.1; done
}
shutdown() {
  cli shutdown save > /dev/null 2>&1 || true
  stop_pid "$pid"; pid=""
}

# Small: writes, a background save, a shutdown, at the default level.
LEVEL=notice start "$work/small.log"
for i in $(seq 1 20); do cli set "order:$i" pending > /dev/null; done
cli bgsave > /dev/null
sleep 0.5
shutdown
cp "$work/small.log" "$out/redis_sizes_small.log"

# Restarts between benchmark rounds: each round's 40 clients connect and close.
round() {
  redis-benchmark -p "$port" -q -c 40 -n 2000 -t set,get,incr,lpush > /dev/null 2>&1 || true
}
big="$work/big.log"
n=0
while [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -lt 210000 ]; do
  start "$big"
  for _ in 1 2 3; do round; done
  n=$((n + 1))
  shutdown
done
head -c 210000 "$big" | sed '$d' | gzip -9n > "$out/redis_sizes_mid.log.gz"
while [ "$(stat -c %s "$big")" -lt 1150000 ]; do
  start "$big"
  for _ in 1 2 3; do round; done
  shutdown
done
gzip -9nc "$big" > "$out/redis_sizes_large.log.gz"

start "$work/monitor_run.log"
cli monitor > "$work/monitor.txt" &
monitor_pid=$!
sleep 0.3
redis-benchmark -p "$port" -q -c 4 -n 1500 -t set,get,lpush,lrange_100 > /dev/null 2>&1 || true
cli set "order:7" "payment declined" > /dev/null
sleep 0.3
stop_pid "$monitor_pid"; monitor_pid=""
shutdown
gzip -9nc "$work/monitor.txt" > "$out/redis_monitor.log.gz"

# Facts: every line of the small log whole, with its time and pid; the first
# and last start and shutdown of the long logs.
cat "$out/redis_sizes_small.log" | sed 's/^/-\t-\t/' > "$out/redis_sizes_small.log.facts"
for f in redis_sizes_mid.log.gz redis_sizes_large.log.gz; do
  zcat "$out/$f" | awk '/Redis is starting/ { if (!first) first = $0; last = $0 }
                        /ready to exit/ { if (!bye) bye = $0; lastbye = $0 }
                        END { print first; print last; print bye; print lastbye }' |
    sed 's/^/-\t-\t/' > "$out/$f.facts"
done
{
  zcat "$out/redis_monitor.log.gz" | grep -m1 -F '"payment declined"' | sed 's/^/-\t-\t/'
} > "$out/redis_monitor.log.gz.facts"
