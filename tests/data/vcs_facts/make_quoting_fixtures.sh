#!/usr/bin/env bash
# Regenerates the samples of this directory whose commit messages quote what
# version-control tools print after an operation ("Checking in ...",
# "Switched to branch ...", "key = value", a date-time with its seconds, a
# bulleted line, an "Author:" line). Each tool's log is taken with its command
# line; the facts beside each sample are the message's lines, which must come
# back as their author wrote them.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C TZ=UTC USER=ann
mkdir -p "$HOME"

sample() {
  local file="$1"; shift
  { echo "$*"; "$@" 2>&1 || true; } | sed -e "s#$work#/tmp/work#g" > "$out/$file"
}

cat > "$work/msg" <<'MSG'
Parser: quote tool chatter in the message

Checking in parser fixes before the release
Switched to branch 'main'
Committed revision 12.
modified src/jobs.py
Merging r5 through r7
retries = 3
Sending the patch upstream
Author: Ann Quoted
jdoe 2024/01/15 12:34:56 1.4 'message'
O 2024-01-15 09:30 +0000 jdoe note
* item @ here
- dropped the old reader
This reverts commit abc1234.
Transmitting file data
main (draft)
Merge completed
MSG
grep -v '^$' "$work/msg" > "$work/facts"
facts() { { echo "# Every line of the message, as its author wrote it."; cat "$work/facts"; } > "$out/$1"; }
edit() { echo "# round $1" >> jobs.py; }

export GIT_AUTHOR_NAME="Ann Lee" GIT_AUTHOR_EMAIL=ann@example.com GIT_COMMITTER_NAME="Ann Lee" \
  GIT_COMMITTER_EMAIL=ann@example.com GIT_CONFIG_NOSYSTEM=1
mkdir "$work/git" && cd "$work/git" && git init -q -b main .
edit 0 && git add jobs.py && git commit -q -m "Add the scheduler"
edit 1 && git commit -q -a -F "$work/msg"
sample git_log_quoting.txt git log
facts git_log_quoting.ai_facts

export HGPLAIN=1 HGUSER='Ann Lee <ann@example.com>' HGRCPATH=/dev/null
mkdir "$work/hg" && cd "$work/hg" && hg init
edit 0 && hg add -q jobs.py && hg commit -q -m "Add the scheduler"
edit 1 && hg commit -q -l "$work/msg"
sample hg_log_v_quoting.txt hg log -v
facts hg_log_v_quoting.ai_facts

svnadmin create "$work/svnrepo" && svn checkout -q "file://$work/svnrepo" "$work/svn" && cd "$work/svn"
edit 0 && svn add -q jobs.py && svn commit -q --username ann -m "Add the scheduler"
edit 1 && svn commit -q --username ann -F "$work/msg" && svn update -q
sample svn_log_quoting.txt svn log
facts svn_log_quoting.ai_facts

export CVSROOT="$work/cvsroot"
cvs -Q init && mkdir "$work/cvsimp" && cd "$work/cvsimp" && edit 0
cvs -Q import -m "Add the scheduler" proj vendor start
cd "$work" && cvs -Q checkout proj && cd proj
edit 1 && cvs -Q commit -F "$work/msg"
sample cvs_log_quoting.txt cvs log
facts cvs_log_quoting.ai_facts

export BRZ_EMAIL="Ann Lee <ann@example.com>" BRZ_PROGRESS_BAR=none
mkdir "$work/brz" && cd "$work/brz" && brz init -q .
edit 0 && brz add -q && brz commit -q -m "Add the scheduler"
edit 1 && brz commit -q -F "$work/msg"
sample brz_log_quoting.txt brz log
facts brz_log_quoting.ai_facts

export DARCS_EMAIL="Ann Lee <ann@example.com>"
mkdir "$work/darcs" && cd "$work/darcs" && darcs init -q
edit 0 && darcs add -q jobs.py && darcs record -a -q -m "Add the scheduler"
edit 1 && cp "$work/msg" "$work/darcs-msg" && darcs record -a -q --logfile="$work/darcs-msg"
sample darcs_log_quoting.txt darcs log
facts darcs_log_quoting.ai_facts

mkdir "$work/fossil" && cd "$work/fossil"
fossil init -A ann ../repo.fossil > /dev/null && fossil open ../repo.fossil > /dev/null
edit 0 && fossil add jobs.py > /dev/null && fossil commit -m "Add the scheduler" --no-warnings > /dev/null
edit 1 && fossil commit -M "$work/msg" --no-warnings > /dev/null
sample fossil_timeline_quoting.txt fossil timeline
facts fossil_timeline_quoting.ai_facts
