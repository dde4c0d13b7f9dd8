#!/usr/bin/env bash
# Regenerates the Fossil samples from a throw-away repository (needs fossil).
# Each sample starts with the command line as a shell session would echo it.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME="$work" USER=alice
run() { local name="$1"; shift; { echo "$*"; "$@" 2>&1 || true; } > "$out/$name"; }
fossil init -A alice repo.fossil > /dev/null
mkdir co && cd co && fossil open ../repo.fossil > /dev/null
mkdir src && printf 'one\ntwo\nthree\n' > src/main.c && printf 'notes\n' > README.md
fossil add src README.md > /dev/null && fossil commit -m "Initial import" > /dev/null
printf 'one\n2\nthree\nfour\n' > src/main.c && printf 'new\n' > src/util.c && fossil add src/util.c > /dev/null
run changes.txt fossil changes
run status.txt fossil status
run diff.txt fossil diff
fossil commit -m "Count in digits" > /dev/null
run timeline.txt fossil timeline -n 3
