"""The wheel as a user gets it: built with `pip wheel` through the in-tree backend, installed into a fresh
virtual environment and used from another directory, also where ICU and oneTBB are not installed.

The wheel is built once for the whole module (setUpModule), in the backend's own build-wheel directory, and
every test reads or installs that one wheel; `pip install` of the source tree reuses the same directory, so it
only configures and relinks nothing. A first run on a fresh clone builds the module once (minutes); later runs
rebuild what changed. BREVITRON_PACKAGING_WHEEL names a wheel built already, to test it without building.
"""
import base64
import csv
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import tomllib
import unittest
import zipfile
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
with open(SOURCE_DIR / "pyproject.toml", "rb") as _f:
    PROJECT = tomllib.load(_f)["project"]
VERSION = PROJECT["version"]
DIST_INFO = f"brevitron-{VERSION}.dist-info"
LIBRARIES = ["libicuuc.so.72", "libicudata.so.72", "libtbb.so.12", "libtbbmalloc.so.2"]
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libgcc_s.so.1", "libstdc++.so.6", "ld-linux-x86-64.so.2"}

_state = {}


def environment(**extra):
    # The suite runs with PYTHONPATH on the development build; an installed module must not need it.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "BREVITRON_BUILD_DIR")}
    env.update(extra)
    return env


def make_venv(path):
    subprocess.run([sys.executable, "-m", "venv", str(path)], check=True, capture_output=True, timeout=300)
    return path / "bin" / "python"


def pip(python, *args, env=None):
    command = [str(python), "-m", "pip", *args, "--no-index", "--disable-pip-version-check"]
    return subprocess.run(command, env=environment(**(env or {})), capture_output=True, text=True, timeout=7200)


def setUpModule():
    if shutil.which("cmake") is None:
        raise unittest.SkipTest("cmake is not available")
    _state["tmp"] = tempfile.TemporaryDirectory()
    tmp = Path(_state["tmp"].name)
    given = os.environ.get("BREVITRON_PACKAGING_WHEEL")
    if given:
        _state["wheel"] = Path(given).resolve()
        return
    dist = tmp / "dist"
    built = pip(make_venv(tmp / "builder"), "wheel", str(SOURCE_DIR), "-w", str(dist), "-v")
    _state["build_log"] = built.stderr + built.stdout
    if built.returncode != 0:
        raise RuntimeError("pip wheel failed:\n" + _state["build_log"][-5000:])
    wheels = list(dist.glob("brevitron-*.whl"))
    if len(wheels) != 1:
        raise RuntimeError(f"pip wheel made {wheels}")
    _state["wheel"] = wheels[0]


def tearDownModule():
    if "tmp" in _state:
        _state["tmp"].cleanup()


def elf_facts(data):
    """(needed libraries, run path, {symbol version family: newest minor}) of an ELF file's bytes."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        dump = subprocess.run(["objdump", "-p", f.name], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"^\s+NEEDED\s+(\S+)", dump, re.M)
    runpath = re.search(r"^\s+RUNPATH\s+(\S+)", dump, re.M)
    references = dump.split("Version References:", 1)[-1] if "Version References:" in dump else ""
    newest = {}
    for family, minor in re.findall(r"\b(GLIBC_2|GLIBCXX_3\.4)\.(\d+)\b", references):
        newest[family] = max(newest.get(family, 0), int(minor))
    return needed, runpath.group(1) if runpath else None, newest


class WheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wheel_path = _state["wheel"]
        with zipfile.ZipFile(cls.wheel_path) as wheel:
            cls.files = {name: wheel.read(name) for name in wheel.namelist()}

    def test_the_build_says_what_it_does(self):
        log = _state.get("build_log")
        if log is None:
            self.skipTest("a wheel built already was given")
        self.assertIn("brevitron: building the extension module with CMake in", log)
        self.assertIn("parallel jobs", log)
        self.assertRegex(log, r"\[\s*\d+%\] (Building|Linking|Built)")  # CMake's own progress, passed through

    def test_the_package_holds_the_module_its_stub_and_the_libraries_it_opens(self):
        package = {name for name in self.files if name.startswith("brevitron/")}
        self.assertEqual(package, {f"brevitron/__init__{SUFFIX}", "brevitron/__init__.pyi", "brevitron/py.typed",
                                   *(f"brevitron/{lib}" for lib in LIBRARIES)})
        self.assertEqual(set(self.files) - package, {f"{DIST_INFO}/{name}" for name in
                                                    ("METADATA", "WHEEL", "RECORD", "licenses/LICENSE")})
        self.assertEqual(self.files[f"{DIST_INFO}/licenses/LICENSE"], (SOURCE_DIR / "LICENSE").read_bytes())

    def test_metadata_is_complete_and_invents_nothing(self):
        metadata = self.files[f"{DIST_INFO}/METADATA"].decode()
        head = metadata.split("\n\n", 1)[0]
        for line in (f"Name: brevitron", f"Version: {VERSION}", "License-Expression: MIT", "License-File: LICENSE",
                     "Requires-Python: >=3.13,<3.14", "Classifier: Typing :: Typed",
                     "Classifier: Programming Language :: Python :: 3.13", "Description-Content-Type: text/markdown"):
            self.assertIn(line + "\n", head + "\n")
        self.assertNotRegex(head, r"(?m)^(Project-URL|Home-page|Download-URL):")
        self.assertIn("## Installing", metadata.split("\n\n", 1)[1])  # the README is the long description

    def test_the_tag_claims_no_older_system_than_the_files_need(self):
        if shutil.which("objdump") is None:
            self.skipTest("objdump is not available")
        tag = self.wheel_path.name[len(f"brevitron-{VERSION}-"):-len(".whl")]
        self.assertIn(f"Tag: {tag}\n", self.files[f"{DIST_INFO}/WHEEL"].decode())
        interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
        match = re.fullmatch(rf"{interpreter}-{interpreter}-manylinux_2_(\d+)_x86_64", tag)
        self.assertIsNotNone(match, tag)
        claimed = int(match.group(1))
        carried = set(LIBRARIES)
        for name, data in self.files.items():
            if not (name.endswith(".so") or re.search(r"\.so\.\d+$", name)):
                continue
            with self.subTest(name):
                needed, runpath, newest = elf_facts(data)
                self.assertLessEqual(newest.get("GLIBC_2", 0), claimed)
                self.assertLessEqual(set(needed) - carried, SYSTEM_LIBRARIES)
                if name.endswith(SUFFIX):
                    self.assertEqual(runpath, "$ORIGIN")

    def test_the_module_holds_no_path_of_the_tree_it_was_built_from(self):
        # What it would read at run time from its build machine (routes, rule files) would be named here.
        module = self.files[f"brevitron/__init__{SUFFIX}"]
        self.assertNotIn(str(SOURCE_DIR).encode(), module)

    def test_record_lists_every_file_with_its_hash(self):
        record_name = f"{DIST_INFO}/RECORD"
        rows = list(csv.reader(io.StringIO(self.files[record_name].decode())))
        self.assertEqual({row[0] for row in rows}, set(self.files))
        for path, digest, size in rows:
            if path == record_name:
                self.assertEqual((digest, size), ("", ""))
                continue
            data = self.files[path]
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            self.assertEqual(digest, f"sha256={expected}", path)
            self.assertEqual(int(size), len(data), path)


# A non-ASCII call (the Unicode library) and one above the parallel threshold (the worker pool), from where
# the libraries were loaded.
USE_SCRIPT = r"""
import brevitron, json
text = "".join(f"Überprüfung {i}: Straße № {i % 7} geöffnet — ok\n" for i in range(400))
assert brevitron.decompress(brevitron.compress(text)) == text
big = "".join(f"worker {i % 7} handled request {i} in {i % 13} ms for café\n" for i in range(130000))
assert len(big.encode()) > 6_000_000
assert brevitron.decompress(brevitron.compress(big)) == big
with open("/proc/self/maps") as maps:
    loaded = sorted({line.split()[-1] for line in maps if "libicu" in line or "libtbb" in line})
print(json.dumps({"file": brevitron.__file__, "version": brevitron.__version__, "loaded": loaded}))
"""

CLIENT = """import brevitron

packed: str = brevitron.compress("error: build failed\\n", vcs_profile="log")
text: str = brevitron.decompress(packed)
version: str = brevitron.__version__
"""
WRONG_CLIENT = """import brevitron

brevitron.compress(b"bytes are no text")
brevitron.compress("text", vcs_profile="blame")
"""


def hidden_libraries():
    """The system's ICU and oneTBB libraries, which the tests hide."""
    found = set()
    for directory in ("/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/usr/local/lib"):
        for pattern in ("libicu*.so*", "libtbb*.so*"):
            found.update(str(p.resolve()) for p in Path(directory).glob(pattern) if p.exists())
    return sorted(found)


def run_with_libraries_hidden(command, **kwargs):
    """Runs `command` in a mount namespace where each of those libraries is an empty file; None when this
    process may not make one."""
    if shutil.which("unshare") is None:
        return None
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
    if probe.returncode != 0:
        return None
    hide = "".join(f"mount --bind /dev/null '{path}' && " for path in hidden_libraries())
    script = f"{hide}exec \"$@\""
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", *command],
                          **kwargs)


class InstalledWheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = Path(cls.tmp.name)
        cls.python = make_venv(cls.root / "env")
        installed = pip(cls.python, "install", str(_state["wheel"]))
        if installed.returncode != 0:
            raise RuntimeError(installed.stdout + installed.stderr)
        cls.work = cls.root / "work"  # another directory than the source tree
        cls.work.mkdir()
        cls.package = Path(subprocess.run(
            [str(cls.python), "-c", "import brevitron, os; print(os.path.dirname(brevitron.__file__))"],
            cwd=cls.work, env=environment(), capture_output=True, text=True, check=True).stdout.strip())

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_works_where_icu_and_tbb_are_not_installed(self):
        # Where no mount namespace can be made, the libraries stay in place, and the ones loaded must still be
        # the package's own.
        command = [str(self.python), "-c", USE_SCRIPT]
        options = dict(cwd=self.work, env=environment(), capture_output=True, text=True, timeout=600)
        done = run_with_libraries_hidden(command, **options) or subprocess.run(command, **options)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        facts = json.loads(done.stdout)
        self.assertTrue(facts["file"].startswith(str(self.root / "env")), facts["file"])
        self.assertEqual(facts["version"], VERSION)
        self.assertEqual(sorted(Path(p).name for p in facts["loaded"]), sorted(LIBRARIES))
        for path in facts["loaded"]:
            self.assertEqual(Path(path).parent, self.package)

    def test_reads_no_file_of_the_tree_it_was_built_from(self):
        if shutil.which("strace") is None or subprocess.run(["strace", "-o", os.devnull, "true"]).returncode != 0:
            self.skipTest("strace is not available, or may not trace here")
        log = self.root / "strace.log"
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file", "-o", str(log), str(self.python), "-c",
                               USE_SCRIPT], cwd=self.work, env=environment(), capture_output=True, text=True,
                              timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        touched = [line for line in log.read_text().splitlines() if str(SOURCE_DIR) in line]
        self.assertEqual(touched, [])

    def test_routes_are_read_inside_the_installed_package(self):
        script = ("import brevitron\n"
                  "log = ''.join(f'commit {i:040x}\\nAuthor: Ann Lee <ann@example.com>\\n'\n"
                  "              f'Date:   Tue Mar 5 10:0{i}:00 2024 +0100\\n\\n    Fix case {i}\\n\\n' for i in range(4))\n"
                  "back = brevitron.decompress(brevitron.compress('mygit log\\n' + log, vcs_compact=True))\n"
                  "print('Author:' not in back)\n")
        routes = self.package / "config" / "plugins"
        routes.mkdir(parents=True)
        self.addCleanup(shutil.rmtree, self.package / "config")
        (routes / "vcs_route.json").write_text('{"name": "vcs", "route": {"command_keywords": ["git", "mygit"], '
                                               '"route_group": "vcs"}, "run_tool_aliases": {"mygit": "git"}}')
        done = subprocess.run([str(self.python), "-c", script], cwd=self.work, env=environment(),
                              capture_output=True, text=True, timeout=120)
        self.assertEqual((done.returncode, done.stdout.strip()), (0, "True"), done.stderr)

    def test_mypy_reads_the_stub_of_the_installed_package(self):
        mypy = shutil.which("mypy")
        if mypy is None:
            self.skipTest("mypy is not installed (Debian package mypy)")
        for name, source, ok in (("client", CLIENT, True), ("wrong_client", WRONG_CLIENT, False)):
            with self.subTest(name):
                path = self.work / f"{name}.py"
                path.write_text(source)
                # mypy asks the environment's interpreter for its search path by running a script of its own
                # directory, whose names would shadow the standard library's in a newer interpreter.
                done = subprocess.run([mypy, "--python-executable", str(self.python), "--strict",
                                       "--no-incremental", str(path)], cwd=self.work,
                                      env=environment(PYTHONSAFEPATH="1"), capture_output=True, text=True,
                                      timeout=600)
                output = done.stdout + done.stderr
                self.assertNotIn("Cannot find implementation or library stub", output)
                self.assertNotIn("missing library stubs or py.typed", output)
                if ok:
                    self.assertEqual(done.returncode, 0, output)
                else:
                    self.assertNotEqual(done.returncode, 0, output)
                    self.assertRegex(output, r'wrong_client\.py:3: error: Argument 1 to "compress" has '
                                             r'incompatible type "bytes"')
                    self.assertRegex(output, r'wrong_client\.py:4: error: Argument "vcs_profile"')


class SourceInstallTest(unittest.TestCase):
    def test_pip_install_of_the_tree_installs_a_working_module(self):
        if os.environ.get("BREVITRON_PACKAGING_WHEEL"):
            self.skipTest("a wheel built already was given; the tree is not built here")
        with tempfile.TemporaryDirectory() as tmp:
            python = make_venv(Path(tmp) / "env")
            installed = pip(python, "install", str(SOURCE_DIR))
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            done = subprocess.run([str(python), "-c", "import brevitron; print(brevitron.__file__); "
                                   "assert brevitron.decompress(brevitron.compress('héllo\\n')) == 'héllo\\n'"],
                                  cwd=tmp, env=environment(), capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(done.stdout.startswith(str(Path(tmp) / "env")), done.stdout)

    def test_a_missing_system_package_is_named_with_scripts_setup(self):
        with tempfile.TemporaryDirectory() as tmp:
            done = subprocess.run(["cmake", "-S", str(SOURCE_DIR), "-B", tmp, "-DBREVITRON_TESTS=OFF",
                                   "-DBREVITRON_BENCH=OFF", "-DBREVITRON_FUZZ=OFF"],
                                  env=environment(PKG_CONFIG_LIBDIR="/nonexistent"), capture_output=True, text=True,
                                  timeout=600)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("libpcre2-dev", done.stderr)
        self.assertIn("scripts/setup", done.stderr)


def load_backend():
    import importlib.util
    spec = importlib.util.spec_from_file_location("brevitron_build", SOURCE_DIR / "build_backend" / "brevitron_build.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# A stand-in for cmake that configures like the real one would for these tests: it fails while FAIL is set,
# and on a cache that belongs to another tree; either way it leaves a cache behind.
FAKE_CMAKE = """#!/bin/sh
dir=""
while [ $# -gt 0 ]; do [ "$1" = "-B" ] && dir="$2"; shift; done
echo "configure $dir" >> "$CALLS"
mkdir -p "$dir"
if [ -n "$FAIL" ] || grep -q elsewhere "$dir/CMakeCache.txt" 2>/dev/null; then
  [ -f "$dir/CMakeCache.txt" ] || echo broken > "$dir/CMakeCache.txt"
  exit 1
fi
echo ok > "$dir/CMakeCache.txt"
"""


class BackendConfigureTest(unittest.TestCase):
    """The backend's own directory is made anew when configuring it fails; a directory the caller named is kept."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.root = Path(tmp.name)
        self.cmake = self.root / "cmake"
        self.cmake.write_text(FAKE_CMAKE)
        self.cmake.chmod(0o755)
        self.calls = self.root / "calls"
        self.backend = load_backend()

    def configure(self, build_dir, own, **env):
        saved = dict(os.environ)
        os.environ.update(CALLS=str(self.calls), **env)
        try:
            self.backend._configure(str(self.cmake), build_dir, own)
        finally:
            os.environ.clear()
            os.environ.update(saved)

    def test_a_stale_or_failed_cache_never_decides_a_later_configure(self):
        build_dir = self.root / "build-wheel"
        build_dir.mkdir()
        (build_dir / "object.o").write_text("")
        (build_dir / "CMakeCache.txt").write_text("CMAKE_HOME_DIRECTORY:INTERNAL=/nonexistent/elsewhere\n")
        self.configure(build_dir, own=True)
        self.assertEqual((build_dir / "CMakeCache.txt").read_text(), "ok\n")
        self.assertFalse((build_dir / "object.o").exists())
        with self.assertRaises(RuntimeError) as failed:
            self.configure(build_dir, own=True, FAIL="1")
        self.assertIn("scripts/setup", str(failed.exception))
        self.configure(build_dir, own=True)
        self.assertEqual((build_dir / "CMakeCache.txt").read_text(), "ok\n")

    def test_a_directory_the_caller_named_is_never_removed(self):
        build_dir = self.root / "mine"
        build_dir.mkdir()
        (build_dir / "CMakeCache.txt").write_text("elsewhere\n")
        with self.assertRaises(RuntimeError):
            self.configure(build_dir, own=False)
        self.assertEqual((build_dir / "CMakeCache.txt").read_text(), "elsewhere\n")
        self.assertEqual(self.calls.read_text().count("configure"), 1)


if __name__ == "__main__":
    unittest.main()
