"""The version-control samples of tests/data/vcs_facts and tests/data/vcs_large (real output made by its make_fixtures.sh, and hosting-tool
output written from the tools' documented formats) on the default road: a sample comes back as it was, or every fact
listed in <sample>.ai_facts is in what the reader gets back; every line of a hunk the reader gets is a line of the
input as written, every such hunk matches its header, and nothing grows."""
import gzip
import json
import pathlib
import re
import unittest

import brevitron

# The samples of each size, and the large ones of a long real history (tests/data/vcs_large).
DATA_DIRS = [pathlib.Path(__file__).resolve().parent.parent / "data" / name for name in ("vcs_facts", "vcs_large")]
MARKER = re.compile(r"^  \.\.\. \d+ context lines suppressed \.\.\.$")
HUNK = re.compile(r"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")


def samples():
    return sorted(p for d in DATA_DIRS for p in d.iterdir() if p.name.endswith(".txt") or p.name.endswith(".txt.gz"))


def read(path):
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def facts_of(path):
    """Each fact as its forms ("a || b": either will do), and the texts that must be absent ("not: x")."""
    # "x.txt" has "x.ai_facts"; "x.txt.gz" has "x.txt.ai_facts".
    name = path.name[: -len(".gz")] if path.suffix == ".gz" else path.name[: -len(".txt")]
    facts_path = path.with_name(name + ".ai_facts")
    present, absent = [], []
    for line in facts_path.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        if line.startswith("not: "):
            absent.append(line[5:])
        else:
            present.append(line.split(" || "))
    return present, absent


def hunk_bodies(text):
    """The body of every unified or darcs hunk as printed: the lines after its header that begin with a space,
    "+", "-" or "\\"."""
    bodies, body, in_hunk = [], "", False
    for line in text.split("\n"):
        if line.startswith("@@ -") or line.startswith("hunk ./"):
            if body:
                bodies.append(body)
            body, in_hunk = "", True
            continue
        if in_hunk and line and line[0] in " +-\\":
            body += line + "\n"
        else:
            if body:
                bodies.append(body)
            body, in_hunk = "", False
    if body:
        bodies.append(body)
    return bodies


def mismatched_hunks(text):
    """The headers of unified hunks whose lines do not add up to the counts in the header."""
    lines = text.split("\n")
    wrong = []
    for i, line in enumerate(lines):
        match = HUNK.match(line)
        if not match:
            continue
        old = int(match.group(2) or 1)
        new = int(match.group(4) or 1)
        for body in lines[i + 1:]:
            if old == 0 and new == 0:
                break
            first = body[:1]
            if first == "\\":
                continue
            if first in (" ", "") and old and new:
                old, new = old - 1, new - 1
            elif first == "-" and old:
                old -= 1
            elif first == "+" and new:
                new -= 1
            else:
                break
        if old or new:
            wrong.append(line)
    return wrong


class DefaultRoadTest(unittest.TestCase):
    def test_every_sample_keeps_its_facts_and_its_code(self):
        self.assertNotEqual(samples(), [])
        for path in samples():
            with self.subTest(path.name):
                text = read(path)
                raw = brevitron.compress(text)
                out = json.loads(raw)
                got = brevitron.decompress(raw)
                if got != text:
                    present, absent = facts_of(path)
                    for forms in present:
                        self.assertTrue(any(form in got for form in forms), f"lost: {forms[0]}")
                    for fact in absent:
                        self.assertNotIn(fact, got)
                written = set(text.split("\n"))
                for body in hunk_bodies(got):
                    for line in body.split("\n")[:-1]:
                        if not MARKER.match(line):
                            self.assertIn(line, written, "code changed")
                self.assertEqual(mismatched_hunks(got), [], "a hunk no longer matches its header")
                self.assertLessEqual(out["metadata"]["compressed_size"], len(text.encode("utf-8")))


if __name__ == "__main__":
    unittest.main()
