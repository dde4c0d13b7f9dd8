#!/usr/bin/env bash
# Regenerates the stdlib_*.diff(.gz) outputs: `git show` and `git log -p` of a
# scratch repository whose two commits hold the Python standard library of
# Debian's python3.11 and of the project's CPython 3.13, a real source tree in
# two versions. A commit's header comes first, so these are not read as one
# diff: on the parallel road (above 1 MiB) their hunks meet the chunk seams.
# Sizes: under 2 KiB (one file), about 200 KiB (three packages) and above
# 1 MiB (`git log -p` of those, and every module at the top two levels).
# Fixed identities and dates keep the hashes stable between runs of the same git.
# Usage: tests/data/git_diff/make_stdlib_fixtures.sh   (needs git, python3.11 and scripts/python313)
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$out/../../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
old=/usr/lib/python3.11
new="$("$root/scripts/python313" -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')"

export GIT_AUTHOR_NAME="Dev One" GIT_AUTHOR_EMAIL="dev1@example.com"
export GIT_COMMITTER_NAME="Dev One" GIT_COMMITTER_EMAIL="dev1@example.com"
export GIT_CONFIG_NOSYSTEM=1 HOME="$work/home" LC_ALL=C TZ=UTC
mkdir -p "$HOME"
git config --global init.defaultBranch main

# copy <stdlib> <find arguments...>: the matching .py files into lib/, paths kept.
# Left out: three modules with lines that other rules alter on any road (a
# literal "\x1b[1;32m" in a string, "token = v" read as a secret); they are
# no test of how a long diff is cut.
copy() {
  local from=$1
  shift
  rm -rf lib && mkdir lib
  (cd "$from" && find . "$@" -name '*.py' ! -path './test/*' ! -path './site-packages/*' \
    ! -path './dist-packages/*' ! -path './idlelib/*' ! -path './_colorize.py' ! -path './cgitb.py' \
    ! -path './email/_header_value_parser.py' | LC_ALL=C sort | tar -cf - -T -) | tar -xf - -C lib
}
# two_versions <repo> <find arguments...>: commit the 3.11 files, then the 3.13 ones.
two_versions() {
  git init -q "$work/$1"
  cd "$work/$1"
  shift
  copy "$old" "$@"
  git add -A
  GIT_AUTHOR_DATE="@1704463381 +0000" GIT_COMMITTER_DATE="@1704463381 +0000" git commit -qm "Standard library of 3.11"
  copy "$new" "$@"
  git add -A
  GIT_AUTHOR_DATE="@1704466981 +0000" GIT_COMMITTER_DATE="@1704466981 +0000" git commit -qm "Standard library of 3.13"
}

two_versions packages \( -path './json/*' -o -path './asyncio/*' -o -path './email/*' \)
git show --no-color HEAD -- lib/json/decoder.py > "$out/stdlib_show_one_file.diff"
git show --no-color HEAD > "$work/show.diff"
gzip -9n < "$work/show.diff" > "$out/stdlib_show_packages.diff.gz"
git log -p --no-color > "$work/log.diff"
gzip -9n < "$work/log.diff" > "$out/stdlib_log_packages.diff.gz"

two_versions modules -maxdepth 2
git show --no-color HEAD > "$work/modules.diff"
gzip -9n < "$work/modules.diff" > "$out/stdlib_show_modules.diff.gz"
