#!/usr/bin/env python3
"""compress and decompress through the module, as a caller does it: each call
is handed a str made afresh from the file's bytes (a str the interpreter has
never encoded), and each result is a str. For each input file the input is
compressed, then that output decompressed, then the same two calls are made
from C++ on the file's bytes (build/brevitron_call_timer, a process of its
own kept for the whole run), then the same file compressed by `zstd -3 -T1`
and `gzip -6` (each a process reading the file and writing to /dev/null; a
small file is named several times over, see TOOL_MIN_BYTES),
--runs times each (interleaved, so load changes hit all alike); reported are
the medians of wall and processor time (user and system, every thread), the
throughput of each over the input's size, the module's times over the C++
call's (what the Python layer adds; also as the median of each round's
ratio), the module's compress time over zstd's, decompress time over compress
time, and the load average. The module's speed over each tool's is also
taken round by round (the tool's wall time over the module's compress wall
time, and the same for processor time) and given as the median with the
lowest and highest round beside it; a closing table sets every file's side by
side.

  PYTHONPATH=build/python scripts/python313 bench/round_trip_speed.py [--runs 5] [--cxx TIMER | --no-cxx]
      [--cores N ...] [--corpus DIR [--kinds K ...] [--sizes S ...]] [FILE ...]

--cores runs the whole measurement once per count given, each in a process
held to that many cores (the first N the process may use; 0 stands for all
of them), so the pool sizes itself to them; the tools inherit the same cores.
With --corpus, the files are DIR/KIND.SIZE for each kind and size given
(default kinds: real_log_mix build_log ci_log git_log_p json_lines pytest_v;
sizes 1M 10M 100M), those missing skipped.

Without files: the real-log mix (bench/real_log) and the generated 100 MB log
of the scaling benchmark, where they exist. Without the C++ timer (it is built
with the benchmarks), its rows are left out.
"""

import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Imported in main, once the process is held to the cores asked for: the pool
# sizes itself to the cores it may use when it first starts.
brevitron = None

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_FILES = [
    pathlib.Path(tempfile.gettempdir()) / "brevitron-real-log" / "real_log.log",
    pathlib.Path(tempfile.gettempdir()) / "brevitron-scaling-bench.log",
]
DEFAULT_TIMER = ROOT / "build" / "brevitron_call_timer"
KINDS = ["real_log_mix", "build_log", "ci_log", "git_log_p", "json_lines", "pytest_v"]
SIZES = ["1M", "10M", "100M"]


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def timed(call, argument):
    """Wall and processor seconds of one call, and its result."""
    cpu = cpu_seconds()
    start = time.perf_counter()
    result = call(argument)
    return time.perf_counter() - start, cpu_seconds() - cpu, result


def children_cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


# A tool's process costs tens of milliseconds to start on a busy machine, more
# than compressing a megabyte takes it: a small file is named this many times
# over on one command line (at least this many bytes in all), and the time
# divided by the count, so that the figure is the tool's cost per byte.
TOOL_MIN_BYTES = 64 << 20


def timed_tool(argv, path: pathlib.Path):
    """Wall and processor seconds of one tool run over the file, its output thrown away."""
    copies = max(1, -(-TOOL_MIN_BYTES // max(1, path.stat().st_size)))
    with open(os.devnull, "wb") as sink:
        cpu = children_cpu_seconds()
        start = time.perf_counter()
        subprocess.run([*argv, *[str(path)] * copies], stdin=subprocess.DEVNULL, stdout=sink, check=True)
        return (time.perf_counter() - start) / copies, (children_cpu_seconds() - cpu) / copies


TOOLS = {"zstd -3 -T1": ["zstd", "-3", "-T1", "-c", "-q"], "gzip -6": ["gzip", "-6", "-c"]}


class CxxTimer:
    """The C++ calls on the same file, one round per request (bench/api_call_timer.cpp)."""

    def __init__(self, timer: pathlib.Path, path: pathlib.Path):
        self.process = subprocess.Popen([str(timer), str(path)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)

    def round(self):
        """compress wall, compress cpu, decompress wall, decompress cpu (seconds)."""
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the C++ timer stopped")
        return [float(x) for x in line.split()]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def median(values):
    return statistics.median(values)


def spread(values) -> str:
    """Median (lowest-highest)."""
    return f"{median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def row(label, wall, cpu, mib, extra=""):
    cpu_text = f"  cpu {cpu * 1000:7.0f} ms" if cpu is not None else " " * 16
    print(f"  {label:16} {wall * 1000:7.0f} ms {mib / wall:7.1f} MiB/s{cpu_text}{extra}")


def measure(path: pathlib.Path, runs: int, timer: pathlib.Path | None) -> dict:
    raw = path.read_bytes()
    mib = len(raw) / (1024 * 1024)
    # Warm once: the steady figures are those of a process that has called before.
    packed = brevitron.compress(raw.decode("utf-8", "surrogateescape"))
    brevitron.decompress(packed)
    packed_raw = packed.encode()
    del packed
    tools = {name: argv for name, argv in TOOLS.items() if shutil.which(argv[0])}
    cxx = CxxTimer(timer, path) if timer is not None else None
    module = {"compress": ([], []), "decompress": ([], [])}
    native = {"compress": ([], []), "decompress": ([], [])}
    tool_times = {name: [] for name in tools}
    tool_cpu = {name: [] for name in tools}
    for _ in range(runs):
        text = raw.decode("utf-8", "surrogateescape")
        wall, cpu, packed = timed(brevitron.compress, text)
        del text
        module["compress"][0].append(wall)
        module["compress"][1].append(cpu)
        del packed
        json = packed_raw.decode()
        wall, cpu, _ = timed(brevitron.decompress, json)
        del json
        module["decompress"][0].append(wall)
        module["decompress"][1].append(cpu)
        if cxx is not None:
            c_wall, c_cpu, d_wall, d_cpu = cxx.round()
            native["compress"][0].append(c_wall)
            native["compress"][1].append(c_cpu)
            native["decompress"][0].append(d_wall)
            native["decompress"][1].append(d_cpu)
        for name, argv in tools.items():
            wall, cpu = timed_tool(argv, path)
            tool_times[name].append(wall)
            tool_cpu[name].append(cpu)
    if cxx is not None:
        cxx.close()
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"{path.name}: {mib:.1f} MiB, output {len(packed_raw) / len(raw):.3f} x input, {runs} rounds, "
          f"medians, load average {load} on {os.cpu_count()} cores")
    fig = {}
    for name in ("compress", "decompress"):
        fig[name] = (median(module[name][0]), median(module[name][1]))
        row(f"module {name}", *fig[name], mib)
        if cxx is not None:
            fig["C++ " + name] = (median(native[name][0]), median(native[name][1]))
            row(f"C++ {name}", *fig["C++ " + name], mib)
    c = fig["compress"][0]
    summary = {"file": path.name, "mib": mib, "growth": len(packed_raw) / len(raw),
               "compress": mib / c, "decompress": mib / fig["decompress"][0]}
    for name, times in tool_times.items():
        t = median(times)
        speed = [tool / module for tool, module in zip(times, module["compress"][0])]
        cpu = [tool / module for tool, module in zip(tool_cpu[name], module["compress"][1]) if module > 0]
        row(name, t, median(tool_cpu[name]), mib,
            f"   module compress speed / its speed {t / c:.2f}, round by round {spread(speed)}; "
            f"its cpu / module's {spread(cpu) if cpu else '-'}")
        summary[name] = speed
    print(f"  decompress time / compress time: module {fig['decompress'][0] / c:.2f}", end="")
    if cxx is not None:
        print(f", C++ {fig['C++ decompress'][0] / fig['C++ compress'][0]:.2f}")
        for name in ("compress", "decompress"):
            (w, p), (cw, cp) = fig[name], fig["C++ " + name]
            # The two calls of a round run a second apart: their ratio is spared
            # the load changes that move both, which the medians' ratio is not.
            paired = median([m / n for m, n in zip(module[name][0], native[name][0])])
            print(f"  module {name} / C++ {name}: wall {w / cw:.3f} (round by round {paired:.3f}), "
                  f"cpu {p / cp:.3f}")
    else:
        print()
    sys.stdout.flush()
    return summary


def print_table(summaries, cores: int) -> None:
    """Every file's figures on one line each."""
    tools = [name for name in TOOLS if any(name in s for s in summaries)]
    head = "".join(f"  {'speed / ' + name:>24}" for name in tools)
    print(f"\nsummary on {cores} core(s): MiB/s are medians; speed ratios median (lowest-highest) over the rounds")
    print(f"{'file':24} {'MiB':>6} {'out/in':>7} {'compress':>9} {'decompress':>10}{head}")
    for s in summaries:
        ratios = "".join(f"  {spread(s[name]) if name in s else '-':>24}" for name in tools)
        print(f"{s['file']:24} {s['mib']:6.1f} {s['growth']:7.3f} {s['compress']:9.1f} {s['decompress']:10.1f}{ratios}")
    sys.stdout.flush()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cxx", type=pathlib.Path, help=f"the C++ timer (default {DEFAULT_TIMER}, if built)")
    parser.add_argument("--no-cxx", action="store_true", help="leave the C++ timer's rows out")
    parser.add_argument("--cores", type=int, nargs="+", help="cores to hold the process to (0: all), one run each")
    parser.add_argument("--corpus", type=pathlib.Path)
    parser.add_argument("--kinds", nargs="+", default=KINDS)
    parser.add_argument("--sizes", nargs="+", default=SIZES)
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    args = parser.parse_args()
    if args.cores and len(args.cores) > 1:
        # One process per count, so each pool starts on its own cores.
        at = sys.argv.index("--cores")
        rest = sys.argv[at + 1:]
        while rest and rest[0].isdigit():
            rest = rest[1:]
        for cores in args.cores:
            subprocess.run([sys.executable, sys.argv[0], *sys.argv[1:at], "--cores", str(cores), *rest], check=True)
        return
    allowed = sorted(os.sched_getaffinity(0))
    if args.cores and args.cores[0] > 0:
        os.sched_setaffinity(0, allowed[: args.cores[0]])
    cores = len(os.sched_getaffinity(0))
    global brevitron
    import brevitron as module
    brevitron = module
    files = list(args.files)
    if args.corpus:
        files += [args.corpus / f"{kind}.{size}" for kind in args.kinds for size in args.sizes
                  if (args.corpus / f"{kind}.{size}").exists()]
    files = files or [f for f in DEFAULT_FILES if f.exists()]
    timer = None if args.no_cxx else args.cxx or (DEFAULT_TIMER if DEFAULT_TIMER.exists() else None)
    print(f"held to {cores} core(s)")
    summaries = [measure(path, args.runs, timer) for path in files]
    if len(summaries) > 1:
        print_table(summaries, cores)


if __name__ == "__main__":
    main()
