#!/bin/sh
# Regenerates readelf_sections.log: `readelf -S` in its default form (two
# lines per section) on an object file compiled here from a small C source
# with code, constant data, initialised and zeroed data. The facts that must
# survive (each section's name, as a word of its own) are written to the
# .facts file beside it.
# Usage: tests/data/gcc_log/make_binutils_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/ledger.c" <<'SRC'
static const char kName[] = "ledger";
int balance = 42;
static int scratch[64];

int post(int amount) {
  scratch[amount & 63] += amount;
  balance += amount;
  return kName[0] + balance;
}
SRC
gcc -O1 -c "$work/ledger.c" -o "$work/ledger.o"
LC_ALL=C readelf -S "$work/ledger.o" > "$here/readelf_sections.log"
LC_ALL=C readelf -S "$work/ledger.o" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]\+\) .*/\1/p' | grep -v 'NULL' |
  sed -e 's/\./\\./g' -e 's/.*/~\t-\t \0 /' > "$here/readelf_sections.log.facts"
