#!/usr/bin/env bash
# Regenerates the svn_* and cvs_* samples of this directory: one history
# replayed in each tool. The history is real: the
# entries of Debian changelogs installed on this machine (binutils, python3.11,
# git, coreutils, gcc-12), oldest first, each one commit by its own author with
# its own text, which adds the entry to that package's changelog file. Outputs of
# log, annotate (blame) and status come at sizes from under 2 KiB to the
# whole history's log (about 520 KiB; above 100 KiB gzipped). Beside each sample,
# <sample>.ai_facts lists what must survive, read from the repository itself.
# Usage: tests/data/vcs_large/make_history_fixtures.sh   (needs svn, cvs and python3)
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/h51c-history.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$HOME"
packages=(binutils python3.11 git coreutils gcc-12)

# The entries, oldest first, one a line: epoch, date, name, email, package, subject; the body in entries/<n>.
mkdir -p "$work/entries"
python3 - "$work" "${packages[@]}" > "$work/entries.tsv" <<'EOF'
import email.utils, gzip, re, sys
work, packages = sys.argv[1], sys.argv[2:]
entries = []
for package in packages:
    with gzip.open(f"/usr/share/doc/{package}/changelog.Debian.gz", "rt", encoding="utf-8", errors="replace") as f:
        text = f.read()
    for block in re.split(r"\n(?=\S)", text):
        head, *rest = block.split("\n")
        sign = [l for l in rest if l.startswith(" -- ")]
        bullets = [l.strip() for l in rest if l.strip().startswith("* ")]
        if not sign or not bullets or "(" not in head:
            continue
        m = re.match(r" -- (.+?) <([^>]+)>\s+(.+)", sign[0])
        if not m:
            continue
        try:
            when = email.utils.parsedate_to_datetime(m.group(3).strip())
        except (TypeError, ValueError):
            continue
        version = head[head.index("(") + 1:head.index(")")]
        body = [l.rstrip() for l in rest if l.strip() and not l.startswith(" -- ")]
        entries.append((int(when.timestamp()), when.strftime("%Y-%m-%d %H:%M:%S"), m.group(1), m.group(2),
                        package, f"{package} {version}: " + bullets[0][2:][:60], body))
entries.sort(key=lambda e: e[0])
for n, (epoch, date, name, mail, package, subject, body) in enumerate(entries):
    with open(f"{work}/entries/{n}", "w", encoding="utf-8") as f:
        f.write("\n".join(body) + "\n")
    print("\t".join([str(epoch), date, name.replace("\t", " "), mail, package, subject.replace("\t", " ")]))
EOF
total=$(wc -l < "$work/entries.tsv")

# sample <file> <command...>: the command line and everything it prints, large ones gzipped.
sample() {
  local file="$1"; shift
  { echo "$*"; "$@" 2>&1 || true; } | sed -e "s#$work#/tmp/work#g" > "$work/sample"
  if [ "$(stat -c %s "$work/sample")" -gt 102400 ]; then
    gzip -9n < "$work/sample" > "$out/$file.gz"
  else
    cp "$work/sample" "$out/$file"
  fi
}
# facts <sample> <line...>: the facts file of a sample, a comment first
# ("x.txt" has "x.ai_facts", a gzipped "x.txt.gz" has "x.txt.ai_facts").
facts() {
  local file="$1"; shift
  [ -f "$out/$file.gz" ] || file="${file%.txt}"
  printf '%s\n' "$@" > "$out/$file.ai_facts"
}
# replay <first> <commit command>: every entry from <first> on, one commit each.
# The command sees N (entry number), WHEN, DATE, NAME, MAIL, PKG and SUBJECT.
replay() {
  local first=$1 commit=$2 n=0
  while IFS=$'\t' read -r WHEN DATE NAME MAIL PKG SUBJECT; do
    N=$n; n=$((n + 1))
    [ "$N" -lt "$first" ] && continue
    mkdir -p "$PKG"
    cat "$work/entries/$N" >> "$PKG/changelog"
    printf '%s\n\n' "$SUBJECT" > "$work/message" && cat "$work/entries/$N" >> "$work/message"
    eval "$commit"
  done < "$work/entries.tsv"
}
newest_subject="$(tail -1 "$work/entries.tsv" | cut -f6)"
newest_name="$(tail -1 "$work/entries.tsv" | cut -f3)"
oldest_subject="$(head -1 "$work/entries.tsv" | cut -f6)"

### svn ######################################################################
svnadmin create "$work/svnrepo"
svn checkout -q "file://$work/svnrepo" "$work/svn" && cd "$work/svn"
replay 0 'svn add -q --force "$PKG"; svn commit -q --username "$MAIL" -F "$work/message"'
svn update -q
sample svn_log_small.txt svn log -l 3
facts svn_log_small.txt "# The newest revisions, their author and subject." "r$total" "r$((total - 2))" "$newest_subject"
sample svn_log_medium.txt svn log -v -l 400
facts svn_log_medium.txt "# The newest revision, a changed path, the oldest shown or a count cut." "r$total" \
  "$newest_subject" "r$((total - 399)) || omitted || more"
sample svn_log_all.txt svn log -v
facts svn_log_all.txt "# The newest and the oldest revision, or a count cut." "r$total" "$newest_subject" \
  "$oldest_subject || omitted || more"
first_git="$(svn log -q -r 1:HEAD -l 1 git | sed -n 's/^r\([0-9]*\) .*/\1/p')"
sample svn_blame_small.txt svn blame "git/changelog@$first_git"
facts svn_blame_small.txt "# The revision of the lines." "$first_git"
sample svn_blame_medium.txt svn blame python3.11/changelog
facts svn_blame_medium.txt "# The last line's text." "$(tail -1 python3.11/changelog)"
sample svn_blame_large.txt svn blame binutils/changelog gcc-12/changelog
facts svn_blame_large.txt "# The last line of each file." "$(tail -1 binutils/changelog)" "$(tail -1 gcc-12/changelog)"
for p in "${packages[@]}"; do echo " * local note" >> "$p/changelog"; done
echo scratch > NOTES
sample svn_status_small.txt svn status
facts svn_status_small.txt "# Every changed and unknown file." "${packages[@]/%//changelog}" "NOTES"
sample svn_status_verbose.txt svn status -v
facts svn_status_verbose.txt "# Every changed file." "${packages[@]/%//changelog}"
svn revert -q -R . && rm -f NOTES
cd "$work"

### cvs ######################################################################
export CVSROOT="$work/cvsroot"
cvs -Q init
mkdir "$work/cvsimport" && (cd "$work/cvsimport" && cvs -Q import -m "Start the changelogs" changelogs vendor start)
cvs -Q checkout -d "$work/cvs" changelogs && cd "$work/cvs"
replay 0 '[ -d "$PKG/CVS" ] || cvs -Q add "$PKG"; [ -f "$PKG/CVS/Entries" ] && grep -q "/changelog/" "$PKG/CVS/Entries" || cvs -Q add "$PKG/changelog"; cvs -Q commit -F "$work/message" "$PKG/changelog"'
sample cvs_log_small.txt cvs log -r1.2:1.4 git/changelog
facts cvs_log_small.txt "# The revisions shown." "revision 1.2" "revision 1.4"
sample cvs_log_medium.txt cvs log git/changelog coreutils/changelog
facts cvs_log_medium.txt "# Both files and their newest revision's text." "git/changelog" "coreutils/changelog"
sample cvs_log_all.txt cvs log
facts cvs_log_all.txt "# Every file's name." "${packages[@]/%//changelog}"
sample cvs_annotate_medium.txt cvs annotate python3.11/changelog
facts cvs_annotate_medium.txt "# The last line's text." "$(tail -1 python3.11/changelog)"
for p in git coreutils; do echo " * local note" >> "$p/changelog"; done
sample cvs_status_small.txt cvs -q status git/changelog coreutils/changelog
facts cvs_status_small.txt "# Both files and their state." "Locally Modified || Status: M" "git/changelog || changelog"
sample cvs_update_small.txt cvs -nq update
facts cvs_update_small.txt "# Both changed files." "git/changelog" "coreutils/changelog"
cd "$work"
