"""What a fresh process loads: the worker pool's library is opened when a text first needs the pool,
and the unwinder when an exception is first thrown, not when the module is imported, and each works once
opened that way, failures included."""
import os
import subprocess
import sys
import unittest

POOL_SCRIPT_HEAD = r"""
import brevitron
text = "".join(f"worker {i % 7} handled request {i} in {i % 13} ms\n" for i in range(60000))
"""

SCRIPT = r"""
import brevitron

def pool_library_mapped():
    with open("/proc/self/maps") as maps:
        return "libtbb" in maps.read()

print(pool_library_mapped())
text = "".join(f"worker {i % 7} handled request {i} in {i % 13} ms\n" for i in range(60000))
print(brevitron.decompress(brevitron.compress(text)) == text)
print(pool_library_mapped())
"""


@unittest.skipUnless(os.path.exists("/proc/self/maps"), "reads the process's own memory map")
class PoolLibraryLoadingTest(unittest.TestCase):
    def test_import_leaves_the_pool_library_to_the_first_text_that_needs_it(self):
        run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, env=os.environ,
                             timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        after_import, round_trips, after_large_text = run.stdout.split()
        self.assertEqual(after_import, "False")
        self.assertEqual(round_trips, "True")
        self.assertEqual(after_large_text, "True")

    def test_running_out_of_memory_on_the_pool_is_an_exception_not_an_abort(self):
        # The pool's threads exist after the first text; the second one, forty
        # times larger, runs under an address-space limit of what is mapped
        # plus a margin, and fails its allocations here and there on the
        # workers: each failure crosses the pool's own frames back to the caller.
        script = POOL_SCRIPT_HEAD + r"""
import resource, sys
brevitron.compress(text)
big = text * 40
with open("/proc/self/statm") as statm:
    mapped = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (mapped + (int(sys.argv[1]) << 20), resource.RLIM_INFINITY))
try:
    brevitron.compress(big)
    print("completed")
except (MemoryError, RuntimeError) as e:
    print(type(e).__name__)
"""
        for margin_mib in (32, 64, 96, 128, 192, 256):
            with self.subTest(margin_mib=margin_mib):
                run = subprocess.run([sys.executable, "-c", script, str(margin_mib)], capture_output=True, text=True,
                                     env=os.environ, timeout=300)
                self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                self.assertIn(run.stdout.strip(), ["MemoryError", "RuntimeError", "completed"])


# A YAML document the YAML reader rejects: the plugin's reader throws, the
# dispatcher catches it, and the text still round-trips.
THROWING_TEXT = "key: [unclosed\n  - x: {\n" * 3

UNWINDER_SCRIPT = r"""
import brevitron, sys

def unwinder_mapped():
    with open("/proc/self/maps") as maps:
        return "libgcc_s" in maps.read()

def round_trips(text):
    return brevitron.decompress(brevitron.compress(text)) == text

def step(name, ok):
    print(name, ok, unwinder_mapped())

step("import", True)
step("no throw", round_trips("hello\nworld\n"))
step("first throw", round_trips(sys.argv[1]))
step("pool", round_trips("".join(f"worker {i % 7} handled request {i} in {i % 13} ms\n" for i in range(60000))))
step("throw after pool", round_trips(sys.argv[1]))
"""


@unittest.skipUnless(os.path.exists("/proc/self/maps"), "reads the process's own memory map")
class UnwinderLoadingTest(unittest.TestCase):
    def test_the_unwinder_is_loaded_by_the_first_throw_and_serves_every_later_one(self):
        run = subprocess.run([sys.executable, "-c", UNWINDER_SCRIPT, THROWING_TEXT], capture_output=True, text=True,
                             env=os.environ, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        expected = [("import", "True", "False"), ("no throw", "True", "False"), ("first throw", "True", "True"),
                    ("pool", "True", "True"), ("throw after pool", "True", "True")]
        got = [tuple(line.rsplit(" ", 2)) for line in run.stdout.splitlines()]
        self.assertEqual(got, expected)


if __name__ == "__main__":
    unittest.main()
