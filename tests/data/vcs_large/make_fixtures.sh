#!/usr/bin/env bash
# Regenerates the large version-control samples of this directory: a git
# history of a few hundred commits made from real source (the json, email,
# http, logging, asyncio and unittest packages of each CPython release from 3.6
# to 3.13 installed on this machine), one commit per changed file, a branch and a merge per
# release, a tag per release, a rename and a working-tree change; then the
# same history read by Mercurial. Outputs of log, log --stat, show, diff,
# blame and status come at three sizes (under 2 KiB, about 200 KiB, above
# 1 MiB); the large ones are gzipped. Beside each sample, <sample>.ai_facts
# lists the facts that must survive, read from the repository itself.
# Tests only read the samples; they never run a tool.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C TZ=UTC GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME"
pyenv_root="${PYENV_ROOT:-/root/.pyenv}"
versions=(3.6 3.7 3.8 3.9 3.10 3.11 3.12 3.13)
packages=(json email http logging asyncio unittest)
lib_of() { ls -d "$pyenv_root"/versions/"$1".*/lib/python"$1" | head -1; }

# sample <file> <command...>: the command line and everything it prints.
sample() {
  local file="$1"; shift
  { echo "$*"; "$@" 2>&1 || true; } | sed -e "s#$work#/tmp/work#g" > "$out/$file"
}
# author_forms <rev>: the author's name, or the handle of the compact form.
author_forms() { git log -1 --format='%an || @%ae' "$1" | sed 's/@\([^@ ]*\)@[^ ]*$/@\1/'; }
# facts <sample> <line...>: the facts file of a sample, a comment first.
facts() {
  local file="$1"; shift
  printf '%s\n' "$@" > "$out/${file%.txt}.ai_facts"
}

### git ######################################################################
authors=("Ada Lovelace:ada@example.org" "Grace Hopper:grace@example.org" "Linus Pauling:linus@example.org"
         "Barbara Liskov:barbara@example.org")
export GIT_COMMITTER_NAME="Release Bot" GIT_COMMITTER_EMAIL="bot@example.org"
git config --global init.defaultBranch main
git config --global user.name "Release Bot"
git config --global user.email "bot@example.org"
tick=1600000000
n=0
# commit <message...>: authored by the next of four people, committed by the bot.
commit() {
  tick=$((tick + 3600)); n=$((n + 1))
  local who="${authors[$((n % 4))]}"
  GIT_AUTHOR_NAME="${who%%:*}" GIT_AUTHOR_EMAIL="${who#*:}" GIT_AUTHOR_DATE="@$tick +0000" \
    GIT_COMMITTER_DATE="@$tick +0000" git commit -q "$@"
}
git init -q "$work/git" && cd "$work/git"
first="$(lib_of 3.6)"
for p in "${packages[@]}"; do
  mkdir -p "$p"
  (cd "$first/$p" && find . -name '*.py' -print0 | xargs -0 -I{} cp --parents {} "$work/git/$p/")
done
git add . && commit -m "Import the 3.6 library" -m "The json, email, http, logging, asyncio and unittest packages as released."
git tag -a v3.6 -m "Library of 3.6"
for v in "${versions[@]:1}"; do
  lib="$(lib_of "$v")"
  git checkout -q -b "update-$v"
  # Every file of the release that differs, added or left out is one commit.
  for p in "${packages[@]}"; do
    while IFS= read -r f; do
      if [ -f "$lib/$p/$f" ] && ! cmp -s "$lib/$p/$f" "$p/$f"; then
        [ -f "$p/$f" ] && verb=Update || verb=Add
        mkdir -p "$(dirname "$p/$f")"; cp "$lib/$p/$f" "$p/$f"
        git add "$p/$f" && commit -m "$verb $p/$f from $v"
      elif [ ! -f "$lib/$p/$f" ]; then
        git rm -q "$p/$f" && commit -m "Remove $p/$f, gone in $v"
      fi
    done < <( { (cd "$lib/$p" && find . -name '*.py' -printf '%P\n'); (cd "$p" && find . -name '*.py' -printf '%P\n'); } | sort -u)
  done
  git checkout -q main
  tick=$((tick + 60))
  GIT_AUTHOR_DATE="@$tick +0000" GIT_COMMITTER_DATE="@$tick +0000" \
    git merge -q --no-ff -m "Merge the $v library" "update-$v"
  git tag -a "v$v" -m "Library of $v"
done
git mv http/cookiejar.py http/cookie_jar.py
commit -m "Rename the cookie jar module"
rename_id="$(git rev-parse --short HEAD)"
git mv logging/config.py logging/configuration.py
sed -i 's/^import io$/import io  # text streams/' logging/configuration.py
commit -m "Rename the logging configuration module and mark its io import"
count="$(git rev-list --count HEAD)"
newest_id="$(git rev-parse --short HEAD)"
import_id="$(git rev-list --max-parents=0 --abbrev-commit HEAD)"

# log: the newest few, all of it, and all of it with patches.
sample log_small.txt git log -4
facts log_small.txt "# The four newest commits: ids, authors (not the committer) and subjects." \
  $(git log -4 --format='%h') "$(author_forms HEAD)" "$(git log -1 --format='%s')" \
  "Rename the cookie jar module"
sample log_all.txt git log
facts log_all.txt "# The newest commit, a merge, and the oldest commit or a count of those left out." \
  "$newest_id" "$(git log -1 --format='%s')" "Merge the 3.13 library" \
  "Import the 3.6 library || commits omitted || more commits"
sample log_patch.txt git log -p --first-parent -M
facts log_patch.txt "# The newest commit with its renamed file under both names; the oldest or a count cut." \
  "$newest_id" "logging/config.py" "logging/configuration.py" "Merge the 3.13 library" \
  "Import the 3.6 library || omitted || more commits"

# log --stat: the newest two, one release's branch, all of it.
sample log_stat_small.txt git log --stat -M -2
facts log_stat_small.txt "# Both renames with both names, ids and subjects." "$newest_id" "$rename_id" \
  "http/cookiejar.py || cookiejar.py" "http/cookie_jar.py || cookie_jar.py" "Rename the cookie jar module"
sample log_stat_release.txt git log --stat v3.11..update-3.12
facts log_stat_release.txt "# The newest and the oldest commit of the release branch, or a count of those cut." \
  "$(git log -1 --format='%h' update-3.12)" "$(git log -1 --format='%s' update-3.12)" \
  "$(git log --reverse --format='%s' v3.11..update-3.12 | head -1) || omitted || more commits"
sample log_stat_all.txt git log --stat -M
facts log_stat_all.txt "# The newest commit and its renamed file, the oldest or a count cut." "$newest_id" \
  "configuration.py" "Import the 3.6 library || omitted || more commits"

# show: a rename, one release's merge against its first parent, the import.
sample show_small.txt git show -M "$rename_id"
facts show_small.txt "# The commit, its author and both names of the renamed file." "$rename_id" \
  "$(author_forms "$rename_id")" "http/cookiejar.py" "http/cookie_jar.py" "not: Author: Release Bot"
sample show_merge.txt git show -M --first-parent v3.12
merge_312="$(git rev-parse --short 'v3.12^{commit}')"
facts show_merge.txt "# The merge and its subject; each changed file or a count of those cut." "$merge_312" \
  "Merge the 3.12 library" "email/_header_value_parser.py"
sample show_import.txt git show "$import_id"
facts show_import.txt "# The import, its author and its first and last file, or a count of those cut." "$import_id" \
  "Import the 3.6 library" "json/__init__.py" "$(git show --format= --name-only "$import_id" | tail -1) || omitted || cut"

# diff: one working-tree change, two releases a step apart (about 5,000 lines), two releases far apart.
sed -i '0,/^import re$/s//import re  # patterns/' json/decoder.py
sample diff_small.txt git diff
facts diff_small.txt "# The file and its one hunk." "json/decoder.py" "+import re  # patterns"
git checkout -q -- json/decoder.py
sample diff_releases.txt git diff v3.12 v3.13
facts diff_releases.txt "# Every changed file of the two releases, with added and deleted ones as such." \
  $(git diff --name-only v3.12 v3.13) "$(git diff --diff-filter=A --name-only v3.12 v3.13 | head -1)"
sample diff_far.txt git diff -M v3.6 v3.13
facts diff_far.txt "# The first and the last changed file, and what was cut or a count of it." \
  "$(git diff --name-only v3.6 v3.13 | head -1)" "$(git diff --name-only v3.6 v3.13 | tail -1)" \
  "cut: || omitted || suppressed || more"

# blame: a few lines, a whole long module, and the same module with every line's full record.
sample blame_small.txt git blame -L 1,12 json/decoder.py
facts blame_small.txt "# Each line's commit and author, and the code as written." \
  "$(git blame -s -L 1,1 json/decoder.py | cut -c1-8)" "$(git log -1 --format='%an' "$(git blame -s -L 1,1 json/decoder.py | cut -c1-8)")" \
  "import re"
sample blame_module.txt git blame email/_header_value_parser.py
facts blame_module.txt "# The newest line's commit and the module's last line, as written." \
  "$(git log -1 --format='%h' -- email/_header_value_parser.py)" "$(tail -1 email/_header_value_parser.py)"
sample blame_porcelain.txt git blame --line-porcelain email/_header_value_parser.py
facts blame_porcelain.txt "# The authors of the module's lines, and its last line." \
  "$(git log -1 --format='%an' -- email/_header_value_parser.py)" "$(tail -1 email/_header_value_parser.py)"

# status: a short one, then one with every module of a package touched and a renamed directory.
echo "# scratch" > NOTES.txt
sed -i '1s/^/# checked\n/' json/tool.py
git add json/tool.py
sample status_small.txt git status
facts status_small.txt "# The branch, the staged and the untracked file." "On branch main || BR:main" "json/tool.py" "NOTES.txt"
git mv email email2
for f in $(git ls-files logging http); do echo "# touched" >> "$f"; done
sample status_many.txt git status
facts status_many.txt "# The branch, renames with both names, and modified files." "On branch main || BR:main" \
  "email/charset.py -> email2/charset.py" "logging/__init__.py" "http/server.py"
git reset -q --hard

### Mercurial: the same history, read by hg ###################################
hg --config extensions.convert= convert -q "$work/git" "$work/hg" >/dev/null
cd "$work/hg" && hg update -q default
sample hg_log_small.txt hg log -l 3
facts hg_log_small.txt "# The three newest changesets with their users and summaries." \
  $(hg log -l 3 --template '{rev}:{node|short}\n') "$(hg log -l 1 --template '{desc|firstline}')"
sample hg_log_all.txt hg log
facts hg_log_all.txt "# The newest and the oldest changeset, or a count of those cut." \
  "$(hg log -l 1 --template '{node|short}')" "Import the 3.6 library || omitted || more"
sample hg_diff_releases.txt hg diff -r v3.12 -r v3.13
facts hg_diff_releases.txt "# Every changed file of the two releases." $(cd "$work/git" && git diff --name-only v3.12 v3.13)
sample hg_annotate.txt hg annotate -u -n email/_header_value_parser.py
facts hg_annotate.txt "# The module's last line as written." "$(tail -1 email/_header_value_parser.py)"

for f in log_all.txt log_patch.txt log_stat_all.txt show_merge.txt show_import.txt diff_releases.txt diff_far.txt blame_module.txt \
         blame_porcelain.txt hg_log_all.txt hg_diff_releases.txt hg_annotate.txt; do
  # A gzipped "x.txt.gz" has its facts in "x.txt.ai_facts".
  if [ "$(stat -c %s "$out/$f")" -gt 102400 ]; then
    gzip -n -f -9 "$out/$f" && mv "$out/${f%.txt}.ai_facts" "$out/$f.ai_facts"
  fi
done
echo "git: $count commits"
