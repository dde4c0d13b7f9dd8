#!/bin/sh
# Regenerates the name listings in this directory from what a Debian machine
# holds: find, ls -R and tree over /usr, the documentation's web addresses and
# the MIME type table. Each is a text full of paths, file names and URLs that
# must come back name for name. Large ones are stored gzipped. Tests only read
# the samples.
set -eu
out=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C

# facts FILE...: writes FILE.facts with about 25 non-blank lines from across FILE, each
# trimmed, as a text that must stand in the result.
facts() {
  for f in "$@"; do
    case "$f" in *.gz) reader="gzip -dc" ;; *) reader=cat ;; esac
    step=$(( $($reader "$f" | wc -l) / 25 + 1 ))
    $reader "$f" | awk -v step="$step" 'length($0) < 200 && /[^ \t]/ { n++; if (n % step == 1 || step == 1) { sub(/^[ \t]+/, ""); sub(/[ \t]+$/, ""); print "-\t-\t" $0 } }' > "$f.facts"
  done
}

# A few lines under 2 KiB, about 200 KiB, and above 1 MiB.
find /usr/share/icons/hicolor/48x48 | sort | head -n 30 > "$out/find_icons_small.txt"
find /usr/share/icons | sort | head -c 204800 | sed '$d' | gzip -9n > "$out/find_icons.txt.gz"
(cd /usr/share && ls -R doc) | head -c 204800 | sed '$d' | gzip -9n > "$out/ls_recursive_doc.txt.gz"
# Directories that hold only C sources or static libraries, as ls -R lists them.
(cd /usr/share/doc && ls -R libidn2-dev libtasn1-6-dev) > "$out/ls_recursive_examples.txt"
ls -R /usr/lib/x86_64-linux-gnu | head -c 204800 | sed '$d' | gzip -9n > "$out/ls_recursive_lib.txt.gz"
tree -n /usr/lib | head -c 1300000 | sed '$d' | gzip -9n > "$out/tree_usr_lib.txt.gz"
grep -rhoE 'https?://[A-Za-z0-9./_~%+#?=&:-]+' /usr/share/doc 2>/dev/null | sort -u | head -c 1200000 | sed '$d' |
  gzip -9n > "$out/doc_urls.txt.gz"
gzip -9nc /etc/mime.types > "$out/mime_types.txt.gz"
head -n 40 /etc/mime.types | tail -n 25 > "$out/mime_types_small.txt"

facts "$out/find_icons_small.txt" "$out/find_icons.txt.gz" "$out/ls_recursive_doc.txt.gz" "$out/tree_usr_lib.txt.gz" \
  "$out/ls_recursive_examples.txt" "$out/ls_recursive_lib.txt.gz" \
  "$out/doc_urls.txt.gz" "$out/mime_types.txt.gz" "$out/mime_types_small.txt"
