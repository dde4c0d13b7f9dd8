"""Real Bazaar, Darcs and Fossil output (made by the make_fixtures.sh scripts beside the samples) end to end:
no line of a sample is lost through compress and decompress, and hostile blocks still give a result."""
import json
import os
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
TOOLS = ["vcs_bzr", "vcs_darcs", "vcs_fossil"]


def read(tool, name):
    with open(os.path.join(DATA, tool, name), encoding="utf-8", newline="") as f:
        return f.read()


class RoundTripTest(unittest.TestCase):
    def test_real_samples_keep_every_line(self):
        for tool in TOOLS:
            for name in sorted(os.listdir(os.path.join(DATA, tool))):
                if not name.endswith(".txt"):
                    continue
                with self.subTest(f"{tool}/{name}"):
                    text = read(tool, name)
                    out = json.loads(brevitron.compress(text))
                    self.assertTrue(out["tokens"])
                    back = brevitron.decompress(json.dumps(out)).splitlines()
                    for line in text.splitlines():
                        self.assertIn(line, back)


class HostileInputTest(unittest.TestCase):
    def test_returns_a_result(self):
        cases = {
            "huge log entry": "bzr log\nrevno: 1\nmessage:\n  " + "x" * (2 << 20) + "\n",
            "binary diff": "fossil diff\nIndex: a.c\n" + "".join(chr(i) for i in range(1, 256)) * 40,
            "truncated patch": "darcs changes\npatch 20240305100000-1a2b3\nAuthor: Jane <ja",
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.assertIsInstance(brevitron.decompress(brevitron.compress(text)), str)


if __name__ == "__main__":
    unittest.main()
