"""Hostile inputs through the whole module: each returns valid JSON that decompresses, in bounded memory.

Every case runs in a child interpreter, so that a crash fails one case instead of the whole run, a hang
is cut off by a timeout, and the peak resident size measured there belongs to that case alone.
"""
import json
import os
import subprocess
import sys
import textwrap
import unittest

# Peak resident growth allowed per input byte, plus a fixed allowance. Measured figures (peak growth over
# input size, release build): a long line of letters, words, paths, digits or JSON-like brackets 7-10x; tiny
# lines about 7x; 100k distinct paths about 32x (every path gets a dictionary entry). The bound is the worst
# of these with room to spare: it is there to catch a blow-up (a copy per line, a quadratic buffer, a parse
# tree per bracket), not a few percent.
MEMORY_PER_INPUT_BYTE = 40
MEMORY_ALLOWANCE = 64 << 20
TIMEOUT_SECONDS = 240

# The child builds the input from a recipe (so that tens of megabytes need not cross a pipe), measures the
# peak resident size around compress and decompress, and prints what the parent checks.
CHILD = textwrap.dedent(
    r"""
    import json, random, resource, sys
    import brevitron

    def peak():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

    recipe = sys.stdin.read()
    text = eval(recipe, {"random": random.Random(7)})
    before = peak()
    out = brevitron.compress(text)
    parsed = json.loads(out)
    back = brevitron.decompress(out)
    json.dump({
        "input": len(text.encode("utf-8", "surrogatepass")),
        "growth": peak() - before,
        "keys": sorted(parsed),
        "back_is_str": isinstance(back, str),
        "back_len": len(back),
        "round_trip": back.rstrip() == text.rstrip(),
    }, sys.stdout)
    """
)

MB = 1 << 20


def run_case(recipe):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = subprocess.run([sys.executable, "-c", CHILD], input=recipe, capture_output=True, text=True,
                          timeout=TIMEOUT_SECONDS, env=env)
    if proc.returncode != 0:
        raise AssertionError(f"child failed with {proc.returncode}: {proc.stderr[-2000:]}")
    return json.loads(proc.stdout)


# (name, recipe, text comes back unchanged). Recipes are Python expressions; `random` is seeded.
CASES = [
    ("one letter, 50 MB line", "'x' * (50 << 20)", False),
    ("hex-like letters, long line", "'a' * (8 << 20)", False),
    ("words and spaces, long line", "('lorem ipsum dolor ' * (1 << 19))", True),
    ("path-like run, long line", "'a/b/c/' * ((3 << 20) // 2)", True),
    ("digits and dots, long line", "'1.2.3.' * ((3 << 20) // 2)", True),
    ("JSON-like brackets, long line", "('{\"a\":[1,{\"b\":[' * (1 << 19))", False),
    ("tabs and colons, long line", "('\\t:key=value ' * (1 << 19))", False),
    ("a million tiny lines", "'x\\n' * 1_000_000", False),
    ("a million distinct tiny lines", "''.join(f'{i}\\n' for i in range(1_000_000))", False),
    # A megabyte line inside a short log of a tool the module recognises, shaped against that tool's line
    # patterns (tests/fuzz/hostile_lines_test.cpp runs such lines through every plugin on its own).
    ("gcc log with a megabyte of blanks",
     "'main.c:1:2: error: x\\n' + ' ' * (1 << 20) + '\\nmain.c:3:4: warning: y\\n' * 3", False),
    ("pytest log with a megabyte of colons",
     "'tests/test_a.py::test_x PASSED\\n' * 3 + 'a' + ':' * (1 << 20) + '\\n'", False),
    ("linker log with a megabyte of ':('",
     "'a.o: In function f:\\n' + 'x' + ':(' * (1 << 19) + '): undefined reference to `g\\'\\n'", False),
    ("kubectl output with a megabyte of dashes",
     "'NAME READY STATUS\\n' + 'default/web-5d9c8f7b6-abcde 1/1 Running\\n' + '-' * (1 << 20) + '\\n'", False),
    ("100k distinct paths",
     "''.join(f'/srv/app/mod{i % 97}/pkg{i // 97}/file{i}.py\\n' for i in range(100_000))", False),
    ("array nested 100k deep", "'[' * 100_000 + ']' * 100_000", False),
    ("object nested 100k deep", "'{\"a\":' * 100_000 + '1' + '}' * 100_000", False),
    ("unclosed object nested 100k deep", "'{\"a\":' * 100_000", False),
    ("random bytes as Latin-1", "bytes(random.getrandbits(8) for _ in range(1 << 20)).decode('latin-1')", False),
    ("replacement characters and controls in a log",
     "''.join(f'2024-01-02T03:04:{i % 60:02d}Z INFO worker {i} got \\ufffd\\x00\\x1b[31m\\udcff'.encode('utf-8', "
     "'surrogatepass').decode('utf-8', 'replace') + '\\n' for i in range(50_000))", False),
]

TRUNCATED_DOCUMENTS = [
    ("JSON", '{"items": [' + ", ".join('{"id": %d, "name": "item-%d", "tags": ["a", "b"]}' % (i, i)
                                       for i in range(2000)) + "]}"),
    ("YAML", "apiVersion: v1\nkind: List\nitems:\n" + "".join(
        f"  - name: pod-{i}\n    labels:\n      app: web\n      tier: \"front\"\n    ports: [80, 443]\n"
        for i in range(2000))),
    ("XML", '<?xml version="1.0"?>\n<testsuites>\n' + "".join(
        f'  <testsuite name="s{i}" tests="2"><testcase name="t{i}" classname="c.T{i}"><failure message="x &amp; y">'
        f"trace {i}</failure></testcase></testsuite>\n" for i in range(2000)) + "</testsuites>\n"),
]


class AdversarialInputTest(unittest.TestCase):
    def check(self, result, round_trip):
        if os.environ.get("BREVITRON_ADVERSARIAL_REPORT"):
            print(f"\n{result['input'] / MB:8.2f} MB  peak growth {result['growth'] / MB:8.1f} MB  "
                  f"({result['growth'] / max(result['input'], 1):5.1f}x)", end="")
        self.assertEqual(result["keys"], ["dictionary", "metadata", "tokens"]
                         if "dictionary" in result["keys"] else ["metadata", "tokens"])
        self.assertTrue(result["back_is_str"])
        # Decompression never inflates beyond the input (markers and a final newline at most).
        self.assertLessEqual(result["back_len"], result["input"] + 4096)
        if round_trip:
            self.assertTrue(result["round_trip"], "text did not come back (but for trailing blanks)")
        limit = MEMORY_PER_INPUT_BYTE * result["input"] + MEMORY_ALLOWANCE
        self.assertLess(result["growth"], limit,
                        f"peak grew by {result['growth'] / MB:.0f} MB for {result['input'] / MB:.1f} MB of input")

    def test_hostile_inputs(self):
        for name, recipe, round_trip in CASES:
            with self.subTest(name):
                self.check(run_case(recipe), round_trip)

    def test_truncated_documents(self):
        for name, document in TRUNCATED_DOCUMENTS:
            for cut in (len(document) // 3, len(document) // 2 + 7, len(document) - 5):
                with self.subTest(f"{name} cut at {cut}"):
                    self.check(run_case(repr(document[:cut])), False)


if __name__ == "__main__":
    unittest.main()
