#!/bin/sh
# Regenerates the source files in this directory: the standard library's own
# Python and C sources as Debian installs them, as a "cat" shows them. Their
# identifiers and docstring words must come back as written. Large ones are
# stored gzipped. Tests only read the samples.
set -eu
out=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C
# facts FILE...: writes FILE.facts with about 25 non-blank lines from across FILE that holds a name of 9 or more letters, each
# trimmed, as a text that must stand in the result.
facts() {
  for f in "$@"; do
    case "$f" in *.gz) reader="gzip -dc" ;; *) reader=cat ;; esac
    step=$(( $($reader "$f" | wc -l) / 25 + 1 ))
    $reader "$f" | grep -E '[A-Za-z_][A-Za-z0-9_]{8,}' | awk -v step="$step" 'length($0) < 200 && /[^ \t]/ { n++; if (n % step == 1 || step == 1) { sub(/^[ \t]+/, ""); sub(/[ \t]+$/, ""); print "-\t-\t" $0 } }' > "$f.facts"
  done
}
py=$(ls -d /usr/lib/python3.[0-9]* | sort -V | tail -n 1)

head -n 45 "$py/textwrap.py" > "$out/textwrap_head.py"
cat "$py/argparse.py" "$py/textwrap.py" "$py/string.py" "$py/typing.py" | head -c 204800 | sed '$d' | gzip -9n > "$out/stdlib_200k.py.gz"
find "$py" -maxdepth 1 -name '*.py' | sort | xargs cat 2>/dev/null | head -c 1400000 | sed '$d' | gzip -9n > "$out/stdlib_1m.py.gz"
cat /usr/include/stdlib.h > "$out/stdlib.h"

# The facts: a few whole lines from across each sample, names and code as written.
facts "$out/textwrap_head.py" "$out/stdlib.h" "$out/stdlib_200k.py.gz" "$out/stdlib_1m.py.gz"
