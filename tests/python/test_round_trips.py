"""decompress(compress(x)) gives back every line no plugin compacted, byte for byte, and JSON, YAML-like and TOML
documents with the same values; a forged output cannot make decompress grow without bound."""
import json
import pathlib
import re
import random
import tomllib
import unittest

import brevitron


CORPUS = pathlib.Path(__file__).resolve().parent.parent / "corpus"


def round_trip(text):
    return brevitron.decompress(brevitron.compress(text))


def blank_lines(text):
    return sum(1 for line in text.split("\n")[:-1] if not line.strip())


class UserTextTest(unittest.TestCase):
    # Text that holds the shapes decompress acts on, alone or inside output a plugin claims.
    CASES = [
        ("make escapes", "make: echo $$HOME\nawk '{print $S|4}' notes.txt\n"),
        ("record shapes", "$PY|TB\n$JEX|a|b|c\n$XC|CD|3|/tmp/x\n$ND|EX|TypeError|x\n$SYS|a|b|c|d|e\n"),
        ("inline path dictionary", "paths: $P1=/etc\nls $P1/hosts\n"),
        ("rebuilt line", "// [FUZZY_DUP] base=hello world, patch=0:hello->bye\n"),
        ("converter tag", "step $PL here\n$PL\n[T+5ms] $PL done\n"),
        ("reference shapes", "cost $5 and $P1, $M2 or $PK3 and $$\n"),
        ("line mark", "\x10starts with the mark\n\x10$PY|TB\n"),
        ("traceback with shapes",
         "Traceback (most recent call last):\n  File \"/srv/app/x.py\", line 3, in run\n    f()\n"
         "ValueError: bad $PY|TB and $$HOME\n$PY|TB\necho $S|4\n"),
        ("compiler log with shapes",
         "src/net/main.c:1:2: error: unknown type 'sock' in $$HOME\n  echo $$HOME\n"
         "src/net/main.c:3:4: warning: unused $S|4 [-Wunused]\n$GCC a.c:1:2 error x\n"),
        ("java trace with shapes",
         "Exception in thread \"main\" java.lang.IllegalStateException: $JEX|a|b|c\n"
         "\tat com.example.App.run(App.java:3)\n\tat com.example.App.main(App.java:1)\n$JST|com.example|run|(App.java:3)\n"),
    ]

    def test_lines_come_back_as_they_were(self):
        for name, text in self.CASES:
            with self.subTest(name):
                self.assertEqual(round_trip(text), text)

    def test_many_shapes_in_a_long_text(self):
        # Long enough to be cut into slices and to repeat lines, which are folded into the dictionary.
        # Only the shapes themselves: a slice of many tracebacks is one a plugin compacts (it keeps one
        # copy of a repeated exception), and here nothing may be compacted.
        rng = random.Random(25)
        plugin_kinds = ("traceback with shapes", "compiler log with shapes", "java trace with shapes")
        lines = [line for name, text in self.CASES if name not in plugin_kinds for line in text.splitlines()]
        text = "".join(rng.choice(lines) + "\n" for _ in range(6000))
        back = round_trip(text)
        self.assertEqual(len(back), len(text))
        self.assertEqual(back, text)


class ParagraphsTest(unittest.TestCase):
    # Real tool output of several kilobytes (cut into slices at its blank lines), with paragraphs apart.

    def test_output_no_plugin_compacts_comes_back_whole(self):
        # A version-control log of commits, a unittest run and an Xcode build with their sections: blank
        # lines alone and in runs.
        for name in ("vcs_svn/log.txt", "vcs_hg/log.txt", "python_traceback/unittest_failures.log",
                     "xcode_log/xcodebuild_failed.log"):
            with self.subTest(name):
                text = (CORPUS / name).read_text(encoding="utf-8")
                self.assertGreater(len(text), 2048)
                self.assertGreater(blank_lines(text), 5)
                self.assertEqual(round_trip(text), text)

    def test_whole_terraform_run_states_each_action_once(self):
        # A terraform plan and apply is one run, read whole by its plugin: it shrinks, and every planned resource
        # comes back as one action line, with the plan's own count.
        text = (CORPUS / "terraform/plan_apply_error.log").read_text(encoding="utf-8")
        back = round_trip(text)
        self.assertLess(len(back), len(text))
        planned = re.findall(r"^\s*# (\S+) will be created$", text, re.M)
        self.assertGreater(len(planned), 5)
        self.assertEqual(sorted(re.findall(r"^A (\S+)$", back, re.M)), sorted(planned))
        added = re.search(r"Plan: (\d+) to add", text).group(1)
        self.assertEqual(re.findall(r"^PLAN: \+(\d+) ", back, re.M), [added])

    def test_whole_test_sessions_shrink(self):
        # A pytest session is one run, read whole by its plugin: it shrinks, and its sections are the plugin's
        # to lay out.
        for name in ("pytest/session_failures.txt", "pytest/junit_run.txt"):
            with self.subTest(name):
                text = (CORPUS / name).read_text(encoding="utf-8")
                self.assertLess(len(round_trip(text)), len(text))


def document(rng, count):
    """A JSON value with what escaping gets wrong: quotes, backslashes, control characters, non-ASCII text,
    integers beyond 64 bits, and paths repeated often enough to become references."""
    paths = ["/srv/app/releases/2024-06-11/lib/python3.13/site-packages/app/%s.py" % name
             for name in ("models", "views", "tasks")]
    records = []
    for i in range(count):
        records.append({
            "id": 18446744073709551616 + i,
            "negative": -(2 ** 70) - i,
            "message": 'said "hello"\\n\t%s \\\\ C:\\temp\\new\x01\x1f' % rng.choice(["ok", "é", "日本語", "✓"]),
            "file": rng.choice(paths),
            "where": {"path": rng.choice(paths), "line": rng.randrange(1000), "ratio": 0.5},
            "tags": [rng.choice(paths), None, True, "$P1", "$$", "$S|4"],
        })
    return {"records": records, "unicode": "ünïcödé \u2028 \U0001F600", "empty": {}, "list": []}


class JsonTest(unittest.TestCase):
    def test_documents_parse_to_the_same_value(self):
        rng = random.Random(7)
        for count in (1, 40):
            value = document(rng, count)
            for layout, text in (("single line", json.dumps(value, ensure_ascii=False)),
                                 ("pretty", json.dumps(value, ensure_ascii=False, indent=2)),
                                 ("escaped", json.dumps(value))):
                with self.subTest(count=count, layout=layout, size=len(text)):
                    back = round_trip(text)
                    self.assertNotIn("$JSON|", back)
                    self.assertEqual(json.loads(back), json.loads(text))

    def test_references_inside_the_record_are_escaped(self):
        path = '/srv/data/a "quoted" dir\\with\\backslashes/file.txt'
        text = json.dumps({"message": 'said "hello"\n', "paths": [path] * 6, "id": 7})
        self.assertEqual(json.loads(round_trip(text)), json.loads(text))


TOML_HEAD = '''title = "deploy"
owner = { name = "Tom \\"T\\" Preston", dob = 1979-05-27T07:32:00-08:00 }
big = 9223372036854775807

[database]
server = "192.168.1.1"
ports = [ 8000, 8001, 8002 ]
data = [ ["delta", "phi"], [3.14] ]
path = 'C:\\Users\\nodejs\\templates'
'''


def long_toml():
    text = TOML_HEAD
    for i in range(60):
        text += ('\n[servers.node%02d]\nip = "10.0.%d.%d"\nrole = "worker with a fairly long description %d"\n'
                 'root = "/srv/cluster/releases/current/nodes/shared/config"\n' % (i, i // 8, i, i))
    for i in range(20):
        text += '\n[[products]]\nname = "item %d"\nsku = %d\ncolor = "gray"\n' % (i, 738594937 + i)
    return text


class TomlTest(unittest.TestCase):
    def test_documents_parse_to_the_same_value(self):
        for name, text in (("small", TOML_HEAD), ("cut into slices", long_toml())):
            with self.subTest(name, size=len(text)):
                back = round_trip(text)
                self.assertNotIn("$TOML|", back)
                self.assertEqual(tomllib.loads(back), tomllib.loads(text))


class GrowthBudgetTest(unittest.TestCase):
    # Every byte of decompress's output beyond this must have been paid for by the output's own size.
    FLOOR = 16 << 20
    PER_BYTE = 256

    def forged(self, tokens, macros=None):
        out = json.loads(brevitron.compress(""))
        out["tokens"] = tokens
        out["dictionary"]["macros"] = macros or {}
        return json.dumps(out)

    def test_forged_outputs_stay_bounded(self):
        cases = [
            ("space runs", [{"Text": "$S|131072\n" * 2000}]),
            ("space runs in a code line", [{"Text": "x = 1  # $$ $S|131072 " * 3000 + "\n"}]),
            ("nested macros", [{"DictRef": "$M1"}] * 50,
             {"$M%d" % i: "$M%d$M%d" % (i + 1, i + 1) for i in range(1, 40)} | {"$M40": "x" * 64}),
            ("rebuilt lines", [{"Text": "// [FUZZY_DUP] base=$M1, patch=0:a->b\n" * 4000}], {"$M1": "y" * 60000}),
            ("converter tags", [{"Text": "$PL\n" * 200000}]),
        ]
        for name, tokens, *macros in cases:
            with self.subTest(name):
                raw = self.forged(tokens, *macros)
                back = brevitron.decompress(raw)
                self.assertLessEqual(len(back), len(raw) + self.FLOOR + self.PER_BYTE * len(raw))


if __name__ == "__main__":
    unittest.main()
