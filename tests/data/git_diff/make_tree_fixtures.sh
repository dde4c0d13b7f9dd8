#!/usr/bin/env bash
# Regenerates the tree_*.diff(.gz) outputs: one source tree in two versions,
# diffed by git, by diff -ruN, by Mercurial and by Subversion (a local file://
# repository). The tree is real: Python's standard library and its build
# Makefile (tab-indented recipes) as Debian's python3.11 and the project's
# CPython 3.13 ship them, Free Pascal's CRLF example sources, and icons from
# /usr/share. The second version renames a package, makes a script
# executable, swaps an icon (a binary file), edits the CRLF files and drops
# the final newline of a file, so the diffs hold renames, mode changes,
# "Binary files differ" lines and "\ No newline at end of file" markers.
# Sizes: under 2 KiB (the odd files alone), about 200 KiB (the Makefile and
# two packages) and above 1 MiB (more packages and modules);
# above 100 KiB they are gzipped.
# Usage: tests/data/git_diff/make_tree_fixtures.sh
#        (needs git, hg, svn, svnadmin, diffutils, python3.11 and scripts/python313)
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$out/../../.." && pwd)"
work="$(mktemp -d /tmp/h51c-tree.XXXXXX)"
trap 'rm -rf "$work"' EXIT
old=/usr/lib/python3.11
new="$("$root/scripts/python313" -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')"
pascal=/usr/share/doc/fp-compiler/3.2.2
export GIT_AUTHOR_NAME="Dev One" GIT_AUTHOR_EMAIL="dev1@example.com"
export GIT_COMMITTER_NAME="Dev One" GIT_COMMITTER_EMAIL="dev1@example.com"
export GIT_CONFIG_NOSYSTEM=1 HOME="$work/home" LC_ALL=C TZ=UTC HGPLAIN=1 HGUSER="Dev One <dev1@example.com>"
mkdir -p "$HOME"
git config --global init.defaultBranch main

# python_files <stdlib> <dest> <find arguments...>: the matching .py files, paths kept.
# Left out, as in make_stdlib_fixtures.sh: modules with a literal terminal
# escape or a "token = v" line, which other rules alter on any road.
python_files() {
  local from=$1 dest=$2
  shift 2
  mkdir -p "$dest"
  (cd "$from" && find . "$@" -type f -name '*.py' ! -path './test/*' ! -path './site-packages/*' \
    ! -path './dist-packages/*' ! -path './idlelib/*' ! -path './_colorize.py' ! -path './cgitb.py' \
    ! -path './email/_header_value_parser.py' | LC_ALL=C sort | tar -cf - -T -) | tar -xf - -C "$dest"
}
# odd_files <dest> <version>: the CRLF sources, an icon, a script and a file
# whose last line loses its newline in the second version.
odd_files() {
  local dest=$1 version=$2
  mkdir -p "$dest/windows" "$dest/icons" "$dest/tools"
  cp "$pascal/symbian/QPasHello/QPasHello.ini" "$pascal/symbian/QPasHello/QPasHello.rss" "$dest/windows/"
  cp "$old/uuid.py" "$dest/tools/uuid_tool.py"
  printf 'Python %s library snapshot\n' "$version" > "$dest/VERSION"
  if [ "$version" = 3.11 ]; then
    cp /usr/share/icons/hicolor/16x16/apps/python3.11.png "$dest/icons/python.png" 2>/dev/null \
      || cp "$(find /usr/share/icons -name '*.png' -size -2k | LC_ALL=C sort | head -1)" "$dest/icons/python.png"
  else
    cp "$(find /usr/share/icons -name '*.png' -size -2k | LC_ALL=C sort | sed -n 2p)" "$dest/icons/python.png"
    sed -i 's/QPasHello/QPasHelloWorld/g' "$dest/windows/QPasHello.ini" "$dest/windows/QPasHello.rss"
    chmod +x "$dest/tools/uuid_tool.py"
    printf '%s' "$(cat "$dest/VERSION")" > "$dest/VERSION.tmp" && mv "$dest/VERSION.tmp" "$dest/VERSION"
  fi
}
# tree <dir> <version> <size>: one version of the tree at one size.
tree() {
  local dir=$1 version=$2 size=$3 lib
  [ "$version" = 3.11 ] && lib=$old || lib=$new
  rm -rf "$dir" && mkdir -p "$dir"
  odd_files "$dir" "$version"
  case $size in
    small) ;;
    medium)
      mkdir -p "$dir/build"
      sed 's/-ffile-prefix-map=[^ ]*//g' "$lib"/config-"$version"-*/Makefile > "$dir/build/Makefile"
      python_files "$lib" "$dir/lib" \( -path './json/*' -o -path './tomllib/*' \) ;;
    large)
      mkdir -p "$dir/build"
      sed 's/-ffile-prefix-map=[^ ]*//g' "$lib"/config-"$version"-*/Makefile > "$dir/build/Makefile"
      python_files "$lib" "$dir/lib" \( -path './json/*' -o -path './asyncio/*' -o -path './logging/*' \
        -o -path './email/*' -o -path './http/*' -o -path './importlib/*' -o -path './unittest/*' \
        -o -path './multiprocessing/*' -o -path './concurrent/*' -o -path './urllib/*' -o -path './xml/*' \
        -o -path './sqlite3/*' -o -path './zipfile*' -o -name typing.py -o -name enum.py -o -name inspect.py \
        -o -name dataclasses.py -o -name argparse.py -o -name shutil.py -o -name subprocess.py -o -name tarfile.py \) ;;
  esac
  # The second version moves the json package: a rename with changes.
  if [ "$version" != 3.11 ] && [ -d "$dir/lib/json" ]; then mv "$dir/lib/json" "$dir/lib/jsonlib"; fi
  # Fixed times, so that diff -ruN prints the same headers on every run.
  local stamp=1704463381
  [ "$version" = 3.11 ] || stamp=1704466981
  find "$dir" -exec touch -d "@$stamp" {} +
}
# commit_all <tool> <message>: records the working copy as it stands.
commit_all() {
  case $1 in
    git) git add -A && GIT_AUTHOR_DATE="@$2 +0000" GIT_COMMITTER_DATE="@$2 +0000" git commit -qm "$3" ;;
    hg) hg addremove -q --similarity 60 && hg commit -q -d "$2 0" -m "$3" ;;
    svn) svn status | awk '$1=="?"{print substr($0,9)}' | xargs -r svn add -q --parents
         svn status | awk '$1=="!"{print substr($0,9)}' | xargs -r svn rm -q
         svn commit -q -m "$3" ;;
  esac
}
# replace_with <dir>: the working copy takes <dir>'s files, its own metadata kept.
replace_with() {
  find . -mindepth 1 -maxdepth 1 ! -name .git ! -name .hg ! -name .svn -exec rm -rf {} +
  cp -a "$1"/. .
}

for size in small medium large; do
  tree "$work/$size-a" 3.11 $size
  tree "$work/$size-b" 3.13 $size
  (cd "$work" && diff -ruN "$size-a" "$size-b" > "$work/$size.diff-ruN" || true)

  git init -q "$work/$size-git" && cd "$work/$size-git"
  replace_with "$work/$size-a" && commit_all git 1704463381 "Library of 3.11"
  replace_with "$work/$size-b" && commit_all git 1704466981 "Library of 3.13"
  git diff -M --no-color HEAD~1 HEAD > "$work/$size.git"

  hg init "$work/$size-hg" && cd "$work/$size-hg"
  replace_with "$work/$size-a" && commit_all hg 1704463381 "Library of 3.11"
  replace_with "$work/$size-b" && commit_all hg 1704466981 "Library of 3.13"
  hg diff -r 0 -r 1 > "$work/$size.hg"
  hg diff --git -r 0 -r 1 > "$work/$size.hg-git"

  svnadmin create "$work/$size-repo"
  svn checkout -q "file://$work/$size-repo" "$work/$size-svn" && cd "$work/$size-svn"
  replace_with "$work/$size-a" && commit_all svn 0 "Library of 3.11"
  replace_with "$work/$size-b" && commit_all svn 0 "Library of 3.13"
  svn update -q && svn diff -r 1:2 > "$work/$size.svn"
  sed -i "s#$work#/tmp/work#g" "$work/$size.svn"

  cd "$work"
  for kind in git diff-ruN hg hg-git svn; do
    name="tree_$size.$kind.diff"
    if [ "$(stat -c %s "$work/$size.$kind")" -gt 102400 ]; then
      name="$name.gz"
      gzip -9n < "$work/$size.$kind" > "$out/$name"
    else
      cp "$work/$size.$kind" "$out/$name"
    fi
    # Facts: the lines that tell what a hunk cannot show (a missing final
    # newline, a binary file, a mode change, a rename) and a tab-indented
    # recipe line of the Makefile.
    for mark in '^\\ No newline' '^Binary files|^Cannot display|^Binary file ' '^new mode' '^rename from' \
      $'^[-+]\t[$A-Za-z]'; do
      grep -m1 -E "$mark" "$work/$size.$kind" || true
    done | tr -d '\r' | sed 's/^/-\t-\t/' > "$out/$name.facts"
  done
done
