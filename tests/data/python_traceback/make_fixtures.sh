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
