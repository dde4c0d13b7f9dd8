#!/usr/bin/env bash
# Regenerates syslog files written by a real rsyslogd, fed over UDP on
# 127.0.0.1 by logger(1): sshd logins and failures, sudo lines (whose message
# opens with blanks, as sudo writes it), cron and an application's errors.
# rsyslogd writes the traditional BSD format and its RFC 3339 file format
# side by side, and the RFC 5424 form that opens each line with its numeric
# priority; it is stopped by its own process id.
#   rsyslog_small.log          traditional format, < 2 KiB
#   rsyslog_rfc3339.log.gz     RFC 3339 format, ~200 KiB
#   rsyslog_protocol.log.gz    RFC 5424 format ("<28>1 2026-..."), ~200 KiB
#   rsyslog_large.log.gz       traditional format, > 1 MiB
# Usage: tests/data/syslog/make_server_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
port=18061
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/rsyslog.conf" <<CONF
global(workDirectory="$work")
module(load="imudp")
input(type="imudp" address="127.0.0.1" port="$port")
*.* action(type="omfile" file="$work/traditional.log" template="RSYSLOG_TraditionalFileFormat")
*.* action(type="omfile" file="$work/rfc3339.log" template="RSYSLOG_FileFormat")
*.* action(type="omfile" file="$work/protocol.log" template="RSYSLOG_SyslogProtocol23Format")
CONF
rsyslogd -n -f "$work/rsyslog.conf" -i "$work/rsyslogd.pid" &
pid=$!
sleep 1
send() {  # send TAG PID PRIORITY MESSAGE...
  local tag="$1" id="$2" pri="$3"; shift 3
  logger -n 127.0.0.1 -P "$port" -d --rfc3164 -t "$tag" --id="$id" -p "$pri" -- "$@"
}
send_file() {  # send_file TAG PID PRIORITY FILE: one message per line
  logger -n 127.0.0.1 -P "$port" -d --rfc3164 -t "$1" --id="$2" -p "$3" -f "$4"
}
session() {  # one login, a sudo command and a failure
  local n="$1"
  send sshd $((2200 + n)) auth.info "Accepted publickey for deploy from 10.0.4.$((n % 250)) port $((40000 + n)) ssh2: ED25519 SHA256:9vQe1"
  send sudo $((2300 + n)) authpriv.notice "   deploy : TTY=pts/$((n % 9)) ; PWD=/home/deploy ; USER=root ; COMMAND=/usr/bin/systemctl restart shop-api"
  send sshd $((2400 + n)) auth.warning "Failed password for invalid user admin from 203.0.113.$((n % 250)) port $((50000 + n)) ssh2"
  send shop-api $((3100 + n % 7)) daemon.err "payment gateway refused order $((1000 + n)): card declined"
}
for n in 1 2 3; do session "$n"; done
send CRON 3301 cron.info "(root) CMD (/usr/local/bin/backup.sh --incremental)"
sleep 1
cp "$work/traditional.log" "$out/rsyslog_small.log"

# Bulk: request lines of the application between sessions.
for n in $(seq 1 24000); do
  printf 'GET /api/orders/%d 200 %dms\n' "$n" $((3 + n % 17))
done > "$work/requests.txt"
split -l 1000 "$work/requests.txt" "$work/req-"
n=4
for f in "$work"/req-*; do
  send_file shop-api 3104 daemon.info "$f"
  session "$n"; n=$((n + 1))
  if [ "$n" -eq 8 ]; then
    sleep 1
    head -c 205000 "$work/rfc3339.log" | sed '$d' | gzip -9n > "$out/rsyslog_rfc3339.log.gz"
    head -c 205000 "$work/protocol.log" | sed '$d' | gzip -9n > "$out/rsyslog_protocol.log.gz"
  fi
done
sleep 1
kill "$pid"; pid=""
gzip -9nc "$work/traditional.log" > "$out/rsyslog_large.log.gz"

fact() { printf -- '-\t-\t%s\n' "$1"; }
{
  fact "$(grep -m1 'sudo' "$out/rsyslog_small.log")"
  fact "$(grep -m1 'Failed password' "$out/rsyslog_small.log")"
  fact "$(grep -m1 'card declined' "$out/rsyslog_small.log")"
} > "$out/rsyslog_small.log.facts"
zcat "$out/rsyslog_rfc3339.log.gz" > "$work/rfc.txt"
{
  fact "$(grep -m1 'sudo' "$work/rfc.txt")"
  fact "$(grep 'card declined' "$work/rfc.txt" | tail -n 1)"
} > "$out/rsyslog_rfc3339.log.gz.facts"
# Every record at warning level or above, with its time: the failed logins and
# the refused orders of the large log, and each line of the RFC 5424 log whose
# priority number names warning (4), error (3) or worse.
zcat "$out/rsyslog_large.log.gz" | grep -e 'Failed password' -e 'card declined' | sed 's/^/-\t-\t/' \
  > "$out/rsyslog_large.log.gz.facts"
zcat "$out/rsyslog_protocol.log.gz" | awk -F'[<>]' '$2 % 8 <= 4 { print "-\t-\t" $0 }' > "$out/rsyslog_protocol.log.gz.facts"
