#!/usr/bin/env bash
# Regenerates the real version-control samples of this directory with the
# tools Debian ships (git, hg, svn, cvs, brz, darcs, fossil), each from a
# throw-away repository. Every sample starts with the command line as a user
# typed it; the facts that must survive compaction stand beside it in
# <sample>.ai_facts. The gh, glab, az, gerrit, repo and p4 samples are written by
# hand from those tools' documented output and are not touched here.
# Tests only read the samples; they never run a tool.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C TZ=UTC
mkdir -p "$HOME"

# sample <file> <command...>: the command line and everything it prints.
sample() {
  local file="$1"; shift
  { echo "$*"; "$@" 2>&1 || true; } | sed -e "s#$work#/tmp/work#g" > "$out/$file"
}

# Sources whose diffs carry code that no pass may touch: Python indentation,
# spaced assignments, a date-time and a byte count inside code, and two equal
# added lines in a row.
write_python_v1() {
  cat > "$1" <<'PY'
def schedule(job):
    started = "2026-12-13T02:06:10.625929Z"
    if job.ready:
        return run(job)
    return None
PY
}
write_python_v2() {
  cat > "$1" <<'PY'
def schedule(job, retries = 3):
    started = "2026-12-13T02:06:10.625929Z"
    limit = 4096  # 4096 bytes per chunk
    if job.ready:
        total = 0
        total += 1
        total += 1
        return run(job, retries = retries)
    return None
PY
}

### git #####################################################################
export GIT_AUTHOR_NAME="Dev One" GIT_AUTHOR_EMAIL="dev1@example.com"
export GIT_COMMITTER_NAME="Dev One" GIT_COMMITTER_EMAIL="dev1@example.com"
export GIT_CONFIG_NOSYSTEM=1
git config --global init.defaultBranch main
git config --global protocol.file.allow always
git config --global pull.rebase false
tick=1704463381
commit() {
  tick=$((tick + 3600))
  GIT_AUTHOR_DATE="@$tick +0100" GIT_COMMITTER_DATE="@$tick +0100" git commit -q "$@"
}
git init -q --bare "$work/origin.git"
git clone -q "$work/origin.git" "$work/git" 2>/dev/null
cd "$work/git"
mkdir -p src docs
write_python_v1 src/jobs.py
printf 'int add(int a, int b) {\n    return a + b;\n}\n' > src/calc.c
printf '# Notes\n' > docs/notes.md
git add . && commit -m "Initial layout"
git push -q origin main 2>/dev/null
for i in 1 2 3; do echo "step $i" >> docs/notes.md; git add . && commit -m "Write step $i"; done
git push -q origin main 2>/dev/null

write_python_v2 src/jobs.py
sample git_diff.txt git diff
git add src/jobs.py && commit -m "Retry scheduled jobs" -m "Counts the attempts."
sample git_show.txt git show HEAD

# Ahead of the upstream, with staged, unstaged and untracked changes.
printf 'int add(int a, int b) {\n    return b + a;\n}\n' > src/calc.c
git add src/calc.c
echo "step 4" >> docs/notes.md
echo scratch > scratch.txt
sample git_status.txt git status
git stash -q -u

# Diverged: the upstream moved on while a local commit waits.
git clone -q "$work/origin.git" "$work/other" 2>/dev/null
(cd "$work/other" && echo "from other" > docs/other.md && git add . && commit -m "Add other notes" && git push -q origin main 2>/dev/null)
git fetch -q origin
printf 'int add(int a, int b) {\n    return a + b + 0;\n}\n' > src/calc.c
git add src/calc.c
echo "step 5" >> docs/notes.md
sample git_status_short.txt git status -sb
git stash -q

# A merge of the diverged history, then the graph of it down to the root.
tick=$((tick + 3600))
GIT_AUTHOR_DATE="@$tick +0100" GIT_COMMITTER_DATE="@$tick +0100" git merge -q --no-edit origin/main
sample git_log_graph.txt git log --graph
sample git_log.txt git log -3

# Many small commits: the one-line graph and the reflog get cut to a digest.
for i in $(seq 1 16); do echo "tweak $i" >> docs/notes.md; git add . && commit -m "Tweak the notes, round $i"; done
sample git_log_graph_oneline.txt git log --graph --oneline
sample git_reflog.txt git reflog
git push -q origin main 2>/dev/null

# A fast-forward pull names the range it moved over.
(cd "$work/other" && git pull -q origin main 2>/dev/null && echo "late" >> docs/other.md && git add . && commit -m "Extend the other notes" && git push -q origin main 2>/dev/null)
sample git_pull.txt git pull origin main

### hg ######################################################################
export HGPLAIN=1 HGUSER='Ann Lee <ann@example.com>'
printf '[extensions]\nshelve =\n' > "$work/hgrc"
export HGRCPATH="$work/hgrc"
cd "$work" && hg init hg && cd hg
mkdir src
write_python_v1 src/jobs.py
hg add -q && hg commit -q -m 'initial import' -d '2024-01-15 10:30:00 +0100'
write_python_v2 src/jobs.py
touch -d '2024-01-16 09:00:00' src/jobs.py
sample hg_diff.txt hg diff
sample hg_status.txt hg status
hg commit -q -m 'retry scheduled jobs' -d '2024-01-16 09:00:00 +0100'
hg update -q 0
sample hg_update.txt hg update tip
sample hg_summary.txt hg summary
cd "$work" && hg clone -q hg hg-clone && cd hg-clone
echo more >> src/jobs.py && hg commit -q -m 'note more' -d '2024-01-17 09:00:00 +0100'
sample hg_push.txt hg push
cd "$work/hg"
sample hg_log.txt hg log

### svn #####################################################################
svnadmin create "$work/svnrepo"
url="file://$work/svnrepo"
# Commit dates are set afterwards, so that the log reads the same on every run.
printf '#!/bin/sh\nexit 0\n' > "$work/svnrepo/hooks/pre-revprop-change"
chmod +x "$work/svnrepo/hooks/pre-revprop-change"
pin_dates() {
  local rev
  for rev in $(seq 1 "$(svnlook youngest "$work/svnrepo")"); do
    svn propset -q -r "$rev" --revprop svn:date "2024-01-1${rev}T10:00:00.000000Z" "$url"
  done
}
svn mkdir -q --username ann -m "Create the layout" "$url/trunk" "$url/branches"
svn checkout -q "$url/trunk" "$work/svn"
cd "$work/svn"
mkdir src && write_python_v1 src/jobs.py
printf 'notes\n' > README.md
svn add -q src README.md
sample svn_commit.txt svn commit --username ann -m "Add the scheduler"
write_python_v2 src/jobs.py
sample svn_diff.txt svn diff
sample svn_status.txt svn status
svn commit -q --username bob -m "Retry scheduled jobs"
svn update -q -r 2
sample svn_update.txt svn update
pin_dates
sample svn_log.txt svn log -l 2
sed -i 's/retries = 3/retries = 5/' src/jobs.py
sample svn_revert.txt svn revert src/jobs.py
svn copy -q --username ann -m "Branch for the release" "$url/trunk" "$url/branches/rel"
echo "fix" >> "$work/svn/README.md" && svn commit -q --username ann -m "Fix the readme" "$work/svn"
svn checkout -q "$url/branches/rel" "$work/svn-rel"
cd "$work/svn-rel"
sample svn_merge.txt svn merge "^/trunk"

### cvs #####################################################################
export CVSROOT="$work/cvsroot"
cvs -Q init
mkdir -p "$work/cvsimp/src" && cd "$work/cvsimp"
write_python_v1 src/jobs.py
cvs -Q import -m "Initial import" proj vendor start
cd "$work" && cvs -Q checkout proj && cd proj
write_python_v2 src/jobs.py
sample cvs_diff.txt cvs diff -u src/jobs.py
sample cvs_commit.txt cvs commit -m "Retry scheduled jobs"
cd "$work" && cvs -Q checkout -d proj2 proj && cd proj2
printf 'notes\n' > README && cvs -Q add README && cvs -Q commit -m "Add a readme"
cd "$work/proj"
echo "# local" >> src/jobs.py
echo notes > TODO
sample cvs_update.txt cvs update
unset CVSROOT

### bzr (Breezy) ###############################################################
export BRZ_EMAIL="Alice Example <alice@example.org>" BRZ_PROGRESS_BAR=none
cd "$work" && brz init -q bzr-trunk && cd bzr-trunk
mkdir src && write_python_v1 src/jobs.py
brz add -q && brz commit -q --commit-time "2024-01-15 10:00:00 +0000" -m "Initial import"
cd "$work" && brz branch -q bzr-trunk bzr-work && cd bzr-work
write_python_v2 src/jobs.py
sample bzr_diff.txt bzr diff
sample bzr_status.txt bzr status
brz commit -q --commit-time "2024-01-16 10:00:00 +0000" -m "Retry scheduled jobs"
cd "$work" && brz branch -q bzr-trunk bzr-copy && cd bzr-copy
sample bzr_pull.txt bzr pull ../bzr-work
cd "$work/bzr-work" && sample bzr_log.txt bzr log -l 2

### darcs ###################################################################
export DARCS_EMAIL="Alice Example <alice@example.org>"
cd "$work" && darcs init --repodir darcs -q && cd darcs
mkdir src && write_python_v1 src/jobs.py
darcs add -q -r src && darcs record -a -q -m "Initial import"
write_python_v2 src/jobs.py
sample darcs_whatsnew.txt darcs whatsnew
sample darcs_diff.txt darcs diff -u
sample darcs_record.txt darcs record -a -m "Retry scheduled jobs"
sample darcs_log.txt darcs log --last 2

### fossil ##################################################################
export USER=alice
cd "$work" && fossil init -A alice --date-override "2024-01-14 10:00:00" fossil.repo > /dev/null
mkdir fossil && cd fossil && fossil open ../fossil.repo > /dev/null
mkdir src && write_python_v1 src/jobs.py
fossil add src > /dev/null && fossil commit --date-override "2024-01-15 10:00:00" -m "Initial import" > /dev/null
write_python_v2 src/jobs.py
sample fossil_status.txt fossil status
sample fossil_diff.txt fossil diff
fossil commit --date-override "2024-01-16 10:00:00" -m "Retry scheduled jobs" > /dev/null
sample fossil_timeline.txt fossil timeline -n 2
# A check-in named by its whole SHA3-256 id, and the info that names it.
fossil hash-policy sha3 > /dev/null
echo "    return None  # no job" >> src/jobs.py
sample fossil_commit_sha3.txt fossil commit --date-override "2024-01-17 10:00:00" -m "Say why no job runs"
sample fossil_info.txt fossil info

### git: what a command did, and code that must come back as written ##########
# A repository whose Makefile carries tab-indented recipes and whose Python
# holds an assignment inside a string literal; its history gives a boundary
# commit to blame, a rename with a change, and a diff ending in blank context.
git init -q --bare "$work/code-origin.git"
git clone -q "$work/code-origin.git" "$work/code" 2>/dev/null
cd "$work/code"
write_code_v1() {
  printf 'all: out\n\nout: main.c\n\tmkdir -p out\n\tcc -o out/main main.c\n\nclean:\n\trm -rf out\n' > Makefile
  cat > jobs.py <<'PY'
class Scheduler:
    def __init__(self, limit = 4):
        self.limit = limit
        s = "a = b"
        self.queue = []

    def push(self, job):
        if len(self.queue) >= self.limit:
            raise OverflowError(job)
        self.queue.append(job)



PY
}
write_code_v1
printf 'int main(void) { return 0; }\n' > main.c
git add . && commit -m "Initial layout"
git push -q -u origin main 2>/dev/null
sed -i 's/limit = 4/limit = 8/' jobs.py && git add . && commit -m "Raise the default limit"
sample git_blame.txt git blame jobs.py
sample git_annotate.txt git annotate jobs.py
sample git_grep.txt git grep -n " = "
sample git_show_file.txt git show HEAD:jobs.py
# The last hunk of this diff ends in the file's blank lines.
sed -i 's/self.queue.append(job)/self.queue.insert(0, job)/' jobs.py
sample git_diff_blank_context.txt git diff
git checkout -q jobs.py
# A rename with a change to a tab-indented recipe.
git mv Makefile GNUmakefile
sed -i 's/cc -o out/cc -O2 -o out/' GNUmakefile && git add GNUmakefile
sample git_diff_rename.txt git diff --cached -M
commit -m "Build with optimisation"
sample git_show_rename.txt git show HEAD
sed -i 's/mkdir -p out/mkdir -p out bin/' GNUmakefile
git stash -q
sample git_stash_show.txt git stash show -p
git stash drop -q
git push -q origin main 2>/dev/null
# A feature branch pushed for the first time sets its upstream.
git checkout -q -b feature/limits
sed -i 's/limit = 8/limit = 16/' jobs.py && git add . && commit -m "Raise the limit again"
sample git_push_upstream.txt git push -u origin feature/limits
# Cherry-pick a commit that touches two files.
git checkout -q main
git checkout -q -b picks
printf 'README\n' > README && sed -i 's/return 0/return 1/' main.c && git add . && commit -m "Add a readme and fail main"
pick=$(git rev-parse HEAD)
git checkout -q main
tick=$((tick + 3600))
GIT_AUTHOR_DATE="@$tick +0100" GIT_COMMITTER_DATE="@$tick +0100" sample git_cherry_pick.txt git cherry-pick "$pick"
# Rebase the feature branch onto the moved main.
git checkout -q feature/limits
tick=$((tick + 3600))
GIT_COMMITTER_DATE="@$tick +0100" sample git_rebase.txt git rebase main
# Staged, modified, renamed and untracked entries; two ahead and three behind.
git checkout -q -b track origin/main 2>/dev/null
git clone -q "$work/code-origin.git" "$work/code-other" 2>/dev/null
(cd "$work/code-other" && for i in 1 2 3; do echo "remote $i" >> NOTES; git add . && commit -m "Remote note $i"; done && git push -q origin main 2>/dev/null)
for i in 1 2; do echo "local $i" >> LOCAL; git add . && commit -m "Local note $i"; done
git fetch -q origin
echo "staged" > STAGED && git add STAGED
sed -i 's/return 0/return 2/' main.c
git mv jobs.py scheduler.py
echo "draft" > DRAFT
sample git_status_v2.txt git status --porcelain=v2 --branch
git stash -q -u

### brz (Breezy, as Debian names it) ###########################################
cd "$work/bzr-work"
brz mv -q README.txt README.md 2>/dev/null || { echo readme > README.txt; brz add -q README.txt; brz commit -q --commit-time "2024-01-16 12:00:00 +0000" -m "Add a readme"; brz mv -q README.txt README.md; }
sample brz_status.txt brz status
brz commit -q --commit-time "2024-01-17 10:00:00 +0000" --author "Carol Writer <carol@example.org>" -m "Rename the readme"
sample brz_log.txt brz log -l 2
sample bzr_log_author.txt bzr log -l 1
sample brz_push_new.txt brz push "$work/bzr-pushed"

### git: a long history and a large diff ####################################
# Three hundred commits over twelve modules, then a change to every line
# group of every module: the digests of these must name what they leave out.
git init -q "$work/big" && cd "$work/big"
mkdir -p pkg
for m in $(seq -w 1 12); do
  for l in $(seq 1 300); do printf 'def f%s_%s(x):\n    return x + %s\n' "$m" "$l" "$l"; done > "pkg/mod$m.py"
done
git add . && commit -m "Import the twelve modules"
for c in $(seq 1 300); do
  m=$(printf '%02d' $(( (c % 12) + 1 )))
  sed -i "s/return x + $c\$/return x + $c + $m/" "pkg/mod$m.py"
  git add . && commit -m "Tune f${m}_$c in module $m"
done
sample git_log_long.txt git log --stat
for m in $(seq -w 1 12); do sed -i '0~5s/return x/return -x/' "pkg/mod$m.py"; done
sample git_diff_large.txt git diff
sample git_log_patch_huge.txt git log -p -U120
for f in git_log_long.txt git_diff_large.txt git_log_patch_huge.txt; do gzip -n -f -9 "$out/$f"; done
