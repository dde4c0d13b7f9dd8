#!/bin/sh
# Regenerates `grep -rn` outputs over a real source tree installed on this
# machine, the Python modules of Ansible's community.aws collection (some of
# whose files and lines name CloudFormation, and whose identifiers are full of
# upper-case words joined by "_"):
#   grep_small.txt       `grep -rn cloudformation_stack_set` (under 2 KiB)
#   grep_client.txt.gz   `grep -rn client`: about 1,800 matches (~180 KiB)
#   grep_huge.txt.gz     `grep -rn =`: about 14,700 matches (above 1 MiB)
# Each output has a .facts file beside it: its first, a middle and its last
# match, each of which must stand with its file and line.
# Usage: tests/data/grep/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C
cd /usr/lib/python3/dist-packages/ansible_collections/community/aws/plugins
# Sorted by file and line, so that the output does not depend on the directory order.
run() { grep -rn "$1" . --include='*.py' | sort -t: -k1,1 -k2,2n; }
run "cloudformation_stack_set" > "$here/grep_small.txt"
run "client" | gzip -9n > "$here/grep_client.txt.gz"
run "=" | gzip -9n > "$here/grep_huge.txt.gz"
facts() {
  n=$(wc -l < "$1")
  for at in 1 $(( (n + 1) / 2 )) "$n"; do
    m=$(sed -n "${at}p" "$1")
    file=${m%%:*}
    rest=${m#*:}
    line=${rest%%:*}
    # The match's text up to its first run of blanks after the first word:
    # enough to tell it, and unchanged by any folding of blanks.
    text=$(printf '%s\n' "${rest#*:}" | sed 's/^[[:space:]]*//; s/[[:space:]].*$//')
    printf '%s\t%s\t%s\n' "$file" "$line" "$text"
  done
}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
facts "$here/grep_small.txt" > "$here/grep_small.txt.facts"
printf -- '!\t-\tEVENTS:\n' >> "$here/grep_small.txt.facts"
for name in grep_client grep_huge; do
  zcat "$here/$name.txt.gz" > "$tmp"
  facts "$tmp" > "$here/$name.txt.gz.facts"
  printf -- '!\t-\tEVENTS:\n' >> "$here/$name.txt.gz.facts"
done
