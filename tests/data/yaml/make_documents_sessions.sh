#!/bin/sh
# Regenerates shell sessions in which real YAML, TOML and INI documents that
# no tool's reader claims stand between the output of other commands: a
# Kubernetes manifest stream written by kubectl without a cluster, GitHub
# workflow files and Compose files shipped in Debian packages, Ansible's
# routing and configuration tables, Rust's channel manifest (TOML), Python
# projects' pyproject.toml and setup.cfg, systemd units. Each document is one,
# whatever its size and road: it comes back with the same values
# (test_documents_in_sessions.py), the commands around it line for line, and
# no reader of a tool's output (a plan, a playbook run, a release) takes it.
#   documents_sessions_small.log      under 2 KiB (and _small_errors.log, _small_ini.log)
#   documents_sessions_bulk.log.gz    about 200 KiB
#   documents_sessions_huge.log.gz    above 1 MiB (the parallel road's size)
# Usage: tests/data/yaml/make_documents_sessions.sh   (needs kubectl, ansible, google-cloud-sdk, rustup's stable
#   toolchain, systemd and node's npm; writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C.UTF-8 TZ=UTC
work=$(mktemp -d /tmp/documents-sessions.XXXXXX)
trap 'rm -rf "$work"' EXIT
col=/usr/lib/python3/dist-packages/ansible_collections
gsutil=/usr/lib/google-cloud-sdk/platform/gsutil/third_party
manifest=$HOME/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/lib/rustlib/multirust-channel-manifest.toml
# A command as a prompt shows it, then what it printed; the next prompt
# starts a line of its own.
run() {
  echo "\$ $*"
  "$@" > "$work/printed" 2>&1 || true
  cat "$work/printed"
  if [ -s "$work/printed" ] && [ "$(tail -c 1 "$work/printed" | od -An -c | tr -d ' ')" != '\n' ]; then echo; fi
}
facts() {
  for text in "$@"; do printf -- '-\t-\t%s\n' "$text"; done
}

# Three objects as one stream, as `kubectl apply -f` takes them.
cd "$work"
{
  kubectl create namespace shop --dry-run=client -o yaml
  echo ---
  kubectl create deployment web --image=nginx:1.25 --replicas=3 --port=8080 -n shop --dry-run=client -o yaml
  echo ---
  kubectl create service clusterip web --tcp=80:8080 -n shop --dry-run=client -o yaml
} > manifests.yaml
# Rust's channel manifest cut at a table header, about 120 KiB of it.
awk -v limit=120000 '/^\[/ && bytes > limit { exit } { bytes += length($0) + 1; print }' "$manifest" > channel-head.toml

{
  run cat /usr/lib/systemd/system/apache2.service
  run cat "$gsutil/urllib3/.github/workflows/codeql.yml"
  run echo done
} > "$here/documents_sessions_small.log"
facts "ExecReload=/usr/sbin/apachectl graceful" "      security-events: write" done \
  > "$here/documents_sessions_small.log.facts"

# Documents whose lines say "error" (a deprecation notice, a tox command's
# "--retry-on-error"): no reader of build output may keep only those lines.
{
  run date -u -d @1765771200
  run cat /usr/lib/google-cloud-sdk/lib/surface/data_catalog/entries/delete.yaml
  run echo done
} > "$here/documents_sessions_small_errors.log"
facts 'This command is deprecated. Please use `gcloud dataplex entries` instead.' "      is_positional: true" \
  > "$here/documents_sessions_small_errors.log.facts"
{
  run cat "$col/kubernetes/core/tox.ini"
  run echo done
} > "$here/documents_sessions_small_ini.log"
facts "minversion = 1.4.2" "  yamllint -s {toxinidir}" > "$here/documents_sessions_small_ini.log.facts"

{
  run dpkg-query -W -f '${Package} ${Version}\n' ansible kubectl
  run cat manifests.yaml
  run cat "$gsutil/urllib3/.github/workflows/ci.yml"
  run cat "$gsutil/urllib3/pyproject.toml"
  run cat "$col/community/zabbix/docker-compose.yml"
  run cat "$gsutil/charset_normalizer/setup.cfg"
  run cat /usr/lib/python3/dist-packages/ansible/config/base.yml
  run cat channel-head.toml
  run cat /usr/lib/systemd/system/systemd-logind.service
  run cat "$gsutil/charset_normalizer/.github/workflows/ci.yml"
  run wc -c manifests.yaml channel-head.toml
} > "$here/documents_sessions_bulk.log"
facts "  namespace: shop" "[pkg.cargo.target.aarch64-apple-darwin]" '      - "zabbix-db"' \
  > "$here/documents_sessions_bulk.log.facts"

{
  run dpkg-query -W -f '${Package} ${Version}\n' ansible kubectl
  run cat "$col/community/general/meta/runtime.yml"
  run cat "$manifest"
  run cat manifests.yaml
  run cat /root/.pyenv/.github/workflows/modified_scripts_build.yml
  run cat /usr/lib/node_modules/npm/node_modules/node-gyp/gyp/pyproject.toml
  run cat /usr/lib/systemd/system/systemd-networkd.service
  run cat /usr/lib/python3/dist-packages/ansible/config/base.yml
  run wc -l "$col/community/general/meta/runtime.yml" "$manifest"
} > "$here/documents_sessions_huge.log"
facts "      redirect: community.general.zypper" "[pkg.rust-std.target.x86_64-unknown-linux-gnu]" \
  "    cloud.rackspace.rax_mon_notification_plan:" > "$here/documents_sessions_huge.log.facts"

for name in documents_sessions_bulk documents_sessions_huge; do
  gzip -n -9 -f "$here/$name.log"
  mv "$here/$name.log.facts" "$here/$name.log.gz.facts"
done
