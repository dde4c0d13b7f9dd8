#!/usr/bin/env bash
# nginx_key_value_access.log and nginx_grouped_json_access.log: one local nginx logging each request in two
# log_formats of its configuration's own (key=value fields; JSON with the request grouped under "http"),
# driven by curl with a few agents, a 499, a 410, 404s and a proxied API. The first 60 lines of each.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
mkdir -p "$work/logs" "$work/html"
echo hi >"$work/html/index.html"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/t1; proxy_temp_path $work/t2; fastcgi_temp_path $work/t3;
  uwsgi_temp_path $work/t4; scgi_temp_path $work/t5;
  log_format j2 escape=json '{"@timestamp":"\$time_iso8601","remote_ip":"\$remote_addr","http":{"method":"\$request_method","path":"\$request_uri"},"status_code":"\$status","ua":"\$http_user_agent","duration_ms":"\$request_time","backend_time":"\$upstream_response_time"}';
  log_format kv 'time=\$time_iso8601 client=\$remote_addr method=\$request_method uri="\$request_uri" status=\$status bytes=\$body_bytes_sent rt=\$request_time urt=\$upstream_response_time ua="\$http_user_agent"';
  upstream be { server 127.0.0.1:18081; }
  server { listen 18080; root $work/html;
    access_log $work/logs/j2.log j2; access_log $work/logs/kv.log kv;
    location /api/ { proxy_pass http://be; }
    location /slow { return 499; }
    location /gone { return 410; }
  }
  server { listen 18081; location / { return 200 "ok\n"; } }
}
CONF
nginx -c "$work/nginx.conf" -p "$work/"
sleep 0.5
for i in $(seq 1 80); do
  case $((i % 9)) in
    0) curl -s -o /dev/null -A "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0" http://127.0.0.1:18080/ ;;
    1) curl -s -o /dev/null -A "curl/7.88" "http://127.0.0.1:18080/api/users/$i" ;;
    2) curl -s -o /dev/null -A "python-requests/2.31" "http://127.0.0.1:18080/missing/$i" ;;
    3) curl -s -o /dev/null -A "Googlebot/2.1" http://127.0.0.1:18080/slow ;;
    4) curl -s -o /dev/null -X POST -A "Mozilla/5.0 Chrome/119" http://127.0.0.1:18080/api/orders ;;
    5) curl -s -o /dev/null -A "sqlmap/1.7" "http://127.0.0.1:18080/index.php?id=1%27%20OR%201=1" ;;
    6) curl -s -o /dev/null --interface 127.0.0.2 -A "kube-probe/1.28" http://127.0.0.1:18080/ ;;
    7) curl -s -o /dev/null -A "Mozilla/5.0 Safari" http://127.0.0.1:18080/gone ;;
    8) curl -s -o /dev/null -A "Wget/1.21" "http://127.0.0.1:18080/a%20b/[x]" ;;
  esac
done
kill "$(cat "$work/nginx.pid")"
sleep 0.3
head -60 "$work/logs/kv.log" >"$out/nginx_key_value_access.log"
head -60 "$work/logs/j2.log" >"$out/nginx_grouped_json_access.log"
rm -rf "$work"
