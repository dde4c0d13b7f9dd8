#!/bin/sh
# Regenerates ingress_access.log: the access log of a real nginx started here
# with the log format of the Kubernetes ingress-nginx controller (after the
# user agent: request length, request time, upstream name, upstream address,
# length, time and status, request id). A scanner probes many missing paths,
# ordinary traffic is served, and POST /api/pay fails with 502 because its
# upstream is down. The facts that must survive (the 502 route among the
# anomalies; no request read as slow, since none took a millisecond) are
# written to the .facts file beside it.
# Usage: tests/data/web_log/make_fixtures.sh   (writes next to this script; needs nginx and curl)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/logs" "$work/html"
echo ok > "$work/html/index.html"
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  log_format upstreaminfo '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status \$body_bytes_sent '
                          '"\$http_referer" "\$http_user_agent" \$request_length \$request_time '
                          '[\$proxy_upstream_name] [] \$upstream_addr \$upstream_response_length '
                          '\$upstream_response_time \$upstream_status \$request_id';
  server {
    listen 127.0.0.1:58080;
    root $work/html;
    set \$proxy_upstream_name "default-shop-80";
    set_real_ip_from 127.0.0.1;
    real_ip_header X-Forwarded-For;
    access_log $work/logs/access.log upstreaminfo;
    location = /api/items { return 200 '[]'; }
    location = /api/pay { proxy_pass http://127.0.0.1:9; }
  }
}
CONF
mkdir -p "$work/tmp"
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:58080/" && break
  sleep 0.1
done
# get CLIENT AGENT PATH: one request as if from CLIENT (through the proxy header).
get() { curl -s -o /dev/null -H "X-Forwarded-For: $1" -A "$2" "http://127.0.0.1:58080$3" || true; }
browser="Mozilla/5.0 (X11; Linux x86_64) Firefox/124.0"
for i in $(seq 12); do
  get "10.1.0.$((i % 4 + 10))" "$browser" /
  get "10.1.0.$((i % 4 + 10))" "$browser" /api/items
done
for path in wp-login.php xmlrpc.php .env .git/config admin.php phpmyadmin/ wp-admin/setup-config.php \
  config.json backup.sql server-status actuator/env cgi-bin/luci vendor/phpunit/phpunit/src/Util/PHP/eval-stdin.php \
  .aws/credentials owa/auth/logon.aspx solr/admin/info/system; do
  get 203.0.113.66 "Mozilla/5.0 zgrab/0.x" "/$path"
done
pay() { curl -s -o /dev/null -H "X-Forwarded-For: 10.1.7.20" -A "shop-client/2.3" -X POST -d "$1" \
  "http://127.0.0.1:58080/api/pay" || true; }
pay '{"cart":7}'
for i in $(seq 6); do get "10.1.0.$((i % 4 + 10))" "$browser" /api/items; done
pay '{"cart":8}' 
kill "$nginx_pid"
wait "$nginx_pid" 2>/dev/null || true
nginx_pid=
# Times and request ids vary per run: fixed values keep the file stable.
awk '{
  sub(/\[[0-9]+\/[A-Za-z]+\/[0-9]+:[0-9:]+ \+0000\]/, sprintf("[13/Dec/2024:10:%02d:%02d +0000]", int(NR / 60), NR % 60));
  sub(/ [0-9a-f]+$/, sprintf(" 5d1c7a%026d", NR));
  print
}' "$work/logs/access.log" > "$here/ingress_access.log"
cat > "$here/ingress_access.log.facts" <<'FACTS'
~	-	502 POST /api/pay|POST /api/pay HTTP/1.1" 502
!	-	|SLOW|
FACTS
