#!/usr/bin/env python3
"""compress and decompress through the module, as a caller does it: each call
is handed a str made afresh from the file's bytes (a str the interpreter has
never encoded), and each result is a str. For each input file the input is
compressed, then that output decompressed, then the same two calls are made
from C++ on the file's bytes (build/brevitron_call_timer, a process of its
own kept for the whole run), then the same file compressed by `zstd -3 -T1`
and `gzip -6` (each a process reading the file and writing to /dev/null),
--runs times each (interleaved, so load changes hit all alike); reported are
the medians of wall and processor time (user and system, every thread), the
throughput of each over the input's size, the module's times over the C++
call's (what the Python layer adds; also as the median of each round's
ratio), the module's compress time over zstd's, decompress time over compress
time, and the load average.

  PYTHONPATH=build/python scripts/python313 bench/round_trip_speed.py [--runs 5] [--cxx TIMER] [FILE ...]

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
import tempfile
import time

import brevitron

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_FILES = [
    pathlib.Path(tempfile.gettempdir()) / "brevitron-real-log" / "real_log.log",
    pathlib.Path(tempfile.gettempdir()) / "brevitron-scaling-bench.log",
]
DEFAULT_TIMER = ROOT / "build" / "brevitron_call_timer"


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def timed(call, argument):
    """Wall and processor seconds of one call, and its result."""
    cpu = cpu_seconds()
    start = time.perf_counter()
    result = call(argument)
    return time.perf_counter() - start, cpu_seconds() - cpu, result


def timed_tool(argv, path: pathlib.Path) -> float:
    """Wall seconds of one tool run over the file, its output thrown away."""
    with open(path, "rb") as source, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(argv, stdin=source, stdout=sink, check=True)
        return time.perf_counter() - start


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


def row(label, wall, cpu, mib, extra=""):
    cpu_text = f"  cpu {cpu * 1000:7.0f} ms" if cpu is not None else " " * 16
    print(f"  {label:16} {wall * 1000:7.0f} ms {mib / wall:7.1f} MiB/s{cpu_text}{extra}")


def measure(path: pathlib.Path, runs: int, timer: pathlib.Path | None) -> None:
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
            tool_times[name].append(timed_tool(argv, path))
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
    for name, times in tool_times.items():
        t = median(times)
        row(name, t, None, mib, f"   module compress speed / its speed {t / c:.2f}")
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


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cxx", type=pathlib.Path, help=f"the C++ timer (default {DEFAULT_TIMER}, if built)")
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    args = parser.parse_args()
    files = args.files or [f for f in DEFAULT_FILES if f.exists()]
    timer = args.cxx or (DEFAULT_TIMER if DEFAULT_TIMER.exists() else None)
    for path in files:
        measure(path, args.runs, timer)


if __name__ == "__main__":
    main()
