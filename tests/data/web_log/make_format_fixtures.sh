#!/usr/bin/env bash
# Regenerates shell sessions from a real nginx and a real apache2 on the
# loopback address (ports 18120-18123): a failed configuration test of each
# (`nginx -t`, `apache2 -t`), the nginx error log (an upstream that never
# answers, one that refuses, missing files, a forbidden path, a file it may
# not read), and access logs in nginx's JSON form (log_format escape=json),
# apache's common form and its vhost_combined form, each printed by `tail`
# between other commands. Requests come from curl and ab. Both servers are
# stopped by their own process ids.
#   format_session_small.txt      < 2 KiB
#   format_session_mid.txt.gz     ~200 KiB
#   format_session_large.txt.gz   > 1 MiB
#   json_access_small.log, vhost_access_small.log, json_access_large.log.gz
#                                 the JSON and vhost_combined logs alone
# Each has a .facts file: the error lines' messages with their time and
# upstream, the configuration tests' failures, and the counts per status class
# of each access log in a form the access reader knows (summarised once; in a
# session, one under 32 lines is read with the lines around it and comes back
# as it was), the first and last lines of the vhost_combined log, and the
# commands around them.
# Usage: tests/data/web_log/make_format_fixtures.sh   (needs nginx, apache2, curl, ab)
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
. "$out/server_setup.sh"
work="$(mktemp -d)"
nport=18120
silent_port=18121
refused_port=18122
aport=18123
nginx_pid=""
apache_pid=""
silent_pid=""
cleanup() {
  stop "$nginx_pid"; stop "$apache_pid"; stop "$silent_pid"
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C
mkdir -p "$work/html/static" "$work/html/private" "$work/html/locked" "$work/logs" "$work/alogs"
printf '<!doctype html><title>Shop</title>\n' > "$work/html/index.html"
head -c 2048 /dev/zero | tr '\0' 'x' > "$work/html/static/site.css"
printf 'secret\n' > "$work/html/private/report.txt"
printf 'sealed\n' > "$work/html/locked/ledger.txt"
chmod -R a+rX "$work"
chmod 000 "$work/html/locked/ledger.txt"

silent_upstream "$silent_port"
silent_pid=$!

cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log error;
events { worker_connections 256; }
http {
  log_format jsonlog escape=json '{"time_local":"\$time_local","remote_addr":"\$remote_addr",'
                                 '"request_method":"\$request_method","request_uri":"\$request_uri",'
                                 '"status":"\$status","body_bytes_sent":"\$body_bytes_sent",'
                                 '"http_referer":"\$http_referer","http_user_agent":"\$http_user_agent",'
                                 '"request_time":"\$request_time","upstream_addr":"\$upstream_addr"}';
  access_log $work/logs/access.json jsonlog;
$(nginx_temp_paths "$work")
  server {
    listen 127.0.0.1:$nport;
    root $work/html;
    location /private/ { deny all; }
    location /api/slow/ { proxy_pass http://127.0.0.1:$silent_port; proxy_read_timeout 300ms; }
    location /api/down/ { proxy_pass http://127.0.0.1:$refused_port; }
  }
}
CONF
# The same with a misspelt directive, for the failed test.
sed 's/proxy_read_timeout 300ms/proxy_read_timout 300ms/' "$work/nginx.conf" > "$work/broken.conf"
nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' 2>>"$work/logs/stderr.log" &
nginx_pid=$!
mkdir -p "$work/a/logs"
{
  apache_conf "$work/a" "$aport" "$work/html" /dev/null '%v:%p %h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"'
  printf 'LogFormat "%%h %%l %%u %%t \\"%%r\\" %%>s %%b" common\nCustomLog %s/alogs/common.log common\n' "$work"
} > "$work/httpd.conf"
sed 's/^DocumentRoot /DocumentRot /' "$work/httpd.conf" > "$work/broken_httpd.conf"
apache2 -f "$work/httpd.conf" -DFOREGROUND &
apache_pid=$!
nbase="http://127.0.0.1:$nport"
abase="http://127.0.0.1:$aport"
for _ in $(seq 50); do curl -s -o /dev/null "$nbase/" && curl -s -o /dev/null "$abase/" && break; sleep 0.1; done
: > "$work/logs/access.json"; : > "$work/logs/error.log"; : > "$work/alogs/common.log"; : > "$work/a/logs/access.log"

ff="Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0"
get() { curl -s -o /dev/null "$@"; }
# One round of traffic to both servers; N scales the bulk.
round() {
  local n="$1"
  get -A "$ff" "$nbase/"; get -A "$ff" -e "$nbase/" "$nbase/static/site.css"
  get -A "$ff" "$nbase/private/report.txt"; get -A "$ff" "$nbase/locked/ledger.txt"
  get -A "$ff" "$nbase/api/down/orders/$n"; get -A "$ff" "$nbase/api/slow/report?n=$n"
  get -A "$ff" "$abase/"; get -A "$ff" "$abase/missing-$n.html"; get -A "$ff" -u mallory:guess "$abase/admin/"
  if [ "$n" -gt 1 ]; then
    ab -q -n "$n" -c 4 "$nbase/" > /dev/null 2>&1 || true
    ab -q -n "$((n / 4))" -c 4 "$nbase/missing-$((n % 7)).html" > /dev/null 2>&1 || true
    ab -q -n "$((n / 10 + 1))" -c 4 "$nbase/api/down/orders" > /dev/null 2>&1 || true
    ab -q -n "$n" -c 4 "$abase/static/site.css" > /dev/null 2>&1 || true
    ab -q -n "$((n / 4))" -c 4 "$abase/missing-$((n % 5)).html" > /dev/null 2>&1 || true
  fi
}

# session [small]: one session over the logs as they stand, each printed whole
# by tail; a small one leaves out the long lines of JSON and vhost_combined.
session() {
  sleep 0.4
  printf '$ sudo nginx -t -c /etc/nginx/nginx.conf\n'
  nginx -t -c "$work/broken.conf" -p "$work" 2>&1 | sed "s#$work#/etc/nginx#g" || true
  printf '$ systemctl is-active nginx\nactive\n'
  printf '$ sudo tail -n %s /var/log/nginx/error.log\n' "$(wc -l < "$work/logs/error.log")"
  sed "s#$work#/srv/shop#g" "$work/logs/error.log"
  if [ -z "${1:-}" ]; then
    printf '$ wc -l /var/log/nginx/access.json\n%s /var/log/nginx/access.json\n' "$(wc -l < "$work/logs/access.json")"
    printf '$ tail -n %s /var/log/nginx/access.json\n' "$(wc -l < "$work/logs/access.json")"
    cat "$work/logs/access.json"
  fi
  printf '$ sudo apache2ctl configtest\n'
  apache2 -t -f "$work/broken_httpd.conf" 2>&1 | sed "s#$work#/etc/apache2#g" || true
  printf '$ tail -n %s /var/log/apache2/access.log\n' "$(wc -l < "$work/alogs/common.log")"
  cat "$work/alogs/common.log"
  if [ -z "${1:-}" ]; then
    printf '$ tail -n %s /var/log/apache2/other_vhosts_access.log\n' "$(wc -l < "$work/a/logs/access.log")"
    cat "$work/a/logs/access.log"
  fi
  printf '$ date -u\n'; date -u
}

round 1
session small > "$work/small.txt"
# The short JSON and vhost_combined logs alone.
cp "$work/logs/access.json" "$out/json_access_small.log"
cp "$work/a/logs/access.log" "$out/vhost_access_small.log"
r=0
while [ "$(stat -c %s "$work/logs/access.json")" -lt 90000 ]; do r=$((r + 1)); round 60; done
session > "$work/mid.txt"
while [ "$(stat -c %s "$work/logs/access.json")" -lt 440000 ]; do r=$((r + 1)); round 240; done
session > "$work/large.txt"
# The long JSON log alone.
gzip -9nc "$work/logs/access.json" > "$out/json_access_large.log.gz"
stop "$nginx_pid"; nginx_pid=""; stop "$apache_pid"; apache_pid=""

cp "$work/small.txt" "$out/format_session_small.txt"
gzip -9nc "$work/mid.txt" > "$out/format_session_mid.txt.gz"
gzip -9nc "$work/large.txt" > "$out/format_session_large.txt.gz"

# facts SESSION: every command; the failed tests; the first and last error line
# of each kind (its time, message and upstream); each access log's counts.
facts() {
  local s="$1"
  { grep -E '^\$ ' "$s" || true; } | sed 's/^/-\t-\t/'
  { grep -E '^nginx: |\[emerg\]|^AH[0-9]+|^Invalid command' "$s" || true; } | sed 's/^/-\t-\t/'
  for kind in 'upstream timed out' 'Connection refused' 'failed (2: No such file' 'access forbidden' 'Permission denied'; do
    { grep -E '^[0-9]{4}/.* \[error\] ' "$s" || true; } | { grep -F "$kind" || true; } | sed -n '1p;$p' | uniq | sed 's/^/-\t-\t/'
  done
  /usr/bin/python3 - "$s" <<'PY'
import json, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
def counts(statuses):
    n = len(statuses)
    by = {c: sum(1 for s in statuses if s.startswith(c)) for c in "2345"}
    print(f"-\t-\trecords={n}|")
    for c in "245":
        print(f"-\t-\t|{c}xx={by[c]}|")
parts = re.split(r"(?m)^\$ .*\n", text)
heads = re.findall(r"(?m)^\$ .*$", text)
for head, body in zip(heads, parts[1:]):
    lines = body.splitlines()
    if not lines or not head.startswith(("$ tail", "$ alone")):
        continue
    if re.match(r"[\w.-]+:\d+ ", lines[0]) or (len(lines) < 32 and head != "$ alone"):
        # The vhost form is no form the access reader knows, and a short log is read with the lines around
        # it: its lines come back as they are.
        print(f"-\t-\t{lines[0]}")
        print(f"-\t-\t{lines[-1]}")
    elif lines[0].startswith("{"):
        counts([json.loads(l)["status"] for l in lines])
    elif re.match(r"[\d.]+ \S+ \S+ \[", lines[0]):
        counts([l.split('" ')[-1].split()[0] for l in lines])
PY
}
facts "$work/small.txt" > "$out/format_session_small.txt.facts"
for f in json_access_small.log vhost_access_small.log json_access_large.log.gz; do
  { printf '$ alone\n'; if [[ $f == *.gz ]]; then zcat "$out/$f"; else cat "$out/$f"; fi; } > "$work/alone.txt"
  facts "$work/alone.txt" | grep -v -F '$ alone' > "$out/$f.facts"
done
facts "$work/mid.txt" > "$out/format_session_mid.txt.gz.facts"
facts "$work/large.txt" > "$out/format_session_large.txt.gz.facts"
