"""Diffs of one real source tree in two versions, as git, diff -ruN, Mercurial (plain and git-style) and
Subversion print them (tests/data/git_diff/make_tree_fixtures.sh), under 2 KiB, around 300 KiB and above 1 MiB
(the parallel road): alone and inside a shell session, every changed or context line comes back byte for byte
at its number (a context line kept or counted as cut, its hunk told again by a header that
fits), tab-indented Makefile recipes included, and the lines around the hunks (renames, mode
changes, binary files, "\\ No newline at end of file") come back in order."""
import gzip
import os
import unittest

import brevitron
from test_vcs_facts import mismatched_hunks
from test_whole_documents import changes, read_diff

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "git_diff")
TOOLS = {"git": "git diff -M HEAD~1 HEAD", "diff-ruN": "diff -ruN a b", "hg": "hg diff -r 0 -r 1",
         "hg-git": "hg diff --git -r 0 -r 1", "svn": "svn diff -r 1:2"}


def read(name):
    path = os.path.join(DATA, name)
    opener = gzip.open if name.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        # Every line comes back without the carriage return of a CRLF break, as all text does.
        return f.read().replace("\r\n", "\n")


def fixtures():
    names = sorted(n for n in os.listdir(DATA) if n.startswith("tree_") and not n.endswith(".facts"))
    return [(n, n.split(".")[1]) for n in names]


def session(tool, diff):
    """The diff as a shell session shows it: its command first, then other tools' output after it."""
    return ("$ cd /tmp/work\n$ " + TOOLS[tool] + "\n" + diff +
            "$ git log --oneline -3\n"
            "5d1f0c3 Library of 3.13\n"
            "a41b9e2 Library of 3.11\n"
            "$ wc -l build/Makefile\n"
            "3112 build/Makefile\n")


class TreeDiffTest(unittest.TestCase):
    def test_every_hunk_comes_back(self):
        found = fixtures()
        self.assertEqual({tool for _, tool in found}, set(TOOLS))
        self.assertTrue(any(n.startswith("tree_large") for n, _ in found))
        for name, tool in found:
            diff = read(name)
            for where, text in (("alone", diff), ("in a session", session(tool, diff))):
                with self.subTest(name=name, where=where):
                    restored = brevitron.decompress(brevitron.compress(text))
                    self.assertEqual(changes(restored), changes(text))
                    want_files, want_outside = read_diff(text)
                    got_files, got_outside = read_diff(restored)
                    self.assertEqual(got_outside, want_outside)
                    self.assertEqual(len(got_files), len(want_files))
                    for got, want in zip(got_files, want_files):
                        for side in ("old", "new"):
                            # Each line at its number as it was; a context line is kept or counted as cut.
                            self.assertEqual({n: want[side][n] for n in got[side]}, got[side])
                            self.assertEqual(len(got[side]) + got["cut"], len(want[side]))
                    # Where context is cut, a hunk is told again by a header that fits its lines.
                    self.assertEqual(mismatched_hunks(restored), [])


if __name__ == "__main__":
    unittest.main()
