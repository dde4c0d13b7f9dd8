#!/bin/sh
# Regenerates the Java outputs of an order poster run with the real JDK: each
# order's LedgerException is logged by java.util.logging with its cause, and
# a resource that fails to close adds a "Suppressed:" exception (with its own
# "... 1 more") to the cause or to the exception itself; a pool's task fails
# (ExecutionException), a named thread dies of a NullPointerException and the
# main thread ends on an uncaught exception with a cause and a suppressed one.
#   suppressed_small.log         3 orders, < 2 KiB
#   suppressed_mid.log.gz        330 orders, ~200 KiB
#   suppressed_huge.log.gz       2400 orders, > 1 MiB
# Facts: every suppressed exception's message with the frame it was raised
# at (sampled in the large ones), each thread's uncaught exception, the
# run's count of its exception types (in the larger two).
# Usage: tests/data/java_stack/make_suppressed_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/src/com/shop/orders"
mkdir -p "$src" "$work/classes"
cat > "$src/Orders.java" <<'SRC'
package com.shop.orders;

import java.util.concurrent.*;
import java.util.logging.*;

public class Orders {
    static class LedgerException extends Exception {
        LedgerException(String m, Throwable c) { super(m, c); }
    }
    static class Channel implements AutoCloseable {
        final int id;
        Channel(int id) { this.id = id; }
        public void close() throws Exception {
            if (id % 2 == 1 || id % 3 == 0) throw new IllegalStateException("channel " + id + " already closed");
        }
    }
    static int parse(String qty) {
        return Integer.parseInt(qty);
    }
    static void post(int order, String qty) throws LedgerException {
        try (Channel c = new Channel(order)) {
            parse(qty);
            if (order % 7 == 0) throw new java.io.IOException("ledger timeout on order " + order);
        } catch (NumberFormatException e) {
            throw new LedgerException("order " + order + " rejected", e);
        } catch (Exception e) {
            throw new LedgerException("order " + order + " not posted", e);
        }
    }
    public static void main(String[] args) throws Exception {
        int n = Integer.parseInt(args[0]);
        Logger log = Logger.getLogger("com.shop.orders");
        ExecutorService pool = Executors.newFixedThreadPool(2);
        for (int i = 1; i <= n; i++) {
            final int order = i;
            String qty = (i % 3 == 0) ? "x" + i : String.valueOf(i);
            try {
                post(order, qty);
            } catch (LedgerException e) {
                log.log(Level.SEVERE, "posting failed for order " + order, e);
            }
            if (i % 50 == 0) {
                Future<Integer> f = pool.submit(() -> parse("batch-" + order));
                try { f.get(); } catch (ExecutionException e) { e.printStackTrace(); }
            }
        }
        pool.shutdown();
        Thread t = new Thread(() -> { Object o = null; o.hashCode(); }, "settlement-1");
        t.start(); t.join();
        post(7 * 3 * n, "1");
    }
}
SRC
javac -d "$work/classes" "$src/Orders.java"
facts() {  # facts LOG EVERY: the facts of LOG, every EVERY-th suppressed exception
  python3 - "$1" "$2" <<'PY'
import re, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
every = int(sys.argv[2])
suppressed = [i for i, l in enumerate(lines) if l.lstrip().startswith("Suppressed: ")]
for i in suppressed[::every] + suppressed[-1:]:
    frame = re.search(r"\((\w+\.java):(\d+)\)", lines[i + 1])
    print(f"{frame.group(1)}\t{frame.group(2)}\t{lines[i].strip()[len('Suppressed: '):]}")
for l in lines:
    if l.startswith("Exception in thread"):
        print(f"-\t-\t{l}")
counts = {}
for l in lines:
    m = re.match(r'^(?:Exception in thread "[^"]*" )?([\w$.]+(?:Exception|Error))(?::|$)', l)
    if m:
        name = m.group(1).rsplit(".", 1)[-1]
        counts[name] = counts.get(name, 0) + 1
ranked = sorted(counts.items(), key=lambda kv: -kv[1])
# The run's count, whatever order types of the same count come in.
print(f"-\t-\t[SUMMARY] {sum(counts.values())} exceptions: ")
for name, n in ranked:
    print(f"~\t-\t\\[SUMMARY\\] .*\\b{n} {re.escape(name)}\\b")
PY
}
for run in small:3:1 mid:330:10 huge:2400:60; do
  name=suppressed_${run%%:*}
  rest=${run#*:}
  orders=${rest%%:*}
  every=${rest#*:}
  (cd "$work" && java -cp classes com.shop.orders.Orders "$orders" > "$work/$name.log" 2>&1) || true
  if [ "$name" = suppressed_small ]; then
    cp "$work/$name.log" "$here/$name.log"
    # Shorter than a summary would pay for, this one comes back as it is: no count is written.
    facts "$here/$name.log" "$every" | grep -v 'SUMMARY' > "$here/$name.log.facts"
  else
    gzip -n -9 -c "$work/$name.log" > "$here/$name.log.gz"
    facts "$work/$name.log" "$every" > "$here/$name.log.gz.facts"
  fi
done
