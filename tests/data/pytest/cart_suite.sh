# Sourced by the fixture scripts that need a real pytest run: write_cart_suite FILE N
# writes a suite of N passing tests and two failing ones (a wrong total with its
# message, and an error in the code under test) to FILE.
write_cart_suite() {
  n=$2
  cat > "$1" <<SRC
import pytest


def total(prices, discount=0):
    return sum(prices) - discount


@pytest.mark.parametrize("count", range($n))
def test_line_item_total_stays_exact(count):
    assert total([count, 1]) == count + 1


def test_discount_applies_once():
    assert total([10, 20], discount=5) == 30, "discount applied to the wrong total"


def test_empty_cart_is_zero():
    prices = None
    assert total(prices or [], discount=1) == 0
SRC
}
