"""Python tracebacks, Node.js exceptions and Java and Kotlin stack traces end to end: their lines become
"$PY|", "$ND|" and "$J..|" records with paths and packages in the dictionary, and decompress writes the
lines back as they were (the Java count line and what a fold note stands for excepted)."""
import json
import pathlib
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def read(plugin, name):
    with open(DATA / plugin / name, encoding="utf-8", newline="") as f:
        return f.read()


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in json.loads(raw)["tokens"] if "Text" in t)


def decompress_text(text):
    """Decompresses a hand-written compact text with an empty dictionary."""
    output = json.loads(brevitron.compress("x"))
    output["tokens"] = [{"Text": text}]
    return brevitron.decompress(json.dumps(output))


class PythonTracebackTest(unittest.TestCase):
    def test_crash_round_trips_exactly(self):
        log = read("python_traceback", "migrate.log")
        raw = brevitron.compress(log)
        compact = text_of(raw)
        # The script's path stays as written, and the frame below it in the same file leaves the path out; the
        # library directory named in several frames is a reference.
        self.assertTrue(compact.startswith("$PY|TB\n$PY|FL|22|<module>|/srv/inventory/manage.py\n"), compact)
        self.assertIn("\n$PY|FL|18|main|\n", compact)
        self.assertIn("|$P1/base.py\n", compact)
        # A record of the exception line would be longer than the line: it stays as printed.
        self.assertIn("\ndjango.db.migrations.exceptions.NodeNotFoundError: Migration stock.0007", compact)
        self.assertEqual(brevitron.decompress(raw), log)

    def test_chained_log_keeps_every_line_in_order(self):
        log = read("python_traceback", "chained.log")
        raw = brevitron.compress(log)
        self.assertIn("\nsqlite3.IntegrityError: UNIQUE constraint failed", text_of(raw))
        restored = brevitron.decompress(raw)
        # The plugin's count of the exceptions is a note line of its own, once, for the four tracebacks of the log.
        self.assertEqual([l for l in restored.splitlines() if l.startswith("[SUMMARY] ")],
                         ["[SUMMARY] 4 exceptions: 1 KeyError, 1 LookupError, 1 sqlalchemy.exc.IntegrityError, "
                          "1 sqlite3.IntegrityError"])
        self.assertEqual([l for l in restored.splitlines() if l.strip() and not l.startswith("[SUMMARY] ")],
                         [l for l in log.splitlines() if l.strip()])

    def test_records_decompress(self):
        cases = [
            ("header", "$PY|TB", "Traceback (most recent call last):\n"),
            # A record opens its line and has all its fields: anything else is text.
            ("record glued to text is text", "build failed$PY|TB", "build failed$PY|TB\n"),
            ("frame", "$PY|FL|12|run|/srv/app/x.py", '  File "/srv/app/x.py", line 12, in run\n'),
            ("short frame is text", "$PY|FL|12|run\nnext", "$PY|FL|12|run\nnext\n"),
            ("message with bar", "$PY|EX|ValueError|a|b", "ValueError: a|b\n"),
            ("no records", "a\r\nb", "a\nb\n"),
        ]
        for name, compact, want in cases:
            with self.subTest(name):
                self.assertEqual(decompress_text(compact), want)


    def test_frame_without_path_restores_across_a_piece_edge(self):
        # A large text is restored by pieces of about a mebibyte cut after a line feed; a frame record that takes
        # its path from the record above must come back also where the cut falls between the two.
        head = "$PY|TB\n$PY|FL|1|f|/srv/app/b.py\n"
        filler = "ordinary log line\n"
        before = (filler * ((1 << 20) // len(filler) + 1))[:(1 << 20) - len(head) - 1] + "\n"
        restored = decompress_text(before + head + "$PY|FL|2|g|\n" + filler * 300000)
        self.assertIn('  File "/srv/app/b.py", line 1, in f\n  File "/srv/app/b.py", line 2, in g\n', restored)
        self.assertNotIn("$PY|", restored)


class NodeErrorTest(unittest.TestCase):
    def test_uncaught_exception_round_trips(self):
        # Frame records pay in the longer trace; in the short warnings log they would cost more than the
        # lines, which stay as printed.
        for name, record in (("uncaught.log", "$ND|FL|4|"), ("warnings.log", None)):
            with self.subTest(name):
                log = read("node_error", name)
                raw = brevitron.compress(log)
                if record:
                    self.assertIn(record, text_of(raw))
                else:
                    self.assertNotIn("$ND|", text_of(raw))
                self.assertEqual(brevitron.decompress(raw), log)

    def test_warning_keeps_its_process_prefix(self):
        raw = brevitron.compress(read("node_error", "warnings.log"))
        # A record of the warning would cost more tokens than its class name: the line stays as printed.
        self.assertIn("(node:31337) MaxListenersExceededWarning: Possible EventEmitter", text_of(raw))
        self.assertTrue(brevitron.decompress(raw).startswith(
            "(node:31337) MaxListenersExceededWarning: Possible EventEmitter memory leak detected."))

    def test_records_decompress(self):
        cases = [
            ("exception", "$ND|EX|RangeError|a|b", "RangeError: a|b\n"),
            ("frame", '$ND|FL|"  "|f|/srv/x.js|1|2', "  at f (/srv/x.js:1:2)\n"),
            ("frame without position", "$ND|FL|4|f|file.js", "    at f (file.js)\n"),
            ("frame with a line but no column is text", "$ND|FL|4|f|file.js|9", "$ND|FL|4|f|file.js|9\n"),
            ("too few pieces", "$ND|EX|nomessage", "$ND|EX|nomessage\n"),
        ]
        for name, compact, want in cases:
            with self.subTest(name):
                self.assertEqual(decompress_text(compact), want)


class JavaStackTest(unittest.TestCase):
    def test_short_traces_come_back_as_printed(self):
        # A frame record ("$JST|package|Class.method|(File.java:N)") costs a model more tokens than the printed
        # frame, and a package named a few times does not pay for a dictionary entry: records and summary of
        # these short traces would make them longer, so each is shown as printed and comes back exactly.
        for name in ("spring.log", "kotlin.log"):
            with self.subTest(name):
                log = read("java_stack", name)
                raw = brevitron.compress(log)
                compact = text_of(raw)
                self.assertTrue(compact.startswith('Exception in thread "'), compact)
                self.assertNotIn("$JST|", compact)
                self.assertNotIn("$PK", compact)
                self.assertEqual(brevitron.decompress(raw), log)

    def test_records_decompress(self):
        cases = [
            ("head", "$JEX|pre |java.lang.Foo|: a|b", "pre java.lang.Foo: a|b\n"),
            ("frame", "$JST|com.acme|Cart.add|(Cart.java:42)", "\tat com.acme.Cart.add(Cart.java:42)\n"),
            ("cause", "$JCB|java.io.IOException|: disk|full", "Caused by: java.io.IOException: disk|full\n"),
            ("too few fields", "$JST|a|b", "$JST|a|b\n"),
        ]
        for name, compact, want in cases:
            with self.subTest(name):
                self.assertEqual(decompress_text(compact), want)


class HostileInputTest(unittest.TestCase):
    def test_hostile_inputs_return(self):
        cases = [
            ("huge python line", "Traceback (most recent call last):\n  File \"" + "a" * 3_000_000 + "\", line 1, in f\n"),
            ("huge java frame", "Caused by: java.io.IOException\n\tat " + "a." * 1_000_000 + "(X.java:1)\n"),
            ("binary", "TypeError: \x00\x01\ufffd\n    at f (/srv/\x00.js:1:2)\nException in thread \x00 java.\n"),
            ("truncated", "Traceback (most recent call last):\n  File \"/srv/app/a.py\", line"),
        ]
        for name, text in cases:
            with self.subTest(name):
                restored = brevitron.decompress(brevitron.compress(text))
                self.assertIsInstance(restored, str)

    def test_large_text_without_records_passes_through_decompress(self):
        text = "plain log line with $HOME and | bars\n" * 150_000
        self.assertEqual(decompress_text(text), text)


if __name__ == "__main__":
    unittest.main()
