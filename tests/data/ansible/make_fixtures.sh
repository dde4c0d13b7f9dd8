#!/bin/sh
# Regenerates loop_failures.log: a real ansible-playbook run against three
# inventory hosts that all use the local connection. A loop task fails for
# some of its items ("failed: [db1] (item=foo) => {...}", the loop form of
# current Ansible), one host fails a plain task, and the play recap counts
# the failures. The facts that must survive (each failed item with its
# message, the failed host's message, the recap counts) are written to the
# .facts file beside it.
# Usage: tests/data/ansible/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 ANSIBLE_LOCAL_TEMP="$work/tmp" ANSIBLE_REMOTE_TEMP="$work/tmp" \
  ANSIBLE_HOME="$work/home" ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 \
  ANSIBLE_HOST_KEY_CHECKING=0 ANSIBLE_STDOUT_CALLBACK=default
cat > "$work/hosts.ini" <<'INV'
[db]
db1 ansible_connection=local
db2 ansible_connection=local

[web]
web1 ansible_connection=local
INV
cat > "$work/site.yml" <<'PLAY'
- name: Provision
  hosts: all
  gather_facts: false
  tasks:
    - name: Check disk
      ansible.builtin.command: /bin/sh -c "echo 'disk /srv is 97% full' >&2; exit 3"
      when: inventory_hostname in groups['web']
    - name: Check packages are pinned
      ansible.builtin.fail:
        msg: "No package matching '{{ item }}' is available"
      when: item != "postgresql-15" and inventory_hostname != "db2"
      loop:
        - postgresql-15
        - pg-extras
        - pgbouncer-legacy
    - name: Write config
      ansible.builtin.debug:
        msg: "config written"
PLAY
ansible-playbook -i "$work/hosts.ini" "$work/site.yml" > "$work/out.log" 2>&1 || true
sed -e "s|$work|/home/dev/deploy|g" -e 's/"delta": "[^"]*"/"delta": "0:00:00.003"/' \
  -e 's/"start": "[^"]*"/"start": "2024-05-01 10:00:00.000000"/' -e 's/"end": "[^"]*"/"end": "2024-05-01 10:00:00.003000"/' \
  "$work/out.log" > "$here/loop_failures.log"
cat > "$here/loop_failures.log.facts" <<'FACTS'
-	-	No package matching 'pg-extras' is available
-	-	No package matching 'pgbouncer-legacy' is available
-	-	db1
-	-	web1
-	-	disk /srv is 97% full
-	-	failed=1
-	-	non-zero return code
FACTS
