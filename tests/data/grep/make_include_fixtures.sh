#!/bin/sh
# Regenerates `grep -rn` outputs over C headers installed on this machine
# (Python's and Linux's), whose lines are full of upper-case names joined by
# "_" (GET_AITER, FUTEX_WAITERS):
#   grep_opcodes.txt          `grep -rn 'AITER\|ANEXT'` in python3.11 (under 2 KiB)
#   grep_py_define.txt.gz     `grep -rn define` in python3.11 (about 2,300 matches, ~180 KiB)
#   grep_linux_define.txt.gz  `grep -rn define` in linux (above 1 MiB)
# Each output has a .facts file beside it: every 40th match and its last,
# each of which must stand with its file and line.
# Usage: tests/data/grep/make_include_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C
cd /usr/include
# Sorted by file and line, so that the output does not depend on the directory order.
run() { grep -rn "$1" "$2" | sort -t: -k1,1 -k2,2n; }
facts() {
  awk -F: -v every="$2" '
    (NR - 1) % every == 0 || NR == total {
      text = $0
      sub(/^[^:]*:[^:]*:/, "", text)
      # The match up to its first run of blanks after the first word: enough to
      # tell it, and unchanged by any folding of blanks.
      sub(/^[ \t]*/, "", text)
      sub(/[ \t].*$/, "", text)
      printf "%s\t%s\t%s\n", $1, $2, text
    }' total="$(wc -l < "$1")" "$1"
  printf -- '!\t-\tEVENTS:\n'
}
run 'AITER\|ANEXT' python3.11 > "$here/grep_opcodes.txt"
facts "$here/grep_opcodes.txt" 1 > "$here/grep_opcodes.txt.facts"
run define python3.11 > "$here/grep_py_define.txt"
run define linux > "$here/grep_linux_define.txt"
for name in grep_py_define grep_linux_define; do
  facts "$here/$name.txt" 40 > "$here/$name.txt.gz.facts"
  gzip -n -9 -f "$here/$name.txt"
done
