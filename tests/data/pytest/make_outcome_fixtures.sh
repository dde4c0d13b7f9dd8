#!/bin/sh
# Regenerates shop_outcomes_*.txt: real `pytest -rA` runs (Debian's
# python3-pytest) of a suite holding every outcome at once: a failed
# assertion, an exception raised below the test, a strict xfail that passed,
# a plain xfail, a skip, a warning, and a test module that fails to import
# (collection goes on past it), under the long, short and line tracebacks.
# Each output has a .facts file beside it: every failure's name, place and
# reason, the reasons of the skip and the xfails, and pytest's own totals.
# Usage: tests/data/pytest/make_outcome_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

mkdir -p "$work/shop/tests"
cat > "$work/shop/tests/test_shop.py" <<'SRC'
import warnings
import pytest


def price(q):
    if q < 0:
        raise ValueError(f"quantity must be positive, got {q}")
    return q * 10


def test_price():
    assert price(2) == 21


def test_negative():
    price(-1)


def test_warn():
    warnings.warn("old api", DeprecationWarning)


@pytest.mark.xfail(reason="rounding not done", strict=True)
def test_round():
    assert True


@pytest.mark.xfail(reason="discounts later")
def test_discount():
    assert False


@pytest.mark.skip(reason="sandbox down")
def test_refund():
    pass
SRC
echo "import nosuchmodule" > "$work/shop/tests/test_broken.py"

tab=$(printf '\t')
for tb in long short line; do
  out="$here/shop_outcomes_$tb.txt"
  (cd "$work/shop" && /usr/bin/python3 -m pytest -p no:cacheprovider -rA --tb=$tb \
    --continue-on-collection-errors tests > "$work/out.txt" 2>&1) || true
  # Durations, the installed plugins and the temporary root vary per run.
  sed -e "s|$work/shop|/home/dev/shop|g" -e 's/ in [0-9.]*s / in 0.20s /' -e '/^plugins:/d' "$work/out.txt" > "$out"
  {
    echo "tests/test_broken.py${tab}1${tab}in <module>"
    echo "-${tab}-${tab}E   ModuleNotFoundError: No module named 'nosuchmodule'"
    echo "-${tab}-${tab}ERROR tests/test_broken.py"
    echo "-${tab}-${tab}FAILED tests/test_shop.py::test_price - assert 20 == 21"
    echo "-${tab}-${tab}FAILED tests/test_shop.py::test_negative"
    echo "-${tab}-${tab}ValueError: quantity must be positive, got -1"
    echo "-${tab}-${tab}FAILED tests/test_shop.py::test_round"
    echo "-${tab}-${tab}[XPASS(strict)] rounding not done"
    echo "-${tab}-${tab}XFAIL tests/test_shop.py::test_discount - discounts later"
    echo "-${tab}-${tab}SKIPPED [1] tests/test_shop.py:33: sandbox down"
    echo "-${tab}-${tab}DeprecationWarning: old api"
    echo "-${tab}-${tab}3 failed, 1 passed, 1 skipped, 1 xfailed, 1 warning, 1 error in 0.20s"
    echo "-${tab}-${tab}PYTEST: passed=1 failed=3 skipped=1 errors=1 xfail=1 xpass=0"
    case $tb in
      line) echo "tests/test_shop.py${tab}12${tab}assert 20 == 21"
            echo "tests/test_shop.py${tab}7${tab}ValueError: quantity must be positive, got -1" ;;
      short) echo "tests/test_shop.py${tab}16${tab}in test_negative"
             echo "tests/test_shop.py${tab}7${tab}in price"
             echo "-${tab}-${tab}raise ValueError(f\"quantity must be positive, got {q}\")" ;;
      long) echo "tests/test_shop.py${tab}7${tab}ValueError"
            echo "-${tab}-${tab}>           raise ValueError(f\"quantity must be positive, got {q}\")" ;;
    esac
  } > "$out.facts"
done
