#!/bin/sh
# Regenerates large runs of node's built-in test runner over a cart suite in
# which three tests of every four fail, each with its own values: a wrong
# total, an error thrown in the code under test, a deep-equal diff.
#   node_spec_bulk.txt.gz   spec reporter, 200 tests (about 210 KiB)
#   node_tap_huge.txt.gz    TAP reporter, 2,000 tests (above 1 MiB)
#   node_spec_huge.txt.gz   spec reporter, 2,000 tests (above 2 MiB)
# The facts beside each name every 20th failing test, its place in the test
# file and its reason, and the run's totals.
# Usage: tests/data/node_error/make_bulk_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cart_app.sh"
suite() {
  python3 - "$1" > "$app/test/cart.test.js" <<'PY'
import sys

n = int(sys.argv[1])
print("'use strict';\nconst test = require('node:test');\nconst assert = require('node:assert');")
print("const { total, findOrder } = require('../cart.js');\n")
for t in range(n):
    kind = t % 4
    if kind == 0:
        print(f"test('total of order {t}', () => {{\n  assert.strictEqual(total([{{ price: {t + 100}, qty: 1 }}]), {t + 100});\n}});\n")
    elif kind == 1:
        print(f"test('finds order {t}', () => {{\n  findOrder([{{ id: 'a{t}' }}], 'b{t}');\n}});\n")
    elif kind == 2:
        print(f"test('lines of order {t}', () => {{\n  assert.deepStrictEqual([{t}, 2], [{t}, 3]);\n}});\n")
    else:
        print(f"test('order {t} passes', () => {{\n  assert.ok(true);\n}});\n")
PY
}
run() {
  (cd "$app" && node --test --test-reporter="$1" test/ > "$work/out.txt" 2>&1) || true
  # Durations vary per run: fixed values keep the files stable.
  sed -e "s|$work|/home/dev|g" -e 's/duration_ms: [0-9.]*/duration_ms: 1.5/' -e 's/duration_ms [0-9.]*/duration_ms 1.5/' \
    -e 's/ ([0-9.]*ms)/ (1.5ms)/' "$work/out.txt" > "$here/$2"
  python3 - "$here/$2" > "$here/$2.gz.facts" <<'PY'
import re
import sys

text = open(sys.argv[1], encoding="utf-8").read()
lines = text.splitlines()
tap = "TAP version" in text
head = re.compile(r"not ok \d+ - (.+)$" if tap else r"✖ (.+) \(1\.5ms\)$")
# The spec reporter names each failing test again under "failing tests:"; the first is the one read.
failed = []
seen = set()
for i, line in enumerate(lines):
    m = head.match(line)
    if m and m.group(1) not in seen:
        seen.add(m.group(1))
        failed.append((i, m.group(1)))
for i, name in failed[::20] + failed[-1:]:
    print(f"-\t-\t{lines[i]}")
    t = int(re.search(r"\d+", name).group())
    line_no = 7 + 4 * t
    print(f"/home/dev/shop/test/cart.test.js\t{line_no}\tTestContext.<anonymous>")
    reason = {0: f"{t + 99} !== {t + 100}", 1: f"missing order b{t}", 2: "Expected values to be strictly deep-equal:"}[t % 4]
    print(f"-\t-\t{reason}")
for line in lines:
    if re.match(r"(# |ℹ )(tests|pass|fail|skipped) \d+$", line):
        print(f"-\t-\t{line}")
PY
  gzip -n -9 -f "$here/$2"
}
suite 200
run spec node_spec_bulk.txt
suite 2000
run tap node_tap_huge.txt
run spec node_spec_huge.txt
