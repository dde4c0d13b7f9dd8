#!/bin/sh
# Regenerates the real_*.txt samples with an installed cvs in a throw-away
# repository. Each sample starts with the command line, as a shell log shows it.
set -eu
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/cvs-sample.XXXXXX)
export CVSROOT="$work/root" HOME="$work"
cvs -Q init
mkdir -p "$work/imp/src" && cd "$work/imp"
printf 'int main(void)\n{\n    return run();\n}\n' > src/main.c
printf 'int lex(void);\n' > src/lexer.c
cvs -Q import -m "Initial import" proj vendor start
cd "$work" && cvs -Q checkout proj && cd proj
sample() { name=$1; shift; { echo "cvs $*"; cvs "$@" 2>&1 || true; } > "$out/real_$name.txt"; }
printf 'int main(void)\n{\n    int rc;\n    rc = run();\n    return rc;\n}\n' > src/main.c
sample commit commit -m "Keep the exit code"
printf 'int lex(void);\nint lex_hex(void);\n' > src/lexer.c
echo notes > TODO
sample update update
sample status status src/main.c src/lexer.c
sample log log src/main.c
sample diff diff -u src/lexer.c
sample tag tag -F REL_1_1
rm -rf "$work"
