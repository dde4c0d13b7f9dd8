"""The in-tree build backend: the wheel it writes holds the module and a RECORD that matches it,
and `pip install .` / `pip wheel .` work as a user runs them.

BuildWheelTest points the backend at the build directory the imported module comes
from (BREVITRON_BUILD_DIR), where the module is already built, so it costs seconds.
Without such a directory it builds from scratch only when
BREVITRON_PACKAGING_FULL_BUILD=1 asks for it. PipInstallTest runs pip itself in
fresh virtual environments and builds the module once in the backend's own
directory (minutes).
"""
import base64
import csv
import hashlib
import importlib.util
import io
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest
import zipfile
from pathlib import Path
from unittest import mock

import brevitron

SOURCE_DIR = Path(__file__).resolve().parents[2]


def load_backend():
    spec = importlib.util.spec_from_file_location("brevitron_build", SOURCE_DIR / "build_backend" / "brevitron_build.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def existing_build_dir():
    candidate = Path(brevitron.__file__).resolve().parent.parent
    return candidate if (candidate / "CMakeCache.txt").exists() else None


@unittest.skipIf(shutil.which("cmake") is None, "cmake is not available")
class BuildWheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build_dir = existing_build_dir()
        cls.tmp = tempfile.TemporaryDirectory()
        if build_dir is None:
            if os.environ.get("BREVITRON_PACKAGING_FULL_BUILD") != "1":
                raise unittest.SkipTest("no configured build directory to reuse; "
                                        "set BREVITRON_PACKAGING_FULL_BUILD=1 to build one")
            build_dir = Path(cls.tmp.name) / "build"
        with mock.patch.dict(os.environ, {"BREVITRON_BUILD_DIR": str(build_dir)}):
            cls.wheel_name = load_backend().build_wheel(str(Path(cls.tmp.name) / "dist"))
        cls.wheel_path = Path(cls.tmp.name) / "dist" / cls.wheel_name

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_wheel_holds_module_stub_and_metadata(self):
        tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
        self.assertTrue(self.wheel_name.startswith(f"brevitron-0.1.0-{tag}-{tag}"), self.wheel_name)
        with zipfile.ZipFile(self.wheel_path) as wheel:
            names = wheel.namelist()
            self.assertIn("brevitron" + sysconfig.get_config_var("EXT_SUFFIX"), names)
            self.assertIn("brevitron.pyi", names)
            metadata = wheel.read("brevitron-0.1.0.dist-info/METADATA").decode()
            wheel_file = wheel.read("brevitron-0.1.0.dist-info/WHEEL").decode()
        self.assertIn("Name: brevitron\n", metadata)
        self.assertIn("Version: 0.1.0\n", metadata)
        self.assertIn("Root-Is-Purelib: false\n", wheel_file)
        self.assertIn(f"Tag: {self.wheel_name[len('brevitron-0.1.0-'):-len('.whl')]}\n", wheel_file)

    def test_record_lists_every_file_with_its_hash(self):
        with zipfile.ZipFile(self.wheel_path) as wheel:
            names = set(wheel.namelist())
            record_name = "brevitron-0.1.0.dist-info/RECORD"
            rows = list(csv.reader(io.StringIO(wheel.read(record_name).decode())))
            listed = {row[0] for row in rows}
            self.assertEqual(listed, names)
            for path, digest, size in rows:
                if path == record_name:
                    self.assertEqual((digest, size), ("", ""))
                    continue
                data = wheel.read(path)
                expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
                self.assertEqual(digest, f"sha256={expected}", path)
                self.assertEqual(int(size), len(data), path)

    def test_module_from_the_wheel_imports_and_compresses(self):
        target = Path(self.tmp.name) / "unpacked"
        with zipfile.ZipFile(self.wheel_path) as wheel:
            wheel.extractall(target)
        env = dict(os.environ, PYTHONPATH=str(target))
        code = "import brevitron, json; print(brevitron.__file__); json.loads(brevitron.compress('hello\\n'))"
        result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(str(target)), result.stdout)


@unittest.skipIf(shutil.which("cmake") is None, "cmake is not available")
class PipInstallTest(unittest.TestCase):
    CHECK = "import brevitron, json; json.loads(brevitron.compress('hello\\n')); print(brevitron.__file__)"

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def venv(self, name):
        path = Path(self.tmp.name) / name
        subprocess.run([sys.executable, "-m", "venv", str(path)], check=True, capture_output=True, timeout=300)
        return str(path / "bin" / "python")

    @staticmethod
    def environment(**extra):
        # The suite itself runs with PYTHONPATH on the development build; an installed module must not need it.
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        env.update(extra)
        return env

    def pip(self, python, *args, env=None):
        command = [python, "-m", "pip", *args, "--no-index", "--disable-pip-version-check", "--quiet"]
        return subprocess.run(command, env=self.environment(**(env or {})), capture_output=True, text=True,
                              timeout=3600)

    def assert_installed(self, python):
        result = subprocess.run([python, "-c", self.CHECK], cwd=self.tmp.name, env=self.environment(),
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(str(Path(python).parent.parent), result.stdout)

    def test_failed_or_broken_build_directory_never_spoils_a_later_install(self):
        build_dir = SOURCE_DIR / "build-wheel"
        shutil.rmtree(build_dir, ignore_errors=True)
        python = self.venv("env")
        # A first install before the libraries are there: configuring fails and leaves a cache behind.
        failed = self.pip(python, "install", str(SOURCE_DIR), env={"PKG_CONFIG_LIBDIR": "/nonexistent"})
        self.assertNotEqual(failed.returncode, 0)
        self.assertTrue((build_dir / "CMakeCache.txt").exists())
        installed = self.pip(python, "install", str(SOURCE_DIR))
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.assert_installed(python)
        # A cache that no longer belongs to this tree.
        (build_dir / "CMakeCache.txt").write_text("CMAKE_HOME_DIRECTORY:INTERNAL=/nonexistent/elsewhere\n")
        again = self.pip(python, "install", "--force-reinstall", str(SOURCE_DIR))
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assert_installed(python)

    def test_wheel_from_pip_wheel_installs_into_a_fresh_environment(self):
        dist = Path(self.tmp.name) / "dist"
        built = self.pip(self.venv("builder"), "wheel", str(SOURCE_DIR), "-w", str(dist))
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        wheels = list(dist.glob("brevitron-*.whl"))
        self.assertEqual(len(wheels), 1, wheels)
        python = self.venv("fresh")
        installed = self.pip(python, "install", str(wheels[0]))
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.assert_installed(python)


if __name__ == "__main__":
    unittest.main()
