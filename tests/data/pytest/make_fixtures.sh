#!/bin/sh
# Regenerates the pytest outputs of this directory, each with the facts that
# must survive it written to a .facts file beside it, from real runs of
# Debian's python3-pytest:
# - six_failures.txt: six tests fail with long assertion diffs, so the quoted
#   "E" lines far outnumber the short test summary's FAILED lines;
# - cart_*.txt: a shop cart suite (failures raised in the code under test,
#   a long list diff, xfail, xpass, skip, a warning, a comment saying "Error")
#   under every --tb mode and -rA, -v, -q and -x, a conftest that fails to
#   import, a module that fails to collect, a passing run;
# - bulk_*.txt.gz: the same kind of suite with thousands of parametrized
#   cases, about 200 KiB and above 1 MiB, failures scattered among them.
# Usage: tests/data/pytest/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
proj="$work/projects/inventory"
mkdir -p "$proj/inventory" "$proj/tests"
: > "$proj/inventory/__init__.py"
cat > "$proj/inventory/stock.py" <<'SRC'
def snapshot(sku):
    return {"sku": sku, "on_hand": 7, "reserved": 2, "warehouse": "north", "status": "active"}


def reorder_list(skus):
    return [s.upper() for s in skus if not s.startswith("x")]
SRC
cat > "$proj/tests/test_stock.py" <<'SRC'
from inventory.stock import reorder_list, snapshot


def test_snapshot_on_hand():
    assert snapshot("a1") == {"sku": "a1", "on_hand": 8, "reserved": 2, "warehouse": "north", "status": "active"}


def test_snapshot_warehouse():
    assert snapshot("b2") == {"sku": "b2", "on_hand": 7, "reserved": 2, "warehouse": "south", "status": "active"}


def test_snapshot_status():
    assert snapshot("c3") == {"sku": "c3", "on_hand": 7, "reserved": 2, "warehouse": "north", "status": "retired"}


def test_reorder_keeps_order():
    assert reorder_list(["b", "a", "xc"]) == ["A", "B"]


def test_reorder_drops_x():
    assert reorder_list(["xa", "b", "xc", "d"]) == ["B", "D", "XC"]


def test_reorder_empty():
    assert reorder_list(["x"]) == [""]


def test_snapshot_sku():
    assert snapshot("d4")["sku"] == "d4"
SRC
cd "$proj"
/usr/bin/python3 -m pytest -p no:cacheprovider -o console_output_style=classic tests > "$work/out.txt" 2>&1 || true
# Timings and the interpreter line vary per run: fixed values keep the file stable.
sed -e "s|$work|/home/dev|g" -e 's/ in [0-9.]*s / in 0.05s /' "$work/out.txt" > "$here/six_failures.txt"
cat > "$here/six_failures.txt.facts" <<'FACTS'
-	-	tests/test_stock.py::test_snapshot_on_hand
-	-	tests/test_stock.py::test_snapshot_warehouse
-	-	tests/test_stock.py::test_snapshot_status
-	-	tests/test_stock.py::test_reorder_keeps_order
-	-	tests/test_stock.py::test_reorder_drops_x
-	-	tests/test_stock.py::test_reorder_empty
tests/test_stock.py	5	AssertionError
tests/test_stock.py	9	AssertionError
tests/test_stock.py	13	AssertionError
tests/test_stock.py	17	AssertionError
tests/test_stock.py	21	AssertionError
tests/test_stock.py	25	AssertionError
~	-	6 failed|failed=6
!	-	failed=0
FACTS

# The shop cart suite.
cart="$work/cart"
mkdir -p "$cart/shop" "$cart/tests" "$cart/broken" "$cart/uncollectable"
: > "$cart/shop/__init__.py"
cat > "$cart/shop/cart.py" <<'SRC'
import warnings


class Cart:
    def __init__(self):
        self.items = []

    def add(self, name, price, qty=1):
        # Error code only: a bad quantity is the caller's fault.
        check_quantity(qty)
        self.items.append((name, price, qty))

    def total(self):
        return sum(price * qty for _, price, qty in self.items) - 1

    def legacy_total(self):
        warnings.warn("legacy_total is deprecated; use total", DeprecationWarning)
        return self.total()


def check_quantity(qty):
    if qty <= 0:
        raise ValueError(f"quantity must be positive, got {qty}")
SRC
cat > "$cart/tests/test_cart.py" <<'SRC'
import pytest

from shop.cart import Cart


def test_total_wrong():
    cart = Cart()
    cart.add("pen", 1500)
    assert cart.total() == 1500


def test_negative_quantity():
    cart = Cart()
    cart.add("pen", 10, qty=-1)


def test_lists():
    got = list(range(40))
    want = list(range(19)) + [99] + list(range(20, 40))
    assert got == want


def test_missing_order():
    orders = {"a1": 3}
    assert orders["b2"] == 3


def test_legacy_total():
    cart = Cart()
    cart.add("pen", 2)
    assert cart.legacy_total() == 1


def test_add_item():
    cart = Cart()
    cart.add("pen", 2)
    assert len(cart.items) == 1


@pytest.mark.xfail(reason="discounts are not implemented yet")
def test_discount():
    assert Cart().total() == -10


@pytest.mark.xfail(reason="rounding was fixed upstream")
def test_rounding():
    assert round(2.675, 2) == 2.67


@pytest.mark.skip(reason="needs the payment sandbox")
def test_payment():
    pass
SRC
cat > "$cart/broken/conftest.py" <<'SRC'
"""Fixtures for the cart tests."""
import pytest

from shop.cart import Cart


from shop.payments import Gateway
SRC
printf 'def test_ok():\n    assert True\n' > "$cart/broken/test_ok.py"
printf 'from shop.cart import Cart\n\n\ndef test_add():\n    Cart().add("pen", 1)\n' > "$cart/uncollectable/test_add.py"
printf 'import shop.nothing\n' > "$cart/uncollectable/test_lookup.py"

# Runs pytest in the cart project with the arguments given; writes <name>.txt
# with the run's paths, timings and object addresses made stable.
run_cart() {
  name=$1
  shift
  (cd "$cart" && /usr/bin/python3 -m pytest -p no:cacheprovider "$@" > "$work/$name.out" 2>&1) || true
  sed -e "s|$work|/home/dev|g" -e 's/ in [0-9.]*s\b/ in 0.05s/' -e 's/ (0:[0-9:]*)//' -e 's/0x[0-9a-f]\{8,\}/0x7f3a2c1b0e90/g' \
    "$work/$name.out" > "$here/$name.txt"
}

# Facts of every cart run that shows the failures' places and reasons.
cart_counts='4 failed, 2 passed, 1 skipped, 1 xfailed, 1 xpassed, 1 warning
PYTEST: passed=2 failed=4 skipped=1 errors=0 xfail=1 xpass=1'
cart_ids='tests/test_cart.py::test_total_wrong
tests/test_cart.py::test_negative_quantity
tests/test_cart.py::test_lists
tests/test_cart.py::test_missing_order'
cart_reasons='assert 1499 == 1500
ValueError: quantity must be positive, got -1
KeyError: '"'"'b2'"'"
cart_reports='XFAIL tests/test_cart.py::test_discount - discounts are not implemented yet
XPASS tests/test_cart.py::test_rounding rounding was fixed upstream
SKIPPED [1] tests/test_cart.py:50: needs the payment sandbox'

# Writes <name>.txt.facts: each argument a block of lines, each line a fact
# ("file<TAB>line<TAB>text", or a text that must be kept).
write_facts() {
  name=$1
  shift
  for block in "$@"; do
    printf '%s\n' "$block"
  done | awk -F '\t' 'NF == 3 { print; next } { print "-\t-\t" $0 }' > "$here/$name.txt.facts"
}
tab=$(printf '\t')
places_short="tests/test_cart.py${tab}9${tab}in test_total_wrong
tests/test_cart.py${tab}14${tab}in test_negative_quantity
shop/cart.py${tab}10${tab}in add
shop/cart.py${tab}23${tab}in check_quantity
tests/test_cart.py${tab}20${tab}in test_lists
tests/test_cart.py${tab}25${tab}in test_missing_order"
places_auto="tests/test_cart.py${tab}9${tab}AssertionError
tests/test_cart.py${tab}14${tab}tests/test_cart.py:14:
shop/cart.py${tab}10${tab}shop/cart.py:10:
shop/cart.py${tab}23${tab}ValueError
tests/test_cart.py${tab}20${tab}AssertionError
tests/test_cart.py${tab}25${tab}KeyError"
places_native="tests/test_cart.py${tab}9${tab}in test_total_wrong
tests/test_cart.py${tab}14${tab}in test_negative_quantity
shop/cart.py${tab}10${tab}in add
shop/cart.py${tab}23${tab}in check_quantity
tests/test_cart.py${tab}20${tab}in test_lists
tests/test_cart.py${tab}25${tab}in test_missing_order"
# The failing source lines a short traceback prints under each place, and its
# exception lines as written.
source_short='cart.add("pen", 10, qty=-1)
raise ValueError(f"quantity must be positive, got {qty}")
E   ValueError: quantity must be positive, got -1
E     At index 19 diff: 19 != 99'
warning="shop/cart.py${tab}17${tab}DeprecationWarning: legacy_total is deprecated; use total"

run_cart cart_auto_verbose -v tests
write_facts cart_auto_verbose "$cart_counts" "$cart_ids" "$cart_reasons" "$places_auto" "$warning" \
  "At index 19 diff: 19 != 99"
run_cart cart_long_report_all --tb=long -rA tests
write_facts cart_long_report_all "$cart_counts" "$cart_ids" "$cart_reasons" "$places_auto" "$warning" \
  "$cart_reports" "At index 19 diff: 19 != 99"
run_cart cart_short_report_all --tb=short -rA tests
write_facts cart_short_report_all "$cart_counts" "$cart_ids" "$cart_reasons" "$places_short" "$warning" \
  "$cart_reports" "At index 19 diff: 19 != 99" "$source_short"
run_cart cart_line_quiet --tb=line -q tests
write_facts cart_line_quiet "$cart_counts" "$cart_ids" "$cart_reasons" "$warning" \
  "tests/test_cart.py${tab}9${tab}assert 1499 == 1500
shop/cart.py${tab}23${tab}ValueError: quantity must be positive, got -1
tests/test_cart.py${tab}20${tab}assert [0, 1, 2, 3, 4, 5, ...] == [0, 1, 2, 3, 4, 5, ...]
tests/test_cart.py${tab}25${tab}KeyError: 'b2'"
run_cart cart_native_report_all --tb=native -rA tests
write_facts cart_native_report_all "$cart_counts" "$cart_ids" "$cart_reasons" "$places_native" "$warning" \
  "$cart_reports" "At index 19 diff: 19 != 99"
run_cart cart_no_traceback --tb=no -rA tests
write_facts cart_no_traceback "$cart_counts" "$cart_ids" "$cart_reports" \
  "FAILED tests/test_cart.py::test_missing_order - KeyError: 'b2'"
run_cart cart_stop_first -x --tb=native -v tests
write_facts cart_stop_first "tests/test_cart.py::test_total_wrong
assert 1499 == 1500
stopping after 1 failures
1 failed in
PYTEST: passed=0 failed=1 skipped=0 errors=0 xfail=0 xpass=0" \
  "tests/test_cart.py${tab}9${tab}in test_total_wrong"
run_cart cart_passing -q tests/test_cart.py::test_add_item tests/test_cart.py::test_payment
write_facts cart_passing "1 passed, 1 skipped" "!${tab}-${tab}failed"
run_cart cart_conftest_error broken
write_facts cart_conftest_error "ImportError while loading conftest" \
  "E   ModuleNotFoundError: No module named 'shop.payments'" "from shop.payments import Gateway" \
  "broken/conftest.py${tab}7${tab}in <module>"
run_cart cart_collection_error -rA uncollectable
write_facts cart_collection_error "ERROR uncollectable/test_lookup.py" \
  "ModuleNotFoundError: No module named 'shop.nothing'" "Interrupted: 1 error during collection" "1 error in" \
  "uncollectable/test_lookup.py${tab}1${tab}in <module>"

# The bulk suites: every case checks one stock level; a few have a wrong
# expectation, scattered over the run, and one of them fails with a long diff.
cat > "$cart/shop/stock.py" <<'SRC'
def level(sku):
    return (sku * 7) % 50


def levels(first, count):
    return [level(sku) for sku in range(first, first + count)]
SRC
# Writes tests/test_bulk.py with `$1` cases, case n failing when n % $2 == 13.
write_bulk() {
  cat > "$cart/tests/test_bulk.py" <<SRC
import pytest

from shop.stock import level, levels

WRONG = {n for n in range($1) if n % $2 == 13}


@pytest.mark.parametrize("sku", range($1))
def test_level(sku):
    want = (sku * 7) % 50 + (1 if sku in WRONG else 0)
    assert level(sku) == want, f"stock of sku {sku} is off"


def test_levels_block():
    got = levels(0, 60)
    want = [(n * 7) % 50 for n in range(60)]
    want[37] = -1
    assert got == want
SRC
}
# Facts of a bulk run: each failing case's id, place and reason, and the counts.
bulk_facts() {
  name=$1 cases=$2 every=$3
  failed=$(( (cases - 13 + every - 1) / every + 1 ))
  passed=$(( cases + 1 - failed ))
  n=13
  while [ "$n" -lt "$cases" ]; do
    printf -- '-\t-\ttests/test_bulk.py::test_level[%s]\n' "$n"
    printf -- '-\t-\tstock of sku %s is off\n' "$n"
    n=$((n + every))
  done
  printf -- '-\t-\ttests/test_bulk.py::test_levels_block\n'
  printf -- '-\t-\tAt index 37 diff: 9 != -1\n'
  printf 'tests/test_bulk.py\t11\t\n'
  printf 'tests/test_bulk.py\t18\t\n'
  printf -- '-\t-\t%s failed, %s passed in\n' "$failed" "$passed"
  printf -- '-\t-\tPYTEST: passed=%s failed=%s skipped=0 errors=0\n' "$passed" "$failed"
}
write_bulk 2200 301
run_cart bulk_verbose -v tests/test_bulk.py
bulk_facts bulk_verbose 2200 301 > "$here/bulk_verbose.txt.facts"
write_bulk 9000 181
run_cart bulk_report_all --tb=short -rA -v tests/test_bulk.py
bulk_facts bulk_report_all 9000 181 > "$here/bulk_report_all.txt.facts"
# -rA names every passing test in the short summary too: those lines go, and a note counts them.
printf -- '-\t-\t\342\200\246 %s lines omitted\n' "$(grep -c '^PASSED ' "$here/bulk_report_all.txt")" \
  >> "$here/bulk_report_all.txt.facts"
for name in bulk_verbose bulk_report_all; do
  gzip -n -9 -f "$here/$name.txt"
  mv "$here/$name.txt.facts" "$here/$name.txt.gz.facts"
done
