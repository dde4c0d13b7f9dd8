#!/usr/bin/env bash
# Regenerates the svn output samples in this directory from a scratch repository.
# Each sample starts with the command line as a user would have typed it; the
# scratch paths are replaced by fixed ones so reruns differ only in dates and UUIDs.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C TZ=UTC
mkdir -p "$HOME"
svnadmin create "$work/repo"
url="file://$work/repo"
# sample <file> <command...>: records the command line and everything it prints.
sample() {
  local file="$1"; shift
  { echo "$*"; "$@" 2>&1 || true; } | sed -e "s#$work#/srv#g" > "$out/$file"
}
ci() { svn commit -q --username "$1" -m "$2" "${@:3}"; }

svn mkdir -q --username ann -m "Create the layout" "$url/trunk" "$url/branches" "$url/tags"
svn checkout -q "$url/trunk" "$work/wc"
cd "$work/wc"
mkdir -p src docs
printf 'int main(void) { return 0; }\n' > src/main.c
for i in $(seq 1 30); do echo "line $i of the notes"; done > docs/notes.txt
printf '# Project\n' > README.md
svn add -q src docs README.md
ci ann "Add the first sources"
sed -i 's/return 0/return 1/' src/main.c
for i in 3 9 15 21 27; do sed -i "s/^line $i of/changed line $i of/" docs/notes.txt; done
ci bob "Fix the exit code
refactor the notes"
svn copy -q --username ann -m "Start the feature branch" "$url/trunk" "$url/branches/feature"
svn update -q
sample log.txt svn log -v -l 3
sample log_plain.txt svn log -l 3
echo 'int helper(void);' >> src/main.c
echo 'scratch' > scratch.txt
sample diff.txt svn diff
sample status.txt svn status
sample diff_summarize.txt svn diff --summarize -r 2:3
sample commit.txt svn commit --username ann -m "Declare the helper" src/main.c
sample update.txt svn update
sample info.txt svn info
sample info_xml.txt svn info --xml
sample list_verbose.txt svn list -v "$url/trunk"
svn propset -q svn:eol-style native src/main.c
svn propset -q svn:keywords "Id Rev" src/main.c
sample proplist.txt svn proplist -v src/main.c
sample propset.txt svn propset svn:ignore '*.o' .
sample blame.txt svn blame docs/notes.txt
sample lock.txt svn lock --username ann src/main.c
sample unlock.txt svn unlock src/main.c
sample revert.txt svn revert -R .
sample cleanup.txt svn cleanup
sample export.txt svn export -q "$url/trunk" "$work/export-quiet"
sample export.txt svn export "$url/trunk" "$work/export"
sample switch.txt svn switch "^/branches/feature"
svn switch -q "^/trunk"
echo 'int merged(void);' >> "$work/wc/src/main.c"
cd "$work" && svn checkout -q "$url/branches/feature" fwc && cd fwc
echo 'feature work' >> docs/notes.txt
ci bob "Work on the feature"
echo 'more feature work' >> README.md
ci bob "More feature work"
cd "$work/wc"
svn revert -q -R .
svn update -q
sample merge.txt svn merge "^/branches/feature"
