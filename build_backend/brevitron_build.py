"""PEP 517 backend: builds the extension module with CMake and packs it into a wheel.

It needs no package from an index. CMake configures a build directory with only
the module (no tests, benchmarks or fuzz driver), builds the `brevitron_module`
target, and the wheel is written here with zipfile. The wheel holds the package
directory brevitron/: the module as the package itself (__init__ with the
extension suffix), its stub and py.typed (so type checkers read the stub once
installed), and the shared libraries the module opens when a call first needs
them (the worker pool's and its allocator, the Unicode library and its data),
which the module finds beside itself through its run path ($ORIGIN), so the
wheel works where they are not installed. The dist-info directory holds
METADATA, WHEEL, RECORD and the licence.

The wheel's platform tag is read off what it holds: manylinux_2_N, where glibc
2.N is the newest the module and the libraries ask for, when every other
library they need is one that such systems carry (the C and C++ runtimes);
otherwise the plain linux tag, which promises nothing beyond this machine.

The build directory is configured on every build: configuring is cheap when
nothing changed, and a cache left by a failed or older configure (packages
installed since, another interpreter) must not decide a later install. When
configuring our own directory (build-wheel) fails, it is removed and configured
once more from nothing. BREVITRON_BUILD_DIR names another directory to use, such
as an existing development build: its options are kept, and it is never removed.

Building takes minutes. The backend says so when it starts, on standard error,
and passes CMake's progress through: pip shows both with -v (without it, pip
shows them only when the build fails). CMAKE_BUILD_PARALLEL_LEVEL sets the
number of parallel jobs; by default, one per processor this process may use,
as far as the memory available allows (a compiler job takes up to half a
gigabyte).
"""
import base64
import hashlib
import io
import os
import re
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
PACKAGE = "brevitron"
# What a compiler job may take at most, for the default number of jobs.
BYTES_PER_JOB = 1 << 30
SETUP_HINT = "scripts/setup in the source tree installs the Debian packages the build needs"


def _project():
    with open(SOURCE_DIR / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _dist_name(project):
    return project["name"].replace("-", "_")


def _dist_info(project):
    return f"{_dist_name(project)}-{project['version']}.dist-info"


def _license_files(project):
    return [SOURCE_DIR / name for name in project.get("license-files", [])]


def _metadata(project):
    lines = [
        "Metadata-Version: 2.4",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
    ]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "keywords" in project:
        lines.append(f"Keywords: {','.join(project['keywords'])}")
    for author in project.get("authors", []):
        lines.append(f"Author: {author['name']}")
    if isinstance(project.get("license"), str):
        lines.append(f"License-Expression: {project['license']}")
    lines += [f"License-File: {path.name}" for path in _license_files(project)]
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    readme = project.get("readme")
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        return "\n".join(lines) + "\n\n" + (SOURCE_DIR / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n"


def _interpreter_tag():
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = interpreter + ("t" if sysconfig.get_config_var("Py_GIL_DISABLED") else "")
    return f"{interpreter}-{abi}"


def _wheel_file(tag):
    return f"Wheel-Version: 1.0\nGenerator: brevitron_build\nRoot-Is-Purelib: false\nTag: {tag}\n"


def _say(message):
    print(f"brevitron: {message}", file=sys.stderr, flush=True)


# ---- What the module and the libraries need from the system ----

# Libraries every glibc system carries, which a manylinux wheel may use from the system.
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1", "libgcc_s.so.1",
                    "libstdc++.so.6", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}
# The C++ runtime the systems of each glibc generation carry: (glibc 2.N, newest
# GLIBCXX_3.4.x, newest CXXABI_1.3.x). RHEL 8 (GCC 8), RHEL 9 (GCC 11), Ubuntu
# 22.04 (GCC 12); a need beyond the last is vouched for by no tag.
CXX_RUNTIME_BY_GLIBC = [(28, 25, 11), (34, 29, 13), (35, 30, 13)]


def _elf_needs(path):
    """(soname or None, libraries needed, {symbol version family: newest minor}) of an ELF file."""
    dump = subprocess.run(["objdump", "-p", str(path)], capture_output=True, text=True, check=True).stdout
    soname = re.search(r"^\s+SONAME\s+(\S+)", dump, re.M)
    needed = re.findall(r"^\s+NEEDED\s+(\S+)", dump, re.M)
    references = dump.split("Version References:", 1)[1] if "Version References:" in dump else ""
    newest = {}
    for family, minor in re.findall(r"\b(GLIBC_2|GLIBCXX_3\.4|CXXABI_1\.3)\.(\d+)\b", references):
        newest[family] = max(newest.get(family, 0), int(minor))
    return soname.group(1) if soname else None, needed, newest


def _platform_tag(elf_files):
    """The honest platform tag for a wheel holding these ELF files (see the module docstring)."""
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    machine = platform.removeprefix("linux_")
    if not platform.startswith("linux_") or shutil.which("objdump") is None:
        return platform
    carried = set()
    needs = []
    for path in elf_files:
        soname, needed, newest = _elf_needs(path)
        carried.add(soname or path.name)
        needs.append((needed, newest))
    glibc, glibcxx, cxxabi = 17, 0, 0
    for needed, newest in needs:
        if any(name not in carried and name not in SYSTEM_LIBRARIES for name in needed):
            return platform
        glibc = max(glibc, newest.get("GLIBC_2", 0))
        glibcxx = max(glibcxx, newest.get("GLIBCXX_3.4", 0))
        cxxabi = max(cxxabi, newest.get("CXXABI_1.3", 0))
    if glibcxx or cxxabi:
        floors = [g for g, x, a in CXX_RUNTIME_BY_GLIBC if glibcxx <= x and cxxabi <= a]
        if not floors:
            return platform
        glibc = max(glibc, floors[0])
    return f"manylinux_2_{glibc}_{machine}"


# ---- Building ----

def _build_dir():
    """The build directory, and whether it is our own (build-wheel) rather than one the caller named."""
    env = os.environ.get("BREVITRON_BUILD_DIR")
    return (Path(env).resolve(), False) if env else (SOURCE_DIR / "build-wheel", True)


def _default_jobs():
    try:
        processors = len(os.sched_getaffinity(0))
    except AttributeError:
        processors = os.cpu_count() or 2
    try:
        with open("/proc/meminfo") as meminfo:
            available = next(int(line.split()[1]) * 1024 for line in meminfo if line.startswith("MemAvailable:"))
    except (OSError, StopIteration, ValueError):
        return processors
    return max(1, min(processors, available // BYTES_PER_JOB))


def _configure(cmake, build_dir, own):
    command = [cmake, "-S", str(SOURCE_DIR), "-B", str(build_dir)]
    if own or not (build_dir / "CMakeCache.txt").exists():
        # The routes are read beside the installed module, never from this tree.
        command += [f"-DPython_EXECUTABLE={sys.executable}", "-DCMAKE_BUILD_TYPE=Release", "-DBREVITRON_PYTHON=ON",
                    "-DBREVITRON_TESTS=OFF", "-DBREVITRON_BENCH=OFF", "-DBREVITRON_FUZZ=OFF",
                    "-DBREVITRON_ROUTE_CONFIG_BASE="]
    if subprocess.run(command, stdout=sys.stderr).returncode == 0:
        return
    if own:
        _say(f"configuring {build_dir} failed; configuring it again from nothing")
        shutil.rmtree(build_dir, ignore_errors=True)
        if subprocess.run(command, stdout=sys.stderr).returncode == 0:
            return
    raise RuntimeError(f"configuring {build_dir} with CMake failed (its message is above); {SETUP_HINT}")


def _cmake_build(build_dir, own):
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError(f"cmake is needed to build brevitron; {SETUP_HINT}")
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(_default_jobs())
    _say(f"building the extension module with CMake in {build_dir}, {jobs} parallel jobs "
         "(CMAKE_BUILD_PARALLEL_LEVEL sets them). A first build takes several minutes; "
         "pip shows its progress with -v.")
    _configure(cmake, build_dir, own)
    built = subprocess.run([cmake, "--build", str(build_dir), "--target", MODULE_TARGET, "-j", jobs],
                           stdout=sys.stderr)
    if built.returncode != 0:
        raise RuntimeError(f"building {MODULE_TARGET} in {build_dir} failed (the compiler's message is above)")
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    module = build_dir / "python" / f"brevitron{suffix}"
    if not module.exists():
        raise RuntimeError(f"the build produced no {module.name} in {module.parent}")
    return module


def _bundled_libraries(build_dir):
    """(name in the package, real file) of each shared library the module opens, named by its soname."""
    listing = build_dir / "bundled_libraries.txt"
    if not listing.exists():
        raise RuntimeError(f"{listing} is missing: configure {build_dir} again")
    libraries = []
    for line in listing.read_text().splitlines():
        if line.strip():
            real = Path(line.strip()).resolve()
            soname = _elf_needs(real)[0] if shutil.which("objdump") else None
            libraries.append((soname or real.name, real))
    return libraries


# ---- Writing the wheel ----

def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory, files, tag):
    """files: (archive name, bytes) pairs; adds the dist-info files and RECORD."""
    project = _project()
    dist_info = _dist_info(project)
    files = list(files) + [(f"{dist_info}/licenses/{path.name}", path.read_bytes())
                           for path in _license_files(project)]
    files += [
        (f"{dist_info}/METADATA", _metadata(project).encode()),
        (f"{dist_info}/WHEEL", _wheel_file(tag).encode()),
    ]
    record_name = f"{dist_info}/RECORD"
    record = "\n".join([_record_line(n, d) for n, d in files] + [f"{record_name},,"]) + "\n"
    files.append((record_name, record.encode()))
    wheel_name = f"{_dist_name(project)}-{project['version']}-{tag}.whl"
    Path(wheel_directory).mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if re.search(r"\.so(\.\d+)*$", name) else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    # The WHEEL file's tag depends on what the build makes; METADATA is all a frontend reads from here.
    project = _project()
    dist_info = Path(metadata_directory) / _dist_info(project)
    (dist_info / "licenses").mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata(project), encoding="utf-8")
    for path in _license_files(project):
        shutil.copyfile(path, dist_info / "licenses" / path.name)
    return dist_info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    build_dir, own = _build_dir()
    module = _cmake_build(build_dir, own)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    libraries = _bundled_libraries(build_dir)
    files = [(f"{PACKAGE}/__init__{suffix}", module.read_bytes()),
             (f"{PACKAGE}/__init__.pyi", (SOURCE_DIR / "src" / "python" / "brevitron.pyi").read_bytes()),
             (f"{PACKAGE}/py.typed", b"")]
    files += [(f"{PACKAGE}/{name}", real.read_bytes()) for name, real in libraries]
    tag = f"{_interpreter_tag()}-{_platform_tag([module] + [real for _, real in libraries])}"
    return _write_wheel(wheel_directory, files, tag)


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
