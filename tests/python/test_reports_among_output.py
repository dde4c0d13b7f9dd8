"""Test reports printed inside a shell session (tests/data/json/make_among_output_fixtures.sh: a pytest JUnit report
as pytest writes it and as `xmllint --format` writes it, clang's analyzer SARIF pretty and through `jq -c`, at about
200 KiB and above 1 MiB) reach their reader as they do alone: the same summary lines, once per report, in the
report's place, and the commands around them line for line."""
import gzip
import pathlib
import re
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "json"
SESSIONS = ["documents_among_output_bulk.log.gz", "documents_among_output_huge.log.gz"]
REPORTS = ("$ cat report.xml", "$ xmllint --format report.xml", "$ cat report.sarif", "$ jq -c . report.sarif")


def read(name):
    with gzip.open(DATA / name, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def commands(text):
    parts = re.split(r"(?m)^(\$ .*)\n", text)
    return list(zip(parts[1::2], parts[2::2]))


def round_trip(text):
    return brevitron.decompress(brevitron.compress(text))


class ReportsAmongOutputTest(unittest.TestCase):
    def test_a_report_in_a_session_reads_as_it_does_alone(self):
        for name in SESSIONS:
            given = commands(read(name))
            back = commands(round_trip(read(name)))
            self.assertEqual([c for c, _ in back], [c for c, _ in given])
            reports = [(i, c, printed) for i, (c, printed) in enumerate(given) if c in REPORTS]
            self.assertTrue(reports)
            for i, command, printed in reports:
                with self.subTest(f"{name}: {command}"):
                    alone = round_trip(printed)
                    self.assertRegex(alone, r"^(JUNIT|SARIF)\|SUMMARY\|")
                    summary = alone.splitlines()[0]
                    self.assertEqual(back[i][1].splitlines()[0], summary)
                    self.assertEqual(back[i][1].count(summary.split("|", 2)[0] + "|SUMMARY|"), 1)


if __name__ == "__main__":
    unittest.main()
