#!/bin/sh
# Regenerates the Mercurial samples in this directory from real hg runs in a
# temporary repository. Each sample starts with the command line that made it,
# as a block of tool output does. Tests only read the samples; they never run hg.
set -eu
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HGPLAIN=1 HGUSER='Ann Lee <ann@example.com>' TZ=UTC
cat > "$work/hgrc" <<'RC'
[extensions]
shelve =
purge =
transplant =
histedit =
RC
export HGRCPATH="$work/hgrc"

# run NAME 'hg ...': the command line and its output (stdout and stderr) into NAME.txt
run() {
  { echo "$2"; eval "$2" 2>&1 || true; } > "$out/$1.txt"
}

cd "$work"
hg init main && cd main
mkdir src
printf 'fn main() {\n    println!("hi");\n}\n' > src/main.rs
printf '# Demo\n' > README.md
hg add -q && hg commit -q -m 'initial import' -d '2024-01-15 10:30:00 +0100'
hg bookmark -q main
printf 'fn main() {\n    println!("hello");\n}\n' > src/main.rs
printf 'x\n' > notes.txt
run status 'hg status'
run diff 'hg diff'
hg add -q notes.txt
run commit_verbose 'hg commit -v -m "greet properly" -d "2024-01-16 09:00:00 +0100"'
hg branch -q stable
printf 'stable\n' >> README.md
hg commit -q -m 'stable fix' -d '2024-01-17 12:00:00 +0100'
run log 'hg log'
run log_compact 'hg log --style compact'
run heads 'hg heads'
run bookmarks 'hg bookmarks'
run branches 'hg branches'
run phase 'hg phase -r 0:2'
run tag 'hg tag -d "2024-01-18 08:00:00 +0000" rel-1.0'
run identify 'hg identify'
run verify 'hg verify'
run summary 'hg summary'
run update 'hg update default'
run copy 'hg copy -v README.md DOC.md'
run move 'hg move -v notes.txt NOTES.txt'
hg commit -q -m 'rename notes' -d '2024-01-18 09:00:00 +0000'
run backout 'hg backout -r 4 -m "undo rename" -d "2024-01-18 10:00:00 +0000"'
run rollback 'hg rollback'
hg update -q -C .
rm -f DOC.md NOTES.txt
printf 'tmp\n' > build.o
run purge 'hg purge -v --all'
for i in 1 2 3 4 5 6 7; do printf "change $i\n" >> README.md; hg shelve -q -n "wip-$i"; done
run shelve_list 'hg shelve -l'
printf 'more\n' >> README.md
run shelve 'hg shelve -n later'
hg shelve -q --cleanup
hg update -q -C .
run merge 'hg merge stable'
hg commit -q -m 'merge stable' -d '2024-01-19 10:00:00 +0000'
hg update -q -C 0
run graft 'hg graft -r 1 -r 2'
hg update -q -C default
cd "$work"
run clone 'hg clone main copy'
cd copy
run paths 'hg paths'
run config 'hg config extensions'
run pull 'hg pull'
printf 'late\n' >> README.md
hg commit -q -m 'late change' -d '2024-01-20 10:00:00 +0000'
run outgoing 'hg outgoing'
run push 'hg push'
run incoming 'hg incoming'
run parents 'hg parents'
# The editor shows the plan with its help comment; cat prints it and keeps it as it is.
hg phase -q --draft --force -r '6:'
run histedit 'HGEDITOR=cat hg histedit -r 6'
sed -i '1s/^HGEDITOR=cat //' "$out/histedit.txt"
# The temporary directory's name changes from run to run.
sed -i "s|$work|/srv/hg|g" "$out"/*.txt
