"""Real Subversion output end to end (made by tests/data/vcs_svn/make_fixtures.sh): every sample compresses
with its command line kept and its records intact, and hostile svn-looking input never fails a call."""
import json
import os
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "vcs_svn")


def read(name):
    with open(os.path.join(DATA, name), encoding="utf-8", newline="") as f:
        return f.read()


class SvnSamplesTest(unittest.TestCase):
    def test_every_sample_keeps_its_command_and_content(self):
        names = sorted(n for n in os.listdir(DATA) if n.endswith(".txt"))
        self.assertIn("info_xml.txt", names)
        for name in names:
            with self.subTest(name):
                text = read(name)
                out = json.loads(brevitron.compress(text))
                restored = brevitron.decompress(json.dumps(out))
                # Recognised blocks come back whole, and so do the line-compacted ones.
                self.assertEqual(restored, text)

    def test_hostile_input_returns_a_result(self):
        cases = {
            "huge line": "svn diff\nIndex: a.c\n+" + "x" * (3 << 20) + "\n",
            "binary": "svn log\n" + "".join(chr(i) for i in range(1, 256)) * 50,
            "truncated xml": "svn info --xml\n<?xml version=\"1.0\"?>\n<info>\n<entry\n   path=\"",
            "entity bomb": "svn info --xml\n<!DOCTYPE x [<!ENTITY a \"aaaaaaaa\">]>\n<info>&a;</info>\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.assertIsInstance(brevitron.decompress(brevitron.compress(text)), str)


if __name__ == "__main__":
    unittest.main()
