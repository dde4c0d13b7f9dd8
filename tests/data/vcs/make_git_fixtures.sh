#!/bin/sh
# Regenerates the git samples of this directory from a throw-away repository,
# so they are real output of the installed git. Each file starts with the
# command line that produced it, as the vcs plugin expects its input.
set -eu
out=$(cd "$(dirname "$0")" && pwd)
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
cd "$repo"
export GIT_AUTHOR_NAME="Ada Lovelace" GIT_AUTHOR_EMAIL="ada@example.org"
export GIT_COMMITTER_NAME="Ada Lovelace" GIT_COMMITTER_EMAIL="ada@example.org"
export GIT_AUTHOR_DATE="2024-03-04T10:15:00+01:00" GIT_COMMITTER_DATE="2024-03-04T10:15:00+01:00"
export GIT_CONFIG_NOSYSTEM=1 HOME="$repo" LC_ALL=C
git init -q -b main .
mkdir -p src/core docs
printf 'int main(void) {\n  return 0;\n}\n' > src/core/main.c
printf '# Demo\n\nA small project.\n' > docs/README.md
git add . && git commit -q -m "Initial import"
printf 'int main(void) {\n  puts("hello");\n  return 0;\n}\n' > src/core/main.c
printf 'void helper(void);\n' > src/core/helper.h
git add src/core/helper.h && git commit -q -m "Add helper declaration"
printf 'int main(void) {\n  puts("hello, world");\n  return 1;\n}\n' > src/core/main.c
printf 'notes\n' > docs/notes.txt
git rm -q --cached docs/README.md
run() {
  file=$1; shift
  { echo "git $*"; git "$@"; } > "$out/$file"
}
run git_status.txt status
run git_status_short.txt status -s
run git_log.txt log
run git_diff.txt diff
run git_show.txt show --stat HEAD
