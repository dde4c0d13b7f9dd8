"""Syslog, database server logs and go test event streams end to end: syslog lines become records
that expand again (also when a small document is peeled into syslog lines and a body), PostgreSQL
and MySQL rows come back readable, and go test -json streams become a per-package summary."""
import json
import os
import re
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

# The BSD syslog line as the plugin reads it; decompress restores its fields with single spaces.
SYSLOG = re.compile(
    r"^(?P<time>[A-Z][a-z]{2}\s+\d+\s+\d{2}:\d{2}:\d{2})\s+(?P<host>[a-zA-Z0-9_\-\.]+)\s+"
    r"(?P<proc>[a-zA-Z0-9_\-\.]+)(?:\[(?P<pid>\d+)\])?:\s+(?P<msg>.*)$")


def read(*parts):
    with open(os.path.join(DATA, *parts), encoding="utf-8", newline="") as f:
        return f.read()


def tokens_of(raw):
    return json.loads(raw)["tokens"]


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in tokens_of(raw) if "Text" in t)


def restored_syslog_line(line):
    m = SYSLOG.match(line)
    if not m:
        return line
    pid = "[{}]".format(m["pid"]) if m["pid"] else ""
    return "{} {} {}{}: {}".format(m["time"], m["host"], m["proc"], pid, m["msg"])


class SyslogTest(unittest.TestCase):
    def test_system_log_round_trips(self):
        log = read("syslog", "auth_and_system.log")
        raw = brevitron.compress(log)
        compact = text_of(raw)
        # The 11-byte host name is a macro of the run's dictionary.
        self.assertRegex(compact, r"^\$SYS\|Mar 11 09:14:01\|\$M\d+\|systemd\|1\|Starting Daily apt")
        self.assertIn("|sshd|2342|Failed password for root from 203.0.113.45 port 40118 ssh2\n", compact)
        self.assertIn("web-prod-03", json.loads(raw)["dictionary"]["macros"].values())
        self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
        restored = brevitron.decompress(raw)
        self.assertEqual(restored, "".join(restored_syslog_line(l) + "\n" for l in log.splitlines()))
        # Spacing after the colon is not kept; the message itself is.
        self.assertIn("sudo[2250]: deploy : TTY=pts/0 ; PWD=/home/deploy", restored)

    def test_small_document_peels_into_syslog_envelope_and_body(self):
        # Under 2048 bytes, classified as syslog: the syslog lines form the envelope and the
        # PostgreSQL lines pasted among them are compressed on their own as the body.
        doc = read("syslog", "cron_with_postgres_tail.log")
        self.assertLess(len(doc.encode()), 2048)
        lines = doc.splitlines()
        syslog_lines = [lines[0]] + [l for l in lines[1:] if SYSLOG.match(l)]
        body_lines = [l for l in lines[1:] if not SYSLOG.match(l)]
        self.assertEqual(len(body_lines), 4)

        raw = brevitron.compress(doc)
        tokens = tokens_of(raw)
        envelope = tokens[0]["Text"]
        # The first line stays as it is; the other syslog lines are records without dictionary tokens.
        self.assertTrue(envelope.startswith(
            lines[0] + "\n$SYS|Mar 11 09:20:01|db-node-1|CRON|3301|pam_unix(cron:session): session opened"), envelope)
        self.assertIn("!PG|pid=3310|FATAL|terminating connection due to administrator command\n", text_of(raw))
        self.assertIn("PG|pid=3318|SLOW|1520.337ms|SELECT id, total FROM orders", text_of(raw))
        self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(doc.encode()))

        restored = brevitron.decompress(raw)
        want = "".join(restored_syslog_line(l) + "\n" for l in syslog_lines) + (
            "[PG] pid=3302 LOG: could not receive data from client: Connection reset by peer\n"
            "[PG] pid=3302 LOG: unexpected EOF on client connection with an open transaction\n"
            "[!PG] pid=3310 FATAL: terminating connection due to administrator command\n"
            "[PG] pid=3318 SLOW: 1520.337ms|SELECT id, total FROM orders WHERE created_at > now() - interval '1 day'\n")
        self.assertEqual(restored, want)

    def test_large_log_on_the_parallel_road_round_trips(self):
        base = [l for l in read("syslog", "auth_and_system.log").splitlines() if SYSLOG.match(l)]
        lines = []
        round_no = 0
        while sum(len(l) + 1 for l in lines) < (1 << 20) + 4096:
            host = "web-prod-{:02d}".format(round_no % 40)
            lines.extend(restored_syslog_line(l).replace("web-prod-03", host) for l in base)
            round_no += 1
        log = "\n".join(lines) + "\n"
        raw = brevitron.compress(log)
        self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(log) // 2)
        self.assertEqual(brevitron.decompress(raw), log)

    def test_hostile_inputs_return(self):
        cases = {
            "huge message": "Mar 11 09:14:01 web-prod-03 app[1]: " + "x" * (3 << 20) + "\n",
            "binary bytes": "Mar 11 09:14:01 web-prod-03 app[1]: \x00\x01\ufffd|\x7f\nMar 11 09:14:02 h p: \x00\n",
            "record look-alikes": "$SYS|\n$SYS|a|b|c|d|e|f|g\nPG|\nMY|tid=1|Note\n" * 50,
        }
        for name, text in cases.items():
            with self.subTest(name):
                raw = brevitron.compress(text)
                self.assertIsInstance(brevitron.decompress(raw), str)


class DbLogTest(unittest.TestCase):
    def test_postgres_rows_come_back_readable(self):
        log = read("db_log", "postgresql.log")
        raw = brevitron.compress(log)
        compact = text_of(raw)
        self.assertIn('!PG|pid=93|ERROR|duplicate key value violates unique constraint "orders_pkey"\n', compact)
        self.assertIn("PG|pid=91|SLOW|212.907ms|UPDATE inventory_items SET quantity = quantity - $1", compact)
        self.assertIn("PG|pid=88|DUR|0.412ms|SELECT id, sku, quantity FROM inventory_items", compact)
        self.assertNotIn("2024-03-11 09:15:14.450 UTC", compact)
        self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
        restored = brevitron.decompress(raw).splitlines()
        self.assertIn('[!PG] pid=93 ERROR: duplicate key value violates unique constraint "orders_pkey"', restored)
        self.assertIn("[!PG] pid=104 WARNING: there is no transaction in progress", restored)
        self.assertIn("[PG] pid=88 SLOW: 1834.226ms|SELECT c.id, c.name, sum(o.total) AS revenue", restored)
        # The statement's continuation lines are no rows and pass unchanged.
        self.assertIn("\tGROUP BY c.id, c.name ORDER BY revenue DESC LIMIT 50", restored)
        self.assertEqual(len(restored), len(log.splitlines()))

    def test_mysql_rows_come_back_readable(self):
        log = read("db_log", "mysql_error.log")
        raw = brevitron.compress(log)
        self.assertIn("!MY|tid=0|ERROR|[MY-012574] [InnoDB] Unable to lock ./ibdata1 error: 11\n", text_of(raw))
        restored = brevitron.decompress(raw).splitlines()
        self.assertEqual(len(restored), len(log.splitlines()))
        self.assertEqual(restored[0], "[MY] tid=0 System: [MY-010116] [Server] /usr/sbin/mysqld (mysqld 8.0.36) "
                                      "starting as process 1")
        self.assertIn("[!MY] tid=830 Warning: [MY-010055] [Server] IP address '10.0.9.3' could not be resolved: "
                      "Name or service not known", restored)

    def test_mongodb_and_redis_rows_stay_compact(self):
        cases = [
            ("mongod.log", [
                "MONGO|ctx=conn17|COMMAND|I|Slow query|ns=inventory.items|find=items|dur=412ms",
                "MONGO|ctx=conn21|COMMAND|I|Slow query|ns=inventory.$cmd|aggregate=orders|dur=1290ms",
                "!MONGO|ctx=conn22|WRITE|E|Write error|ns=inventory.orders|err=E11000 duplicate key error "
                "collection: inventory.orders index: _id_ dup key: { _id: 48213 }|code=11000",
                "!MONGO|ctx=initandlisten|CONTROL|W|Access control is not enabled for the database. Read and write "
                "access to data and configuration is unrestricted",
            ]),
            ("redis.log", [
                "!REDIS|role=M|ERR|Out of memory: Can't save in background: fork: Cannot allocate memory",
                "REDIS|role=C|INF|DB saved on disk",
            ]),
        ]
        for name, rows in cases:
            with self.subTest(name):
                log = read("db_log", name)
                raw = brevitron.compress(log)
                self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
                restored = brevitron.decompress(raw).splitlines()
                self.assertEqual(len(restored), len(log.splitlines()))
                for row in rows:
                    self.assertIn(row, restored)

    def test_user_lines_that_look_like_rows_are_not_rewritten(self):
        # psql's unaligned output uses "|" too; only the plugin's own row shape is expanded.
        text = "PG|\nPG|15.6|primary|streaming\nMY|tid=abc|Note|x\n!PG|pid=7|LOG|not flagged by us\n"
        self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)


class GoTestJsonTest(unittest.TestCase):
    def test_stream_becomes_package_summary(self):
        stream = read("ndjson", "go_test_store.jsonl")
        raw = brevitron.compress(stream)
        compact = text_of(raw).splitlines()
        self.assertEqual(compact[0], "go test -json")
        self.assertRegex(compact[1], r"^PKG: \$P\d+/api \| 3 tests, 3 passed, 0 failed, 0 skipped$")
        self.assertRegex(compact[2], r"^PKG: \$P\d+/store \| 6 tests, 4 passed, 1 failed, 1 skipped$")
        self.assertEqual(compact[3:], [
            "  ✓ TestBulkLoad (2.41s)",
            "  ✗ TestConcurrentWrites (1.35s)",
            # Why the test failed: the first lines it logged.
            "    store_test.go:142: writer 3: got 998 rows, want 1000",
            "SUMMARY: 2 packages, 9 tests, 7 passed, 1 failed, 1 skipped",
        ])
        restored = brevitron.decompress(raw).splitlines()
        self.assertEqual(restored[1], "PKG: github.com/acme/inventory/internal/api | 3 tests, 3 passed, 0 failed, "
                                      "0 skipped")
        self.assertEqual(restored[2], "PKG: github.com/acme/inventory/internal/store | 6 tests, 4 passed, 1 failed, "
                                      "1 skipped")

    def test_truncated_stream_still_summarises(self):
        stream = read("ndjson", "go_test_store.jsonl")
        cut = stream[: len(stream) // 2]
        cut = cut[: cut.rfind("\n") + 40]  # the last line is cut in the middle of its object
        compact = text_of(brevitron.compress(cut))
        self.assertTrue(compact.startswith("go test -json\nPKG: "), compact[:200])
        self.assertIn("SUMMARY: 1 packages, ", compact)


if __name__ == "__main__":
    unittest.main()
