#!/usr/bin/env bash
# Regenerates apache2 access and error logs at three sizes from a real apache2
# on the loopback address. The access format adds the time taken in
# microseconds (%D) and in seconds (%T) after the user agent; requests come
# from curl (HTTP/1.1, a user refused and admitted) and ab (HTTP/1.0). The
# error log runs at info level, so its lines carry pid, tid and client port.
#   apache_sizes_small_{access,error}.log   < 2 KiB
#   apache_sizes_mid_access.log.gz          ~200 KiB
#   apache_sizes_large_access.log.gz        > 1 MiB
#   apache_sizes_large_error.log.gz         the error log of the whole run
# apache2 is stopped by its own process id before the script ends.
# Usage: tests/data/web_log/make_apache_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
. "$out/server_setup.sh"
work="$(mktemp -d)"
port=18101
pid=""
trap 'stop "$pid"; rm -rf "$work"' EXIT

mkdir -p "$work/html/admin" "$work/html/static" "$work/logs"
printf '<!doctype html><title>Shop</title>\n' > "$work/html/index.html"
printf 'admin area\n' > "$work/html/admin/index.html"
head -c 3000 /dev/zero | tr '\0' 'x' > "$work/html/static/site.css"
printf 'mallory:%s\n' "$(openssl passwd -apr1 s3cret)" > "$work/htpasswd"
chmod -R a+rX "$work"
apache_conf "$work" "$port" "$work/html" "$work/htpasswd" \
  '%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\" %D %T' info > "$work/httpd.conf"
apache2 -f "$work/httpd.conf" -DFOREGROUND &
pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 50); do curl -s -o /dev/null "$base/" && break; sleep 0.1; done
: > "$work/logs/access.log"; : > "$work/logs/error.log"

ff="Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0"
get() { curl -s -o /dev/null "$@"; }
get -A "$ff" "$base/"
get -A "$ff" -u mallory:guess "$base/admin/"
get -A "$ff" -u mallory:s3cret "$base/admin/"
get -A "$ff" -u mallory:s3cret "$base/admin"
get --http1.0 -A "Wget/1.21.3" "$base/static/site.css"
get -A "curl/7.88.1" -e "$base/" "$base/missing.html"
sleep 0.3
cp "$work/logs/access.log" "$out/apache_sizes_small_access.log"
cp "$work/logs/error.log" "$out/apache_sizes_small_error.log"

round() {
  get -A "$ff" "$base/"; get -A "$ff" -e "$base/" "$base/static/site.css"
  get -A "$ff" -u mallory:guess "$base/admin/"
  ab -q -n 150 -c 2 "$base/?page=$1" > /dev/null 2>&1 || true
  ab -q -n 10 -c 2 -A mallory:guess "$base/admin/" > /dev/null 2>&1 || true
  ab -q -n 10 -c 2 -A mallory:s3cret "$base/admin/" > /dev/null 2>&1 || true
  ab -q -n 20 -c 2 "$base/missing-$(( $1 % 7 )).html" > /dev/null 2>&1 || true
}
r=0
while [ "$(stat -c %s "$work/logs/access.log")" -lt 210000 ]; do r=$((r + 1)); round "$r"; done
sleep 0.3
head -c 210000 "$work/logs/access.log" | sed '$d' | gzip -9n > "$out/apache_sizes_mid_access.log.gz"
while [ "$(stat -c %s "$work/logs/access.log")" -lt 1150000 ]; do r=$((r + 1)); round "$r"; done
get -A "$ff" -u mallory:guess "$base/admin/"
sleep 0.3
stop "$pid"; pid=""
gzip -9nc "$work/logs/access.log" > "$out/apache_sizes_large_access.log.gz"
gzip -9nc "$work/logs/error.log" > "$out/apache_sizes_large_error.log.gz"

# Facts: the refused user, and the HTTP/1.0 request with its size and
# timings, of the small log, which comes back line for line (a summary of its
# six requests would save too little). The longer logs are summarised: the
# refused user, the redirected request, which the summary names by keeping its
# line as written, and the count of refused requests (one group of the
# summary's anomalies). Error lines at warning level or above come back whole,
# with their time, pid, tid and client.
fact() { printf -- '-\t-\t%s\n' "$1"; }
{
  fact "- mallory ["
  grep -m1 -F 'HTTP/1.0' "$out/apache_sizes_small_access.log" | sed 's/^.*\] //; s/^/-\t-\t/'
} > "$out/apache_sizes_small_access.log.facts"
access_facts() {
  fact "- mallory ["
  zcat "$1" | awk '$9 == 301 && !seen++ { print "-\t-\t" $0 }'
  fact "401 GET /admin/|hits=$(zcat "$1" | awk '$9 == 401 { n++ } END { print n + 0 }')|"
}
for f in apache_sizes_mid_access.log.gz apache_sizes_large_access.log.gz; do
  access_facts "$out/$f" > "$out/$f.facts"
done
grep -F -e ':error]' -e ':warn]' -e ':crit]' -e ':alert]' -e ':emerg]' "$out/apache_sizes_small_error.log" |
  sed 's/^/-\t-\t/' > "$out/apache_sizes_small_error.log.facts"
# The first and the last refused login, and every line above error level.
zcat "$out/apache_sizes_large_error.log.gz" |
  awk '/:error\]/ { if (!first) first = $0; last = $0 } /:(crit|alert|emerg)\]/ { print }
       END { print first; print last }' |
  sed 's/^/-\t-\t/' > "$out/apache_sizes_large_error.log.gz.facts"
