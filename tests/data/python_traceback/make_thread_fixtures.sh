#!/bin/sh
# Regenerates the logs of a billing worker run with the machine's python3:
# logging.exception writes each failed invoice's traceback under its log line,
# chained by "raise ... from" (direct cause) and, for every fourth invoice, by
# a second error raised while handling the first; threads die with their own
# "Exception in thread" traceback; the run ends on an uncaught chained error.
#   threads_small.log          no invoice: a thread and the uncaught end, < 2 KiB
#   threads_mid.log.gz         290 invoices, ~200 KiB
#   threads_huge.log.gz        1800 invoices, > 1 MiB
# Facts: sampled failures' log lines, the frame that raised each sampled
# exception with its line, every thread's head, the run's count of its
# exception types.
# Usage: tests/data/python_traceback/make_thread_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/worker.py" <<'SRC'
import json
import logging
import sys
import threading

logging.basicConfig(format="%(asctime)s %(levelname)s [%(threadName)s] %(name)s: %(message)s", level=logging.INFO)
log = logging.getLogger("billing.worker")


class InvoiceError(Exception):
    pass


def parse_amount(raw):
    return int(raw)


def load(invoice):
    try:
        return parse_amount(invoice["amount"])
    except ValueError as e:
        raise InvoiceError(f"invoice {invoice['id']} has a bad amount") from e


def settle(invoice):
    try:
        load(invoice)
    except InvoiceError:
        if invoice["id"] % 4 == 0:
            json.loads("{bad json " + str(invoice["id"]))
        raise


def run(n):
    for i in range(1, n + 1):
        inv = {"id": i, "amount": str(i * 10) if i % 2 else f"{i}e"}
        try:
            settle(inv)
            log.info("settled invoice %d", i)
        except Exception:
            log.exception("settling invoice %d failed", i)
        if i % 25 == 0:
            t = threading.Thread(target=lambda k=i: {}["ledger-%d" % k], name=f"ledger-{i}")
            t.start()
            t.join()


run(int(sys.argv[1]))
t = threading.Thread(target=lambda: 1 / 0, name="closer")
t.start()
t.join()
settle({"id": 9999, "amount": "NaN"})
SRC
facts() {  # facts LOG EVERY
  python3 - "$1" "$2" <<'PY'
import re, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
every = int(sys.argv[2])
failed = [i for i, l in enumerate(lines) if " ERROR [" in l and l.endswith(" failed")]
for i in failed[::every] + failed[-1:]:
    print(f"-\t-\t{lines[i]}")
# The frame that raised each sampled exception: the last "File" line above its exception line.
exceptions = []
last = None
for i, l in enumerate(lines):
    m = re.match(r'  File "([^"]+)", line (\d+), in (\S+)', l)
    if m:
        last = m
    elif last is not None and re.match(r"^[A-Za-z_][\w.]*(Error|Exception)\b", l):
        exceptions.append((last.group(1), last.group(2), l))
        last = None
for f, n, l in exceptions[::every] + exceptions[-1:]:
    print(f"{f}\t{n}\t{l}")
for l in lines:
    if l.startswith("Exception in thread"):
        print(f"-\t-\t{l}")
counts = {}
for i, l in enumerate(lines):
    if l.startswith("Traceback"):
        j = i + 1
        while j < len(lines) and lines[j].startswith(" "):
            j += 1
        name = lines[j].split(":")[0]
        counts[name] = counts.get(name, 0) + 1
ranked = sorted(counts.items(), key=lambda kv: -kv[1])
# The run's count, whatever order types of the same count come in.
print(f"-\t-\t[SUMMARY] {sum(counts.values())} exceptions: ")
for name, n in ranked:
    print(f"~\t-\t\\[SUMMARY\\] .*\\b{n} {re.escape(name)}\\b")
PY
}
for run in small:0:1 mid:290:12 huge:1800:60; do
  name=threads_${run%%:*}
  rest=${run#*:}
  invoices=${rest%%:*}
  every=${rest#*:}
  (cd "$work" && python3 worker.py "$invoices" > "$work/$name.log" 2>&1) || true
  if [ "$name" = threads_small ]; then
    cp "$work/$name.log" "$here/$name.log"
    facts "$here/$name.log" "$every" > "$here/$name.log.facts"
  else
    gzip -n -9 -c "$work/$name.log" > "$here/$name.log.gz"
    facts "$work/$name.log" "$every" > "$here/$name.log.gz.facts"
  fi
done
