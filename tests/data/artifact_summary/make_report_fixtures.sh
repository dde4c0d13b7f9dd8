#!/bin/sh
# Regenerates real test and analysis reports:
#   pytest_small.xml          (< 2 KiB)   pytest --junitxml of 4 tests, one failing (one line, as pytest writes it)
#   pytest_suite.xml.gz       (~200 KiB)  pytest --junitxml of 1500 tests, 12 failing, 30 skipped
#   pytest_large.xml.gz       (> 1 MiB)   pytest --junitxml of 4000 tests, 40 failing with long output
#   clang_small.sarif.json    (~5 KiB)    clang's static analyzer SARIF for one file, minified to one line with jq
#   clang_module.sarif.gz     (~200 KiB)  the analyzer's SARIF for a file of 40 faulty functions
#   clang_large.sarif.gz      (> 1 MiB)   the same for 240 functions
# The .facts files name every failing test or result that must stay, with its place and message.
# Usage: tests/data/artifact_summary/make_report_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

suite() {  # tests failing-every skip-every output-lines file
  {
    echo "import pytest"
    echo "@pytest.mark.parametrize('n', range($1))"
    echo "def test_orders(n):"
    echo "    if n % $3 == 7: pytest.skip('warehouse %d offline' % n)"
    echo "    for i in range($4): print('order', n, 'line', i, 'reserved from stock')"
    echo "    assert n % $2 != 3, 'order %d total mismatch: expected %d got %d' % (n, n * 10, n * 10 + 1)"
  } > "$5"
}
suite 4 4 1000 0 test_small.py
suite 1500 125 50 0 test_suite.py
suite 4000 100 1000 40 test_large.py
pytest -q -p no:cacheprovider --junitxml="$here/pytest_small.xml" test_small.py >/dev/null 2>&1 || true
pytest -q -p no:cacheprovider --junitxml=suite.xml test_suite.py >/dev/null 2>&1 || true
pytest -q -p no:cacheprovider -o junit_logging=all --junitxml=large.xml test_large.py >/dev/null 2>&1 || true
for f in "$here/pytest_small.xml" suite.xml large.xml; do
  sed -i -e 's/timestamp="[^"]*"/timestamp="2024-05-01T10:00:00.000000"/' -e 's/hostname="[^"]*"/hostname="ci-runner"/' "$f"
done
gzip -9n < suite.xml > "$here/pytest_suite.xml.gz"
gzip -9n < large.xml > "$here/pytest_large.xml.gz"

faulty() {  # functions file
  i=0
  { echo "int *lookup(int key);"
    while [ "$i" -lt "$1" ]; do
      echo "int check_$i(int x) { int *slot = 0; if (x > $i) return *slot; return 0; }"
      echo "int total_$i(void) { int sum; return sum + $i; }"
      i=$((i + 1))
    done; } > "$2"
}
printf 'int *p(void) { return 0; }\nint f(int x) { int *q = p(); if (x) return *q; return 0; }\nint g(void) { int y; return y + 1; }\n' > small.c
faulty 40 module.c
faulty 240 large.c
for f in small module large; do
  clang --analyze -Xclang -analyzer-output=sarif -o "$f.sarif" "$f.c" >/dev/null 2>&1 || true
  sed -i "s|$work|/home/dev/src|g" "$f.sarif"
done
jq -c . small.sarif > "$here/clang_small.sarif.json"
gzip -9n < module.sarif > "$here/clang_module.sarif.gz"
gzip -9n < large.sarif > "$here/clang_large.sarif.gz"

cat > "$here/pytest_small.xml.facts" <<'FACTS'
-	-	tests=4 failures=1
-	-	test_small.test_orders[3]
-	-	order 3 total mismatch: expected 30 got 31
!	-	<?xml
FACTS
{
  printf -- '-\t-\ttests=1500 failures=12 errors=0 skipped=30\n'
  for n in 3 128 253 378 503 628 753 878 1003 1128 1253 1378; do
    printf -- '-\t-\ttest_suite.test_orders[%s]\n' "$n"
    printf -- '-\t-\torder %s total mismatch: expected %s0 got %s1\n' "$n" "$n" "$n"
  done
} > "$here/pytest_suite.xml.gz.facts"
{
  printf -- '-\t-\ttests=4000 failures=40 errors=0 skipped=4\n'
  n=3; while [ "$n" -lt 4000 ]; do
    printf -- '-\t-\ttest_large.test_orders[%s]\n' "$n"
    n=$((n + 100))
  done
  printf -- '-\t-\torder 3903 total mismatch: expected 39030 got 39031\n'
} > "$here/pytest_large.xml.gz.facts"
cat > "$here/clang_small.sarif.json.facts" <<'FACTS'
-	-	results=2
-	-	rule=core.NullDereference loc=file:///home/dev/src/small.c:2
-	-	Dereference of null pointer (loaded from variable 'q')
-	-	rule=core.UndefinedBinaryOperatorResult loc=file:///home/dev/src/small.c:3
FACTS
{
  printf -- '-\t-\tresults=80\n'
  printf -- '-\t-\tloc=file:///home/dev/src/module.c:%s msg=Dereference of null pointer\n' 2 80
  printf -- '-\t-\tloc=file:///home/dev/src/module.c:%s msg=The left operand of\n' 3 81
} > "$here/clang_module.sarif.gz.facts"
{
  printf -- '-\t-\tresults=480\n'
  printf -- '-\t-\tloc=file:///home/dev/src/large.c:%s msg=Dereference of null pointer\n' 2 240 480
  printf -- '-\t-\tloc=file:///home/dev/src/large.c:%s msg=The left operand of\n' 3 241 481
} > "$here/clang_large.sarif.gz.facts"
