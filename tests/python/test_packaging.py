"""The in-tree build backend: the wheel it writes holds the module and a RECORD that matches it.

The backend builds in the directory BREVITRON_BUILD_DIR names. The test points it at
the build directory the imported module comes from, where the module is already
built, so the check costs seconds. Without such a directory it builds from scratch
only when BREVITRON_PACKAGING_FULL_BUILD=1 asks for it (that takes minutes).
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


if __name__ == "__main__":
    unittest.main()
