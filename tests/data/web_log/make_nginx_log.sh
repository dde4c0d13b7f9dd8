#!/usr/bin/env bash
# Regenerates nginx_curl_access.log: a real nginx serving a small static site
# on the loopback address, asked by curl with the agents and requests a site
# sees (pages, assets, an API, missing files, a forbidden path, revalidations
# and wrong methods), logged in the combined format. nginx is stopped by its
# own process id before the script ends.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
. "$out/server_setup.sh"
work="$(mktemp -d)"
port="${PORT:-18573}"
pid=""
cleanup() {
  stop "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/html/static/css" "$work/html/static/js" "$work/html/api/v1" "$work/html/private" "$work/logs"
printf '<!doctype html><title>Shop</title><h1>Shop</h1>\n' > "$work/html/index.html"
printf '<!doctype html><title>About</title><p>About us</p>\n' > "$work/html/about.html"
head -c 4096 /dev/zero | tr '\0' 'x' > "$work/html/static/css/site.css"
head -c 18000 /dev/zero | tr '\0' 'y' > "$work/html/static/js/app.js"
printf '{"products":[{"id":1,"name":"mug"},{"id":2,"name":"tea"}]}\n' > "$work/html/api/v1/products.json"
printf 'secret\n' > "$work/html/private/report.txt"
chmod -R a+rX "$work"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log $work/logs/access.log combined;
$(nginx_temp_paths "$work")
  server {
    listen 127.0.0.1:$port;
    root $work/html;
    if_modified_since before;
    location /private/ { deny all; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' &
pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
: > "$work/logs/access.log"

agents=(
  "Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0"
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36"
  "Mozilla/5.0 (iPhone; CPU iPhone OS 17_3 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.3 Mobile/15E148 Safari/604.1"
  "curl/7.88.1"
  "kube-probe/1.29"
)
paths=(/ /about.html /static/css/site.css /static/js/app.js /api/v1/products.json /favicon.ico /robots.txt
       /private/report.txt /api/v1/orders.json /static/img/logo.png)
base="http://127.0.0.1:$port"
for round in $(seq 0 29); do
  for i in "${!paths[@]}"; do
    agent="${agents[$(( (round + i) % ${#agents[@]} ))]}"
    referer="$base/"
    [ "$i" -eq 0 ] && referer="-"
    curl -s -o /dev/null -A "$agent" -e "$referer" "$base${paths[$i]}"
  done
  # A browser revalidating its cached stylesheet, a health check, and a form posted to a static page.
  curl -s -o /dev/null -A "${agents[0]}" -H "If-Modified-Since: $(date -u -R -d '+1 day')" "$base/static/css/site.css"
  curl -s -o /dev/null -A "kube-probe/1.29" "$base/"
  curl -s -o /dev/null -A "${agents[1]}" -X POST -d 'q=tea' "$base/about.html"
done
sleep 0.2
stop "$pid"; pid=""
cp "$work/logs/access.log" "$out/nginx_curl_access.log"
