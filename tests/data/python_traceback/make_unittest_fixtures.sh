#!/bin/sh
# Regenerates two `python3 -m unittest -v` runs of a stock module's suite in
# which most tests fail, each test at its own line with its own values: two
# of every three with an AssertionError (so one exception type fails in many
# distinct tests), the third with a ValueError raised in the code under test.
#   unittest_bulk.log.gz   600 tests, about 250 KiB
#   unittest_huge.log.gz   3,000 tests, above 1 MiB
# The facts beside each name every 25th failure (its test id, its place in
# the test file, its reason) and the run's totals.
# Usage: tests/data/python_traceback/make_unittest_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
suite="$work/suite"
mkdir -p "$suite/shop"
: > "$suite/shop/__init__.py"
cat > "$suite/shop/stock.py" <<'SRC'
def count(sku):
    return int(sku[3:])


def name(n):
    return f"item {n}"


def reserve(sku, qty):
    if qty % 2 == 0:
        raise ValueError(f"cannot reserve {qty} of {sku}: only {qty // 2} left")
    return qty
SRC
for size in 600 3000; do
  case $size in 600) name=unittest_bulk ;; *) name=unittest_huge ;; esac
  python3 - "$size" > "$suite/test_stock.py" <<'PY'
import sys

n = int(sys.argv[1])
print("import unittest\n\nfrom shop import stock\n\n")
for first in range(0, n, 50):
    print(f"class Batch{first // 50}Tests(unittest.TestCase):")
    for t in range(first, min(first + 50, n)):
        if t % 3 == 0:
            print(f"    def test_count_{t}(self):\n        self.assertEqual(stock.count('sku{t}'), {t + 1})\n")
        elif t % 3 == 1:
            print(f"    def test_name_{t}(self):\n        self.assertEqual(stock.name({t}), 'item-{t}')\n")
        else:
            print(f"    def test_reserve_{t}(self):\n        stock.reserve('sku{t}', {t})\n")
    print()
PY
  (cd "$suite" && python3 -m unittest -v test_stock > "$work/$name.log" 2>&1) || true
  sed "s|$work|/home/dev|g; s/ in [0-9.]*s$/ in 0.500s/" "$work/$name.log" > "$here/$name.log"
  python3 - "$here/$name.log" > "$here/$name.log.gz.facts" <<'PY'
import re
import sys

lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
heads = [i for i, line in enumerate(lines) if re.match(r"(FAIL|ERROR): test_", line)]
for i in heads[::25] + heads[-1:]:
    print(f"-\t-\t{lines[i]}")
    test = re.match(r"\w+: (\w+)", lines[i]).group(1)
    j = i + 1
    while not lines[j].startswith(("AssertionError", "ValueError")):
        frame = re.match(r'  File "([^"]+)", line (\d+), in (\w+)', lines[j])
        if frame and frame.group(3) == test:
            print(f"{frame.group(1)}\t{frame.group(2)}\tin {test}")
        j += 1
    print(f"-\t-\t{lines[j]}")
for line in lines:
    if line.startswith(("Ran ", "FAILED (")):
        print(f"-\t-\t{line}")
PY
  gzip -n -9 -f "$here/$name.log"
done
