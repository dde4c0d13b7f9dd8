#!/usr/bin/env bash
# Regenerates nginx error logs written at the "notice" level: besides the
# upstream failures of the requests (an upstream that refuses, one that never
# answers), nginx writes its own start-up, reload and shutdown lines there
# ("signal 1 (SIGHUP) received", "worker process N exited with code 0").
# nginx listens on 127.0.0.1 and is stopped by its own process id.
#   nginx_notice_error_small.log      < 2 KiB
#   nginx_notice_error.log.gz         ~200 KiB
#   nginx_notice_error_large.log.gz   > 1 MiB
# Usage: tests/data/web_log/make_error_log_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
. "$out/server_setup.sh"
work="$(mktemp -d)"
port=18450
silent_port=18451
refused_port=18452
nginx_pid=""
silent_pid=""
cleanup() {
  stop "$nginx_pid"; stop "$silent_pid"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/html" "$work/logs"
printf '<!doctype html><title>Shop</title>\n' > "$work/html/index.html"
chmod -R a+rX "$work"

# An upstream that accepts connections and never answers.
silent_upstream "$silent_port"
silent_pid=$!

cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log notice;
events { worker_connections 256; }
http {
  access_log off;
$(nginx_temp_paths "$work")
  server {
    listen 127.0.0.1:$port;
    root $work/html;
    location /api/slow/ { proxy_pass http://127.0.0.1:$silent_port; proxy_read_timeout 200ms; }
    location /api/down/ { proxy_pass http://127.0.0.1:$refused_port; }
  }
}
CONF
start() {
  nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' 2>>"$work/logs/stderr.log" &
  nginx_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
}
base="http://127.0.0.1:$port"
get() { curl -s -o /dev/null "$@"; }
# One round: failing requests (twenty at a time), then a reload, which restarts the workers.
round() {
  local i
  for i in $(seq "$1"); do
    printf 'url = "%s"\noutput = /dev/null\n' "$base/missing-$i.html" "$base/api/down/orders/$i" "$base/api/slow/report?n=$i"
  done > "$work/urls"
  curl -s --no-progress-meter --parallel --parallel-max 20 -K "$work/urls" || true
  kill -HUP "$nginx_pid"; sleep 0.3
}

# The small log: one refused request, then nginx stops.
start
get "$base/api/down/orders/1"
stop "$nginx_pid"; nginx_pid=""; sleep 0.2
cp "$work/logs/error.log" "$out/nginx_notice_error_small.log"

: > "$work/logs/error.log"
start
for r in $(seq 6); do round 50; done
stop "$nginx_pid"; nginx_pid=""; sleep 0.2
gzip -9nc "$work/logs/error.log" > "$out/nginx_notice_error.log.gz"

: > "$work/logs/error.log"
start
for r in $(seq 12); do round 150; done
stop "$nginx_pid"; nginx_pid=""; sleep 0.2
gzip -9nc "$work/logs/error.log" > "$out/nginx_notice_error_large.log.gz"
stop "$silent_pid"; silent_pid=""
