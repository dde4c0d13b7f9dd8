"""The version-control samples of tests/data/vcs_large (logs, blame and annotate, status, show and diffs of git,
Mercurial, Subversion and CVS, at sizes from under 2 KiB to above 1 MiB), read
inside a shell session after another tool's output and before a prompt: every fact listed for the sample is in what
the reader gets back, the other tool's figures are too, each line around the sample comes back in order, and the
compressed form holds no more summaries of the sample than it would alone."""
import json
import pathlib
import re
import unittest

import brevitron
from test_vcs_facts import facts_of, mismatched_hunks, read

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
BEFORE = (DATA / "gcc_log" / "ctest.log").read_text(encoding="utf-8")
BEFORE_FACTS = ["2 tests failed out of 3", "net_io", "disk_cache"]
AFTER = "$ echo $?\n0\n$ cd ..\n"
# Lines a reader writes once per output it summarises ("[svn log] 400 revisions", "SUMMARY ..."): counted to see
# that a sample inside a session is read as one, not in pieces.
SUMMARY = re.compile(r"^(\[[a-z]+ [a-z-]+\]|[A-Z_]+\|SUMMARY|SUMMARY )")


def samples():
    return sorted(p for p in (DATA / "vcs_large").iterdir()
                  if p.name.endswith((".txt", ".txt.gz")) and facts_path_exists(p))


def facts_path_exists(path):
    name = path.name[: -len(".gz")] if path.suffix == ".gz" else path.name[: -len(".txt")]
    return path.with_name(name + ".ai_facts").exists()


def compact(raw):
    return "".join(t.get("Text") or t.get("DictRef") or t["Marker"]["value"] for t in json.loads(raw)["tokens"])


def summaries(text):
    return sum(1 for line in text.split("\n") if SUMMARY.match(line))


class VcsInSessionTest(unittest.TestCase):
    def test_every_sample_is_read_as_one_among_other_output(self):
        found = samples()
        self.assertNotEqual(found, [])
        for path in found:
            sample = read(path)
            text = "$ ctest\n" + BEFORE + "$ " + sample + ("" if sample.endswith("\n") else "\n") + AFTER
            with self.subTest(path.name):
                raw = brevitron.compress(text)
                got = brevitron.decompress(raw)
                present, absent = facts_of(path)
                for forms in present + [[fact] for fact in BEFORE_FACTS]:
                    self.assertTrue(any(form in got for form in forms), f"lost: {forms[0]}")
                for fact in absent:
                    self.assertNotIn(fact, got)
                # The command line and the prompts after the sample come back, in order.
                command = "$ " + sample.split("\n", 1)[0]
                self.assertIn(command + "\n", got)
                self.assertTrue(got.endswith(AFTER), got[-200:])
                self.assertLess(got.index("2 tests failed out of 3"), got.index(command))
                self.assertEqual(mismatched_hunks(got), [])
                self.assertLessEqual(summaries(compact(raw)), summaries(compact(brevitron.compress(sample))) + 1)


if __name__ == "__main__":
    unittest.main()
