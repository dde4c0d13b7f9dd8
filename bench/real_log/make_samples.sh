#!/usr/bin/env bash
# Regenerates the server logs under samples/ that the real-log benchmark input
# mixes with the test fixtures: what Debian's servers write while clients use
# them on the loopback address.
#   sshd_auth.log     OpenSSH's sshd (with PAM) through an rsyslogd of our own on
#                     /dev/log, traditional file format: accepted keys, failed
#                     passwords, invalid users, disconnects
#   apache_error.log  apache2's error log at level info: start and stop, missing
#                     files, forbidden paths, a failing CGI script, a proxy to a
#                     closed port
#   nginx_error.log   nginx's error log at level info for the same kinds of faults
#   zookeeper.log     ZooKeeper's server log (log4j, Debian's layout) while
#                     zkCli.sh sessions create, read and delete nodes, fail, and drop
# Needs: apt-get install openssh-server openssh-client apache2 nginx rsyslog zookeeper curl
# Every server is stopped by its own process id before the script ends.
# Usage: bench/real_log/make_samples.sh [sshd|apache|nginx|zookeeper]...   (default: all four)
set -euo pipefail
want() { [ -z "$selected" ] || case " $selected " in *" $1 "*) true;; *) false;; esac; }
selected="$*"
out="$(cd "$(dirname "$0")" && pwd)/samples"
mkdir -p "$out"
work="$(mktemp -d)"
chmod 755 "$work"
pids=()
made_devlog=""
cleanup() {
  for p in "${pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then kill "$p" 2>/dev/null || true; fi
  done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  if [ -n "$made_devlog" ]; then rm -f /dev/log; fi
  rm -rf "$work"
}
trap cleanup EXIT
wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.2; done; return 1; }
wait_children() { for j in $(jobs -rp); do case " ${pids[*]} " in *" $j "*) ;; *) wait "$j" || true;; esac; done; }
stop() {  # stop PID: the server of that id, and wait until it is gone
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
}

# ---------------------------------------------------------------- sshd
if want sshd; then
if [ -e /dev/log ]; then echo "/dev/log exists: another syslog daemon runs; not touching it" >&2; exit 1; fi
cat > "$work/rsyslog.conf" <<CONF
global(workDirectory="$work")
module(load="imuxsock" SysSock.Name="/dev/log")
auth,authpriv.*	action(type="omfile" file="$work/auth.log" template="RSYSLOG_TraditionalFileFormat")
CONF
/usr/sbin/rsyslogd -n -f "$work/rsyslog.conf" -i "$work/rsyslogd.pid" > "$work/rsyslogd.out" 2>&1 &
pids+=($!)
rs_pid=$!
for _ in $(seq 50); do [ -S /dev/log ] && break; sleep 0.1; done
made_devlog=1
mkdir -p /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
ssh_port=22922
cat > "$work/sshd_config" <<CONF
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $work/host_ed25519
PidFile $work/sshd.pid
UsePAM yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AuthorizedKeysFile $work/authorized_keys
StrictModes no
SyslogFacility AUTH
LogLevel INFO
MaxAuthTries 4
CONF
/usr/sbin/sshd -D -f "$work/sshd_config" &
sshd_pid=$!
pids+=($sshd_pid)
wait_port "$ssh_port"
printf '#!/bin/sh\necho "wrong-$$"\n' > "$work/askpass"
chmod +x "$work/askpass"
ssh_try() {  # ssh_try USER [extra ssh options]: one login attempt
  local user="$1"; shift
  SSH_ASKPASS="$work/askpass" SSH_ASKPASS_REQUIRE=force DISPLAY=:0 setsid -w ssh -p "$ssh_port" \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o ConnectTimeout=5 \
    -o NumberOfPasswordPrompts=2 "$@" "$user@127.0.0.1" true < /dev/null > /dev/null 2>&1 || true
}
# A failed password costs PAM's two-second delay: the attempts of a round run side by side.
for round in $(seq 1 12); do
  ssh_try root -i "$work/client_key" -o PreferredAuthentications=publickey
  for user in admin oracle test ubuntu postgres git root; do
    ssh_try "$user" -o PreferredAuthentications=password -o PubkeyAuthentication=no &
  done
  ssh_try root -o PreferredAuthentications=none -o PubkeyAuthentication=no
  wait_children
  if [ $((round % 4)) -eq 0 ]; then (exec 3<>"/dev/tcp/127.0.0.1/$ssh_port"; echo "GET / HTTP/1.0" >&3; sleep 0.2) || true; fi
done
sleep 1
stop "$sshd_pid"
sleep 0.5
stop "$rs_pid"
rm -f /dev/log
made_devlog=""
cp "$work/auth.log" "$out/sshd_auth.log"
fi

# ---------------------------------------------------------------- apache2
http_port=18821
base="http://127.0.0.1:$http_port"
if want apache || want nginx; then
mkdir -p "$work/www/html/static" "$work/www/html/private" "$work/www/html/listing" "$work/www/cgi-bin" "$work/apache"
printf '<!doctype html><title>Shop</title>\n' > "$work/www/html/index.html"
printf 'body{}\n' > "$work/www/html/static/site.css"
printf 'secret\n' > "$work/www/html/private/report.txt"
printf 'x\n' > "$work/www/html/listing/file.txt"
printf '#!/bin/sh\necho "lookup failed: no such order" >&2\necho "not a header"\n' > "$work/www/cgi-bin/orders"
printf '#!/bin/sh\nprintf "Content-Type: text/plain\\r\\n\\r\\nok\\n"\n' > "$work/www/cgi-bin/health"
printf '#!/bin/sh\nexit 3\n' > "$work/www/cgi-bin/report"
chmod -R a+rX "$work/www"; chmod a+x "$work/www/cgi-bin/"*
fi
if want apache; then
mods=/usr/lib/apache2/modules
cat > "$work/apache/apache2.conf" <<CONF
ServerRoot "$work/apache"
PidFile "$work/apache/httpd.pid"
Mutex file:$work/apache default
DefaultRuntimeDir "$work/apache"
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule authz_host_module $mods/mod_authz_host.so
LoadModule dir_module $mods/mod_dir.so
LoadModule mime_module $mods/mod_mime.so
LoadModule alias_module $mods/mod_alias.so
LoadModule cgid_module $mods/mod_cgid.so
LoadModule proxy_module $mods/mod_proxy.so
LoadModule proxy_http_module $mods/mod_proxy_http.so
User www-data
Group www-data
ServerName shop.example.test
Listen 127.0.0.1:$http_port
ErrorLog "$work/apache/error.log"
LogLevel info
ScriptSock "$work/apache/cgisock"
TypesConfig /etc/mime.types
DocumentRoot "$work/www/html"
<Directory "$work/www/html">
  Require all granted
  Options -Indexes
</Directory>
<Directory "$work/www/html/private">
  Require all denied
</Directory>
ScriptAlias /cgi-bin/ "$work/www/cgi-bin/"
<Directory "$work/www/cgi-bin">
  Require all granted
</Directory>
ProxyPass /api/ http://127.0.0.1:9/api/
CONF
/usr/sbin/apache2 -f "$work/apache/apache2.conf" -DFOREGROUND &
ap_pid=$!
pids+=($ap_pid)
wait_port "$http_port"
for round in $(seq 1 10); do
  for path in / /static/site.css /missing.html /static/app.js /private/report.txt /listing/ /cgi-bin/orders \
              /cgi-bin/health /cgi-bin/report /cgi-bin/nothing /api/v1/orders /wp-login.php /.env; do
    curl -s -o /dev/null "$base$path" || true
  done
done
sleep 0.5
stop "$ap_pid"
# The temporary folder's name changes per run: a fixed one keeps the file stable.
sed -e "s|$work/www|/var/www/shop|g" -e "s|$work/apache|/etc/apache2|g" "$work/apache/error.log" > "$out/apache_error.log"
fi

# ---------------------------------------------------------------- nginx
if want nginx; then
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log info;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  client_max_body_size 1k;
  server {
    listen 127.0.0.1:$http_port;
    root $work/www/html;
    location /private/ { deny all; }
    location /api/ { proxy_pass http://127.0.0.1:9; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' &
ng_pid=$!
pids+=($ng_pid)
wait_port "$http_port"
for round in $(seq 1 10); do
  for path in / /missing.html /static/app.js /private/report.txt /listing/ /api/v1/orders /wp-login.php /.env; do
    curl -s -o /dev/null "$base$path" || true
  done
  curl -s -o /dev/null -X POST --data-binary "@$work/www/html/index.html" -H 'Content-Length: 4096' \
    --max-time 1 "$base/upload" || true
done
sleep 0.5
stop "$ng_pid"
sed -e "s|$work/www|/var/www/shop|g" "$work/nginx/logs/error.log" > "$out/nginx_error.log"
fi

# ---------------------------------------------------------------- zookeeper
if want zookeeper; then
mkdir -p "$work/zk/data" "$work/zk/logs"
zk_port=21881
cat > "$work/zk/zoo.cfg" <<CONF
tickTime=2000
dataDir=$work/zk/data
clientPort=$zk_port
clientPortAddress=127.0.0.1
admin.enableServer=false
maxClientCnxns=60
CONF
java -Dzookeeper.log.dir="$work/zk/logs" -Dzookeeper.root.logger=INFO,ROLLINGFILE \
  -cp /etc/zookeeper/conf:/usr/share/java/zookeeper.jar:/usr/share/java/slf4j-log4j12.jar:/usr/share/java/log4j-1.2.jar \
  org.apache.zookeeper.server.quorum.QuorumPeerMain \
  "$work/zk/zoo.cfg" > "$work/zk/stdout" 2>&1 &
zk_pid=$!
pids+=($zk_pid)
wait_port "$zk_port"
zk() { timeout 30 /usr/share/zookeeper/bin/zkCli.sh -server "127.0.0.1:$zk_port" "$@" > /dev/null 2>&1 || true; }
for round in $(seq 1 4); do
  zk create "/orders-$round" "batch $round"
  zk create "/orders-$round/item" "x"
  zk get "/orders-$round"
  zk ls /
  zk get /missing-node
  zk delete "/orders-$round"
  zk deleteall "/orders-$round"
  (exec 3<>"/dev/tcp/127.0.0.1/$zk_port"; printf 'stat' >&3; sleep 0.2) || true
  (exec 3<>"/dev/tcp/127.0.0.1/$zk_port"; printf 'garbage-bytes-not-a-request' >&3; sleep 0.2) || true
done
sleep 0.5
stop "$zk_pid"
sed -e "s|$work/zk|/var/lib/zookeeper|g" -e "s|user.dir=.*|user.dir=/|" "$work/zk/logs/zookeeper.log" > "$out/zookeeper.log"
fi
ls -l "$out"
