#!/usr/bin/env bash
# Regenerates the git output samples in this directory from a scratch repository.
# Fixed identities and dates keep the hashes stable between runs of the same git.
# Each sample starts with the command line as a user would have typed it.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export GIT_AUTHOR_NAME="Dev One" GIT_AUTHOR_EMAIL="dev1@example.com"
export GIT_COMMITTER_NAME="Dev One" GIT_COMMITTER_EMAIL="dev1@example.com"
export GIT_CONFIG_NOSYSTEM=1 HOME="$work/home" LC_ALL=C TZ=UTC
mkdir -p "$HOME"
git config --global init.defaultBranch main
git config --global advice.detachedHead true
git config --global protocol.file.allow always
tick=1704463381
export GIT_AUTHOR_DATE="@$tick +0100" GIT_COMMITTER_DATE="@$tick +0100"
commit() {  # commit <message...>
  tick=$((tick + 3600))
  GIT_AUTHOR_DATE="@$tick +0100" GIT_COMMITTER_DATE="@$tick +0100" git commit -q "$@"
}
# sample <file> <command...>: records the command line and everything it prints.
sample() {
  local file="$1"; shift
  { echo "$*"; "$@" 2>&1 || true; } > "$out/$file"
}

git init -q --bare "$work/origin.git"
git clone -q "$work/origin.git" "$work/repo" 2>/dev/null
cd "$work/repo"
mkdir -p src docs
printf 'fn main() {\n    println!("hi");\n}\n' > src/main.rs
printf '# Notes\n' > docs/notes.md
printf 'all:\n\tcc -o app main.c\n' > Makefile
git add . && commit -m "Initial layout" -m "Adds the binary, the notes and the build file."
printf 'pub fn add(a: i32, b: i32) -> i32 {\n    a + b\n}\n' > src/lib.rs
git add . && commit -m "Add the library"
git tag -a v0.1.0 -m "First release"
git push -q origin main --tags 2>/dev/null
seq 1 130 | sed 's/^/line /' > src/big.txt
git add . && commit -m "Add a long text file"
printf 'fn main() {\n    println!("hello");\n    let x = 1;\n}\n' > src/main.rs
git add . && commit -m "Greet properly"

sample log_full.txt git log
sample log_oneline.txt git log --oneline --decorate
sample log_graph.txt git log --graph
sample log_stat.txt git log --stat -2
sample log_patch.txt git log -p -1
sample reflog.txt git reflog
sample shortlog.txt git shortlog HEAD
sample show.txt git show HEAD
sample blame.txt git blame src/main.rs

git checkout -q -b topic
sample branch_verbose.txt git branch -vv
git remote add mirror "$work/origin.git"
git remote set-url --push mirror "$work/elsewhere.git"
sample remote_verbose.txt git remote -v

seq 1 130 | sed 's/^/row /' > src/big.txt
printf 'fn main() {}\n' > src/main.rs
echo scratch > scratch.txt
rm docs/notes.md
sample status_long.txt git status
sample status_short.txt git status -sb
sample diff.txt git diff
sample diff_stat.txt git diff --stat
sample diff_name_status.txt git diff --name-status
sample diff_name_only.txt git diff --name-only
sample stash_push.txt git stash
sample stash_show.txt git stash show --stat
sample stash_pop.txt git stash pop
sample clean_dry.txt git clean -n
sample clean.txt git clean -f
git checkout -q -- . && git stash -q 2>/dev/null || true

sample switch_new.txt git switch -c feature
sample checkout_main.txt git checkout main
sample switch_back.txt git switch feature
printf 'pub fn add(a: i32, b: i32) -> i32 {\n    b + a\n}\n' > src/lib.rs
git add . && commit -m "Swap the operands"
git checkout -q main
printf 'pub fn add(a: i32, b: i32) -> i32 {\n    a.wrapping_add(b)\n}\n' > src/lib.rs
git add . && commit -m "Wrap on overflow"
sample merge_conflict.txt git merge feature
git merge --abort
sample cherry_pick_conflict.txt git cherry-pick feature
git cherry-pick --abort
git checkout -q -b docs-work HEAD~1
printf 'More notes\n' > docs/more.md && git add . && commit -m "Write more notes"
printf 'Even more\n' >> docs/more.md && git add . && commit -m "Extend the notes"
sample rebase.txt git rebase main docs-work
git checkout -q main
sample revert.txt git revert --no-edit HEAD
sample reset.txt git reset HEAD~1
git checkout -q -- .
sample rm.txt git rm -r src/lib.rs docs
git reset -q --hard
sample tag_list.txt git tag -n
sample push.txt git push origin main feature
sample fetch.txt git fetch mirror
cd "$work" && git clone -q origin.git other 2>/dev/null && cd other
printf 'extra\n' >> docs/notes.md && git add . && commit -m "Extra note" && git push -q origin main 2>/dev/null
cd "$work/repo"
git reset -q --hard HEAD~1
sample pull.txt git pull origin main

git checkout -q main
good=$(git rev-list --max-parents=0 HEAD)
sample bisect_start.txt git bisect start HEAD "$good"
sample bisect_bad.txt git bisect bad
git bisect reset -q 2>/dev/null || git bisect reset >/dev/null 2>&1

git init -q "$work/sub" && (cd "$work/sub" && for i in 1 2 3 4 5 6 7 8; do echo $i > f; git add f; commit -m "sub change $i"; done)
sample submodule_add.txt git submodule add "$work/sub" lib/sub
commit -m "Add the submodule" -q
(cd lib/sub && git checkout -q HEAD~7)
git add lib/sub
sample submodule_summary.txt git submodule summary
sample submodule_update.txt git submodule update --init
# Paths of the scratch directory vary per run; keep samples independent of them.
sed -i "s#$work#/tmp/work#g" "$out"/*.txt
