#!/bin/sh
# Regenerates the runs of node's built-in test runner in this directory, each
# with the facts that must survive it written to a .facts file beside it: one
# suite of a shop cart (three failing tests: a wrong total, an error thrown in
# the code under test, a deep-equal diff; a skipped and a todo test) run with
# the TAP reporter and with node's "spec" reporter, whose run has its facts written beside it;
# the TAP run is checked whole by the plugin's own test.
# Usage: tests/data/node_error/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cart_app.sh"
cat > "$app/test/cart.test.js" <<'SRC'
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { total, findOrder } = require('../cart.js');

test('total adds prices', () => {
  assert.strictEqual(total([{ price: 1500, qty: 1 }]), 1500);
});

test('empty cart is free', () => {
  assert.strictEqual(total([]), -1);
});

test('missing order', () => {
  findOrder([{ id: 'a1' }], 'b2');
});

test('lists match', () => {
  assert.deepStrictEqual([1, 2, 3], [1, 2, 4]);
});

test('skipped refund', { skip: 'refunds are not built yet' }, () => {});

test('todo coupons', { todo: 'coupons come later' }, () => {});
SRC
for reporter in tap spec; do
  (cd "$app" && node --test --test-reporter=$reporter test/ > "$work/$reporter.txt" 2>&1) || true
  # Durations vary per run: fixed values keep the files stable.
  sed -e "s|$work|/home/dev|g" -e 's/duration_ms: [0-9.]*/duration_ms: 1.5/' -e 's/duration_ms [0-9.]*/duration_ms 1.5/' \
    -e 's/ ([0-9.]*ms)/ (1.5ms)/' "$work/$reporter.txt" > "$here/node_test_$reporter.txt"
done
cat > "$here/node_test_spec.txt.facts" <<'FACTS'
-	-	✖ total adds prices
-	-	✖ missing order
-	-	✖ lists match
/home/dev/shop/test/cart.test.js	7	TestContext.<anonymous>
/home/dev/shop/cart.js	7	at findOrder
/home/dev/shop/test/cart.test.js	15	TestContext.<anonymous>
/home/dev/shop/test/cart.test.js	19	TestContext.<anonymous>
-	-	1499 !== 1500
-	-	Error: missing order b2
-	-	Expected values to be strictly deep-equal:
-	-	refunds are not built yet
-	-	ℹ tests 6
-	-	ℹ pass 1
-	-	ℹ fail 3
-	-	ℹ skipped 1
-	-	ℹ todo 1
FACTS
cat > "$here/node_test_tap.txt.facts" <<'FACTS'
-	-	not ok 1 - total adds prices
-	-	not ok 3 - missing order
-	-	not ok 4 - lists match
/home/dev/shop/test/cart.test.js	7	TestContext.<anonymous>
/home/dev/shop/cart.js	7	findOrder
/home/dev/shop/test/cart.test.js	19	TestContext.<anonymous>
-	-	1499 !== 1500
-	-	error: 'missing order b2'
-	-	    2: 4
-	-	    2: 3
-	-	# SKIP refunds are not built yet
-	-	# TODO coupons come later
-	-	# pass 1
-	-	# fail 3
-	-	# skipped 1
FACTS
