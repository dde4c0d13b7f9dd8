"""What a fresh process loads: the worker pool's library is opened when a text first needs the pool,
not when the module is imported, and the pool works once opened that way."""
import os
import subprocess
import sys
import unittest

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


if __name__ == "__main__":
    unittest.main()
