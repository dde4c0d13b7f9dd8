# Shared set-up of the scripts that run a real nginx or apache2: sourced, not run.
#   stop PID               ends one process the script started, and waits for it to go
#   nginx_temp_paths DIR   the temp-path lines of an nginx http block, all under DIR
#   silent_upstream PORT   starts, in the background, an upstream on 127.0.0.1:PORT that
#                          accepts connections and never answers; its pid is in $!
#   apache_conf DIR PORT DOCS HTPASSWD FORMAT [LEVEL]
#                          an apache2 configuration on 127.0.0.1:PORT serving DOCS, with
#                          /admin/ behind basic auth, logging to DIR/logs/access.log in
#                          FORMAT and to DIR/logs/error.log at LEVEL (default warn)

stop() {
  local p="$1"
  [ -n "$p" ] || return 0
  kill "$p" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.1; done
}

nginx_temp_paths() {
  local d="$1"
  printf '  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n  fastcgi_temp_path %s/fastcgi;\n' "$d" "$d" "$d"
  printf '  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n' "$d" "$d"
}

silent_upstream() {
  /usr/bin/python3 - "$1" <<'PY' &
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(256)
held = []
end = time.time() + 900
while time.time() < end:
    c, _ = s.accept(); held.append(c)
    if len(held) > 200: held.pop(0).close()
PY
}

apache_conf() {
  local d="$1" port="$2" docs="$3" users="$4" format="$5" level="${6:-warn}"
  cat <<CONF
ServerRoot /usr/lib/apache2
PidFile $d/httpd.pid
Listen 127.0.0.1:$port
ServerName localhost
LoadModule mpm_event_module modules/mod_mpm_event.so
LoadModule authz_core_module modules/mod_authz_core.so
LoadModule authz_user_module modules/mod_authz_user.so
LoadModule authn_core_module modules/mod_authn_core.so
LoadModule authn_file_module modules/mod_authn_file.so
LoadModule auth_basic_module modules/mod_auth_basic.so
LoadModule dir_module modules/mod_dir.so
LoadModule mime_module modules/mod_mime.so
TypesConfig /etc/mime.types
DocumentRoot $docs
ErrorLog $d/logs/error.log
LogLevel $level
LogFormat "$format" timed
CustomLog $d/logs/access.log timed
<Directory $docs>
  Require all granted
</Directory>
<Location /admin/>
  AuthType Basic
  AuthName admin
  AuthUserFile $users
  Require valid-user
</Location>
CONF
}
