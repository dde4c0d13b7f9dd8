#!/bin/bash
# Regenerates the server-log part of the corpus from real servers started on this machine for the run: nginx hit
# by curl (access and error logs), rsyslogd fed by logger, PostgreSQL driven by psql and Redis driven by
# redis-cli. Each server runs from a throw-away directory on a private port or socket and is stopped by its own
# process id; only the logs are kept. Host names and the throw-away directory are replaced by fixed names so the
# files read like a server's own. Large inputs are grown from these samples by the tests, not committed.
source "$(dirname "$0")/common.sh" services
# The servers' own users (nginx workers, postgres) must reach their files under the work directory.
chmod 755 "$work"

# stop PIDFILE_OR_PID: ends the server whose process id is given (or written in the file) and waits for it.
stop() {
  local pid=$1
  [ -f "$pid" ] && pid=$(cat "$pid")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}
# keep LOG NAME: LOG into the corpus as NAME, with the throw-away directory shown as /srv.
keep() { sed -e "s#$work#/srv#g" "$1" > "$(out "$2")"; }

##### nginx: a static site, a proxied API whose upstream is down, and a client mix hitting both
site="$work/nginx"
mkdir -p "$site/html/static/css" "$site/html/static/js" "$site/html/docs" "$site/logs" "$site/tmp"
echo '<html><body>shop</body></html>' > "$site/html/index.html"
head -c 18000 /dev/zero | tr '\0' 'c' > "$site/html/static/css/app.css"
head -c 96000 /dev/zero | tr '\0' 'j' > "$site/html/static/js/app.js"
head -c 5200 /dev/zero | tr '\0' 'd' > "$site/html/docs/install.html"
echo 'User-agent: *' > "$site/html/robots.txt"
cat > "$site/nginx.conf" <<CONF
worker_processes 1;
pid $site/nginx.pid;
error_log $site/logs/error.log;
events { worker_connections 64; }
http {
  access_log $site/logs/access.log combined;
  client_body_temp_path $site/tmp/body;
  proxy_temp_path $site/tmp/proxy;
  fastcgi_temp_path $site/tmp/fastcgi;
  uwsgi_temp_path $site/tmp/uwsgi;
  scgi_temp_path $site/tmp/scgi;
  server {
    listen 127.0.0.1:18080;
    server_name shop.example.com;
    root $site/html;
    location /api/ { proxy_pass http://127.0.0.1:18099; proxy_connect_timeout 1s; }
    location /admin/ { deny all; }
    location /limited/ { return 429; }
  }
}
CONF
nginx -c "$site/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
trap 'stop $nginx_pid; rm -rf "$work"' EXIT
for _ in $(seq 1 50); do curl -s -o /dev/null http://127.0.0.1:18080/ && break; sleep 0.1; done
agents=("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36"
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15"
  "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"
  "curl/7.88.1" "python-requests/2.31.0" "kube-probe/1.29")
paths=(/ /index.html /static/css/app.css /static/js/app.js /docs/install.html /robots.txt /favicon.ico
  /api/v1/orders /api/v1/orders/4411 /admin/ /limited/export /wp-login.php /.env /docs/missing.html)
for i in $(seq 0 239); do
  path=${paths[$((i * 5 % ${#paths[@]}))]}
  agent=${agents[$((i * 5 % ${#agents[@]}))]}
  case $((i % 9)) in
    4) curl -s -o /dev/null -A "$agent" -e "https://shop.example.com/docs/" -X POST -d 'qty=2' \
         "http://127.0.0.1:18080$path" ;;
    7) curl -s -o /dev/null -A "$agent" -I "http://127.0.0.1:18080$path" ;;
    *) curl -s -o /dev/null -A "$agent" "http://127.0.0.1:18080$path?page=$((i % 4))" ;;
  esac
done
stop "$nginx_pid"
trap 'rm -rf "$work"' EXIT
keep "$site/logs/access.log" web_log/nginx_real_access.log
keep "$site/logs/error.log" web_log/nginx_error.log

##### rsyslogd: daemons of a small server logging through a private socket, written in the traditional format
rs="$work/rsyslog"
mkdir -p "$rs"
cat > "$rs/rsyslog.conf" <<CONF
global(workDirectory="$rs")
module(load="imuxsock" SysSock.Use="off")
input(type="imuxsock" Socket="$rs/log.sock" CreatePath="on")
*.* action(type="omfile" file="$rs/messages" template="RSYSLOG_TraditionalFileFormat")
CONF
rsyslogd -n -f "$rs/rsyslog.conf" -i "$rs/rsyslogd.pid" &
rs_pid=$!
trap 'stop $rs_pid; rm -rf "$work"' EXIT
for _ in $(seq 1 50); do [ -S "$rs/log.sock" ] && break; sleep 0.1; done
say() { logger -u "$rs/log.sock" --id="$1" -t "$2" -p "$3" -- "$4"; }
users=(deploy alice backup monitor)
for i in $(seq 0 79); do
  u=${users[$((i % 4))]}
  ip="203.0.113.$((i * 37 % 250 + 2))"
  case $((i % 10)) in
    0) say $((4100 + i)) sshd auth.info "Accepted publickey for $u from $ip port $((40000 + i * 13)) ssh2: ED25519 SHA256:Vt1dq4k0Xc$i" ;;
    1) say $((4100 + i)) sshd auth.info "pam_unix(sshd:session): session opened for user $u(uid=$((1000 + i % 4))) by (uid=0)" ;;
    2) say $((4100 + i)) sshd auth.warning "Failed password for invalid user admin from $ip port $((50000 + i)) ssh2" ;;
    3) say $((7000 + i)) CRON cron.info "($u) CMD (/usr/local/bin/rotate-reports --keep 14)" ;;
    4) say 1 systemd daemon.info "Started Daily apt download activities." ;;
    5) say 0 kernel kern.warning "[$((86400 + i * 17)).$((i * 7919 % 1000000))] eth0: Link is Down" ;;
    6) say 0 kernel kern.info "[$((86400 + i * 17)).$((i * 104729 % 1000000))] eth0: Link is Up - 1Gbps/Full - flow control rx/tx" ;;
    7) say $((900 + i)) dhclient daemon.info "DHCPACK of 10.20.0.$((i % 200 + 10)) from 10.20.0.1 (xid=0x$((i * 2654435761 % 4294967295)))" ;;
    8) say $((3300 + i)) postfix/smtp mail.err "connect to mx.example.net[198.51.100.$((i % 200))]:25: Connection timed out" ;;
    9) say 1 systemd daemon.err "nightly-backup.service: Main process exited, code=exited, status=1/FAILURE" ;;
  esac
done
sleep 0.5
stop "$rs_pid"
trap 'rm -rf "$work"' EXIT
# The host field names this machine: a fixed name in its place.
sed -i -E "s/^(... .. ..:..:..) [^ ]+ /\1 web-03 /" "$rs/messages"
keep "$rs/messages" syslog/rsyslog_messages.log

##### PostgreSQL: a cluster that starts, serves a small shop schema with mistakes, checkpoints and shuts down
pg="$work/pg"
mkdir -p "$pg"
chown postgres "$pg"
as_pg() { runuser -u postgres -- "$@"; }
as_pg initdb -D "$pg/data" -U postgres --locale=C.UTF-8 -E UTF8 >/dev/null
cat >> "$pg/data/postgresql.conf" <<CONF
port = 15432
listen_addresses = ''
unix_socket_directories = '$pg'
log_line_prefix = '%m [%p] %q%u@%d '
log_min_duration_statement = 0
log_checkpoints = on
log_connections = on
log_disconnections = on
log_lock_waits = on
deadlock_timeout = 200ms
log_timezone = 'UTC'
CONF
as_pg pg_ctl -D "$pg/data" -l "$pg/server.log" -w start >/dev/null
pg_pid=$(head -1 "$pg/data/postmaster.pid")
trap 'stop $pg_pid; rm -rf "$work"' EXIT
sql() { as_pg psql -h "$pg" -p 15432 -U postgres -d "${2:-postgres}" -X -q -c "$1" >/dev/null 2>&1 || true; }
sql "CREATE DATABASE shop"
sql "CREATE TABLE orders (id serial PRIMARY KEY, ref text UNIQUE NOT NULL, total_cents int NOT NULL CHECK (total_cents >= 0))" shop
for i in $(seq 1 30); do
  sql "INSERT INTO orders (ref, total_cents) VALUES ('SO-$((1000 + i))', $((i * 379 % 9000)))" shop
done
sql "INSERT INTO orders (ref, total_cents) VALUES ('SO-1004', 10)" shop
sql "INSERT INTO orders (ref, total_cents) VALUES ('SO-9999', -5)" shop
sql "SELEC * FROM orders" shop
sql "SELECT missing_column FROM orders" shop
sql "SELECT count(*), sum(total_cents) FROM orders WHERE total_cents > 100" shop
# Two sessions that lock the same rows in opposite order: one of them is chosen as the deadlock victim.
as_pg psql -h "$pg" -p 15432 -U postgres -d shop -X -q -c "BEGIN; UPDATE orders SET total_cents = total_cents + 1 WHERE id = 1; SELECT pg_sleep(0.6); UPDATE orders SET total_cents = total_cents + 1 WHERE id = 2; COMMIT;" >/dev/null 2>&1 &
sql "BEGIN; UPDATE orders SET total_cents = total_cents + 1 WHERE id = 2; SELECT pg_sleep(0.3); UPDATE orders SET total_cents = total_cents + 1 WHERE id = 1; COMMIT;" shop
wait $! || true
sql "CHECKPOINT" shop
sql "VACUUM ANALYZE orders" shop
as_pg pg_ctl -D "$pg/data" -m fast -w stop >/dev/null
trap 'rm -rf "$work"' EXIT
keep "$pg/server.log" db_log/postgresql_server.log

##### Redis: a server that loads, takes writes, saves in the background, rewrites its AOF and shuts down
rd="$work/redis"
mkdir -p "$rd"
redis-server --port 16379 --bind 127.0.0.1 --dir "$rd" --logfile "$rd/redis.log" --save "1 1" \
  --appendonly yes --maxmemory 64mb --maxmemory-policy allkeys-lru --daemonize no &
rd_pid=$!
trap 'stop $rd_pid; rm -rf "$work"' EXIT
for _ in $(seq 1 50); do redis-cli -p 16379 ping >/dev/null 2>&1 && break; sleep 0.1; done
for i in $(seq 1 200); do echo "SET session:$i user-$((i % 17))"; done | redis-cli -p 16379 >/dev/null
redis-cli -p 16379 BGSAVE >/dev/null
sleep 1.2
redis-cli -p 16379 BGREWRITEAOF >/dev/null
sleep 1.2
redis-cli -p 16379 CONFIG SET maxclients 50 >/dev/null
stop "$rd_pid"
trap 'rm -rf "$work"' EXIT
keep "$rd/redis.log" db_log/redis_server.log
