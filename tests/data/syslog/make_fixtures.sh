#!/bin/sh
# Regenerates rfc3339_daemon.log: what Debian's rsyslog writes to a log file
# in its default file format (RFC 3339 time stamps with microseconds and the
# zone), from messages of several programs sent through `logger` to an
# rsyslogd of our own that listens on a socket in a temporary directory. The
# facts that must survive (the errors' programs and messages) are written to
# the .facts file beside it.
# Usage: tests/data/syslog/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
rs_pid=
cleanup() {
  if [ -n "$rs_pid" ]; then kill "$rs_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cat > "$work/rsyslog.conf" <<CONF
global(workDirectory="$work")
module(load="imuxsock" SysSock.Use="off")
input(type="imuxsock" Socket="$work/log.sock" CreatePath="on")
action(type="omfile" file="$work/out.log" template="RSYSLOG_FileFormat")
CONF
/usr/sbin/rsyslogd -n -f "$work/rsyslog.conf" -i "$work/rsyslogd.pid" > "$work/rsyslogd.out" 2>&1 &
rs_pid=$!
for _ in $(seq 50); do
  [ -S "$work/log.sock" ] && break
  sleep 0.1
done
send() {  # send PRIORITY TAG PID MESSAGE
  logger -u "$work/log.sock" -p "$1" -t "$2[$3]" -- "$4"
}
send daemon.info nginx 1201 "start worker processes"
send daemon.info inventory-sync 4410 "sync started for 12 warehouses"
send daemon.info inventory-sync 4410 "warehouse north: 1840 items up to date"
send daemon.err inventory-sync 4410 "warehouse south: connection refused by 10.0.4.17:5432"
send daemon.info inventory-sync 4410 "warehouse east: 977 items up to date"
send daemon.warning kernel 0 "TCP: request_sock_TCP: Possible SYN flooding on port 443. Sending cookies."
send daemon.crit inventory-sync 4410 "giving up on warehouse south after 5 attempts"
send cron.info CRON 8812 "(root) CMD (/usr/local/bin/rotate-exports)"
send daemon.info nginx 1201 "signal process started"
send auth.notice sshd 9120 "Accepted publickey for deploy from 10.0.0.8 port 51122 ssh2"
send daemon.info inventory-sync 4410 "sync finished: 11 of 12 warehouses"
sleep 1
kill "$rs_pid"
wait "$rs_pid" 2>/dev/null || true
rs_pid=
# The host name and the times vary per run: fixed values keep the file stable.
awk '{ $1 = sprintf("2024-05-01T10:00:%02d.%06d+00:00", NR, NR * 1117); $2 = "inventory-host-01"; print }' \
  "$work/out.log" > "$here/rfc3339_daemon.log"
cat > "$here/rfc3339_daemon.log.facts" <<'FACTS'
-	-	inventory-sync[4410]: warehouse south: connection refused by 10.0.4.17:5432
-	-	inventory-sync[4410]: giving up on warehouse south after 5 attempts
-	-	2024-05-01T10:00:04.004468+00:00
FACTS
