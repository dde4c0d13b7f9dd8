#!/bin/sh
# Regenerates the Jest runs in this directory, each with the facts that must
# survive it in a .facts file beside it: a small cart suite with two failing
# tests (a wrong total, an error thrown in the code under test), a skipped and
# a todo test (jest_small.txt); the same kind of suite spread over many files
# and run --verbose, so that passing tests fill ~200 KiB (jest_200k.txt.gz)
# and over 1 MiB (jest_huge.txt.gz), a few files failing among them.
# Jest comes from npm: JEST_HOME may name a directory whose node_modules holds
# it already, otherwise it is installed into a temporary directory.
# Usage: tests/data/nodejs/make_jest_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "${JEST_HOME:-}" ]; then
  JEST_HOME="$work/npm"
  mkdir -p "$JEST_HOME"
  (cd "$JEST_HOME" && npm init -y >/dev/null && npm install --no-audit --no-fund jest >/dev/null 2>&1)
fi

# make_suite DIR FILES TESTS FAILING: FILES test files of TESTS tests each; the
# files numbered in FAILING (blank-separated) hold the two failing tests.
make_suite() {
  dir=$1 files=$2 tests=$3 failing=$4
  mkdir -p "$dir/src"
  cat > "$dir/package.json" <<'SRC'
{ "name": "shop", "version": "1.0.0", "private": true }
SRC
  cat > "$dir/src/cart.js" <<'SRC'
'use strict';
function total(items) {
  return items.reduce((sum, item) => sum + item.price * item.qty, 0) - 1;
}
function findOrder(orders, id) {
  const order = orders.find((o) => o.id === id);
  if (!order) throw new Error(`missing order ${id}`);
  return order;
}
module.exports = { total, findOrder };
SRC
  n=1
  while [ "$n" -le "$files" ]; do
    f="$dir/src/cart$n.test.js"
    {
      echo "'use strict';"
      echo "const { total, findOrder } = require('./cart');"
      echo ""
      echo "describe('cart $n', () => {"
      t=1
      while [ "$t" -le "$tests" ]; do
        echo "  test('adds item $t of file $n', () => { expect(total([{ price: $t, qty: 1 }]) + 1).toBe($t); });"
        t=$((t + 1))
      done
      case " $failing " in
        *" $n "*)
          echo "  test('total of file $n', () => {"
          echo "    expect(total([{ price: 1500, qty: 1 }])).toBe(1500);"
          echo "  });"
          echo "  test('finds order of file $n', () => {"
          echo "    expect(findOrder([{ id: 1 }], 7)).toEqual({ id: 7 });"
          echo "  });"
          echo "  test.skip('refunds of file $n', () => {});"
          echo "  test.todo('coupons of file $n');"
          ;;
      esac
      echo "});"
    } > "$f"
    n=$((n + 1))
  done
}

# run DIR OUT: runs jest in DIR, fixing the temporary root and the timings.
run() {
  (cd "$1" && CI=true FORCE_COLOR=0 NO_COLOR=1 NODE_PATH="$JEST_HOME/node_modules" \
    node "$JEST_HOME/node_modules/jest/bin/jest.js" --ci --colors=false $3 > "$work/out.txt" 2>&1) || true
  sed -e "s|$1|/home/dev/shop|g" -e 's/([0-9]* ms)/(1 ms)/' -e 's/^\(PASS\|FAIL\) \(.*\) ([0-9.]* s)$/\1 \2/' -e 's/^Time: .*/Time:        1.234 s/' \
    -e 's/^Ran all test suites.*/Ran all test suites./' "$work/out.txt" > "$2"
}

make_suite "$work/small" 1 1 "1"
run "$work/small" "$here/jest_small.txt" ""
make_suite "$work/mid" 40 120 "7 23"
run "$work/mid" "$work/jest_200k.txt" "--verbose"
make_suite "$work/huge" 100 400 "3 50 98"
run "$work/huge" "$work/jest_huge.txt" "--verbose"
gzip -9n -c "$work/jest_200k.txt" > "$here/jest_200k.txt.gz"
gzip -9n -c "$work/jest_huge.txt" > "$here/jest_huge.txt.gz"
cat > "$here/jest_small.txt.facts" <<'FACTS'
-	-	Test Suites: 1 failed, 1 total
-	-	2 failed, 1 skipped, 1 todo, 1 passed, 5 total
src/cart1.test.js	7	at Object.toBe
src/cart1.test.js	10	at Object.findOrder
src/cart.js	7	at findOrder
-	-	cart 1 › total of file 1
-	-	Received: 1499
-	-	cart 1 › finds order of file 1
-	-	missing order 7
-	-	skipped refunds of file 1
-	-	todo coupons of file 1
!	-	0 failed
FACTS
cat > "$here/jest_200k.txt.gz.facts" <<'FACTS'
-	-	Test Suites: 2 failed, 38 passed, 40 total
-	-	4 failed, 2 skipped, 2 todo, 4800 passed, 4808 total
src/cart7.test.js	126	at Object.toBe
src/cart23.test.js	129	at Object.findOrder
src/cart.js	7	at findOrder
-	-	cart 7 › total of file 7
-	-	cart 23 › finds order of file 23
-	-	missing order 7
!	-	0 failed
FACTS
cat > "$here/jest_huge.txt.gz.facts" <<'FACTS'
-	-	Test Suites: 3 failed, 97 passed, 100 total
-	-	6 failed, 3 skipped, 3 todo, 40000 passed, 40012 total
src/cart3.test.js	406	at Object.toBe
src/cart50.test.js	409	at Object.findOrder
src/cart98.test.js	406	at Object.toBe
-	-	cart 98 › finds order of file 98
-	-	missing order 7
!	-	0 failed
FACTS
ls -l "$work"/jest_*.txt "$here/jest_small.txt" >&2
