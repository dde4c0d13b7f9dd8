#!/bin/sh
# Regenerates deep_stack.log: the traceback of a real Python run whose error
# is raised 24 calls deep, through a request handler, a middleware chain and
# a pricing module, so the frame that raised is far below the fifteenth. The
# facts that must survive (the outermost frame, the frame that raised, the
# exception) are written to the .facts file beside it.
# Usage: tests/data/python_traceback/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
app="$work/srv/shop"
mkdir -p "$app/shop"
: > "$app/shop/__init__.py"
cat > "$app/shop/pricing.py" <<'SRC'
RATES = {"eu": 0.2, "us": 0.07}


def tax_rate(region):
    return RATES[region.lower()] if region else default_rate(region)


def default_rate(region):
    raise ValueError(f"no tax rate for region {region!r}")


def line_total(item, region):
    return item["price"] * (1 + tax_rate(region))
SRC
{
  echo "from shop import pricing"
  echo
  echo
  echo "def handle(order):"
  echo "    return layer_1(order)"
  i=1
  while [ "$i" -lt 20 ]; do
    echo
    echo
    echo "def layer_$i(order):"
    echo "    return layer_$((i + 1))(order)"
    i=$((i + 1))
  done
  echo
  echo
  echo "def layer_20(order):"
  echo "    return sum(pricing.line_total(item, order[\"region\"]) for item in order[\"items\"])"
} > "$app/shop/middleware.py"
cat > "$app/serve.py" <<'SRC'
from shop import middleware

if __name__ == "__main__":
    print(middleware.handle({"region": "", "items": [{"price": 10}]}))
SRC
cd "$app"
python3 serve.py > "$work/out.log" 2>&1 || true
sed "s|$work|/home/dev|g" "$work/out.log" > "$here/deep_stack.log"
cat > "$here/deep_stack.log.facts" <<'FACTS'
/home/dev/srv/shop/serve.py	4	ValueError: no tax rate for region ''
/home/dev/srv/shop/shop/pricing.py	9	raise ValueError(f"no tax rate for region {region!r}")
/home/dev/srv/shop/shop/pricing.py	5	default_rate(region)
/home/dev/srv/shop/shop/middleware.py	5	return layer_1(order)
FACTS

# A unittest run in which three tests fail with the same exception type, each
# at its own place, and three more raise: a KeyError, a class that does not
# end in "Error" and a StopIteration.
suite="$work/suite"
mkdir -p "$suite/shop"
: > "$suite/shop/__init__.py"
cat > "$suite/shop/orders.py" <<'SRC'
class Declined(Exception):
    """The card was refused; named without "Error"."""


def charge(amount):
    if amount > 100:
        raise Declined(f"card refused for {amount}")
    return amount


def first_open(orders):
    return next(o for o in orders if o["open"])
SRC
cat > "$suite/test_shop.py" <<'SRC'
import unittest

from shop import orders


class ShopTests(unittest.TestCase):
    def test_total(self):
        self.assertEqual(sum([5, 10]), 16)

    def test_names(self):
        self.assertEqual("pen".upper(), "PENS")

    def test_lists(self):
        got = [1, 2, 3]
        want = [1, 2, 4]
        # An Error in this comment is no exception.
        self.assertEqual(got, want)

    def test_lookup(self):
        stock = {"pen": 3}
        self.assertEqual(stock["ink"], 1)

    def test_charge(self):
        orders.charge(250)

    def test_first_open(self):
        orders.first_open([{"open": False}])

    def test_ok(self):
        self.assertTrue(orders.charge(5))


if __name__ == "__main__":
    unittest.main()
SRC
(cd "$suite" && python3 -m unittest -v test_shop > "$work/unittest.log" 2>&1) || true
sed "s|$work|/home/dev|g; s/ in [0-9.]*s$/ in 0.005s/" "$work/unittest.log" > "$here/unittest_failures.log"
cat > "$here/unittest_failures.log.facts" <<'FACTS'
-	-	FAIL: test_total (test_shop.ShopTests.test_total)
-	-	FAIL: test_names (test_shop.ShopTests.test_names)
-	-	FAIL: test_lists (test_shop.ShopTests.test_lists)
-	-	ERROR: test_lookup (test_shop.ShopTests.test_lookup)
-	-	ERROR: test_charge (test_shop.ShopTests.test_charge)
-	-	ERROR: test_first_open (test_shop.ShopTests.test_first_open)
/home/dev/suite/test_shop.py	8	in test_total
/home/dev/suite/test_shop.py	11	in test_names
/home/dev/suite/test_shop.py	17	in test_lists
/home/dev/suite/test_shop.py	21	in test_lookup
/home/dev/suite/test_shop.py	24	in test_charge
/home/dev/suite/shop/orders.py	7	in charge
/home/dev/suite/test_shop.py	27	in test_first_open
/home/dev/suite/shop/orders.py	12	in first_open
-	-	AssertionError: 15 != 16
-	-	AssertionError: 'PEN' != 'PENS'
-	-	AssertionError: Lists differ: [1, 2, 3] != [1, 2, 4]
-	-	KeyError: 'ink'
-	-	shop.orders.Declined: card refused for 250
-	-	StopIteration
-	-	Ran 7 tests
-	-	FAILED (failures=3, errors=3)
FACTS

# A worker that logs every traceback it catches: a retry loop raising the very
# same error three times (a real repeat), then an interrupt, an exit request
# and a custom error, each once. The count of the tracebacks' types is kept
# too: names that do not end in "Error" count as well.
cat > "$suite/worker.py" <<'SRC'
import sys
import traceback


class Backoff(Exception):
    pass


def fetch(url):
    raise ConnectionError(f"connection refused: {url}")


def step(kind):
    if kind == "interrupt":
        raise KeyboardInterrupt
    if kind == "exit":
        sys.exit(3)
    if kind == "backoff":
        raise Backoff("retry in 30s")
    fetch("http://127.0.0.1:9/queue")


for kind in ["fetch", "fetch", "fetch", "interrupt", "exit", "backoff"]:
    try:
        step(kind)
    except BaseException:
        print(f"worker: step {kind} failed", flush=True)
        traceback.print_exc(file=sys.stdout)
SRC
(cd "$suite" && python3 worker.py > "$work/worker.log" 2>&1) || true
sed "s|$work|/home/dev|g" "$work/worker.log" > "$here/worker_retries.log"
cat > "$here/worker_retries.log.facts" <<'FACTS'
/home/dev/suite/worker.py	10	in fetch
/home/dev/suite/worker.py	15	in step
/home/dev/suite/worker.py	17	in step
/home/dev/suite/worker.py	19	in step
-	-	ConnectionError: connection refused: http://127.0.0.1:9/queue
-	-	KeyboardInterrupt
-	-	SystemExit: 3
-	-	Backoff: retry in 30s
-	-	worker: step interrupt failed
-	-	[SUMMARY] 6 exceptions: 3 ConnectionError, 1 Backoff, 1 KeyboardInterrupt, 1 SystemExit
FACTS

# An order service's log: every order that fails logs its traceback, each with
# its own order number, so no two are the same; a payload that is not JSON
# fails inside the standard library, below the service's own frames. Written
# at about 200 KiB and above 1 MiB; the facts name every 40th failure.
cp "$here/service.py" "$suite/service.py"
for size in 400 2400; do
  name=service_$size
  (cd "$suite" && python3 service.py "$size" > "$work/$name.log" 2>&1) || true
  sed "s|$work|/home/dev|g" "$work/$name.log" > "$here/$name.log"
  python3 "$here/service_facts.py" "$here/$name.log" > "$here/$name.log.facts"
  gzip -n -9 -f "$here/$name.log"
  mv "$here/$name.log.facts" "$here/$name.log.gz.facts"
done
