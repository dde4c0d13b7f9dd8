import json
import logging
import sys

logging.basicConfig(stream=sys.stdout, format="%(asctime)s %(levelname)s %(name)s: %(message)s",
                    datefmt="2026-03-02T10:00:00")
log = logging.getLogger("orders")
RATES = {"eu": 0.2, "us": 0.07}


class PaymentDeclined(Exception):
    pass


def tax(region):
    return RATES[region]


def price(order):
    if order["qty"] <= 0:
        raise ValueError(f"order {order['id']}: quantity must be positive, got {order['qty']}")
    return order["qty"] * 10 * (1 + tax(order["region"]))


def pay(order):
    if order["id"] % 7 == 3:
        raise PaymentDeclined(f"order {order['id']}: card refused")
    return price(order)


def handle(raw):
    order = json.loads(raw)
    return pay(order)


def main(count):
    regions = ["eu", "us", "mars"]
    for n in range(count):
        raw = json.dumps({"id": n, "qty": (n % 5) - 1, "region": regions[n % 3]})
        if n % 11 == 5:
            raw = raw[:-1]
        try:
            log.info("order %d total %s", n, handle(raw))
        except Exception:
            log.exception("order %d failed", n)


main(int(sys.argv[1]))
