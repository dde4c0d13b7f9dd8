#!/usr/bin/env python3
"""What a process pays to use the module once: whole-process wall time of

  bare    the interpreter alone (python -c pass)
  import  the interpreter importing the module
  first   importing it and compressing one output of about 1 KiB

each run --runs times (interleaved, so that load changes hit every form alike),
reported as medians and as the two costs over the bare interpreter. The CPU
time (user + system) and the page faults of each run are reported beside its
wall time: on a busy machine they move far less than the wall time does (every
page the loader maps and relocates, or a first call touches, is a fault).

Each module also runs a process that times its own import and first call
(perf_counter and its own page faults around each): the split of the cost
between the two, free of the interpreter's start and exit, which vary more
from run to run than the module's whole cost.

With --instructions, each form also runs once under callgrind, and the
instructions it executed are reported beside the times: a figure that load
does not move at all, for comparing two builds on a busy machine (hash
randomisation is fixed for these runs, so that they repeat exactly).

Given --module-dir more than once (say, a build before a change and one after),
every module's forms run in the same interleaved rounds, so that the figures
of the builds are compared under the same load.

Given --outputs, each file is also compressed whole as a first call, and
zstd -3 run on it, each a fresh process reading the file from standard input
and writing its result to standard output as a command-line filter does: the
first call's cost for real outputs of each size (say 2 KB, 20 KB and 200 KB of
each kind), over the bare interpreter and beside zstd's. With more than one
--module-dir, each module filters each file in the same rounds, and every
later module's whole-process time is given as a ratio to the first module's:
the median of the rounds' ratios and the middle half of them (its spread).

The forms run in one order in even rounds and in the reverse order in odd
ones, so that neither of two builds always runs right after the other.

  scripts/python313 bench/cold_start.py [--module-dir build/python ...] [--sample FILE] [--runs 20]
                                        [--instructions] [--outputs FILE ...]
"""

import argparse
import os
import pathlib
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_SAMPLE = ROOT / "tests" / "data" / "pytest" / "session_verbose.txt"
SAMPLE_BYTES = 1024


def first_kib_of(text: str) -> str:
    """The whole lines of the text that fit in SAMPLE_BYTES."""
    cut = text.rfind("\n", 0, SAMPLE_BYTES)
    return text[: cut + 1] if cut >= 0 else text[:SAMPLE_BYTES]


def first_kib(path: pathlib.Path) -> str:
    """The whole lines of the file that fit in SAMPLE_BYTES."""
    return first_kib_of(path.read_text())


def children_usage():
    """CPU seconds and page faults of the finished children so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime, usage.ru_minflt + usage.ru_majflt


def run_once(argv, env, stdin_path=None):
    """Wall and CPU milliseconds and page faults of one run (its standard input the file, if given)."""
    with open(stdin_path or os.devnull, "rb") as source, open(os.devnull, "wb") as sink:
        cpu, faults = children_usage()
        start = time.perf_counter()
        subprocess.run(argv, env=env, check=True, stdin=source, stdout=sink)
    wall = (time.perf_counter() - start) * 1000.0
    cpu_after, faults_after = children_usage()
    return wall, (cpu_after - cpu) * 1000.0, faults_after - faults


# A command-line filter: one output in on standard input, its compressed form out.
FILTER = ("import sys, brevitron; "
          "sys.stdout.write(brevitron.compress(sys.stdin.buffer.read().decode('utf-8', 'surrogateescape')))")

# Prints the milliseconds and page faults of the import and of the first call.
IN_PROCESS = """
import os, resource, time
def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt
sample = os.environ['BREVITRON_COLD_SAMPLE']
f0, t0 = faults(), time.perf_counter()
import brevitron
t1, f1 = time.perf_counter(), faults()
brevitron.compress(sample)
t2, f2 = time.perf_counter(), faults()
print((t1 - t0) * 1000.0, (t2 - t1) * 1000.0, f1 - f0, f2 - f1)
"""


def in_process_once(python, env):
    """Import and first-call milliseconds and page faults, as the process measured them."""
    done = subprocess.run([python, "-c", IN_PROCESS], env=env, check=True, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    return [float(value) for value in done.stdout.split()]


def instructions_of(argv, env, stdin_path=None):
    """Instructions one run executes, counted by callgrind (None without valgrind)."""
    with tempfile.TemporaryDirectory(prefix="cold-start-") as scratch, open(stdin_path or os.devnull, "rb") as source:
        try:
            done = subprocess.run(
                ["valgrind", "--tool=callgrind", f"--callgrind-out-file={scratch}/callgrind.out", *argv],
                env=dict(env, PYTHONHASHSEED="0"), stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                text=True, check=True)
        except FileNotFoundError:
            return None
    found = re.search(r"Collected : (\d+)", done.stderr)
    return int(found.group(1)) if found else None


def spread_of(later, first):
    """The median of the rounds' ratios later/first and their middle half, as text."""
    ratios = sorted(a / b for a, b in zip(later, first) if b > 0)
    if not ratios:
        return "n/a"
    return (f"{statistics.median(ratios):.2f} "
            f"({ratios[len(ratios) // 4]:.2f}-{ratios[(3 * len(ratios)) // 4]:.2f})")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--module-dir", action="append",
                        help="directory holding the built module (repeatable; default build/python)")
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--sample", default=str(DEFAULT_SAMPLE))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--outputs", nargs="+", help="real outputs to compress whole in a fresh process each")
    parser.add_argument("--instructions", action="store_true",
                        help="also count each form's instructions once under callgrind")
    args = parser.parse_args()
    module_dirs = args.module_dir or [str(ROOT / "build" / "python")]

    sample = first_kib(pathlib.Path(args.sample))
    forms = {"bare": ([args.python, "-c", "pass"], dict(os.environ))}
    for index, module_dir in enumerate(module_dirs):
        env = dict(os.environ, PYTHONPATH=module_dir, BREVITRON_COLD_SAMPLE=sample)
        suffix = "" if len(module_dirs) == 1 else f" {index + 1}"
        forms["import" + suffix] = ([args.python, "-c", "import brevitron"], env)
        forms["first" + suffix] = (
            [args.python, "-c", "import brevitron, os; brevitron.compress(os.environ['BREVITRON_COLD_SAMPLE'])"], env)
    # The file each filtering form reads on its standard input, by form name.
    filter_input = {}
    filters = {}
    for path in args.outputs or []:
        label = pathlib.Path(path).name
        filters[label] = path
        for index, module_dir in enumerate(module_dirs):
            suffix = "" if len(module_dirs) == 1 else f" {index + 1}"
            forms[f"first{suffix} {label}"] = ([args.python, "-c", FILTER], dict(os.environ, PYTHONPATH=module_dir))
            filter_input[f"first{suffix} {label}"] = path
        if shutil.which("zstd"):
            forms["zstd " + label] = (["zstd", "-3", "-c", "-q"], dict(os.environ))
            filter_input["zstd " + label] = path
    def stdin_of(name):
        return filter_input.get(name)

    for name, (argv, env) in forms.items():  # warm the page cache; not counted
        run_once(argv, env, stdin_of(name))
    wall = {name: [] for name in forms}
    cpu = {name: [] for name in forms}
    faults = {name: [] for name in forms}
    in_process = {index: [] for index in range(len(module_dirs))}
    for round_number in range(args.runs):
        order = list(forms.items())
        if round_number % 2 == 1:
            order.reverse()
        for name, (argv, env) in order:
            w, c, f = run_once(argv, env, stdin_of(name))
            wall[name].append(w)
            cpu[name].append(c)
            faults[name].append(f)
        for index in in_process:
            suffix = "" if len(module_dirs) == 1 else f" {index + 1}"
            in_process[index].append(in_process_once(args.python, forms["first" + suffix][1]))

    instructions = ({name: instructions_of(*form, stdin_of(name)) for name, form in forms.items()}
                    if args.instructions else {})

    med_wall = {name: statistics.median(values) for name, values in wall.items()}
    med_cpu = {name: statistics.median(values) for name, values in cpu.items()}
    med_faults = {name: statistics.median(values) for name, values in faults.items()}
    load = os.getloadavg()
    print(f"sample: {args.sample} ({len(sample.encode())} bytes), {args.runs} runs per form")
    print(f"load average: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} cores")
    for index, module_dir in enumerate(module_dirs):
        if len(module_dirs) > 1:
            print(f"module {index + 1}: {module_dir}")
    print(f"{'':>9}  {'wall median':>12} {'wall min':>9}  {'cpu median':>11}  {'page faults':>11}")
    for name in forms:
        print(f"{name:>9}: {med_wall[name]:9.2f} ms {min(wall[name]):6.2f} ms  {med_cpu[name]:8.2f} ms  "
              f"{med_faults[name]:11.0f}")
    for index in range(len(module_dirs)):
        suffix = "" if len(module_dirs) == 1 else f" {index + 1}"
        for label, form in (("import", "import"), ("import + first call", "first")):
            print(f"{label + suffix + ' over bare:':>31} wall {med_wall[form + suffix] - med_wall['bare']:7.2f} ms, "
                  f"cpu {med_cpu[form + suffix] - med_cpu['bare']:7.2f} ms, "
                  f"page faults {med_faults[form + suffix] - med_faults['bare']:5.0f}")
    for index in range(1, len(module_dirs)):
        print(f"{'':>31} module {index + 1} / module 1, import + first call: "
              f"wall {spread_of(wall[f'first {index + 1}'], wall['first 1'])}, "
              f"cpu {spread_of(cpu[f'first {index + 1}'], cpu['first 1'])}")
    for label, path in filters.items():
        size = pathlib.Path(path).stat().st_size
        zstd = f", zstd -3 {med_wall['zstd ' + label]:6.2f} ms" if "zstd " + label in med_wall else ""
        for index in range(len(module_dirs)):
            suffix = "" if len(module_dirs) == 1 else f" {index + 1}"
            form = f"first{suffix} {label}"
            print(f"{'first call' + suffix + ', ' + label + ':':>31} over bare wall "
                  f"{med_wall[form] - med_wall['bare']:7.2f} ms (lowest {min(wall[form]) - min(wall['bare']):6.2f}), "
                  f"cpu {med_cpu[form] - med_cpu['bare']:7.2f} ms; {size} bytes{zstd}")
        for index in range(1, len(module_dirs)):
            print(f"{'':>31} module {index + 1} / module 1: "
                  f"wall {spread_of(wall[f'first {index + 1} {label}'], wall[f'first 1 {label}'])}, "
                  f"cpu {spread_of(cpu[f'first {index + 1} {label}'], cpu[f'first 1 {label}'])}")
    for index, runs in in_process.items():
        suffix = "" if len(module_dirs) == 1 else f" {index + 1}"
        import_ms, first_ms, import_faults, first_faults = (statistics.median(run[i] for run in runs) for i in range(4))
        total_ms = statistics.median(run[0] + run[1] for run in runs)
        print(f"{'in-process' + suffix + ':':>31} import {import_ms:5.2f} ms, first call {first_ms:5.2f} ms, "
              f"both {total_ms:5.2f} ms; page faults {import_faults:.0f} + {first_faults:.0f}")
    if instructions and None not in instructions.values():
        print("instructions (callgrind, one run each):")
        for name in forms:
            over = "" if name == "bare" else f"  ({instructions[name] - instructions['bare']:+,} over bare)"
            print(f"{name:>9}: {instructions[name]:>14,}{over}")
    elif instructions:
        print("instructions: valgrind is not installed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
