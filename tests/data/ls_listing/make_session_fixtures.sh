#!/bin/sh
# Regenerates shell sessions in which GNU ls listings stand beside other tools'
# output in one paragraph (no blank line between commands): `ls -l`, `ls -la`,
# `ls -R`, `ls -1`, `find -ls`, `tree`, `du -h`, `stat` and `wc -l`, whose
# right-aligned counts open with blanks.
#   session_small.txt        < 2 KiB, over a temporary tree with fixed times
#   session_mid.txt.gz       ~200 KiB, over /usr/share/doc
#   session_large.txt.gz     > 1 MiB, over /usr/share/doc and /usr/lib
# Each output gets a .facts file: lines of the other tools that must come back
# exactly (leading blanks included), and the commands.
# Usage: tests/data/ls_listing/make_session_fixtures.sh
set -eu
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C TZ=UTC

# cmd 'COMMAND': the prompt line and what the command printed, as a session shows them.
cmd() {
  printf '$ %s\n' "$1"
  (cd "$dir" && eval "$1") 2>&1 || true
}

mkdir -p "$work/tree/src" "$work/tree/docs"
dir="$work/tree"
printf 'one\ntwo\nthree\n' > "$dir/a.txt"
seq 1 57 > "$dir/b.txt"
printf 'x\n' > "$dir/c.txt"
: > "$dir/d.txt"
printf 'int main(void) { return 0; }\n' > "$dir/src/main.c"
printf '# docs\n' > "$dir/docs/README.md"
find "$dir" -exec touch -d '2024-03-05 09:12:44' {} +
{
  cmd 'ls -l'
  cmd 'wc -l *.txt'
  cmd 'ls -la src'
  cmd 'du -h .'
  cmd 'ls -1'
  cmd 'stat -c "%A %s %n" a.txt b.txt'
  cmd 'tree .'
} > "$out/session_small.txt"

dir=/usr/share/doc
{
  cmd 'ls -la | head -n 1000'
  cmd 'wc -l */copyright | tail -n 1100'
  cmd 'du -h --max-depth=1 . | head -n 500'
  cmd 'ls -l */changelog.Debian.gz | head -n 400'
  cmd 'find . -maxdepth 2 -name copyright -ls | head -n 300'
  cmd 'tree -L 2 . | head -n 300'
  cmd 'stat */copyright | head -n 160'
  cmd 'ls -1 | head -n 900'
} > "$work/mid.txt"
gzip -9n < "$work/mid.txt" > "$out/session_mid.txt.gz"

{
  cmd 'ls -lR | head -n 14000'
  cmd 'wc -l */copyright'
  cmd 'du -h --max-depth=2 /usr/lib | head -n 2000'
  cmd 'find /usr/lib/python3 -maxdepth 3 -ls | head -n 4000'
  cmd 'tree -L 3 /usr/lib/python3 | head -n 2000'
  cmd 'stat /usr/lib/python3/dist-packages/* | head -n 1200'
  cmd 'ls -la /usr/lib/x86_64-linux-gnu | head -n 1500'
  cmd 'ls -R /usr/lib/python3 | head -n 3000'
} > "$work/large.txt"
gzip -9n < "$work/large.txt" > "$out/session_large.txt.gz"

# facts FILE: the commands, and a few lines of each tool that is not a listing, exact.
facts() {
  grep -E '^\$ ' "$1" | head -n 12 | sed 's/^/-\t-\t/'
  grep -E '^ +[0-9]+ ' "$1" | head -n 3 | sed 's/^/-\t-\t/'
  grep -E '^[0-9.,]+[KMG]?	' "$1" | head -n 2 | sed 's/^/-\t-\t/'
  grep -E '^ *[0-9]+ +[0-9]+ [-dl][-rwxsStT]{9} ' "$1" | head -n 2 | sed 's/^/-\t-\t/'
  grep -E '^  File: |^Access: \(' "$1" | head -n 2 | sed 's/^/-\t-\t/'
}
facts "$out/session_small.txt" > "$out/session_small.txt.facts"
facts "$work/mid.txt" > "$out/session_mid.txt.gz.facts"
facts "$work/large.txt" > "$out/session_large.txt.gz.facts"
