#!/usr/bin/env python3
"""Writes the linker script that places the code a cold process runs together.

A process that imports the module and compresses one output touches code
scattered over several megabytes of the module, one page fault per 64 KiB
window it reaches. This script runs such processes under callgrind (one per
sample: the first KiB of one fixture of each kind in tests/data), finds the
input sections of the functions they ran in the link map of the module, and
writes them into one output section placed before the rest of the code: first
the import's code and what every sample ran, then what fewer samples ran, so
that the code of one kind of output sits together.

The module must have been linked with its map (every build writes it beside the
module), and without the list: the profiler names no function of the placed
block, so a build configured with -DBREVITRON_CODE_ORDER=OFF is profiled. Sections the list names that a later change removes or renames match
nothing, and code the list misses is placed with the rest: the list only moves
code, so a stale list costs page faults, never correctness. Regenerate it after
changes to the code a cold call runs:

  cmake -S . -B build-order -DCMAKE_BUILD_TYPE=Release -DBREVITRON_CODE_ORDER=OFF
  cmake -S . -B build-order-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVITRON_CODE_ORDER=OFF
  cmake --build build-order --target brevitron_module
  cmake --build build-order-dev --target brevitron_module
  scripts/python313 scripts/code_order.py --build-dir build-order --build-dir build-order-dev [--jobs 3]

Each optimisation level inlines differently and so runs functions of other
names: the list is made from both the packaged (Release) build and the
developers' (RelWithDebInfo) one, so that either places its cold code together.

With --check, it reads instead the map of a module linked with the list and
fails when more than a share of the sections the list names no longer exist
(the test code_order_current runs it on every build that places the code).
"""

import argparse
import bisect
import concurrent.futures
import importlib.util
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The samples are cut as the cold-start figure cuts its own, so that the code
# placed is the code that figure's first call runs.
_cold_start_spec = importlib.util.spec_from_file_location("cold_start", ROOT / "bench" / "cold_start.py")
cold_start = importlib.util.module_from_spec(_cold_start_spec)
_cold_start_spec.loader.exec_module(cold_start)
DEFAULT_OUTPUT = ROOT / "cmake" / "module_code_order.ld"
MAP_NAME = "brevitron_module.map"
PLACED_SECTION = ".text.cold_path"
MIN_SAMPLE_BYTES = 256
# The share of the list's sections that may be gone before --check fails: a
# few go with every change to a function the cold path runs, and each costs a
# page fault at most. Each build also lacks the names only the other build of
# the list has (under a tenth of it when the list is made).
MOST_STALE_SHARE = 0.2
REGENERATE = """\
  cmake -S . -B build-order -DCMAKE_BUILD_TYPE=Release -DBREVITRON_CODE_ORDER=OFF
  cmake -S . -B build-order-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVITRON_CODE_ORDER=OFF
  cmake --build build-order --target brevitron_module
  cmake --build build-order-dev --target brevitron_module
  scripts/python313 scripts/code_order.py --build-dir build-order --build-dir build-order-dev"""

# Input sections these names hold the code of a whole object file, not of one
# function; they are matched by file rather than by name.
SHARED_SECTION_NAMES = {".text", ".text.unlikely", ".text.hot", ".text.startup", ".text.exit"}

# Code the loader runs in every process and the profiler does not see: the
# start file's runners of the constructors (at load) and destructors (at exit),
# and the function it calls when the process exits. Left where the default
# layout puts them, each faults in a window of its own.
LOADER_PATTERNS = ["*crtbeginS.o(.text)", "KEEP(*(SORT_NONE(.fini)))"]


def parse_map(lines):
    """(start, size, section name, file) of each placed code input section of a link map."""
    sections = []
    in_layout = False
    pending = None
    for line in lines:
        line = line.rstrip("\n")
        if not in_layout:
            in_layout = line.startswith("Linker script and memory map")
            continue
        if not line.startswith(" ") or line.startswith(" *"):
            pending = None
            continue
        fields = line.split()
        if len(fields) == 1 and line.startswith(" .") and not line.startswith("  "):
            pending = fields[0]
            continue
        if not line.startswith("  ") and len(fields) >= 4 and fields[1].startswith("0x") and fields[2].startswith("0x"):
            name, address, size, file = fields[0], fields[1], fields[2], " ".join(fields[3:])
        elif pending and len(fields) >= 3 and fields[0].startswith("0x") and fields[1].startswith("0x"):
            name, address, size, file = pending, fields[0], fields[1], " ".join(fields[2:])
        else:
            continue
        pending = None
        start, length = int(address, 16), int(size, 16)
        if name.startswith(".text") and start and length:
            sections.append((start, length, name, file))
    sections.sort()
    return sections


def linked_with_list(map_lines):
    """Whether the map is of a module linked with the list (its placed block has an output section of its own)."""
    return any(line.split()[:1] == [PLACED_SECTION] for line in map_lines)


def unmatched_patterns(map_lines):
    """(patterns listed, those that matched no input section) of the placed block of a map linked with the list."""
    patterns = []
    inside = False
    for line in map_lines:
        line = line.rstrip("\n")
        if not inside:
            inside = line.split()[:1] == [PLACED_SECTION]
            continue
        if line and not line.startswith(" "):
            break
        if line.startswith(" *") and not line.startswith(" *fill*"):
            patterns.append([line.strip(), False])
        elif line.startswith(" .") and patterns:
            patterns[-1][1] = True
    return len(patterns), [pattern for pattern, matched in patterns if not matched]


def check(map_lines, most_stale_share=MOST_STALE_SHARE, out=sys.stdout):
    """0 when the list the map's module was linked with is current enough, else 1 (the reason written to out)."""
    if not linked_with_list(map_lines):
        print("the module was linked without the list (-DBREVITRON_CODE_ORDER=OFF, or a linker that does not take it)",
              file=out)
        return 1
    listed, stale = unmatched_patterns(map_lines)
    share = len(stale) / listed if listed else 0.0
    print(f"{len(stale)} of the {listed} sections listed no longer exist ({share:.0%}; at most "
          f"{most_stale_share:.0%} may)", file=out)
    if share <= most_stale_share:
        return 0
    for pattern in stale[:10]:
        print(f"  {pattern}", file=out)
    if len(stale) > 10:
        print(f"  ... and {len(stale) - 10} more", file=out)
    print(f"Regenerate the list ({DEFAULT_OUTPUT.relative_to(ROOT)}) and commit it:\n{REGENERATE}", file=out)
    return 1


def parse_symbols(lines):
    """Addresses of each defined function symbol, from `nm --defined-only` output (local names may repeat)."""
    addresses = {}
    for line in lines:
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            addresses.setdefault(fields[2], []).append(int(fields[0], 16))
    return addresses


def executed_functions(callgrind_lines, module_path):
    """Names of the functions of the module that a callgrind profile saw run."""
    objects, functions = {}, {}
    current_object, names = None, set()

    def resolve(table, value):
        match = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not match:
            return value
        if match.group(2) is not None:
            table[match.group(1)] = match.group(2)
        return table.get(match.group(1))

    for line in callgrind_lines:
        key, sep, value = line.rstrip("\n").partition("=")
        if not sep:
            continue
        if key in ("ob", "cob"):
            name = resolve(objects, value)
            if key == "ob":
                current_object = name
        elif key in ("fn", "cfn"):
            name = resolve(functions, value)
            if key == "fn" and current_object and os.path.realpath(current_object) == module_path:
                names.add(re.sub(r"'\d+$", "", name))
    return names


def section_pattern(name, file):
    """The linker-script input section description that picks exactly this section."""
    if name not in SHARED_SECTION_NAMES:
        return f"*({name})"
    match = re.match(r"(.*)\((.*)\)$", file)
    if match:
        return f"*{os.path.basename(match.group(1))}:{match.group(2)}({name})"
    return f"*{os.path.basename(file)}({name})"


def section_use(runs, symbols, sections):
    """For each section pattern the runs used: (how many runs used it, the first run that did)."""
    starts = [s[0] for s in sections]
    use = {}
    for index, names in enumerate(runs):
        seen = set()
        for name in names:
            for address in symbols.get(name, ()):
                at = bisect.bisect_right(starts, address) - 1
                if at >= 0 and address < sections[at][0] + sections[at][1]:
                    seen.add(section_pattern(sections[at][2], sections[at][3]))
        for pattern in seen:
            count, first = use.get(pattern, (0, index))
            use[pattern] = (count + 1, first)
    return use


def order_sections(runs, symbols, sections, other_builds=()):
    """Section patterns in placing order, given the function names each run saw.

    The first run's code comes first; then sections by how many runs used them,
    most first, and among equals by the first run that used them, so that what
    one kind of output alone needs sits together.

    other_builds holds (runs, symbols, sections) of the same runs in other
    builds of the module: another optimisation level inlines differently and
    so names other functions, and one list serves every build it was made
    from. A section seen in several builds counts its most runs and its
    earliest first run; the names one build lacks match nothing there.
    """
    use = section_use(runs, symbols, sections)
    for other in other_builds:
        for pattern, (count, first) in section_use(*other).items():
            known_count, known_first = use.get(pattern, (0, first))
            use[pattern] = (max(count, known_count), min(first, known_first))
    return sorted(use, key=lambda p: (use[p][1] != 0, -use[p][0], use[p][1], p))


def samples():
    """The first KiB of the first fixture of each kind that has one of some size."""
    found = []
    for kind in sorted((ROOT / "tests" / "data").iterdir()):
        if not kind.is_dir():
            continue
        for path in sorted(p for p in kind.rglob("*") if p.is_file()):
            try:
                text = path.read_text(encoding="utf-8")
            except (UnicodeDecodeError, OSError):
                continue
            if len(text) < MIN_SAMPLE_BYTES:
                continue
            found.append(cold_start.first_kib_of(text))
            break
    return found


def profile(module_dir, sample, workdir, index):
    """Function names of the module run by a process importing it and compressing sample (None: import only)."""
    out = pathlib.Path(workdir) / f"run{index}.out"
    script = f"import sys; sys.path.insert(0, {str(module_dir)!r}); import brevitron\n"
    if sample is not None:
        sample_path = pathlib.Path(workdir) / f"sample{index}.txt"
        sample_path.write_text(sample, encoding="utf-8")
        script += f"brevitron.compress(open({str(sample_path)!r}, encoding='utf-8').read())\n"
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                    sys.executable, "-c", script], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out, encoding="utf-8", errors="replace") as f:
        return f.readlines()


def write_script(patterns, path):
    lines = ["/* Generated by scripts/code_order.py: the code a cold process runs, placed together. */",
             "SECTIONS", "{", f"  {PLACED_SECTION} :", "  {"]
    lines += [f"    {p}" for p in LOADER_PATTERNS + [p for p in patterns if p not in LOADER_PATTERNS]]
    lines += ["  }", "}", "INSERT BEFORE .text;", ""]
    path.write_text("\n".join(lines))


def profile_build(build_dir, inputs, jobs):
    """(runs, symbols, sections) of one build: the functions each input ran, and where they are."""
    module_dir = (build_dir / "python").resolve()
    modules = sorted(module_dir.glob("brevitron*.so"))
    if len(modules) != 1:
        sys.exit(f"expected one module in {module_dir}")
    module = os.path.realpath(modules[0])
    with open(build_dir / MAP_NAME, encoding="utf-8") as f:
        map_lines = f.readlines()
    if linked_with_list(map_lines):
        sys.exit(f"{module} was linked with the list; profile a build configured with -DBREVITRON_CODE_ORDER=OFF")
    sections = parse_map(map_lines)
    nm = subprocess.run(["nm", "--defined-only", module], check=True, capture_output=True, text=True).stdout
    symbols = parse_symbols(nm.splitlines())
    with tempfile.TemporaryDirectory() as workdir, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        profiles = pool.map(lambda item: profile(module_dir, item[1], workdir, item[0]), enumerate(inputs))
        runs = [executed_functions(lines, module) for lines in profiles]
    return runs, symbols, sections


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", type=pathlib.Path, action="append", required=True,
                        help="build to profile (repeatable: one list for several builds, say Release and "
                             "RelWithDebInfo); with --check, the build whose map is read")
    parser.add_argument("--output", type=pathlib.Path, default=DEFAULT_OUTPUT)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--check", action="store_true",
                        help="check the list the build's module was linked with for sections that no longer exist")
    args = parser.parse_args()
    if args.check:
        with open(args.build_dir[0] / MAP_NAME, encoding="utf-8") as f:
            return check(f.readlines())
    inputs = [None] + samples()
    builds = [profile_build(build_dir, inputs, args.jobs) for build_dir in args.build_dir]
    patterns = order_sections(*builds[0], other_builds=builds[1:])
    write_script(patterns, args.output)
    print(f"{len(patterns)} sections from {len(inputs)} runs -> {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
