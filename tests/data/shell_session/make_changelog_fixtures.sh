#!/bin/sh
# Regenerates changelog_then_prompt.txt: a shell session that prints the YAML
# changelog of Debian's kubernetes.core Ansible collection (whose entries
# mention "helm install" and "helm upgrade" in prose) and then lists a
# directory. The facts: the changelog's entries, the prompt after it and the
# listing come back; nothing of it is read as Helm output.
# Usage: tests/data/shell_session/make_changelog_fixtures.sh   (needs ansible)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
log=/usr/lib/python3/dist-packages/ansible_collections/kubernetes/core/changelogs/changelog.yaml
out="$here/changelog_then_prompt.txt"
{
  echo "\$ cat $log"
  cat "$log"
  echo '$ ls /usr/share/doc/ansible'
  LC_ALL=C ls /usr/share/doc/ansible
} > "$out"
{
  printf -- '-\t-\tancestor: null\n'
  grep -m 3 'helm install\|helm upgrade' "$log" | sed 's/^/-\t-\t/'
  tail -n 3 "$log" | sed 's/^/-\t-\t/'
  printf -- '-\t-\t$ ls /usr/share/doc/ansible\n'
  LC_ALL=C ls /usr/share/doc/ansible | sed 's/^/-\t-\t/'
} > "$out.facts"
