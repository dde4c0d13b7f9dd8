"""Real tool outputs whose compression once dropped what a reader needs, or read a failure as a success: each
tests/data/<plugin>/<file> with a <file>.facts beside it (written by the make_fixtures.sh of that directory) goes
through compress and decompress, and every fact listed for it holds (test_corpus.read_facts tells the form)."""
import gzip
import json
import pathlib
import re
import unittest

import brevitron
from test_corpus import assert_facts_kept, compressed_text, kept_whole_size

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
NAMES_HEAD = re.compile(r"(?m)^\[LS\] [0-9]+ names: ")


def read_text(path):
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


class KeptFactsTest(unittest.TestCase):
    def test_fixtures(self):
        fixtures = sorted(p.with_suffix("") for p in DATA.glob("*/*.facts"))
        self.assertNotEqual(fixtures, [])
        for path in fixtures:
            with self.subTest(path.relative_to(DATA).as_posix()):
                text = read_text(path)
                raw = brevitron.compress(text)
                output = json.loads(raw)
                restored = brevitron.decompress(raw)
                assert_facts_kept(self, path, compressed_text(output), restored)
                # The compressed form never grows past what it stands for, kept whole, but for the count that
                # heads a run of names joined on one line: a few bytes that cost a model fewer tokens than the
                # line breaks they replace.
                compact = compressed_text(output)
                names_heads = sum(len(m.group(0)) for m in NAMES_HEAD.finditer(compact))
                self.assertLessEqual(output["metadata"]["compressed_size"], kept_whole_size(text, output) + names_heads)


if __name__ == "__main__":
    unittest.main()
