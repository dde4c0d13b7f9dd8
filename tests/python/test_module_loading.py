"""What a fresh process loads and how it ends: the worker pool's library is opened when a text first needs
the pool, and the unwinder when an exception is first thrown, not when the module is imported, and each works
once opened that way, failures included; route files are read beside the module; and a process exits with its
own status while a daemon thread is inside a call."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

def brevitron_module_path():
    """The module file the tests import, found without importing it here."""
    spec = importlib.util.find_spec("brevitron")
    return os.path.realpath(spec.origin)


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


ROUTE_SCRIPT = r"""
import brevitron
log = "".join(f"commit {0xABC0000 + i:040x}\nAuthor: Ann Lee <ann@example.com>\n"
              f"Date:   Tue Mar 5 10:{i:02d}:00 2024 +0100\n\n    Fix parser case {i}\n\n" for i in range(4))
back = brevitron.decompress(brevitron.compress("mygit log\n" + log, vcs_compact=True))
print("compacted" if "Author:" not in back else "as it was")
"""


class RouteFilesTest(unittest.TestCase):
    def test_routes_are_read_beside_the_module_and_nowhere_else(self):
        # A route file naming "mygit" as git: read from config/plugins beside
        # the module file (inside an installed package), not from the working
        # directory or the tree the module was built from.
        module = brevitron_module_path()
        route = '{"name": "vcs", "route": {"command_keywords": ["git", "mygit"], "route_group": "vcs"}, ' \
                '"run_tool_aliases": {"mygit": "git"}}'
        with tempfile.TemporaryDirectory() as package, tempfile.TemporaryDirectory() as work:
            os.symlink(module, os.path.join(package, os.path.basename(module)))
            env = dict(os.environ, PYTHONPATH=package)

            def run():
                done = subprocess.run([sys.executable, "-c", ROUTE_SCRIPT], cwd=work, env=env, capture_output=True,
                                      text=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr)
                return done.stdout.strip()

            for where in (work, package):
                with self.subTest(where="beside the module" if where == package else "working directory"):
                    os.makedirs(os.path.join(where, "config", "plugins"))
                    with open(os.path.join(where, "config", "plugins", "vcs_route.json"), "w") as f:
                        f.write(route)
                    self.assertEqual(run(), "compacted" if where == package else "as it was")


# A daemon thread calls without pause while the main thread leaves with its own
# status: the interpreter finalises while the thread is inside a call, or takes
# the interpreter's lock back just then.
DAEMON_SCRIPT = r"""
import sys, threading, time, brevitron
size, function, wait = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
text = "".join(f"worker {i % 7} handled request {i} in {i % 13} ms\n" for i in range(size // 40 + 1))
packed = brevitron.compress(text)
call = (lambda: brevitron.compress(text)) if function == "compress" else (lambda: brevitron.decompress(packed))
def work():
    while True:
        call()
threading.Thread(target=work, daemon=True).start()
time.sleep(wait)
sys.exit(3)
"""


class ProcessExitTest(unittest.TestCase):
    def test_a_daemon_thread_inside_a_call_never_aborts_the_exit(self):
        # Small calls take the lock back thousands of times a second, so some
        # runs meet the finalising interpreter there; a text over the parallel
        # threshold is on the worker pool when the process exits.
        cases = [(200, "compress", wait / 100) for wait in range(1, 9)]
        cases += [(200, "decompress", 0.03), (300_000, "compress", 0.1), (300_000, "decompress", 0.1),
                  (3_000_000, "compress", 0.3)]
        for size, function, wait in cases:
            with self.subTest(size=size, function=function, wait=wait):
                run = subprocess.run([sys.executable, "-c", DAEMON_SCRIPT, str(size), function, str(wait)],
                                     capture_output=True, text=True, env=os.environ, timeout=300)
                self.assertEqual((run.returncode, run.stderr), (3, ""))


if __name__ == "__main__":
    unittest.main()
