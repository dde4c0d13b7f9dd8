#!/bin/sh
# Regenerates shell sessions in which real YAML and XML documents from Debian
# packages (Ansible collections' routing tables and a changelog, polkit's
# catalog and a policy, xkb's rules) stand between the output of other commands. Each
# document is one, whatever its size and road: it comes back with the same
# values (test_whole_runs.py), never cut by the slicer or a chunk seam and
# never read in pieces by readers of other kinds.
#   among_output_small.log      under 2 KiB
#   among_output_bulk.log.gz    about 200 KiB
#   among_output_huge.log.gz    above 1 MiB (the parallel road's size)
# Each output has a .facts file beside it (lines of the documents and of the
# commands' output that must come back).
# Usage: tests/data/yaml/make_among_output_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C.UTF-8 TZ=UTC
col=/usr/lib/python3/dist-packages/ansible_collections
# A command as a prompt shows it, then what it printed.
run() {
  echo "\$ $*"
  "$@" 2>&1 || true
}
facts() {
  for text in "$@"; do printf -- '-\t-\t%s\n' "$text"; done
}

{
  run dpkg-query -W -f '${Package} ${Version}\n' python3-yaml
  run cat "$col/vultr/cloud/meta/runtime.yml"
  run cat /usr/share/xml/polkit-1/catalog.xml
  run wc -l "$col/vultr/cloud/meta/runtime.yml"
} > "$here/among_output_small.log"
facts 'requires_ansible: ">=2.11"' "python3-yaml $(dpkg-query -W -f '${Version}' python3-yaml)" \
  > "$here/among_output_small.log.facts"

{
  run dpkg-query -W -f '${Package} ${Version}\n' ansible python3-yaml
  run cat "$col/community/network/meta/runtime.yml"
  run cat /usr/share/polkit-1/actions/org.dpkg.pkexec.update-alternatives.policy
  run cat "$col/community/azure/meta/runtime.yml"
  run cat "$col/cisco/nxos/meta/runtime.yml"
  run wc -l "$col/community/network/meta/runtime.yml" "$col/community/azure/meta/runtime.yml"
} > "$here/among_output_bulk.log"
facts "      redirect: community.network.a10_server" "      redirect: cisco.nxos.nxos_acls" \
  > "$here/among_output_bulk.log.facts"

{
  run dpkg-query -W -f '${Package} ${Version}\n' ansible python3-yaml xkb-data
  run cat "$col/community/general/meta/runtime.yml"
  run cat /usr/share/X11/xkb/rules/evdev.xml
  run cat "$col/community/network/meta/runtime.yml"
  run dpkg -L xkb-data
  run cat "$col/community/azure/meta/runtime.yml"
  run cat /usr/share/X11/xkb/rules/base.xml
  run ls -l /usr/share/X11/xkb/symbols "$col/community/general/plugins/modules"
  run cat "$col/community/aws/changelogs/changelog.yaml"
  run wc -l /usr/share/X11/xkb/rules/evdev.xml
} > "$here/among_output_huge.log"
facts "      redirect: community.docker.docker_machine" "      redirect: community.network.a10_server" \
  "/usr/share/X11/xkb/symbols/us" > "$here/among_output_huge.log.facts"

for name in among_output_bulk among_output_huge; do
  gzip -n -9 -f "$here/$name.log"
  mv "$here/$name.log.facts" "$here/$name.log.gz.facts"
done
