#!/usr/bin/env bash
# Regenerates the Darcs samples from a throw-away repository (needs darcs).
# Each sample starts with the command line as a shell session would echo it.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export DARCS_EMAIL="Alice Example <alice@example.org>" HOME="$work"
run() { local name="$1"; shift; { echo "$*"; "$@" 2>&1 || true; } > "$out/$name"; }
darcs init --repodir repo -q && cd repo
mkdir src && printf 'one\ntwo\nthree\n' > src/parser.c && printf 'notes\n' > README.md
darcs add -q -r src README.md && darcs record -a -q -m "Initial import"
printf 'one\n2\nthree\nfour\n' > src/parser.c && printf 'new\n' > src/lexer.c && darcs add -q src/lexer.c
run whatsnew.txt darcs whatsnew
run diff.txt darcs diff -u
run record.txt darcs record -a -m "Fix parser crash"
printf 'more\n' >> README.md && darcs record -a -q -m "Explain the build"
run log.txt darcs log -v --last 2
