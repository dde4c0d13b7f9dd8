#!/usr/bin/env bash
# Regenerates nginx access and error logs at three sizes from a real nginx on
# the loopback address (port 18301; a proxied upstream on 18309 that nobody
# serves, so proxied calls fail with 502 and their error lines). curl asks for
# pages, assets, missing files, a forbidden path and the proxied API, with
# HTTP/1.0 and HTTP/1.1 and a user name:
#   nginx_sizes_small_{access,error}.log    < 2 KiB
#   nginx_sizes_mid_{access,error}.log.gz   ~200 KiB of access log
#   nginx_sizes_large_{access,error}.log.gz > 1 MiB of access log and of error log
# nginx is stopped by its own process id before the script ends.
# Usage: tests/data/web_log/make_nginx_sizes.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
. "$out/server_setup.sh"
work="$(mktemp -d)"
port="${PORT:-18301}"
pid=""
cleanup() {
  stop "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/html/static/css" "$work/html/private" "$work/logs"
printf '<!doctype html><title>Shop</title><h1>Shop</h1>\n' > "$work/html/index.html"
head -c 4096 /dev/zero | tr '\0' 'x' > "$work/html/static/css/site.css"
printf 'secret\n' > "$work/html/private/report.txt"
chmod -R a+rX "$work"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log error;
events { worker_connections 64; }
http {
  log_format timed '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status \$body_bytes_sent '
                   '"\$http_referer" "\$http_user_agent" rt=\$request_time urt="\$upstream_response_time"';
  access_log $work/logs/access.log timed;
$(nginx_temp_paths "$work")
  server {
    listen 127.0.0.1:$port;
    root $work/html;
    location /private/ { deny all; }
    location /api/ { proxy_pass http://127.0.0.1:18309; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' &
pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

base="http://127.0.0.1:$port"
# One round of ten requests; with several URLs, curl writes the bodies after the first to stdout.
round() {
  local n=$1
  curl -s -o /dev/null -A "Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0" "$base/" \
    "$base/static/css/site.css" "$base/missing-$n.html"
  curl -s -o /dev/null --http1.0 -A "curl/7.88.1" "$base/" "$base/private/report.txt"
  curl -s -o /dev/null -u "mallory:x" -A "python-requests/2.31.0" "$base/admin/$n/"
  curl -s -o /dev/null -A "kube-probe/1.29" "$base/" "$base/api/v1/orders/$n"
  curl -s -o /dev/null -X POST -d "q=tea$n" -A "curl/7.88.1" "$base/api/v1/search" "$base/index.html"
}
make_size() {
  local name=$1 rounds=$2
  : > "$work/logs/access.log"; : > "$work/logs/error.log"
  for n in $(seq 1 "$rounds"); do round "$n" >/dev/null; done
  sleep 0.3
  if [ "$name" = small ]; then
    cp "$work/logs/access.log" "$out/nginx_sizes_small_access.log"
    cp "$work/logs/error.log" "$out/nginx_sizes_small_error.log"
  else
    gzip -n -9 -c "$work/logs/access.log" > "$out/nginx_sizes_${name}_access.log.gz"
    gzip -n -9 -c "$work/logs/error.log" > "$out/nginx_sizes_${name}_error.log.gz"
  fi
}
# Facts: every error line of an error log comes back as written; every failed
# request of the small access log stands as status, method and route (the
# route as requested, closing slash included); the status counts of the small
# one are stated.
write_facts() {
  local file=$1
  case "$file" in
    *error.log) awk '{sub(/^[^]]*\] /, ""); print "-\t-\t" $0}' "$out/$file" > "$out/$file.facts" ;;
    # Of the large error logs, every 25th line, to keep the facts file small.
    *error.log.gz) zcat "$out/$file" | awk 'NR % 25 == 1 {sub(/^[^]]*\] /, ""); print "-\t-\t" $0}' > "$out/$file.facts" ;;
    *small_access*)
      awk '$9 >= 400 {split($7, p, "?"); print "-\t-\t" $9 " " substr($6, 2) " " p[1]}' "$out/$file" > "$out/$file.facts"
      printf -- '-\t-\tst=200:4,404:2,502:2,403:1,405:1\n' >> "$out/$file.facts" ;;
    *access*) printf -- '-\t-\t%s\n' '!$W|ANOMALY|502 POST /api/v1/search|' '!$W|ANOMALY|405 POST /index.html|' \
                '!$W|BURST|502 Bad Gateway|POST /api/v1/search|' > "$out/$file.facts" ;;
  esac
}
make_size small 1
make_size mid 110
make_size large 940
stop "$pid"; pid=""
for f in nginx_sizes_small_access.log nginx_sizes_small_error.log nginx_sizes_mid_access.log.gz \
         nginx_sizes_mid_error.log.gz nginx_sizes_large_access.log.gz nginx_sizes_large_error.log.gz; do
  write_facts "$f"
done
