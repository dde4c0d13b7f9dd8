#!/bin/sh
# Regenerates the long directory listings in this directory from real GNU ls
# runs over a temporary tree with fixed sizes and times: files, directories,
# a symbolic link and device files. Tests only read the samples.
set -eu
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C TZ=UTC

cd "$work"
mkdir -p tree/src tree/docs
printf 'hello\n' > tree/README.md
head -c 123456 /dev/zero > tree/data.bin
head -c 2048000 /dev/zero > tree/archive.tar
printf '#!/bin/sh\necho run\n' > tree/run.sh && chmod 755 tree/run.sh
printf 'x\n' > tree/src/main.c
ln -s README.md tree/link.md
for f in tree/README.md tree/data.bin tree/run.sh tree/src tree/docs tree/src/main.c; do
  touch -d '2024-03-05 09:12:44' "$f"
done
touch -d '2023-01-02 03:04:05' tree/archive.tar
touch -h -d '2024-03-05 09:12:44' tree/link.md
mkdir devs
mknod devs/null c 1 3 && mknod devs/zero c 1 5 && mknod devs/random c 1 8 && mknod devs/loop0 b 7 0 &&
  mknod devs/tty c 5 0 && mknod devs/full c 1 7
touch -d '2024-03-05 09:12:44' devs/*
chown -h 0:0 -R tree devs

# run NAME 'ls ...': the listing (without the command line) into NAME.txt
run() {
  (cd "$work/tree" && eval "$2") > "$out/$1.txt"
}
run long 'ls -l'
run long_human 'ls -lh'
run long_iso 'ls -l --time-style=long-iso'
run full_iso 'ls -l --time-style=full-iso'
run long_files 'ls -l README.md data.bin run.sh link.md archive.tar'
run recursive 'ls -lR'
(cd "$work/devs" && ls -l) > "$out/devices.txt"
