#!/bin/sh
# Regenerates six_failures.txt: a real pytest run (Debian's python3-pytest)
# over a small package where six tests fail with long assertion diffs, so the
# quoted "E" lines far outnumber the short test summary's FAILED lines. The
# facts that must survive (every failing test id, the failure count, each
# failure's file:line) are written to the .facts file beside it.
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
