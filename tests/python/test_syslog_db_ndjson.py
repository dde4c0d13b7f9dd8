"""Syslog, database server logs and go test event streams end to end: syslog lines become records
that expand again to the same lines, database server lines keep their times and process ids, and go
test -json streams become a per-package summary."""
import gzip
import json
import os
import re
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

# The BSD syslog line as the plugin reads it.
SYSLOG = re.compile(
    r"^(?P<time>[A-Z][a-z]{2}\s+\d+\s+\d{2}:\d{2}:\d{2})\s+(?P<host>[a-zA-Z0-9_\-\.]+)\s+"
    r"(?P<proc>[a-zA-Z0-9_\-\.]+)(?:\[(?P<pid>\d+)\])?:\s+(?P<msg>.*)$")


def read(*parts):
    path = os.path.join(DATA, *parts)
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def tokens_of(raw):
    return json.loads(raw)["tokens"]


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in tokens_of(raw) if "Text" in t)


class SyslogTest(unittest.TestCase):
    def test_system_log_round_trips(self):
        log = read("syslog", "auth_and_system.log")
        raw = brevitron.compress(log)
        compact = text_of(raw)
        # A record ("$SYS|time|host|program|pid|message") costs a model about as many tokens as the line it
        # stands for, and a host name does not pay for a dictionary entry: these lines stay as written.
        self.assertTrue(compact.startswith("Mar 11 09:14:01 web-prod-03 systemd[1]: Starting Daily apt"), compact)
        self.assertIn("sshd[2342]: Failed password for root from 203.0.113.45 port 40118 ssh2\n", compact)
        self.assertLessEqual(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
        # Every line comes back as it was, the spacing after the colon included.
        self.assertIn("sudo[2250]:   deploy : TTY=pts/0 ; PWD=/home/deploy", log)
        self.assertEqual(brevitron.decompress(raw), log)

    def test_rsyslog_files_come_back_whole(self):
        # Files a real rsyslogd wrote, in its traditional and RFC 3339 formats, at three sizes;
        # sudo's messages open with blanks, which a record does not hold.
        for name in ["rsyslog_small.log", "rsyslog_rfc3339.log.gz", "rsyslog_large.log.gz"]:
            with self.subTest(name):
                log = read("syslog", name)
                raw = brevitron.compress(log)
                self.assertLessEqual(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
                self.assertEqual(brevitron.decompress(raw), log)

    def test_small_document_with_a_postgres_tail_comes_back_whole(self):
        # Syslog lines with PostgreSQL lines pasted among them: those keep their times and
        # process ids, and the document comes back as it was.
        doc = read("syslog", "cron_with_postgres_tail.log")
        self.assertLess(len(doc.encode()), 2048)
        body_lines = [l for l in doc.splitlines()[1:] if not SYSLOG.match(l)]
        self.assertEqual(len(body_lines), 4)
        raw = brevitron.compress(doc)
        for line in body_lines:
            self.assertIn(line + "\n", text_of(raw))
        self.assertLessEqual(json.loads(raw)["metadata"]["compressed_size"], len(doc.encode()))
        self.assertEqual(brevitron.decompress(raw), doc)

    def test_large_log_on_the_parallel_road_round_trips(self):
        base = [l for l in read("syslog", "auth_and_system.log").splitlines() if SYSLOG.match(l)]
        lines = []
        round_no = 0
        while sum(len(l) + 1 for l in lines) < (1 << 20) + 4096:
            host = "web-prod-{:02d}".format(round_no % 40)
            lines.extend(l.replace("web-prod-03", host) for l in base)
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
    def test_server_lines_keep_their_times_and_process_ids(self):
        # An outage needs its start and length: every PostgreSQL, MySQL and Redis line comes back whole.
        for name in ["postgresql.log", "mysql_error.log", "redis.log", "redis_small.log", "postgresql_small.log"]:
            with self.subTest(name):
                log = read("db_log", name)
                raw = brevitron.compress(log)
                self.assertLessEqual(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
                self.assertEqual(brevitron.decompress(raw).splitlines(), log.splitlines())

    def test_mongodb_rows_stay_compact_with_their_times(self):
        log = read("db_log", "mongod.log")
        raw = brevitron.compress(log)
        self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
        restored = brevitron.decompress(raw).splitlines()
        self.assertEqual(len(restored), len(log.splitlines()))
        for row in [
            "MONGO|ctx=conn17|COMMAND|I|Slow query|ns=inventory.items|find=items|dur=412ms|t=2024-03-11T",
            "MONGO|ctx=conn21|COMMAND|I|Slow query|ns=inventory.$cmd|aggregate=orders|dur=1290ms|t=2024-03-11T",
            "!MONGO|ctx=conn22|WRITE|E|Write error|ns=inventory.orders|err=E11000 duplicate key error "
            "collection: inventory.orders index: _id_ dup key: { _id: 48213 }|code=11000|t=2024-03-11T",
        ]:
            self.assertTrue(any(line.startswith(row) for line in restored), row)
        # Each row's time is the time of its line.
        times = re.findall(r'"\$date":"([^"]+)"', log)
        self.assertEqual([re.search(r"\|t=(\S+)$", l)[1] for l in restored], times)

    def test_user_lines_that_look_like_rows_are_not_rewritten(self):
        # psql's unaligned output uses "|" too; only the plugin's own row shape is expanded.
        text = "PG|\nPG|15.6|primary|streaming\nMY|tid=abc|Note|x\n!PG|pid=7|LOG|not flagged by us\n"
        self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)



class LoggerRecordsTest(unittest.TestCase):
    """JSON lines as logging libraries write them (a Node logger, Python's logging with a JSON formatter): the
    records' fields hold a runtime's words (an error's stack, a traceback string), yet the text is a log."""

    CASES = [
        # fixture, whether a record must stay as written
        ("pino_app.log", lambda r: r["level"] >= 40 or "login failed" in r["msg"]),
        ("python_logging_app.log", lambda r: r["levelname"] in ("WARNING", "ERROR", "CRITICAL")
         or r["name"] == "app.auth"),
    ]

    def test_records_a_reader_needs_stay_and_the_rest_are_counted(self):
        for name, needed in self.CASES:
            with self.subTest(name):
                log = read("ndjson", name)
                raw = brevitron.compress(log)
                back = brevitron.decompress(raw)
                lines = log.splitlines()
                kept = set(back.splitlines())
                for line in lines:
                    if needed(json.loads(line)):
                        self.assertIn(line, kept)
                # Every record left out is counted by a marker where it stood.
                counted = sum(int(n) for n in re.findall(r"^\.\.\. (\d+) lines truncated", back, re.M))
                shown = sum(1 for line in back.splitlines() if line.startswith("{"))
                self.assertGreater(counted, 0)
                self.assertEqual(shown + counted, len(lines))
                meta = json.loads(raw)["metadata"]
                self.assertLess(meta["compressed_tokens"], meta["original_tokens"] * 0.7)

class GoTestJsonTest(unittest.TestCase):
    def test_stream_becomes_package_summary(self):
        stream = read("ndjson", "go_test_store.jsonl")
        raw = brevitron.compress(stream)
        compact = text_of(raw).splitlines()
        self.assertEqual(compact[0], "go test -json")
        # The module's path, named twice, stays as written: a reference would cost more than it saves.
        self.assertEqual(compact[1], "PKG: github.com/acme/inventory/internal/api | 3 tests, 3 passed, 0 failed, 0 skipped")
        self.assertEqual(compact[2], "PKG: github.com/acme/inventory/internal/store | 6 tests, 4 passed, 1 failed, "
                                     "1 skipped")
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
