#!/usr/bin/env bash
# Regenerates the Bazaar samples from a throw-away repository (needs bzr or brz).
# Each sample starts with the command line as a shell session would echo it.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export BRZ_EMAIL="Alice Example <alice@example.org>" BZR_EMAIL="Alice Example <alice@example.org>" BRZ_PROGRESS_BAR=none
run() { local name="$1"; shift; { echo "$*"; "$@" 2>&1 || true; } > "$out/$name"; }
bzr init -q trunk && cd trunk
mkdir src && printf 'one\ntwo\nthree\n' > src/a.c && printf 'notes\n' > README.md
bzr add -q && bzr commit -q -m "Initial import" && cd ..
bzr branch -q trunk work && cd work
printf 'one\n2\nthree\nfour\n' > src/a.c && printf 'new\n' > src/b.c && bzr add -q src/b.c && echo tmp > scratch.tmp
run status.txt bzr status
run diff.txt bzr diff
run commit.txt bzr commit -m "Count in digits and add b"
cd ../trunk && printf 'fix\n' >> README.md && bzr commit -q -m "Fix the readme" && cd ../work
run merge.txt bzr merge ../trunk
bzr commit -q -m "Merge trunk"
run log.txt bzr log -l 3
cd .. && run branch.txt bzr branch trunk copy
cd copy && run pull.txt bzr pull ../work
