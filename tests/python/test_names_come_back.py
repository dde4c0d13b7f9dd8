"""Names, paths and code come back as written: real listings of /usr (find, ls -R, tree), the documentation's web
addresses, the MIME type table and the standard library's Python and C sources, at sizes under 2 KiB, about 200 KiB
and above 1 MiB, go through compress and decompress and come back name for name; no reference the compressor wrote
is left in the result; and the compact text, counted with the dictionary entries it uses, is never larger than the
input."""
import collections
import gzip
import json
import pathlib
import re
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
SAMPLES = sorted(
    p for d in ("smart_path", "smart_code") for p in (DATA / d).iterdir()
    if p.suffix not in (".facts", ".sh") and p.name != "du_release.txt")
# Listings that no plugin summarises: they come back name for name through the whole pipeline. (Every sample comes
# back exactly through the plugins that write references: tests/plugins/reference_names_test.cpp.)
# A directory of ls -R that holds only C sources or static libraries reads like an archive's member list; it must
# come back name for name too.
LISTINGS = [p for p in SAMPLES if p.name.startswith(("find_", "tree_", "ls_recursive", "doc_urls", "mime_types"))]

# A reference as the compressor writes it: a dollar sign, a category prefix and a number.
REFERENCE = re.compile(r"\$(?:PK|P|M|D|C)\d+")


def read_text(path):
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def compact_size(output):
    """Bytes a model reads: the tokens as written, then one key=value line per dictionary entry."""
    size = 0
    for token in output["tokens"]:
        size += len((token.get("Text") or token.get("DictRef") or token["Marker"]["value"]).encode("utf-8"))
    for name, entries in output["dictionary"].items():
        if name in ("custom", "files", "aliases"):
            continue
        for key, value in entries.items():
            size += len(key.encode("utf-8")) + 1 + len(value.encode("utf-8")) + 1
    return size


def names(text):
    return collections.Counter(text.split())


class NamesComeBackTest(unittest.TestCase):
    def check(self, text, same_names=True):
        raw = brevitron.compress(text)
        restored = brevitron.decompress(raw)
        if same_names:
            self.assertEqual(names(restored), names(text), "a name changed")
        left = set(REFERENCE.findall(restored)) - set(REFERENCE.findall(text))
        self.assertEqual(left, set(), "a reference was left unexpanded")
        self.assertLessEqual(compact_size(json.loads(raw)), len(text.encode("utf-8")), "the output grew")

    def test_real_listings_urls_and_sources(self):
        self.assertGreaterEqual(len(LISTINGS), 6)
        for path in SAMPLES:
            with self.subTest(path.relative_to(DATA).as_posix()):
                self.check(read_text(path), same_names=path in LISTINGS)

    def test_names_that_look_like_references(self):
        cases = {
            # File names and MIME types that a pod name's shape begins inside.
            "icons": "./places/folder-saved-search.png\n./places/user-trash-full.svg\n" * 3,
            "mime": "application/x-partial-download\t\tpart\napplication/x-shockwave-flash\tswf\n",
            "pod names": "prod/report-28571045-abcde7 Completed\nprod/report-28571045-abcde Completed\n"
                         "prod/batch16-28571045-x2k9q Completed\n",
            # A branch listing: its lines start like status lines, and hold blanks.
            "branches": "* main          ebf91f7 [origin/main] Add the limiter\n"
                        "  feature/gone  ebf91f7 [origin/feature/gone: gone] Drop the cache\n"
                        "  feature/rate  1a2b3c4 [origin/feature/rate: ahead 2] Rate limits\n",
            # Check-in ids of 64 hex digits, named more than once.
            "hex ids": ("check-in:     9f1c0e2b7a6d5c4b3a29180716f5e4d3c2b1a09f8e7d6c5b4a3928170615f4e3 2024-03-05\n"
                        "parent:       9f1c0e2b7a6d5c4b3a29180716f5e4d3c2b1a09f8e7d6c5b4a3928170615f4e3 2024-03-04\n") * 2,
            "python": "from .configuration import configurationManager as configurationManager\n"
                      "def validate_everything(configurationManager):\n"
                      "    \"\"\"Validates the configuration before anything is loaded.\"\"\"\n"
                      "    return configurationManager.validate_everything()\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.check(text)


if __name__ == "__main__":
    unittest.main()
