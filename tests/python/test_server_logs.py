"""Real server and program logs made on this machine (tests/data/{db_log,java_stack,python_traceback,generic_text},
by their make_*_fixtures.sh), alone and read one after another in a shell session: each log is one reading, with one
exception summary for a program's log and no run-level summary of another tool (a CI job, a test session) laid over
it. And after a plugin that keeps a document head, the output of other tools that follows comes back."""
import gzip
import json
import pathlib
import re
import unittest

import brevitron
from test_corpus import compressed_text

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"

# Summaries that only a CI job, a test session or a build writes: a server or program log never gets one.
FOREIGN_SUMMARIES = re.compile(r"^(?:CI\|SUMMARY|PYTEST:|\[GO TEST\]|\[GRADLE\])", re.M)


def read(path):
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def read_back(text):
    raw = brevitron.compress(text)
    return compressed_text(json.loads(raw)), brevitron.decompress(raw)


def exception_summaries(text):
    return re.findall(r"^\[SUMMARY\] (\d+) exceptions: .*$", text, re.M)


class ServerLogsTest(unittest.TestCase):
    # Each log, and how many exception summaries it must carry: one per program run, none for a server log.
    LOGS = [
        ("db_log/pg_auth_small.log", 0),
        ("db_log/pg_auth_mid.log.gz", 0),
        ("db_log/pg_auth_large.log.gz", 0),
        ("db_log/psql_errors_session.txt", 0),
        ("db_log/redis_cli_session.txt", 0),
        ("java_stack/suppressed_small.log", 0),  # short: it comes back as it is
        ("java_stack/suppressed_mid.log.gz", 1),
        ("java_stack/suppressed_huge.log.gz", 1),
        ("python_traceback/threads_small.log", 1),
        ("python_traceback/threads_mid.log.gz", 1),
        ("python_traceback/threads_huge.log.gz", 1),
        ("generic_text/server_session_small.txt", 1),
        ("generic_text/server_session_mid.txt.gz", 1),
        ("generic_text/server_session_large.txt.gz", 2),
    ]

    def test_one_reading_per_log(self):
        for name, summaries in self.LOGS:
            with self.subTest(name):
                text = read(DATA / name)
                compact, restored = read_back(text)
                self.assertIsNone(FOREIGN_SUMMARIES.search(compact), "another tool's summary over a server log")
                self.assertEqual(len(exception_summaries(restored)), summaries, exception_summaries(restored))
                # Every failure line of a server comes back as it was written.
                for line in text.splitlines():
                    if re.search(r" (?:ERROR|FATAL|PANIC):  ", line):
                        self.assertTrue(line in restored, line)

    def test_every_suppressed_exception_keeps_its_message(self):
        for name in ["java_stack/suppressed_small.log", "java_stack/suppressed_mid.log.gz"]:
            with self.subTest(name):
                text = read(DATA / name)
                restored = read_back(text)[1]
                for line in text.splitlines():
                    if line.lstrip().startswith("Suppressed: "):
                        self.assertTrue(line.strip() in restored, line)


# Outputs of plugins that keep the head of a document, then other tools' output after a blank line or a prompt.
HEADS = [
    "pytest/cart_long_report_all.txt",
    "pytest/session_853_tests_failed.txt",
    "python_traceback/chained.log",
    "python_traceback/threads_small.log",
    "java_stack/kotlin.log",
    "java_stack/suppressed_small.log",
    "spring_boot/startup.log",
    "dotnet/build_and_test.log",
    "android_gradle/assemble_debug.log",
    "vcs_git/log_stat.txt",
    "syslog/rsyslog_small.log",
    "db_log/pg_auth_small.log",
    "db_log/redis_small.log",
]


def tap_tail():
    text = read(DATA / "nodejs/node_runner_tap_small.txt")
    return text, ["not ok 8 - order 7 totals", "# fail 1"]


def go_tail():
    text = read(DATA / "rust_go/go_test_verbose_failures.txt")
    return text, [line.split(" (")[0] for line in text.splitlines() if "FAIL" in line]


def nginx_tail():
    text = "".join(read(DATA / "web_log/nginx_upstream_error.log").splitlines(True)[:3])
    return text, text.splitlines()


def github_tail():
    line = "2024-03-11T09:00:00.0000018Z ##[error]Process completed with exit code 1."
    return line + "\n", ["##[error]Process completed with exit code 1."]


def psql_tail():
    text = read(DATA / "db_log/psql_errors_session.txt")
    text = text[text.index("\n") + 1:text.index("\n$ tail")] + "\n"
    return text, text.splitlines()


TAILS = [tap_tail, go_tail, nginx_tail, github_tail, psql_tail]


class StickyHeadTest(unittest.TestCase):
    def test_other_tools_after_a_document_head_come_back(self):
        for head in HEADS:
            head_text = read(DATA / head).rstrip("\n") + "\n"
            for tail in TAILS:
                tail_text, kept = tail()
                for between in ["\n", "$ next-step\n"]:
                    with self.subTest(head=head, tail=tail.__name__, between=between):
                        restored = read_back(head_text + between + tail_text)[1]
                        for line in kept:
                            self.assertTrue(line in restored, line)


if __name__ == "__main__":
    unittest.main()
