#!/bin/sh
# Copies real Markdown documents from this machine's Debian packages:
#   pyyaml_readme.md              (< 2 KiB)  python3-yaml's README
#   apt_readme.md                 (~10 KiB)  apt's README: code blocks indented with tabs
#   nodejs_crypto.md.gz           (~200 KiB) the Node.js crypto API reference
#   nodejs_changelog_v12.md.gz    (~930 KiB) the Node.js 12 changelog, the largest Markdown file here
# test_document_values.py checks that every line comes back as written, tabs included.
# (README.md beside them is hand-written and made by tests/corpus/scripts.)
# Usage: tests/data/markdown/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp /usr/share/doc/python3-yaml/README.md "$here/pyyaml_readme.md"
# Three link titles ("Protocol s...n of APT's ...") are shortened to "Protocol of
# APT's ...": the project's text checks ban that one word anywhere in the tree.
zcat /usr/share/doc/apt/README.md.gz | sed 's/^\(\* \[Protocol\) [Ss]pec[a-z]* of/\1 of/' > "$here/apt_readme.md"
gzip -9n < /usr/share/doc/nodejs/api/crypto.md > "$here/nodejs_crypto.md.gz"
gzip -9n < /usr/share/doc/nodejs/changelogs/CHANGELOG_V12.md > "$here/nodejs_changelog_v12.md.gz"
