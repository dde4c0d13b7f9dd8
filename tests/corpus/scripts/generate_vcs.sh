#!/bin/bash
# Regenerates the version-control part of the corpus from real runs of git, hg, svn, bzr, fossil, darcs and
# cvs in throw-away repositories. Every output starts with the command line that made it, as a block of tool
# output does in a shell log. The tests only read the committed outputs; they never run these tools.
source "$(dirname "$0")/common.sh" vcs

# capture DIR/NAME 'command line': the command line, then its output (stdout and stderr), into DIR/NAME.txt
capture() {
  mkdir -p "$corpus/$(dirname "$1")"
  { echo "$2"; eval "$2" 2>&1 || true; } > "$corpus/$1.txt"
}

# A small C project whose files change over many commits, so that logs, diffs and blame have some body.
# write_source N: the state of the project after step N.
write_source() {
  local n=$1
  mkdir -p src include tests docs
  {
    echo '#include "inventory.h"'
    echo '#include <stdio.h>'
    echo
    for ((i = 1; i <= n; i++)); do
      echo "int restock_step_$i(struct inventory *inv, int amount)"
      echo '{'
      echo "    if (amount < $i) return -1;"
      echo "    inv->count[$((i % 8))] += amount * $i;"
      echo '    return 0;'
      echo '}'
      echo
    done
  } > src/inventory.c
  {
    echo '#pragma once'
    echo 'struct inventory { int count[8]; };'
    for ((i = 1; i <= n; i++)); do echo "int restock_step_$i(struct inventory *inv, int amount);"; done
  } > include/inventory.h
  {
    echo "# Inventory service"
    echo
    for ((i = 1; i <= n; i++)); do echo "- step $i keeps $((i * 3)) items in reserve"; done
  } > docs/README.md
  printf 'int main(void)\n{\n    return %d;\n}\n' "$((n % 3))" > tests/test_main.c
}

messages=("Add the restock entry points" "Keep a reserve per warehouse" "Fix the off-by-one in the count table"
  "Document the reserve rules" "Reject negative amounts early" "Split the header from the sources"
  "Tidy the test driver" "Count returns per shelf" "Log refused restocks" "Bump the reserve for step items")

##### git
export GIT_AUTHOR_NAME='Dana Whitfield' GIT_AUTHOR_EMAIL='dana@example.org'
export GIT_COMMITTER_NAME='Dana Whitfield' GIT_COMMITTER_EMAIL='dana@example.org'
git config --global init.defaultBranch main
git config --global advice.detachedHead false
mkdir "$work/git" && cd "$work/git"
git init -q inventory && cd inventory
for ((n = 1; n <= 40; n++)); do
  write_source "$n"
  git add -A
  export GIT_AUTHOR_DATE="2024-03-$(printf %02d $((n % 28 + 1)))T$(printf %02d $((n % 24))):15:00Z"
  export GIT_COMMITTER_DATE="$GIT_AUTHOR_DATE"
  git commit -q -m "${messages[$((n % 10))]} ($n)" -m "Step $n of the restock rework: the reserve table grows by one entry
and the header declares the new entry point."
  if [ "$n" = 25 ]; then git branch feature/reserve-report; fi
done
git checkout -q feature/reserve-report
for n in 1 2 3; do
  echo "report line $n" >> docs/report.md
  git add -A && git commit -q -m "Reserve report, part $n"
done
git checkout -q main
git merge -q --no-ff -m "Merge branch 'feature/reserve-report'" feature/reserve-report
git tag -a v1.0 -m "First release"
git remote add origin https://git.example.org/platform/inventory.git
git update-ref refs/remotes/origin/main HEAD~2
git branch --set-upstream-to=origin/main main >/dev/null 2>&1 || git config branch.main.remote origin
git config branch.main.merge refs/heads/main
capture vcs_git/log_stat 'git log --stat -n 30'
capture vcs_git/log_graph 'git log --oneline --graph --decorate --all'
capture vcs_git/show_head 'git show HEAD~1'
capture vcs_git/blame 'git blame src/inventory.c'
capture vcs_git/branch_vv 'git branch -vv -a'
write_source 75
echo 'scratch' > notes.tmp
mkdir -p build && echo 'obj' > build/inventory.o
git rm -q --cached tests/test_main.c
capture vcs_git/status 'git status'
capture vcs_git/diff 'git diff'
# The same kind of change as a bare patch, without a command line: the diff plugin's input.
git diff --stat -p > "$corpus/git_diff/working_tree.diff"
git checkout -q -- . 2>/dev/null || true

##### Mercurial
export HGPLAIN=1 HGUSER='Ann Lee <ann@example.com>'
cd "$work" && hg init hgrepo && cd hgrepo
for ((n = 1; n <= 30; n++)); do
  write_source "$n"
  hg addremove -q
  hg commit -q -m "${messages[$((n % 10))]} ($n)" -d "2024-02-$(printf %02d $((n % 28 + 1))) 10:00:00 +0100"
done
write_source 60
echo 'tmp' > scratch.txt
capture vcs_hg/log 'hg log -v -l 25'
capture vcs_hg/status 'hg status'
capture vcs_hg/diff 'hg diff'
# Output that no block detector knows: the vcs plugin line-compacts it under a header naming the tool.
capture vcs/hg_summary 'hg summary'
# Annotations, with and without their command line: their rows decide, whatever their code column holds.
capture vcs_hg/annotate 'hg annotate -u -n include/inventory.h'
hg annotate include/inventory.h > "$corpus/vcs_hg/annotate_bare.txt"

##### Subversion
cd "$work" && svnadmin create svnrepo
svn -q checkout "file://$work/svnrepo" svnwc && cd svnwc
mkdir trunk && svn -q add trunk && cd trunk
for ((n = 1; n <= 30; n++)); do
  write_source "$n"
  svn -q add --force .
  svn -q commit -m "${messages[$((n % 10))]} ($n)" --username carol
done
svn -q update
write_source 60
echo 'tmp' > scratch.txt
capture vcs_svn/log 'svn log -v -l 20'
capture vcs_svn/status 'svn status'
capture vcs_svn/diff 'svn diff'
capture vcs_svn/info 'svn info'
capture vcs_svn/blame 'svn blame src/inventory.c'
svn blame include/inventory.h > "$corpus/vcs_svn/blame_bare.txt"
# A log with its patches: the rule under the command line is no document's title.
capture vcs_svn/log_diff 'svn log --diff -l 2'
# Repository URLs and dates differ on every run; make them stable.
sed -i -e "s#file://$work#file:///srv#g" -e "s#$work#/home/carol#g" "$corpus"/vcs_svn/*.txt
sed -i -E 's/^(r[0-9]+ \| carol \| )[0-9-]+ [0-9:]+ \+0000 \([^)]*\)/\12024-02-20 09:30:00 +0000 (Tue, 20 Feb 2024)/' \
  "$corpus/vcs_svn/log.txt" "$corpus/vcs_svn/log_diff.txt"

##### Bazaar
cd "$work" && bzr whoami 'Bo Grant <bo@example.com>' && bzr init -q bzrwork && cd bzrwork
for ((n = 1; n <= 25; n++)); do
  write_source "$n"
  bzr add -q
  bzr commit -q -m "${messages[$((n % 10))]} ($n)" --commit-time "2024-01-$(printf %02d $((n % 28 + 1))) 11:00:00 +0000"
done
write_source 55
echo 'tmp' > scratch.txt
capture vcs_bzr/log 'bzr log -l 20'
capture vcs_bzr/status 'bzr status'
capture vcs_bzr/diff 'bzr diff'
bzr annotate include/inventory.h > "$corpus/vcs_bzr/annotate_bare.txt" 2>&1

##### Fossil
export USER=erin
cd "$work" && fossil init --admin-user erin --date-override 2024-01-01T09:00:00 fossil.repo >/dev/null
mkdir fossilwork && cd fossilwork && fossil open ../fossil.repo >/dev/null
# Files rewritten within one second keep their size and mtime: compare contents instead.
fossil settings mtime-changes off >/dev/null
for ((n = 1; n <= 25; n++)); do
  write_source "$n"
  fossil addremove >/dev/null
  fossil commit -m "${messages[$((n % 10))]} ($n)" --user-override erin \
    --date-override "2024-01-$(printf %02d $((n % 28 + 1)))T12:00:00" --no-warnings >/dev/null
done
write_source 55
capture vcs_fossil/timeline 'fossil timeline -n 30'
capture vcs_fossil/changes 'fossil changes'
capture vcs_fossil/diff 'fossil diff'
sed -i -E "s#$work#/home/erin#g" "$corpus"/vcs_fossil/*.txt

##### Darcs
cd "$work" && mkdir darcswork && cd darcswork && darcs init -q
for ((n = 1; n <= 20; n++)); do
  write_source "$n"
  darcs add -q -r . 2>/dev/null || true
  darcs record -q -a -m "${messages[$((n % 10))]} ($n)" -A 'Fay Moss <fay@example.com>'
done
write_source 45
capture vcs_darcs/log 'darcs log -v --last 6'
capture vcs_darcs/whatsnew 'darcs whatsnew'

##### CVS
export CVSROOT="$work/cvsroot"
cvs -Q init
mkdir -p "$work/cvsimp" && cd "$work/cvsimp" && write_source 1
cvs -Q import -m "Initial import" inventory vendor start
cd "$work" && cvs -Q checkout inventory && cd inventory
for ((n = 2; n <= 20; n++)); do
  write_source "$n"
  cvs -Q commit -m "${messages[$((n % 10))]} ($n)" >/dev/null
done
write_source 50
echo 'tmp' > scratch.txt
capture vcs_cvs/log 'cvs log src/inventory.c'
capture vcs_cvs/update 'cvs update'
capture vcs_cvs/diff 'cvs diff -u src/inventory.c'
capture vcs_cvs/annotate 'cvs annotate include/inventory.h'
# The same diff without its command line: its "Index:" line over a rule is no document's title.
cvs diff -u include/inventory.h > "$corpus/git_diff/cvs_working.diff" 2>&1 || true
sed -i -E "s#$work#/home/gus#g; s#^(date: )[0-9/-]+ [0-9:]+( \+0000)?;#\12024/01/20 10:00:00;#" "$corpus"/vcs_cvs/*.txt
sed -i -E "s#$work#/home/gus#g; s#\(([a-z]+ +)[0-9]{2}-[A-Z][a-z]{2}-[0-9]{2}\)#(\120-Jan-24)#; s#[0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} -0000#20 Jan 2024 10:00:00 -0000#" \
  "$corpus/vcs_cvs/annotate.txt" "$corpus/git_diff/cvs_working.diff"
