"""The module's surface: two functions, their arguments, errors and output shape."""
import inspect
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
import tomllib
import unittest

import brevitron

METADATA_KEYS = [
    "original_size", "compressed_size", "original_tokens", "compressed_tokens", "token_savings",
    "compression_ratio", "token_ratio", "slice_count", "processing_time_ms", "order_info", "base_timestamp",
]
DICTIONARY_KEYS = ["paths", "packages", "macros", "files", "directories", "flags", "custom", "aliases"]


def runs_between_wide_characters(wide="é€\U0001F600", lines=110000):
    """Lines of ASCII runs of 0 to 52 characters between wider characters, over four million characters."""
    return "".join(f"{'x' * (i % 37)}{wide}{'y' * (i % 53)}{wide[-1]}{'z' * (i % 17)}\n" for i in range(lines))


def ascii_lines(characters):
    """Numbered lines of ASCII, at least this many characters."""
    return "".join(f"{i:08d} plain ascii line\n" for i in range(characters // 25 + 1))


def with_characters_at(text, character, places):
    """The text with the character put in place of those at the places."""
    chars = list(text)
    for place in places:
        chars[place] = character
    return "".join(chars)


def surrogates_in(value):
    """The set of surrogate characters in a str, or in every str of a JSON value."""
    if isinstance(value, str):
        return {c for c in value if "\ud800" <= c <= "\udfff"}
    items = value.values() if isinstance(value, dict) else value if isinstance(value, list) else []
    found = set(value.keys()) if isinstance(value, dict) else set()
    return set().union(*(surrogates_in(v) for v in items), *(surrogates_in(k) for k in found))


class ModuleSurfaceTest(unittest.TestCase):
    def test_exports_two_functions_with_signatures(self):
        public = sorted(n for n in dir(brevitron) if not n.startswith("_"))
        self.assertEqual(public, ["compress", "decompress"])
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "pyproject.toml"), "rb") as f:
            self.assertEqual(brevitron.__version__, tomllib.load(f)["project"]["version"])
        self.assertEqual(list(inspect.signature(brevitron.compress).parameters), ["text", "vcs_compact", "vcs_profile"])
        self.assertEqual(list(inspect.signature(brevitron.decompress).parameters), ["output_json"])

    def test_argument_errors(self):
        cases = [
            ("int", lambda: brevitron.compress(5), TypeError, "argument 'text': "),
            ("bytes", lambda: brevitron.decompress(b"{}"), TypeError, "argument 'output_json': "),
            ("none", lambda: brevitron.compress(), TypeError, None),
            ("two", lambda: brevitron.compress("a", "b"), TypeError, None),
            ("bad keyword", lambda: brevitron.compress(txt="a"), TypeError, None),
            ("switch by position", lambda: brevitron.compress("a", True), TypeError, None),
            ("switch not a bool", lambda: brevitron.compress("a", vcs_compact=1), TypeError, "argument 'vcs_compact': "),
            ("profile not a str", lambda: brevitron.compress("a", vcs_profile=2), TypeError, "argument 'vcs_profile': "),
            ("unknown profile", lambda: brevitron.compress("a", vcs_profile="Log"), ValueError, "argument 'vcs_profile': "),
            ("decompress takes no switch", lambda: brevitron.decompress("{}", vcs_compact=True), TypeError, None),
        ]
        for name, call, exc, prefix in cases:
            with self.subTest(name):
                with self.assertRaises(exc) as ctx:
                    call()
                if prefix:
                    self.assertTrue(str(ctx.exception).startswith(prefix), str(ctx.exception))

    def test_bytes_decoded_with_surrogateescape_come_back_as_they_went_in(self):
        # Output read from a subprocess with errors="surrogateescape" holds a
        # lone low surrogate for each byte that is not UTF-8. Each comes back
        # from decompress as it went in, on every road a large text takes (the
        # interpreter's encoder or the pool's pieces, a wider character beside
        # it), and a JSON reader of compress's output sees the same surrogates.
        raw = b"build \xff\xfe caf\xe9 done\nsrc/m\xf6d.c:3: error: bad byte \x80\n"
        plain = ascii_lines(5 << 20)
        cases = [
            ("small", raw.decode("utf-8", "surrogateescape")),
            ("only surrogates", "\udc80\udcff\n"),
            ("large, one-byte otherwise", plain + raw.decode("utf-8", "surrogateescape")),
            ("large, on a piece edge", with_characters_at(plain + "‘done’\n", "\udc80", [1 << 20, len(plain) // 2])),
            ("beside four-byte characters", "\U0001F600\udcff\U0001F600\n" * 3),
            ("every low surrogate", "".join(chr(c) for c in range(0xDC00, 0xE000)) + "\n"),
        ]
        for name, text in cases:
            with self.subTest(name):
                packed = brevitron.compress(text)
                packed.encode("utf-8")  # the JSON itself is plain UTF-8: the surrogates are escaped in it
                output = json.loads(packed)
                self.assertEqual(surrogates_in(output), surrogates_in(text))
                self.assertEqual(brevitron.decompress(packed), text)
                # A JSON writer that keeps them raw hands decompress the surrogates themselves.
                self.assertEqual(brevitron.decompress(json.dumps(output, ensure_ascii=False)), text)

    def test_text_that_cannot_carry_its_surrogates_is_refused_with_value_error(self):
        cases = [
            ("high surrogate", "a\ud800b\n", "U+D800"),
            ("pair written as two code points", "\ud83d\ude00\n", "U+D83D"),
            ("stand-in range beside a low surrogate", "\udc80 \U0010FC00\n", "U+10FC00"),
        ]
        for name, text, named in cases:
            for function in (brevitron.compress, brevitron.decompress):
                with self.subTest(name, function=function.__name__):
                    with self.assertRaises(ValueError) as ctx:
                        function(text)
                    self.assertIn(named, str(ctx.exception))
        # Without surrogates those characters are plain text, and an output
        # holding one alongside escaped surrogates is refused, not misread.
        self.assertEqual(brevitron.decompress(brevitron.compress("\U0010FC00\n")), "\U0010FC00\n")
        packed = json.loads(brevitron.compress("x\udc80\n"))
        packed["tokens"].append({"Text": "\U0010FFFF\n"})
        with self.assertRaises(ValueError) as ctx:
            brevitron.decompress(json.dumps(packed))
        self.assertTrue(str(ctx.exception).startswith("Deserialize error: "), str(ctx.exception))

    def test_large_text_beyond_ascii_comes_back_byte_for_byte(self):
        # A str of megabytes beyond ASCII is encoded into a copy for the call,
        # by pieces on the worker pool: the input the call counts is the str's
        # UTF-8 form to the byte, and the whole text comes back, wherever its
        # wider characters sit.
        plain = ascii_lines(5 << 20)
        # Characters on both sides of every power-of-two place, so whatever
        # the pieces' size, their edges fall beside and between wider ones.
        edges = [(1 << k) + shift for k in range(10, 23) for shift in (-1, 0, 1)]
        cases = [("dense one-byte", "".join(f"café {i} déjà vu\n" for i in range(400000)))]
        for wide in ("é", "’", "\U0001F600"):
            cases += [
                (f"{wide!a} last", plain + wide + "\n"),
                (f"{wide!a} on piece edges", with_characters_at(plain, wide, edges)),
            ]
        cases = [(name, text, text) for name, text in cases]
        # Line ends rewritten in the call's own copy: sizes still count the
        # input as given, and every break comes back as one line feed.
        crlf = "".join(f"café {i} déjà vu\r\n" if i % 5 else f"步骤 {i}\r" for i in range(400000))
        cases.append(("CR LF and lone CR breaks", crlf, crlf.replace("\r\n", "\n").replace("\r", "\n")))
        crlf_only = "".join(f"café {i} déjà vu\r\n" if i % 5 else f"步骤 {i}\r\n" for i in range(400000))
        cases.append(("CR LF breaks only", crlf_only, crlf_only))
        for name, text, back in cases:
            with self.subTest(name):
                packed = brevitron.compress(text)
                self.assertEqual(json.loads(packed)["metadata"]["original_size"], len(text.encode("utf-8")))
                self.assertEqual(brevitron.decompress(packed), back)

    def test_crlf_breaks_come_back(self):
        # A text whose every break is CR LF comes back as given, whatever
        # reads it; one that mixes breaks comes back with LFs, as no break can
        # be told from another once read.
        doc = json.dumps({"message": 'said "hello"\n' + "x" * 100, "id": 7}, indent=2)
        given_back = [
            ("one line", "hello\r\n"),
            ("no break after the last line", "a\r\nb\r\nc"),
            ("blank lines", "a\r\n\r\n\r\nb\r\n"),
            ("gcc", "src/a.c:1:1: error: x\r\nsrc/a.c:2:1: warning: y\r\n"),
            ("JSON document", doc.replace("\n", "\r\n") + "\r\n"),
            ("HTTP response", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok\r\n"),
            ("batch file", "@echo off\r\n" + "".join(f"copy a{i}.txt b{i}.txt\r\n" for i in range(40))),
        ]
        read_as_lf = [
            ("mixed", "a\r\nb\nc\r\n"),
            ("lone CR", "a\rb\r\n"),
            ("LF only", "a\nb\n"),
            ("CR LF then a bare LF at the end", "a\r\nb\r\nc\n"),
        ]
        for name, text in given_back:
            with self.subTest(name):
                packed = brevitron.compress(text)
                self.assertEqual(json.loads(packed)["metadata"]["line_ends"], "crlf")
                self.assertEqual(brevitron.decompress(packed), text)
        for name, text in read_as_lf:
            with self.subTest(name):
                packed = brevitron.compress(text)
                self.assertNotIn("line_ends", json.loads(packed)["metadata"])
                back = text.replace("\r\n", "\n").replace("\r", "\n")
                self.assertEqual(brevitron.decompress(packed), back if back.endswith("\n") else back + "\n")
        # A lone CR at the very end (a progress line left open) comes back as
        # a CR; the breaks before it read as above.
        last_cr = [
            ("one line", "x\r", "x\r"),
            ("LF lines", "a\nb\r", "a\nb\r"),
            ("progress", "step 1\rstep 2\r", "step 1\nstep 2\r"),
            ("log", "".join(f"GET /item/{i} 200\n" for i in range(30)) + "done\r", None),
        ]
        for name, text, want in last_cr:
            with self.subTest(name):
                packed = brevitron.compress(text)
                self.assertEqual(json.loads(packed)["metadata"]["line_ends"], "cr_end")
                self.assertEqual(brevitron.decompress(packed), want or text)
        # An output stored before the record was written reads as it did.
        old = json.loads(brevitron.compress("a\r\nb\r\n"))
        del old["metadata"]["line_ends"]
        self.assertEqual(brevitron.decompress(json.dumps(old)), "a\nb\n")

    def test_keyword_and_position_agree(self):
        text = "hello world\n" * 3
        a = json.loads(brevitron.compress(text))
        b = json.loads(brevitron.compress(text=text))
        for meta in (a["metadata"], b["metadata"]):
            meta.pop("processing_time_ms")
        self.assertEqual(a, b)
        self.assertEqual(brevitron.decompress(output_json=brevitron.compress(text)),
                         brevitron.decompress(brevitron.compress(text)))


def git_log(commits, start=0):
    """`git log` output with its command line: one short commit after another."""
    return "git log\n" + "".join(
        f"commit {0xABC0000 + i:040x}\nAuthor: Ann Lee <ann@example.com>\nDate:   Tue Mar 5 10:{i % 60:02d}:00 2024 +0100\n"
        f"\n    Fix parser case {i}\n\n" for i in range(start, start + commits))


def without_time(output_json):
    output = json.loads(output_json)
    output["metadata"]["processing_time_ms"] = 0
    return output


class VersionControlSwitchTest(unittest.TestCase):
    """compress's keyword-only switches: the version-control compactors for one call, and the profile."""

    def test_a_call_without_the_switches_is_the_default(self):
        text = git_log(4)
        default = without_time(brevitron.compress(text))
        for kwargs in ({"vcs_compact": False}, {"vcs_profile": None}, {"vcs_compact": False, "vcs_profile": None}):
            with self.subTest(kwargs):
                self.assertEqual(without_time(brevitron.compress(text, **kwargs)), default)

    def test_the_switch_compacts_and_keeps_every_commit(self):
        text = git_log(4)
        plain = brevitron.compress(text)
        packed = brevitron.compress(text, vcs_compact=True)
        self.assertLess(json.loads(packed)["metadata"]["compressed_size"], json.loads(plain)["metadata"]["compressed_size"])
        back = brevitron.decompress(packed)
        for i in range(4):
            self.assertIn(f"{0xABC0000 + i:040x}"[-7:], back)
            self.assertIn(f"Fix parser case {i}", back)

    def test_the_switch_holds_for_its_call_only(self):
        text = git_log(4)
        default = without_time(brevitron.compress(text))
        brevitron.compress(text, vcs_compact=True, vcs_profile="log")
        self.assertEqual(without_time(brevitron.compress(text)), default)
        with self.assertRaises(ValueError):
            brevitron.compress("git log\n\ud800", vcs_compact=True)
        self.assertEqual(without_time(brevitron.compress(text)), default)

    def test_the_switch_reaches_every_worker_of_a_large_input(self):
        text = "".join(git_log(3, 3 * k) for k in range(4000))
        self.assertGreater(len(text), 1 << 20)
        back = brevitron.decompress(brevitron.compress(text, vcs_compact=True))
        # The last block lies in the last chunk, which a worker compresses.
        # Its day is named once above its rows, or beside the time; its author
        # once above a run of their rows, or on the row.
        self.assertRegex(back, r"0+abc2edf (?:\S+ )?10:59 (?:Ann Lee: )?Fix parser case 11999\n")
        self.assertIn("Ann Lee", back)

    def test_threads_keep_their_own_switches(self):
        text = git_log(6)
        want = {False: without_time(brevitron.compress(text)), True: without_time(brevitron.compress(text, vcs_compact=True))}
        got = []

        def work(on):
            for _ in range(20):
                got.append(without_time(brevitron.compress(text, vcs_compact=on)) == want[on])

        threads = [threading.Thread(target=work, args=(i % 2 == 0,)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(got, [True] * 80)


class OutputShapeTest(unittest.TestCase):
    def test_empty_input(self):
        raw = brevitron.compress("")
        out = json.loads(raw)
        self.assertEqual(out["tokens"], [])
        meta = out["metadata"]
        self.assertEqual(meta["original_size"], 0)
        self.assertEqual(meta["compressed_size"], 0)
        self.assertEqual(meta["slice_count"], 0)
        self.assertEqual(meta["compression_ratio"], 1.0)
        self.assertEqual(meta["token_ratio"], 1.0)
        self.assertIn('"compression_ratio":1.0', raw)
        self.assertEqual(brevitron.decompress(raw), "")

    def test_field_order_and_compact_form(self):
        raw = brevitron.compress("some text to compress\n")
        self.assertNotIn(": ", raw.replace('": "', ""))
        out = json.loads(raw)
        self.assertEqual(list(out), ["tokens", "dictionary", "metadata"])
        self.assertEqual(list(out["dictionary"]), DICTIONARY_KEYS)
        self.assertEqual(list(out["metadata"]), METADATA_KEYS)
        self.assertIsNone(out["metadata"]["order_info"])
        self.assertIsNone(out["metadata"]["base_timestamp"])
        self.assertNotIn("source_encoding", out["metadata"])

    def test_small_and_sequential_roads(self):
        small = json.loads(brevitron.compress("x" * 2047))
        self.assertEqual(small["metadata"]["slice_count"], 1)
        # A run of repeated lines pays for the compact form, so the slices the
        # sequential road cut stand in the output (one that saves nothing
        # carries the input whole, as one slice).
        lines = "".join(f"line number {i}\n" for i in range(200)) + "same repeated line of the log\n" * 50
        big = json.loads(brevitron.compress(lines))
        self.assertEqual(big["metadata"]["slice_count"], 250)
        plain = "".join(f"line number {i}\n" for i in range(200))
        self.assertEqual(json.loads(brevitron.compress(plain))["metadata"]["slice_count"], 1)


class DecompressTest(unittest.TestCase):
    def test_deserialize_errors(self):
        cases = [
            ("not json", "not json"),
            ("missing metadata", '{"tokens":[],"dictionary":{}}'),
            ("bad token", '{"tokens":[{"Comment":"x"}],"dictionary":{},"metadata":{}}'),
            ("deep", "[" * 100000),
            ("trailing", brevitron.compress("abc") + "x"),
        ]
        for name, text in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as ctx:
                    brevitron.decompress(text)
                self.assertTrue(str(ctx.exception).startswith("Deserialize error: "), str(ctx.exception))

    def test_unknown_reference_stays(self):
        out = json.loads(brevitron.compress(""))
        out["tokens"] = [{"Text": "see "}, {"DictRef": "$P42"}, {"Text": " now"}]
        # Decompression ends every line with a line feed.
        self.assertEqual(brevitron.decompress(json.dumps(out)), "see $P42 now\n")

    def test_large_text_with_ascii_runs_round_trips(self):
        # Runs of ASCII are read 16 characters at a time: a str of every
        # width whose runs end at every place of such a block comes back whole.
        for wide in ("é", "€", "\U0001F600"):
            text = runs_between_wide_characters(wide)
            with self.subTest(wide=wide):
                self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)

    def test_large_texts_come_back_whatever_their_characters(self):
        # Texts of several megabytes are read from a str and become one by
        # pieces: each width of character, the widest met only at the end, and
        # characters of two to four bytes across every piece's edge.
        def lines(word, count):
            return "".join(f"{word} {i}\n" for i in range(count))

        cases = [
            ("ascii", lines("plain", 600000)),
            ("latin1", lines("café", 600000)),
            ("bmp", lines("日本語", 500000)),
            ("astral", lines("\U0001F600x", 500000)),
            ("widest_last", lines("plain", 600000) + "end \U0001F600\n"),
            ("uneven_widths", lines("é€\U0001F600", 300000)),
            # ASCII runs of every length between wider characters, so runs
            # end at every place in a block of 16.
            ("ascii_runs", runs_between_wide_characters()),
        ]
        for name, text in cases:
            out = json.loads(brevitron.compress(""))
            out["tokens"] = [{"Text": text}]
            # The output as escapes only, and with its characters as they are.
            for ascii_only in (True, False):
                with self.subTest(name, ascii_only=ascii_only):
                    self.assertEqual(brevitron.decompress(json.dumps(out, ensure_ascii=ascii_only)), text)

    def test_round_trip_of_plain_text(self):
        texts = [
            "plain words only",
            "héllo wörld ✓ 日本語\n",
        ]
        for text in texts:
            with self.subTest(text):
                # Decompression ends every line with a line feed.
                self.assertEqual(brevitron.decompress(brevitron.compress(text)).rstrip("\n"), text.rstrip("\n"))

    def test_words_shaped_like_tokens_come_back_as_written(self):
        def among_filler(line, times):
            # The repeats stand apart, so each folds into a macro of its own line.
            return "".join(f"ordinary line number {i} here\n" + (line if i % 20 == 0 and i // 20 < times else "")
                           for i in range(100))
        cases = {
            "self-referring line": among_filler("x $M1 $M1 $M1 yy\n", 4),
            "several kinds": among_filler("echo $P1 and $M2 ok $C1 $D1 $PK1\n", 3) + "plain $M1 mention\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)

    def test_repeated_lines_come_back_in_place(self):
        block = "".join(f"step {i} compiling module_{i}.c\n" for i in range(40))
        text = "header paragraph line one\n" + block + "\n" + block + "trailer line here\n"
        restored = brevitron.decompress(brevitron.compress(text))
        # Every line comes back, in input order.
        want = [l for l in text.splitlines() if l.strip()]
        got = [l for l in restored.splitlines() if l.strip()]
        self.assertEqual(got, want)


class HostileInputTest(unittest.TestCase):
    def test_hostile_inputs_return_valid_json(self):
        cases = {
            "binary": bytes(range(256)).decode("latin-1") * 50,
            "nul bytes": "a\x00b\x00" * 1000,
            "replacement chars": "\ufffd" * 5000,
            "one long line": "x" * 3_000_000,
            "many identical lines": "the very same line of text\n" * 100_000,
            "only newlines": "\n" * 50_000,
            "carriage returns": "progress 1%\r" * 20000,
        }
        for name, text in cases.items():
            with self.subTest(name):
                raw = brevitron.compress(text)
                out = json.loads(raw)
                self.assertEqual(out["metadata"]["original_size"], len(text.encode()))
                brevitron.decompress(raw)

    def test_identical_lines_fold_into_one_macro(self):
        text = "the very same line of text\n" * 10_000
        out = json.loads(brevitron.compress(text))
        # Runs of one line reach the plugins, which count them ("line ×N"); such count lines
        # that come back again are references to one macro, and decompress writes every copy out.
        self.assertEqual(len(out["dictionary"]["macros"]), 1)
        self.assertLess(out["metadata"]["compressed_size"], 200)
        self.assertEqual(brevitron.decompress(json.dumps(out)), text)

    def test_twenty_megabytes_without_line_break_in_bounded_memory(self):
        script = (
            "import resource, brevitron, json\n"
            "text = 'y' * (20 * 1024 * 1024)\n"
            "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            "out = brevitron.compress(text)\n"
            "after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            "json.loads(out)\n"
            "print((after - before) * 1024)\n"
        )
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
        grown = int(result.stdout.strip())
        self.assertLess(grown, 8 * 20 * 1024 * 1024)

    @unittest.skipUnless(os.path.exists("/proc/self/smaps_rollup"), "needs /proc")
    def test_large_round_trips_leave_little_resident(self):
        # Pages the system may take back at will (buffers kept for the next
        # call) do not count; what stays besides them after two round trips
        # of a non-ASCII text, everything deleted, is well under what the
        # calls handled.
        script = (
            "import gc, brevitron\n"
            "def held():\n"
            "    fields = dict(line.split(':', 1) for line in open('/proc/self/smaps_rollup') if ':' in line)\n"
            "    kib = lambda name: int(fields.get(name, '0 kB').split()[0]) * 1024\n"
            "    return kib('Anonymous') - kib('LazyFree')\n"
            "text = ''.join(f'2026-03-0{i % 9 + 1} 12:{i % 60:02}:{i * 7 % 60:02} worker-{i % 13} café order '\n"
            "               f'{i * 7919 % 100003} took {i % 997} ms for /srv/app/module{i % 41}/handler.py\\n'\n"
            "               for i in range(120_000))\n"
            "gc.collect()\n"
            "before = held()\n"
            "for _ in range(2):\n"
            "    out = brevitron.compress(text)\n"
            "    assert brevitron.decompress(out) == text\n"
            "    del out\n"
            "    gc.collect()\n"
            "print(held() - before, len(text.encode()))\n"
        )
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
        held, size = map(int, result.stdout.split())
        self.assertLess(held, 3.5 * size)

    @unittest.skipUnless(os.path.exists("/proc/self/clear_refs"), "needs /proc")
    def test_a_large_call_peaks_at_a_few_times_its_input(self):
        # One character outside the basic plane makes every str of the call
        # four bytes a character: the result is then the largest thing the
        # call makes, and what the call freed before it must not stay
        # resident beneath it (it did: 5-6x the input on compress, 8-9x on
        # decompress, against under 3.5x and 5.5x).
        script = (
            "import brevitron\n"
            "def status(field):\n"
            "    return next(int(l.split()[1]) * 1024 for l in open('/proc/self/status') if l.startswith(field + ':'))\n"
            "def added(call, arg):\n"
            "    open('/proc/self/clear_refs', 'w').write('5')\n"
            "    before = status('VmRSS')\n"
            "    result = call(arg)\n"
            "    return result, status('VmHWM') - before\n"
            "text = ''.join(f'commit {i:040x}\\nAuthor: Dev {i % 17} <dev{i % 17}@example.org>\\n\\n'\n"
            "               f'    fix \\U0001f389 handler {i % 101} for case {i * 7 % 1009}\\n\\n'\n"
            "               f'diff --git a/src/m{i % 53}.py b/src/m{i % 53}.py\\n@@ -{i % 300},3 +{i % 300},3 @@\\n'\n"
            "               f'-    x = {i}\\n+    x = {i + 1}\\n' for i in range(60_000))\n"
            "size = len(text.encode())\n"
            "out, on_compress = added(brevitron.compress, text)\n"
            "del text\n"
            "_, on_decompress = added(brevitron.decompress, out)\n"
            "print(on_compress / size, on_decompress / size)\n"
        )
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
        on_compress, on_decompress = map(float, result.stdout.split())
        self.assertLess(on_compress, 4.5)
        self.assertLess(on_decompress, 7.0)

    @unittest.skipUnless(os.path.isdir("/proc/self/task"), "needs /proc")
    def test_a_small_call_starts_no_thread(self):
        # A hook calls compress once per command: an output of up to a few
        # hundred kilobytes is compressed on the caller's thread, without
        # starting the worker pool (real outputs of 6 to 14 KB woke it: an
        # input of one block was scanned by a parallel loop, and an output of
        # more than one piece was finished on the pool).
        corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
        read = "open({!r}, encoding='utf-8').read()".format
        cases = {  # what the text is, as an expression
            "16 log lines": "''.join(f'2026-01-01 12:00:{i:02} INFO loaded /usr/lib/app/mod{i % 7}.so in {i} ms\\n'"
            " for i in range(16))",
            "git log": read(os.path.join(corpus, "vcs_git", "log_long.txt")),
            "make -k": read(os.path.join(corpus, "gcc_log", "make_keep_going.log")),
            "kubectl": read(os.path.join(corpus, "kubernetes_docker", "kubectl_and_docker_build.log")),
        }
        for name, text in cases.items():
            with self.subTest(name):
                script = (
                    "import os, brevitron\n"
                    f"text = {text}\n"
                    "before = len(os.listdir('/proc/self/task'))\n"
                    "brevitron.decompress(brevitron.compress(text))\n"
                    "print(before, len(os.listdir('/proc/self/task')))\n"
                )
                result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
                before, after = result.stdout.split()
                self.assertEqual(after, before)


class InlinePathBlockTest(unittest.TestCase):
    def test_inline_block_expands_from_its_own_entries(self):
        out = json.loads(brevitron.compress(""))
        # The run's dictionary holds "$P1" too; the text's own block must win inside that text.
        out["dictionary"]["paths"] = {"$P1": "/unrelated/run/path"}
        out["tokens"] = [
            {"Text": "?? $P1/main.c\n?? $P1/util.c\npaths: $P1=/home/dev/project/src\n"},
            {"DictRef": "$P1"},
            {"Text": "\n"},
        ]
        self.assertEqual(
            brevitron.decompress(json.dumps(out)),
            "?? /home/dev/project/src/main.c\n?? /home/dev/project/src/util.c\n/unrelated/run/path\n",
        )


class ParallelRoadTest(unittest.TestCase):
    def test_every_line_once_and_in_order(self):
        # Over 1 MiB: cut into chunks on the worker pool; repeated lines fold across chunk boundaries.
        lines = []
        for i in range(40000):
            if i % 13 == 12:
                lines.append("a line that repeats many times across the log")
            else:
                lines.append(f"note {i} the quick brown fox jumps over the lazy dog")
        text = "\n".join(lines) + "\n"
        self.assertGreater(len(text), 1 << 20)
        out = json.loads(brevitron.compress(text))
        self.assertEqual(out["metadata"]["slice_count"], 0)
        self.assertEqual(len(out["dictionary"]["macros"]), 1)
        self.assertEqual(brevitron.decompress(json.dumps(out)).splitlines(), lines)


class MonitorOutputTest(unittest.TestCase):
    SCRIPT = (
        "import brevitron\n"
        "small = ''.join(f'src/mod_{i}.c:{i}: warning: unused variable x{i}\\n' for i in range(80))\n"
        "big = ''.join(f'entry {i} of a log that is over one megabyte long\\n' for i in range(30000))\n"
        "for text in (small, big):\n"
        "    brevitron.decompress(brevitron.compress(text))\n"
    )

    def run_with(self, extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("KQ_")}
        env.update(extra)
        result = subprocess.run([sys.executable, "-c", self.SCRIPT], env=env, capture_output=True, text=True,
                                check=True)
        return result.stderr

    def test_standard_error_only_as_the_environment_says(self):
        self.assertEqual(self.run_with({}), "")
        cases = [
            ("verbose", {"KQ_MON_VERBOSE": "1"}, True),
            ("verbose any case", {"KQ_MON_VERBOSE": "True"}, True),
            ("every end line", {"KQ_MON_MIN_MS": "0"}, False),
            ("verbose not switched on by yes", {"KQ_MON_VERBOSE": "yes", "KQ_MON_MIN_MS": "0"}, False),
        ]
        for name, extra, starts in cases:
            with self.subTest(name):
                lines = self.run_with(extra).splitlines()
                self.assertTrue(lines)
                for line in lines:
                    self.assertTrue(line.startswith("[KQ_MON] event="), line)
                self.assertTrue(any("event=end scope=stream_reader" in l for l in lines))
                self.assertEqual(any("event=start" in l for l in lines), starts)
        self.assertEqual(self.run_with({"KQ_MON_VERBOSE": "0", "KQ_MON_MIN_MS": "100000"}), "")


class HostileDecompressTest(unittest.TestCase):
    def test_mangled_outputs_raise_only_documented_errors(self):
        text = "".join(f"/home/dev/project/src/file_{i % 7}.cpp:{i}: error: bad thing {i}\n" for i in range(120))
        text += "a repeated line of some length\n" * 5
        packed = brevitron.compress(text)
        rng = random.Random(1234)
        alphabet = '{}[]":,$\\0123456789PMDCK nulltrue'
        for n in range(400):
            chars = list(packed)
            for _ in range(rng.randint(1, 6)):
                at = rng.randrange(len(chars))
                action = rng.randrange(3)
                if action == 0:
                    chars[at] = rng.choice(alphabet)
                elif action == 1:
                    del chars[at]
                else:
                    chars.insert(at, rng.choice(alphabet))
            mangled = "".join(chars)
            with self.subTest(n):
                try:
                    self.assertIsInstance(brevitron.decompress(mangled), str)
                except ValueError as e:
                    self.assertTrue(str(e).startswith("Deserialize error: "), str(e))
                except RuntimeError as e:
                    self.assertTrue(str(e).startswith("Decompression error: "), str(e))

    def test_hostile_dictionaries_return_text(self):
        out = json.loads(brevitron.compress(""))
        cases = {
            "self reference": {"macros": {"$M1": "$M1 $M1 $M1"}},
            "mutual references": {"macros": {"$M1": "$M2$M2", "$M2": "$M1$M1"}},
            "inline block of many tokens": {"paths": {"$P1": "/x"}},
        }
        tokens = {
            "self reference": [{"DictRef": "$M1"}],
            "mutual references": [{"DictRef": "$M1"}, {"Text": " $M2\n"}],
            "inline block of many tokens": [
                {"Text": "".join(f"$P{i}/f\n" for i in range(1, 300))
                 + "paths: " + "; ".join(f"$P{i}=$P{i + 1}/d" for i in range(1, 300)) + "\n"},
            ],
        }
        for name, dictionary in cases.items():
            with self.subTest(name):
                doc = dict(out)
                doc["dictionary"] = {**out["dictionary"], **dictionary}
                doc["tokens"] = tokens[name]
                self.assertIsInstance(brevitron.decompress(json.dumps(doc)), str)


class BrokenConfigurationTest(unittest.TestCase):
    SCRIPT = (
        "import brevitron, json\n"
        "small = ''.join(f'src/mod_{i}.c:{i}:3: error: unknown type name size{i}\\n' for i in range(80))\n"
        "big = ''.join(f'src/mod_{i % 90}.c:{i}:3: warning: unused variable x{i}\\n' for i in range(30000))\n"
        "for text in (small, big):\n"
        "    out = json.loads(brevitron.compress(text))\n"
        "    out['metadata'].pop('processing_time_ms')\n"
        "    print(json.dumps(out, sort_keys=True))\n"
    )

    def run_in(self, directory, extra_env):
        env = {k: v for k, v in os.environ.items() if not k.startswith("KQ_")}
        env.update(extra_env)
        return subprocess.run([sys.executable, "-c", self.SCRIPT], cwd=directory, env=env, capture_output=True,
                              text=True, check=True)

    def test_broken_files_fall_back_and_never_fail_a_call(self):
        with tempfile.TemporaryDirectory() as clean, tempfile.TemporaryDirectory() as broken:
            files = {
                "config/frameworks/broken.json": "{not json",
                "config/languages/cut.json": '{"name": ',
                "config/plugins/anything.json": "[[[",
                ".brevitron-redact.toml": "[[[ not toml",
                "features.json": '{"gcc": {"error": "inf", "unknown": "nan", "type": "-inf"}, "cargo": 5}',
            }
            for name, content in files.items():
                path = os.path.join(broken, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(content)
            os.mkdir(os.path.join(broken, ".brevitron-redact-allowlist"))  # a directory where a file belongs
            want = self.run_in(clean, {})
            got = self.run_in(broken, {"KQ_CC_FEATURE_LIB": os.path.join(broken, "features.json")})
            # The unusable rule and allow-list files are reported, each once; nothing else is.
            reports = got.stderr.splitlines()
            self.assertEqual(len(reports), 2, got.stderr)
            for line in reports:
                self.assertTrue(line.startswith("brevitron: W_PRIVACY_RULE_FILE:"), line)
            self.assertEqual(len(got.stdout.splitlines()), 2)
            # Each broken file is replaced by built-in or empty data: the results are those of a clean directory.
            self.assertEqual(got.stdout, want.stdout)


def without_time(packed):
    out = json.loads(packed)
    out["metadata"].pop("processing_time_ms")
    return out


class KeptBufferTest(unittest.TestCase):
    # A large call writes a str's UTF-8 form and its JSON into buffers the
    # module keeps for the next large call. Whatever an earlier call left in
    # them (a longer text, a longer JSON, compress's text before decompress's
    # JSON), a call's result is the one it gives on its own, also when two
    # threads want the buffers at once.
    def test_a_call_after_a_longer_one_gives_its_own_result(self):
        def lines(word, count, shift):
            return "".join(f"{i + shift:07d} {word} job {i % 97} at /srv/app/{i % 31}/run.py\n" for i in range(count))

        longer = lines("café ‘done’", 160000, 0)
        shorter = lines("naïve “retry”", 110000, 7)
        self.assertGreater(len(shorter), 4 << 20)  # both take the road that encodes on the pool
        want = {name: without_time(brevitron.compress(text)) for name, text in (("shorter", shorter),
                                                                                  ("longer", longer))}
        packed_longer = brevitron.compress(longer)
        packed = brevitron.compress(shorter)
        self.assertEqual(without_time(packed), want["shorter"])
        self.assertEqual(brevitron.decompress(packed_longer), longer)
        self.assertEqual(brevitron.decompress(packed), shorter)

        got = {}
        errors = []

        def run(name, text):
            try:
                for _ in range(2):
                    packed = brevitron.compress(text)
                    got[name] = (without_time(packed), brevitron.decompress(packed))
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        threads = [threading.Thread(target=run, args=args) for args in (("shorter", shorter), ("longer", longer))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        self.assertEqual(got["shorter"], (want["shorter"], shorter))
        self.assertEqual(got["longer"], (want["longer"], longer))


class ConcurrencyTest(unittest.TestCase):
    def test_threads_get_the_same_results(self):
        texts = [f"worker {i} /home/dev/projects/engine/src/file_{i}.cpp:12: error: bad\n" * 50 for i in range(8)]
        want = [brevitron.decompress(brevitron.compress(t)) for t in texts]
        got = [None] * len(texts)
        errors = []

        def run(i):
            try:
                for _ in range(5):
                    got[i] = brevitron.decompress(brevitron.compress(texts[i]))
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(texts))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        self.assertEqual(got, want)

    def test_other_threads_run_while_a_large_text_is_worked_on(self):
        # A ticker thread that needs the interpreter's lock for each tick: while
        # a call holds the lock throughout, the ticker stops for the whole call.
        text = "".join(f"{i:08d} worker {i % 7} handled /srv/app/{i % 113}/item-{i * 7919 % 100003} in {i % 13} ms\n"
                       for i in range(200000))
        packed = brevitron.compress(text)
        for name, call, argument in (("compress", brevitron.compress, text),
                                     ("decompress", brevitron.decompress, packed)):
            with self.subTest(name):
                ticks = []
                done = threading.Event()

                def tick():
                    while not done.is_set():
                        ticks.append(time.perf_counter())
                        time.sleep(0.0005)

                ticker = threading.Thread(target=tick)
                ticker.start()
                time.sleep(0.01)
                start = time.perf_counter()
                call(argument)
                end = time.perf_counter()
                done.set()
                ticker.join()
                inside = [start] + [t for t in ticks if start < t < end] + [end]
                longest_pause = max(b - a for a, b in zip(inside, inside[1:]))
                self.assertLess(longest_pause, (end - start) / 2, f"{len(inside) - 2} ticks in {end - start:.3f} s")


if __name__ == "__main__":
    unittest.main()
