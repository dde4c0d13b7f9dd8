"""The module's surface: two functions, their arguments, errors and output shape."""
import inspect
import json
import subprocess
import sys
import threading
import unittest

import brevitron

METADATA_KEYS = [
    "original_size", "compressed_size", "original_tokens", "compressed_tokens", "token_savings",
    "compression_ratio", "token_ratio", "slice_count", "processing_time_ms", "order_info", "base_timestamp",
]
DICTIONARY_KEYS = ["paths", "packages", "macros", "files", "directories", "flags", "custom", "aliases"]


class ModuleSurfaceTest(unittest.TestCase):
    def test_exports_two_functions_with_signatures(self):
        public = sorted(n for n in dir(brevitron) if not n.startswith("_"))
        self.assertEqual(public, ["compress", "decompress"])
        self.assertEqual(list(inspect.signature(brevitron.compress).parameters), ["text"])
        self.assertEqual(list(inspect.signature(brevitron.decompress).parameters), ["output_json"])

    def test_argument_errors(self):
        cases = [
            ("int", lambda: brevitron.compress(5), TypeError, "argument 'text': "),
            ("bytes", lambda: brevitron.decompress(b"{}"), TypeError, "argument 'output_json': "),
            ("none", lambda: brevitron.compress(), TypeError, None),
            ("two", lambda: brevitron.compress("a", "b"), TypeError, None),
            ("bad keyword", lambda: brevitron.compress(txt="a"), TypeError, None),
        ]
        for name, call, exc, prefix in cases:
            with self.subTest(name):
                with self.assertRaises(exc) as ctx:
                    call()
                if prefix:
                    self.assertTrue(str(ctx.exception).startswith(prefix), str(ctx.exception))

    def test_lone_surrogate_raises_host_encoding_error(self):
        with self.assertRaises(UnicodeEncodeError):
            brevitron.compress("a\ud800b")

    def test_keyword_and_position_agree(self):
        text = "hello world\n" * 3
        a = json.loads(brevitron.compress(text))
        b = json.loads(brevitron.compress(text=text))
        for meta in (a["metadata"], b["metadata"]):
            meta.pop("processing_time_ms")
        self.assertEqual(a, b)
        self.assertEqual(brevitron.decompress(output_json=brevitron.compress(text)),
                         brevitron.decompress(brevitron.compress(text)))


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
        lines = "".join(f"line number {i}\n" for i in range(200))
        big = json.loads(brevitron.compress(lines))
        self.assertEqual(big["metadata"]["slice_count"], 200)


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

    def test_round_trip_of_plain_text(self):
        texts = [
            "plain words only",
            "héllo wörld ✓ 日本語\n",
        ]
        for text in texts:
            with self.subTest(text):
                # Decompression ends every line with a line feed.
                self.assertEqual(brevitron.decompress(brevitron.compress(text)).rstrip("\n"), text.rstrip("\n"))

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
        # The first copy stays text; every later one is a three-byte reference to one macro.
        self.assertEqual(len(out["dictionary"]["macros"]), 1)
        self.assertLess(out["metadata"]["compressed_size"], len(text) // 8)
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


if __name__ == "__main__":
    unittest.main()
