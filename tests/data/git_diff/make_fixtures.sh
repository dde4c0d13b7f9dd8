#!/usr/bin/env bash
# Regenerates the diffs in this directory from a scratch repository: a Python
# module whose hunks hold blank lines (git writes them as a lone space) and a
# line of spaces only, as `git diff`, `git log -p` and `diff -u` print them.
# Fixed identities and dates keep the hashes stable between runs of the same git.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export GIT_AUTHOR_NAME="Dev One" GIT_AUTHOR_EMAIL="dev1@example.com"
export GIT_COMMITTER_NAME="Dev One" GIT_COMMITTER_EMAIL="dev1@example.com"
export GIT_CONFIG_NOSYSTEM=1 HOME="$work/home" LC_ALL=C TZ=UTC
mkdir -p "$HOME"
git config --global init.defaultBranch main
tick=1704463381
commit() {  # commit <message...>
  tick=$((tick + 3600))
  GIT_AUTHOR_DATE="@$tick +0100" GIT_COMMITTER_DATE="@$tick +0100" git commit -q "$@"
}

git init -q "$work/repo"
cd "$work/repo"
mkdir -p shop
# The blank lines between functions and inside them are what a diff carries as
# context; the line after "def total" holds four spaces and nothing else.
cat > shop/cart.py <<'PY'
"""A shopping cart that keeps line items and prices them."""

from dataclasses import dataclass, field


@dataclass
class Item:
    sku: str
    price: int
    quantity: int = 1


@dataclass(slots=True)
class Cart:
    items: list[Item] = field(default_factory=list)

    def add(self, sku: str, price: int, quantity: int = 1) -> None:
        self.items.append(Item(sku, price, quantity))

    def remove(self, sku: str) -> None:
        self.items = [item for item in self.items if item.sku != sku]

    def total(self) -> int:
    
        return sum(item.price * item.quantity for item in self.items)

    def count(self) -> int:
        return sum(item.quantity for item in self.items)


def empty_cart() -> Cart:
    return Cart()
PY
cat > shop/pricing.py <<'PY'
"""Prices, taxes and rounding for the shop."""

from decimal import Decimal, ROUND_HALF_UP


TAX_RATES = {
    "standard": Decimal("0.20"),
    "reduced": Decimal("0.05"),
    "zero": Decimal("0"),
}


def with_tax(amount: Decimal, rate: str = "standard") -> Decimal:
    return amount * (1 + TAX_RATES[rate])


def rounded(amount: Decimal) -> Decimal:
    return amount.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def price_line(unit: Decimal, quantity: int, rate: str = "standard") -> Decimal:
    gross = with_tax(unit * quantity, rate)
    return rounded(gross)


def describe(amount: Decimal) -> str:
    return f"{amount:.2f} EUR"
PY
git add . && commit -m "Add the cart" -m "Items, adding and removing, and the total."
cp shop/cart.py "$work/cart_before.py"

python3 - shop/cart.py <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
text = text.replace("    quantity: int = 1\n", "    quantity: int = 1\n    discount: int = 0\n")
text = text.replace(
    "        self.items.append(Item(sku, price, quantity))\n",
    "        for item in self.items:\n"
    "            if item.sku == sku:\n"
    "                item.quantity += quantity\n"
    "                return\n"
    "\n"
    "        self.items.append(Item(sku, price, quantity))\n")
text = text.replace(
    "        return sum(item.price * item.quantity for item in self.items)\n",
    "        gross = sum(item.price * item.quantity for item in self.items)\n"
    "\n"
    "        return gross - sum(item.discount for item in self.items)\n")
text = text.replace("def empty_cart() -> Cart:\n    return Cart()\n",
                    "def empty_cart() -> Cart:\n    \"\"\"A cart without items.\"\"\"\n\n    return Cart()\n")
open(path, "w").write(text)
PY
python3 - shop/pricing.py <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
text = text.replace('    "zero": Decimal("0"),\n', '    "zero": Decimal("0"),\n    "super_reduced": Decimal("0.021"),\n')
text = text.replace(
    "def with_tax(amount: Decimal, rate: str = \"standard\") -> Decimal:\n    return amount * (1 + TAX_RATES[rate])\n",
    "def with_tax(amount: Decimal, rate: str = \"standard\") -> Decimal:\n"
    "    if rate not in TAX_RATES:\n"
    "        raise KeyError(f\"unknown tax rate {rate!r}\")\n"
    "\n"
    "    return amount * (1 + TAX_RATES[rate])\n")
text = text.replace(
    "    gross = with_tax(unit * quantity, rate)\n    return rounded(gross)\n",
    "    if quantity <= 0:\n"
    "        return Decimal(\"0.00\")\n"
    "\n"
    "    gross = with_tax(unit * quantity, rate)\n"
    "    return rounded(gross)\n")
text = text.replace('    return f"{amount:.2f} EUR"\n', '    return f"{rounded(amount):.2f} EUR"\n')
open(path, "w").write(text)
PY
git diff -U5 > "$out/blank_context.diff"
cp shop/cart.py "$work/cart_after.py"
git add . && commit -m "Merge repeated items and apply discounts" -m "Adding a SKU twice raises its quantity.

Discounts are taken off the total."
git log -p -2 > "$out/log_patch.diff"
(cd "$work" && diff -u cart_before.py cart_after.py | sed -e 's/^\(---\|+++\) \([^\t]*\)\t.*/\1 \2/') \
  > "$out/unified_blank_context.diff" || true

# The same change as Mercurial and Subversion print it: no git headers, only the
# "---"/"+++" pair (with the tools' own dates and revisions) over each hunk.
export HGUSER="Dev One <dev1@example.com>" HGPLAIN=1
hg init -q "$work/hgrepo"
cd "$work/hgrepo"
cp "$work/cart_before.py" cart.py
hg add -q cart.py && hg commit -q -m "Add the cart" -d "1704463381 0"
cp "$work/cart_after.py" cart.py
# (hg dates the working file with the time of the run: only that line changes between runs)
hg diff > "$out/hg_blank_context.diff"

svnadmin create "$work/svnrepo"
svn checkout -q "file://$work/svnrepo" "$work/svnwc"
cd "$work/svnwc"
cp "$work/cart_before.py" cart.py
svn add -q cart.py && svn commit -q -m "Add the cart"
cp "$work/cart_after.py" cart.py
svn diff > "$out/svn_blank_context.diff"
