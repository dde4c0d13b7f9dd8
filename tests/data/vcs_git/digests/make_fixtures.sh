#!/bin/sh
# Regenerates the git output samples in this directory from a throw-away
# repository, with fixed identities and dates so that hashes are stable.
# Usage: tests/data/vcs_git/make_fixtures.sh  (needs git on PATH)
set -eu
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME="Ada Lovelace" GIT_AUTHOR_EMAIL="ada@example.com"
export GIT_COMMITTER_NAME="Ada Lovelace" GIT_COMMITTER_EMAIL="ada@example.com"
export GIT_AUTHOR_DATE="2024-03-01T10:00:00Z" GIT_COMMITTER_DATE="2024-03-01T10:00:00Z"
export GIT_CONFIG_NOSYSTEM=1 HOME="$work" LC_ALL=C
git config --global init.defaultBranch main
git config --global advice.detachedHead false

repo="$work/project"
git init -q "$repo"
cd "$repo"
n=0
commit() {
  n=$((n + 1))
  export GIT_AUTHOR_DATE="2024-03-01T10:$(printf %02d "$n"):00Z" GIT_COMMITTER_DATE="2024-03-01T10:$(printf %02d "$n"):00Z"
  git commit -q -m "$1"
}
mkdir -p src/core src/util docs
echo one > src/core/engine.rs; git add .; commit "Add the engine skeleton"
for i in $(seq 1 12); do echo "$i" >> src/core/engine.rs; git add .; commit "Engine step $i: tighten src/core/engine.rs"; done
git checkout -q -b feature/parser
for i in 1 2 3; do echo "p$i" >> src/util/parse.rs; git add .; commit "Parser part $i"; done
git checkout -q main
echo readme > docs/README.md; git add .; commit "Document the build"
git merge -q --no-ff -m "Merge branch 'feature/parser'" feature/parser
for i in 1 2 3 4; do git checkout -q main~$i 2>/dev/null; git checkout -q main; done

{ echo "git reflog"; git reflog; } > "$out/reflog.txt"
{ echo "git log --graph --oneline"; git log --graph --oneline; } > "$out/log_graph.txt"

# The todo list the editor would be handed, captured instead of edited.
GIT_SEQUENCE_EDITOR="sh -c 'cp \"\$1\" \"$work/todo\"; : > \"\$1\"' --" git rebase -q -i HEAD~5 --no-rebase-merges 2>/dev/null || true
git rebase --abort 2>/dev/null || true
{ echo "git rebase -i HEAD~5"; cat "$work/todo"; } > "$out/rebase_todo.txt"

git worktree add -q "$work/project-hotfix" -b hotfix 2>/dev/null
git worktree add -q "$work/project_review" feature/parser 2>/dev/null
{ echo "git worktree list"; git worktree list | sed "s#$work#/home/ada/work#g"; } > "$out/worktree_list.txt"

echo wip >> src/core/engine.rs; git stash push -q -m "engine: half-done retry loop"
echo wip2 >> docs/README.md; git stash push -q
{ echo "git stash list"; git stash list; } > "$out/stash_list.txt"

{ echo "git stash -h"; git stash -h 2>&1 || true; } > "$out/help_stash.txt"
{ echo "git -h"; git -h 2>&1 || true; } > "$out/help_git.txt"

mkdir -p src/core/io
echo x >> src/core/engine.rs; echo y > src/core/io/reader.rs; echo z > src/util/fmt.rs
git rm -q src/util/parse.rs; echo t > src/core/scratch.rs
git add src/core/io/reader.rs src/util/fmt.rs
{ echo "git status --short"; git status --short; } > "$out/status_short.txt"
