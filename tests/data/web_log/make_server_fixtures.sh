#!/usr/bin/env bash
# Regenerates the nginx and apache2 fixtures whose lines hold values a per-line
# record has no field for: a logged-in user ("mallory", refused and admitted),
# HTTP/1.0 requests, request and upstream timings after the user agent
# (rt=, uct=, urt=), and nginx error lines with their pid#tid and *connection
# (an upstream that refuses, one that never answers). Both servers listen on
# 127.0.0.1 and are stopped by their own process ids.
#   nginx_users_small.log          combined format, < 2 KiB
#   nginx_timed_access.log.gz      timed format, ~200 KiB
#   nginx_access_large.log.gz      combined format, > 1 MiB
#   nginx_upstream_error.log       the error log of the timed run
#   apache_users_access.log        apache2 combined format with a user
# Usage: tests/data/web_log/make_server_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
. "$out/server_setup.sh"
work="$(mktemp -d)"
port=18041
silent_port=18042
refused_port=18043
apache_port=18044
nginx_pid=""
silent_pid=""
apache_pid=""
cleanup() {
  stop "$nginx_pid"; stop "$silent_pid"; stop "$apache_pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/html/admin" "$work/html/static" "$work/logs"
printf '<!doctype html><title>Shop</title>\n' > "$work/html/index.html"
printf 'admin area\n' > "$work/html/admin/index.html"
head -c 3000 /dev/zero | tr '\0' 'x' > "$work/html/static/site.css"
printf 'mallory:%s\n' "$(openssl passwd -apr1 s3cret)" > "$work/htpasswd"
chmod -R a+rX "$work"

# An upstream that accepts connections and never answers: nginx times out reading its header.
silent_upstream "$silent_port"
silent_pid=$!

cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 256; }
http {
  log_format timed '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status \$body_bytes_sent '
                   '"\$http_referer" "\$http_user_agent" rt=\$request_time uct="\$upstream_connect_time" '
                   'urt="\$upstream_response_time"';
  access_log $work/logs/access.log combined;
  access_log $work/logs/timed.log timed;
$(nginx_temp_paths "$work")
  server {
    listen 127.0.0.1:$port;
    root $work/html;
    location /admin/ { auth_basic "admin"; auth_basic_user_file $work/htpasswd; }
    location /api/slow/ { proxy_pass http://127.0.0.1:$silent_port; proxy_read_timeout 300ms; }
    location /api/down/ { proxy_pass http://127.0.0.1:$refused_port; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' &
nginx_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 50); do curl -s -o /dev/null "$base/" && break; sleep 0.1; done
: > "$work/logs/access.log"; : > "$work/logs/timed.log"; : > "$work/logs/error.log"

ff="Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0"
get() { curl -s -o /dev/null "$@"; }

# The small log: one of each kind of line.
get -A "$ff" "$base/"
get -A "$ff" -u mallory:guess "$base/admin/"
get -A "$ff" -u mallory:s3cret "$base/admin/"
get --http1.0 -A "Wget/1.21.3" "$base/static/site.css"
get -A "curl/7.88.1" -e "$base/" "$base/missing.html"
get -A "$ff" "$base/api/down/orders"
get -A "$ff" "$base/api/slow/report"
sleep 0.3
cp "$work/logs/access.log" "$out/nginx_users_small.log"

# The timed and large logs: bursts of requests from ab (which speaks HTTP/1.0),
# some of them as mallory, between the curl mix of HTTP/1.1 requests.
burst() {  # burst COUNT URL [ab options]
  local n="$1" url="$2"; shift 2
  ab -q -n "$n" -c 2 "$@" "$url" > /dev/null 2>&1 || true
}
round() {
  get -A "$ff" "$base/"; get -A "$ff" -e "$base/" "$base/static/site.css"
  burst 120 "$base/?page=$1"
  burst 20 "$base/admin/" -A mallory:guess
  burst 10 "$base/admin/" -A mallory:s3cret
  burst 40 "$base/missing-$(( $1 % 7 )).html"
}
for r in 1 2 3 4 5 6 7; do round "$r"; done
get -A "$ff" "$base/api/down/orders"; get -A "$ff" "$base/api/slow/report"; get -A "$ff" "$base/api/slow/report"
sleep 0.3
cp "$work/logs/error.log" "$out/nginx_upstream_error.log"
head -c 210000 "$work/logs/timed.log" | sed '$d' | gzip -9n > "$out/nginx_timed_access.log.gz"
# More rounds make the combined log pass 1 MiB.
for r in $(seq 8 60); do round "$r"; done
sleep 0.3
gzip -9nc "$work/logs/access.log" > "$out/nginx_access_large.log.gz"
stop "$nginx_pid"; nginx_pid=""
stop "$silent_pid"; silent_pid=""

# apache2: the same users and protocols, in its own combined format.
mkdir -p "$work/apache/logs"
apache_conf "$work/apache" "$apache_port" "$work/html" "$work/htpasswd" \
  '%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\" %D' > "$work/apache/httpd.conf"
apache2 -f "$work/apache/httpd.conf" -DFOREGROUND &
apache_pid=$!
abase="http://127.0.0.1:$apache_port"
for _ in $(seq 50); do curl -s -o /dev/null "$abase/" && break; sleep 0.1; done
get -A "$ff" "$abase/"
get -A "$ff" -u mallory:guess "$abase/admin/"
get -A "$ff" -u mallory:s3cret "$abase/admin/"
get --http1.0 -A "Wget/1.21.3" "$abase/static/site.css"
get -A "curl/7.88.1" -e "$abase/" "$abase/missing.html"
sleep 0.3
stop "$apache_pid"; apache_pid=""
cp "$work/apache/logs/access.log" "$out/apache_users_access.log"

# Facts. The access logs are summarised: the user's refused logins, the
# upstream failures and the count of records must be in what comes back. The
# error log's lines, which no record holds whole, come back as they were.
fact() { printf -- '-\t-\t%s\n' "$1"; }
{
  fact "- mallory ["
  fact "401 GET /admin"
  fact "502 GET /api/down/orders"
  fact "504 GET /api/slow/report"
  fact "records=$(wc -l < "$out/nginx_users_small.log")"
} > "$out/nginx_users_small.log.facts"
{
  fact "- mallory ["
  fact "401 GET /admin"
  fact "502 GET /api/down/orders"
  fact "504 GET /api/slow/report"
} > "$out/nginx_timed_access.log.gz.facts"
{
  fact "- mallory ["
  fact "401 GET /admin"
} > "$out/nginx_access_large.log.gz.facts"
{
  grep -m1 -F 'upstream timed out' "$out/nginx_upstream_error.log" | sed 's/^/-\t-\t/'
  grep -m1 -F 'Connection refused' "$out/nginx_upstream_error.log" | sed 's/^/-\t-\t/'
} > "$out/nginx_upstream_error.log.facts"
{
  fact "- mallory ["
  fact "401 GET /admin"
  fact "records=$(wc -l < "$out/apache_users_access.log")"
} > "$out/apache_users_access.log.facts"
