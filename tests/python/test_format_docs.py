"""Structured documents end to end: JSON, YAML and TOML records that decompress back to the
document, INI text that passes unchanged, SQL statements kept as written, and
hostile documents that return without harm."""
import json
import os
import re
import tomllib
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def read(plugin, name):
    with open(os.path.join(DATA, plugin, name), encoding="utf-8", newline="") as f:
        return f.read()


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in json.loads(raw)["tokens"] if "Text" in t)


def round_trip(text):
    raw = brevitron.compress(text)
    return raw, brevitron.decompress(raw)


class JsonDocumentTest(unittest.TestCase):
    def test_documents_come_back_as_the_same_json(self):
        # (name, document, whether its record is shorter): the API response is one compact line already, and its
        # record would cost more than the line, so it stays as written; so does a document in a layout no printer
        # writes (arrays on one line inside an indented document), which its record could not give back.
        cases = [
            ("docker inspect, arrays on one line", read("json", "docker_inspect.json"), False),
            ("api response on one line", read("json", "actions_runs.json"), False),
            ("integers beyond 64 bits",
             '{\n  "trace_id": 340282366920938463463374607431768211457,\n  "balance": -98765432109876543210987,\n'
             '  "ratio": 0.125,\n  "labels": [\n    "primary",\n    "eu-west-1"\n  ]\n}\n', True),
        ]
        for name, doc, recorded in cases:
            with self.subTest(name):
                raw, restored = round_trip(doc)
                if recorded:
                    self.assertTrue(text_of(raw).startswith("$JSON|"), text_of(raw)[:80])
                    self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(doc.encode()))
                else:
                    self.assertEqual(text_of(raw), doc)
                # Every digit and every blank comes back as written.
                self.assertEqual(restored, doc)

    def test_strings_that_need_escapes_come_back_escaped(self):
        # Long strings and keys become references only where JSON writes them as they are: a reference that
        # does not pay is written back in place, byte for byte, and an unescaped quote, backslash or control
        # byte there would end the string or break the document.
        long = "x" * 100
        values = [
            ("quote and line feed", 'said "hello"\n' + long),
            ("backslashes", "C:\\Users\\dev\\app\\main.py " + long),
            ("control bytes", "ctl\x01\x1b[31mred\x1b[0m\t" + long),
            ("carriage return", "line1\r\nline2 " + long),
            ("non-ASCII", "naïve café ☃ 日本 😀 " + long),
            ("reference-like words", "$P1 $M2 $HOME ${VAR} " + long),
            ("escaped JSON inside", json.dumps({"level": "error", "path": "/srv/app/a.json"}) + long),
        ]
        for name, value in values:
            for indent in (None, 2):
                with self.subTest(name, indent=indent):
                    doc = json.dumps({"message": value, "id": 7, "nested": {"path": "/srv/app/config/settings.json"},
                                      'long key with "quotes"': value, "list": [value, value]}, indent=indent)
                    raw, restored = round_trip(doc)
                    self.assertEqual(json.loads(restored), json.loads(doc))

    def test_keys_and_paths_named_once_stay_in_place(self):
        # A dictionary entry for a key or path named once costs more than it saves.
        raw = brevitron.compress(read("json", "docker_inspect.json"))
        compact = text_of(raw)
        dictionary = json.loads(raw)["dictionary"]
        self.assertEqual({name: entries for name, entries in dictionary.items() if entries}, {})
        self.assertIn('"NetworkSettings":', compact)
        self.assertIn('"/var/lib/docker/containers/', compact)
        self.assertIn('-json.log"', compact)

    def test_log_line_around_an_object_comes_back_whole(self):
        # The time, level, message and the fields after the object are facts a reader needs.
        line = ('2024-05-14T09:21:38Z INFO cache warmed stats={"entries": 5120, "evictions": 3, '
                '"hit_ratio": 0.970, "warm_duration_ms": 812} node=cache-1 zone=eu-west-1b\n')
        raw, restored = round_trip(line)
        self.assertEqual(restored, line)
        self.assertNotIn("$JSON|", text_of(raw))


class YamlDocumentTest(unittest.TestCase):
    def test_manifest_round_trip(self):
        # The manifest holds no path separator and names no port's protocol, so it reaches the YAML reader.
        doc = read("yaml", "service.yaml")
        raw, restored = round_trip(doc)
        compact = text_of(raw)
        # The manifest's comments and layout are no rendering's: it comes back as written, comments included.
        self.assertEqual(restored, doc)
        self.assertIn("\n  externalTrafficPolicy: Local\n", compact)
        self.assertNotIn("$M", restored)


class TomlIniTest(unittest.TestCase):
    def test_pyproject_round_trip(self):
        doc = read("toml_ini", "pyproject.toml")
        # Its comments say why sections are kept as they are: a rendering would drop them, so it stays as written.
        self.assertIn("\n# Keep the tool sections sorted", doc)
        raw, restored = round_trip(doc)
        self.assertEqual(restored, doc)
        # Without them too: a rendering would reorder its keys and join its arrays.
        bare = "".join(re.sub(r"\s*#.*", "", line) + "\n" for line in doc.splitlines()
                       if not line.lstrip().startswith("#"))
        self.assertNotIn("#", bare)
        raw, restored = round_trip(bare)
        self.assertEqual(restored, bare)
        self.assertEqual(tomllib.loads(restored), tomllib.loads(doc))

    def test_ini_passes_unchanged(self):
        doc = read("toml_ini", "gitconfig.ini")
        raw, restored = round_trip(doc)
        self.assertEqual(text_of(raw), doc)
        self.assertEqual(restored, doc)


class SqlTest(unittest.TestCase):
    def test_migration_comes_back_as_written(self):
        doc = read("sql", "seed_stock.sql")
        raw, restored = round_trip(doc)
        compact = text_of(raw)
        # Values, literals and long value lists are the migration's data: none becomes a placeholder.
        self.assertIn("TEE-BLK-M", compact)
        self.assertNotIn("'?'", compact)
        self.assertNotIn("bytes truncated", compact)
        self.assertEqual(restored, doc)

    def test_short_statement_keeps_literals(self):
        statement = "SELECT * FROM t WHERE id = 42 AND n = 'x'"
        self.assertEqual(text_of(brevitron.compress(statement)), statement)


class HostileDocumentTest(unittest.TestCase):
    def test_hostile_inputs_return(self):
        laughs = 'a: &a ["lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol"]\n'
        for cur, prev in zip("bcdefghij", "abcdefghi"):
            laughs += "%s: &%s [%s]\n" % (cur, cur, ", ".join(["*" + prev] * 9))
        dashes = "a: 1\nb: 2\nc: 3\nd:\n" + "- " * 100000 + "x\n"
        cases = [
            ("json nested 100,000 deep", "[" * 100000 + "]" * 100000),
            ("json objects nested 100,000 deep", '{"k":' * 100000 + "1" + "}" * 100000),
            ("yaml nested 100,000 deep", "a: 1\nb: 2\nc: 3\nd: " + "[" * 100000 + "]" * 100000 + "\n"),
            ("yaml sequences nested 100,000 deep", dashes),
            ("yaml billion laughs", laughs),
            ("toml header 100,000 tables deep", "[a" + ".a" * 100000 + "]\nx = 1\n"),
        ]
        for name, doc in cases:
            with self.subTest(name):
                raw, restored = round_trip(doc)
                self.assertEqual(restored.rstrip("\n"), doc.rstrip("\n"))

    def test_long_single_line_json(self):
        items = ",".join('{"request_id": %d, "state": "done", "elapsed_ms": %d}' % (i, i % 97) for i in range(60000))
        doc = "[" + items + "]"
        raw, restored = round_trip(doc)
        # Blanks inside the objects but none between them: no printer's layout, so it comes back as written.
        self.assertEqual(restored, doc)
        self.assertNotIn("$JSON|", text_of(raw)[:10])


if __name__ == "__main__":
    unittest.main()
