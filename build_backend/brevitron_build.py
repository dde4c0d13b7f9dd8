"""PEP 517 backend: builds the extension module with CMake and packs it into a wheel.

It needs no package from an index. CMake configures a build directory with only
the module (no tests, benchmarks or fuzz driver), builds the `brevitron_module`
target, and the wheel is written here with zipfile: the module, its stub, and a
dist-info directory with METADATA, WHEEL and RECORD.

The build directory is configured on every build: configuring is cheap when
nothing changed, and a cache left by a failed or older configure (packages
installed since, another interpreter) must not decide a later install. When
configuring our own directory (build-wheel) fails, it is removed and configured
once more from nothing. BREVITRON_BUILD_DIR names another directory to use, such
as an existing development build: its options are kept, and it is never removed.
"""
import base64
import hashlib
import io
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tomllib
import zipfile
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
MODULE_TARGET = "brevitron_module"


def _project():
    with open(SOURCE_DIR / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _dist_name(project):
    return project["name"].replace("-", "_")


def _tag():
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = interpreter + ("t" if sysconfig.get_config_var("Py_GIL_DISABLED") else "")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{abi}-{platform}"


def _metadata(project):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
    ]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    return "\n".join(lines) + "\n"


def _wheel_file():
    return f"Wheel-Version: 1.0\nGenerator: brevitron_build\nRoot-Is-Purelib: false\nTag: {_tag()}\n"


def _build_dir():
    """The build directory, and whether it is our own (build-wheel) rather than one the caller named."""
    env = os.environ.get("BREVITRON_BUILD_DIR")
    return (Path(env).resolve(), False) if env else (SOURCE_DIR / "build-wheel", True)


def _configure(cmake, build_dir, own):
    command = [cmake, "-S", str(SOURCE_DIR), "-B", str(build_dir)]
    if own or not (build_dir / "CMakeCache.txt").exists():
        command += [f"-DPython_EXECUTABLE={sys.executable}", "-DCMAKE_BUILD_TYPE=Release", "-DBREVITRON_PYTHON=ON", "-DBREVITRON_TESTS=OFF",
                    "-DBREVITRON_BENCH=OFF", "-DBREVITRON_FUZZ=OFF"]
    if subprocess.run(command).returncode == 0:
        return
    if not own:
        raise RuntimeError(f"configuring {build_dir} failed")
    shutil.rmtree(build_dir, ignore_errors=True)
    subprocess.run(command, check=True)


def _cmake_build(build_dir, own):
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("cmake is needed to build brevitron")
    _configure(cmake, build_dir, own)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
    subprocess.run([cmake, "--build", str(build_dir), "--target", MODULE_TARGET, "-j", jobs], check=True)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    module = build_dir / "python" / f"brevitron{suffix}"
    if not module.exists():
        raise RuntimeError(f"the build produced no {module.name} in {module.parent}")
    return module


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory, files):
    """files: (archive name, bytes) pairs; adds the dist-info files and RECORD."""
    project = _project()
    dist_info = f"{_dist_name(project)}-{project['version']}.dist-info"
    files = list(files) + [
        (f"{dist_info}/METADATA", _metadata(project).encode()),
        (f"{dist_info}/WHEEL", _wheel_file().encode()),
    ]
    record_name = f"{dist_info}/RECORD"
    record = "\n".join([_record_line(n, d) for n, d in files] + [f"{record_name},,"]) + "\n"
    files.append((record_name, record.encode()))
    wheel_name = f"{_dist_name(project)}-{project['version']}-{_tag()}.whl"
    Path(wheel_directory).mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    project = _project()
    dist_info = Path(metadata_directory) / f"{_dist_name(project)}-{project['version']}.dist-info"
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata(project))
    (dist_info / "WHEEL").write_text(_wheel_file())
    return dist_info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    module = _cmake_build(*_build_dir())
    files = [(module.name, module.read_bytes()),
             ("brevitron.pyi", (SOURCE_DIR / "src" / "python" / "brevitron.pyi").read_bytes())]
    return _write_wheel(wheel_directory, files)


def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    base = f"{_dist_name(project)}-{project['version']}"
    listed = subprocess.run(["git", "-C", str(SOURCE_DIR), "ls-files", "-z"], capture_output=True, check=True)
    names = [n for n in listed.stdout.decode().split("\0") if n]
    Path(sdist_directory).mkdir(parents=True, exist_ok=True)
    archive = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / archive, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for name in names:
            if (SOURCE_DIR / name).is_file():
                tar.add(SOURCE_DIR / name, arcname=f"{base}/{name}", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata(project).encode()
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return archive
