#!/bin/sh
# Regenerates the node-drain fixtures: real ansible-playbook runs against
# inventory hosts that all use the local connection (one more host points at
# an address nobody listens on and is unreachable). Debug tasks print what
# was done per node ("msg": "node12 drained"), one node fails a check, and
# the play recap counts ok, changed, failed and unreachable hosts.
#   drain_small.log     (< 2 KiB)   one node
#   drain_fleet.log.gz  (~200 KiB)  30 nodes, 40 rounds
#   drain_large.log.gz  (> 1 MiB)   40 nodes, 60 rounds of 12 evicted pods each
# Usage: tests/data/ansible/make_drain_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 ANSIBLE_LOCAL_TEMP="$work/tmp" ANSIBLE_REMOTE_TEMP="$work/tmp" \
  ANSIBLE_HOME="$work/home" ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 \
  ANSIBLE_HOST_KEY_CHECKING=0 ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_FORKS=20
run() {  # nodes rounds output pods-per-round
  {
    echo "[nodes]"
    i=1; while [ "$i" -le "$1" ]; do echo "node$i ansible_connection=local"; i=$((i + 1)); done
    echo "[gone]"
    echo "node99 ansible_host=127.0.0.1 ansible_port=1 ansible_connection=ssh ansible_ssh_timeout=2"
  } > "$work/hosts.ini"
  cat > "$work/drain.yml" <<PLAY
- name: Drain nodes
  hosts: all
  gather_facts: false
  tasks:
    - name: Ping
      ansible.builtin.ping:
    - name: Drain
      ansible.builtin.debug:
        msg: "{{ [inventory_hostname ~ ' drained'] + (range(1, $4 + 1) | map('string') | map('regex_replace', '^', 'evicted pod web-' ~ item ~ '-') | list) }}"
      loop: "{{ range(1, $2 + 1) | list }}"
      loop_control:
        label: "round {{ item }}"
    - name: Report pods
      ansible.builtin.debug:
        msg:
          - "{{ inventory_hostname }} evicted {{ 3 * (inventory_hostname[4:] | int) }} pods"
          - "{{ inventory_hostname }} cordoned"
    - name: Check kubelet
      ansible.builtin.command: /bin/sh -c "echo 'kubelet on {{ inventory_hostname }} is not ready' >&2; exit 1"
      when: inventory_hostname == 'node2' or inventory_hostname == 'node1' and $1 == 1
PLAY
  ansible-playbook -i "$work/hosts.ini" "$work/drain.yml" > "$work/out.log" 2>&1 || true
  sed -e "s|$work|/home/dev/ops|g" -e 's/"delta": "[^"]*"/"delta": "0:00:00.003"/' \
    -e 's/"start": "[^"]*"/"start": "2024-05-01 10:00:00.000000"/' -e 's/"end": "[^"]*"/"end": "2024-05-01 10:00:00.003000"/' \
    "$work/out.log" > "$3"
}
run 1 1 "$here/drain_small.log" 0
run 30 40 "$work/fleet.log" 1 && gzip -9n < "$work/fleet.log" > "$here/drain_fleet.log.gz"
run 40 60 "$work/large.log" 12 && gzip -9n < "$work/large.log" > "$here/drain_large.log.gz"
cat > "$here/drain_small.log.facts" <<'FACTS'
-	-	node1 drained
-	-	node1 evicted 3 pods
-	-	kubelet on node1 is not ready
-	-	node99
-	-	unreachable=1
-	-	failed=1
FACTS
cat > "$here/drain_fleet.log.gz.facts" <<'FACTS'
-	-	node12 drained
-	-	node30 drained
-	-	evicted pod web-40-1
-	-	node12 evicted 36 pods
-	-	node30 cordoned
-	-	kubelet on node2 is not ready
-	-	node99
-	-	unreachable=1
FACTS
cat > "$here/drain_large.log.gz.facts" <<'FACTS'
-	-	node40 drained
-	-	evicted pod web-60-12
-	-	node40 evicted 120 pods
-	-	kubelet on node2 is not ready
-	-	node99
-	-	unreachable=1
FACTS
