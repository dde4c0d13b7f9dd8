"""Directory listings beside other tools' output in one shell session (tests/data/ls_listing/
make_session_fixtures.sh: `ls -l`, `ls -la`, `ls -R`, `ls -1`, `find -ls`, `tree`, `du -h`, `stat`, `wc -l` over a
small tree, /usr/share/doc and /usr/lib, under 2 KiB, about 200 KiB and above 1 MiB). A listing's reader claims its
entries only: every other line (a command, the right-aligned counts of `wc -l` with their leading blanks, du's tab, a
`find -ls` line, a blank line) comes back with its bytes and in its place, and every entry comes back with its name."""
import gzip
import json
import pathlib
import re
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "ls_listing"
SESSIONS = ["session_small.txt", "session_mid.txt.gz", "session_large.txt.gz"]
# A long-listing entry, as ls writes it and as its compact form keeps it (mode first).
ENTRY = re.compile(r"^[-dlcbps][-rwxsStT]{9}[.+@]? ")


def read(name):
    path = DATA / name
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def split(text):
    """The lines that are no listing entry, and the entries' last words (a name, or a link's target)."""
    others, names = [], []
    for line in text.split("\n"):
        if ENTRY.match(line.lstrip(" ")):
            names.append(line.rstrip().rsplit(" ", 1)[-1])
        elif not re.match(r"^\[LS\] \d+ entries$", line):
            others.append(line)
    return others, names


class ListingsAmongOutputTest(unittest.TestCase):
    def test_other_tools_lines_come_back_exactly_and_entries_keep_their_names(self):
        for name in SESSIONS:
            with self.subTest(name):
                text = read(name)
                back = brevitron.decompress(brevitron.compress(text))
                given_others, given_names = split(text)
                back_others, back_names = split(back)
                self.assertEqual([line for line in back_others if line], [line for line in given_others if line])
                self.assertEqual(back_names, given_names)


class PathListingsTest(unittest.TestCase):
    """Path listings and search results as a tool returns them, bare and under their command line: every line
    comes back as it was, and the directories their lines share are written once."""

    @staticmethod
    def outputs():
        dirs = ["./src/net/http", "./src/net/http/httptest", "./src/syscall/js", "./docs/design"]
        find = "".join(f"{d}/file_{i:02}.go\n" for d in dirs for i in range(40))
        grep = "".join(f"{d[2:]}/server_{i}.go:{n}:\tif err != nil {{\n" for d in dirs for i in range(8)
                       for n in (12, 48, 130, 402))
        du = "".join(f"{4 * (i + 1)}K\t{d}/file_{i:02}.go\n" for d in dirs for i in range(40))
        # A search that writes each file's path once, over its matched lines.
        headed = "\n".join(f"{d[2:]}/server_{i}.go\n{12 + i}:\tif err := f{i}(); err != nil {{\n"
                           for d in dirs for i in range(8))
        return {"find": ("find . -name '*.go'", find), "grep": ("grep -rn 'if err' .", grep),
                "du": ("du -ah", du), "rg": ("rg -n --heading 'if err'", headed)}

    def test_every_line_comes_back_and_the_text_shrinks(self):
        for name, (command, text) in self.outputs().items():
            for given in (text, f"$ {command}\n{text}", f"{command}\n{text}", text[:1500]):
                with self.subTest(name, head=given[:20]):
                    raw = brevitron.compress(given)
                    # Decompress ends every line with a line feed, the last one too.
                    self.assertEqual(brevitron.decompress(raw), given)
                    compact = "".join(t.get("Text") or t.get("DictRef") or t["Marker"]["value"]
                                      for t in json.loads(raw)["tokens"])
                    self.assertLess(len(compact), 0.7 * len(given))


if __name__ == "__main__":
    unittest.main()
