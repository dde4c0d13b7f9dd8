#!/bin/sh
# Regenerates session_access_{small,mid,large}.txt(.gz): shell sessions in which
# a real nginx access log is printed by `tail -n N` between other commands'
# output (uname, ls, wc, df). The nginx is started here on 127.0.0.1:18450 and
# driven by curl and ab: pages, a missing-page scanner, an endpoint failing with
# 500, an upstream that is down (502), and bulk traffic. The log has no redirect,
# so the plugin reads a long one as one summary. The facts kept: the log's own
# record count and 5xx count (the line of the failing request in the short
# one), and the commands around it.
# Usage: tests/data/web_log/make_session_fixtures.sh   (needs nginx, curl, ab)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/logs" "$work/html/static" "$work/tmp"
echo ok > "$work/html/index.html"
head -c 3000 /usr/share/common-licenses/GPL-3 > "$work/html/static/site.css"
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:18450;
    root $work/html;
    set_real_ip_from 127.0.0.1;
    real_ip_header X-Forwarded-For;
    access_log $work/logs/access.log combined;
    location = /api/items { return 200 '[]'; }
    location = /api/report { return 500 'boom'; }
    location = /api/pay { proxy_pass http://127.0.0.1:18451; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:18450/" && break
  sleep 0.1
done
browser="Mozilla/5.0 (X11; Linux x86_64) Firefox/124.0"
# One curl run per client: a list of URLs from one address.
batch() { # CLIENT AGENT COUNT PATH...
  client=$1 agent=$2 n=$3; shift 3
  : > "$work/urls"
  i=0
  while [ "$i" -lt "$n" ]; do
    for p in "$@"; do echo "url = \"http://127.0.0.1:18450$p\"" >> "$work/urls"; echo "output = /dev/null" >> "$work/urls"; done
    i=$((i + 1))
  done
  curl -s -H "X-Forwarded-For: $client" -A "$agent" -K "$work/urls" || true
}
batch 10.1.0.10 "$browser" 40 / /api/items /static/site.css
batch 10.1.0.11 "$browser" 30 / /api/items /api/report
for path in wp-login.php xmlrpc.php .env .git/config admin.php phpmyadmin/ backup.sql server-status; do
  batch 203.0.113.66 "Mozilla/5.0 zgrab/0.x" 1 "/$path"
done
curl -s -o /dev/null -H "X-Forwarded-For: 10.1.7.20" -A "shop-client/2.3" -X POST -d '{"cart":7}' \
  http://127.0.0.1:18450/api/pay || true
ab -q -n 30000 -c 8 -X 127.0.0.1:18450 http://127.0.0.1:18450/api/items > /dev/null 2>&1 || \
  ab -q -n 30000 -c 8 http://127.0.0.1:18450/api/items > /dev/null
ab -q -n 3000 -c 4 http://127.0.0.1:18450/api/report > /dev/null || true
batch 10.1.0.12 "$browser" 200 / /static/site.css /api/items /missing.png
curl -s -o /dev/null -H "X-Forwarded-For: 10.1.7.20" -A "shop-client/2.3" -X POST -d '{"cart":8}' \
  http://127.0.0.1:18450/api/pay || true
kill "$nginx_pid"
wait "$nginx_pid" 2>/dev/null || true
nginx_pid=
# Times vary per run: one fixed second per 40 lines keeps the files stable.
awk '{
  sub(/\[[0-9]+\/[A-Za-z]+\/[0-9]+:[0-9:]+ \+0000\]/, sprintf("[13/Dec/2024:%02d:%02d:%02d +0000]", 9 + int(NR / 144000), int(NR / 2400) % 60, int(NR / 40) % 60));
  print
}' "$work/logs/access.log" > "$work/access.log"
# session N OUT: the session around `tail -n N` of the log.
session() {
  n=$1 out=$2
  {
    echo '$ uname -sr'
    uname -sr
    echo '$ ls /etc/nginx'
    LC_ALL=C ls /etc/nginx
    echo "\$ tail -n $n /var/log/nginx/access.log"
    tail -n "$n" "$work/access.log"
    echo '$ wc -l /var/log/nginx/access.log'
    echo "$(wc -l < "$work/access.log") /var/log/nginx/access.log"
    echo '$ df -h /var/log | tail -1 | cut -c1-10'
    df -h /var/log | tail -1 | cut -c1-10
  } > "$out"
  tail -n "$n" "$work/access.log" > "$work/part.log"
  records=$(wc -l < "$work/part.log")
  s5=$(awk '$9 ~ /^5/' "$work/part.log" | wc -l)
  {
    printf -- '-\t-\t$ tail -n %s /var/log/nginx/access.log\n' "$n"
    printf -- '-\t-\t$ wc -l /var/log/nginx/access.log\n'
    printf -- '-\t-\t$ ls /etc/nginx\n'
    if [ "$records" -ge 32 ]; then
      printf -- '-\t-\trecords=%s\n' "$records"
      printf -- '~\t-\t5xx=%s\n' "$s5"
    else
      # Too short to summarise: its failing request stays as written.
      printf -- '-\t-\t"POST /api/pay HTTP/1.1" 502\n'
    fi
    printf -- '!\t-\tCI|SUMMARY\n'
  } > "$out.facts"
}
session 8 "$here/session_access_small.txt"
session 1800 "$here/session_access_mid.txt"
session 11000 "$here/session_access_large.txt"
gzip -9nf "$here/session_access_mid.txt" "$here/session_access_large.txt"
for f in mid large; do mv "$here/session_access_$f.txt.facts" "$here/session_access_$f.txt.gz.facts"; done
