#!/bin/bash
# Regenerates script_<shape>.txt: the same short session recorded by script(1)
# under prompts of several shapes (root@host:/dir#, a virtual environment's
# "(venv) " before user@host, bash-5.2$, zsh's "%", fish's "user@host ~>",
# PowerShell's "PS C:\dir>"). Each opens with script's banner, not a prompt.
# The facts: every command line comes back, and so do the compiler's error,
# the failing test, the grepped lines and the listing.
# Usage: tests/data/shell_session/make_prompt_shape_fixtures.sh   (needs git, gcc, make, pytest, script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '#include <stdio.h>\nint main(void) { printf("%%d\\n", y); return 0; }\n' > bad.c
printf 'all: bad\nbad: bad.c\n\tgcc -Wall -o bad bad.c\n' > Makefile
printf 'def quote(s):\n    return "\\x27" + s + "\\x27"\n' > quote.py
printf 'from quote import quote\n\ndef test_plain():\n    assert quote("a") == "\\x27a\\x27"\n\ndef test_double():\n    assert quote("b") == "\\"b\\""\n' > test_quote.py
git init -q . && git add . && git -c user.email=dev@example.test -c user.name=dev commit -qm "Add the quoting helper"
cat > "$work/commands" <<CMDS
cd $work
git log --oneline -3
make
pytest -q -p no:cacheprovider test_quote.py
grep -n 'def quote' -A 1 quote.py
LC_ALL=C ls -la
cat Makefile bad.c
make bad
CMDS
record() {
  script -q -c "env PS1='$2' bash --norc --noprofile -i < $work/commands" "$here/script_$1.txt" > /dev/null
  # The work directory's name changes every run: one name for it.
  sed -i "s#$work#/home/dev/shop#g" "$here/script_$1.txt"
}
record root 'root@host:/srv/app# '
record venv '(venv) dev@h:~/shop$ '
record bash 'bash-5.2$ '
record zsh '% '
record fish 'dev@box ~> '
record powershell 'PS C:\\shop> '
