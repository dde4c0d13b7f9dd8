#!/usr/bin/env python3
"""compress and decompress through the module, as a caller does it: each call
is handed a str made afresh from the file's bytes (a str the interpreter has
never encoded), and each result is a str. For each input file the input is
compressed, then that output decompressed, then the same file compressed by
`zstd -3 -T1` and `gzip -6` (each a process reading the file and writing to
/dev/null), --runs times each (interleaved, so load changes hit all alike);
reported are the medians, the throughput of each over the input's size, the
module's times over zstd's, decompress time over compress time, and the load
average.

  PYTHONPATH=build/python scripts/python313 bench/round_trip_speed.py [--runs 5] [FILE ...]

Without files: the real-log mix (bench/real_log) and the generated 100 MB log
of the scaling benchmark, where they exist.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import tempfile
import time

import brevitron

DEFAULT_FILES = [
    pathlib.Path(tempfile.gettempdir()) / "brevitron-real-log" / "real_log.log",
    pathlib.Path(tempfile.gettempdir()) / "brevitron-scaling-bench.log",
]


def timed(call, argument):
    start = time.perf_counter()
    result = call(argument)
    return time.perf_counter() - start, result


def timed_tool(argv, path: pathlib.Path) -> float:
    """Wall seconds of one tool run over the file, its output thrown away."""
    with open(path, "rb") as source, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(argv, stdin=source, stdout=sink, check=True)
        return time.perf_counter() - start


TOOLS = {"zstd -3 -T1": ["zstd", "-3", "-T1", "-c", "-q"], "gzip -6": ["gzip", "-6", "-c"]}


def measure(path: pathlib.Path, runs: int) -> None:
    raw = path.read_bytes()
    mib = len(raw) / (1024 * 1024)
    # Warm once: the steady figures are those of a process that has called before.
    packed = brevitron.compress(raw.decode("utf-8", "surrogateescape"))
    brevitron.decompress(packed)
    packed_raw = packed.encode()
    tools = {name: argv for name, argv in TOOLS.items() if shutil.which(argv[0])}
    compress_times, decompress_times = [], []
    tool_times = {name: [] for name in tools}
    for _ in range(runs):
        seconds, packed = timed(brevitron.compress, raw.decode("utf-8", "surrogateescape"))
        compress_times.append(seconds)
        seconds, _ = timed(brevitron.decompress, packed_raw.decode())
        decompress_times.append(seconds)
        for name, argv in tools.items():
            tool_times[name].append(timed_tool(argv, path))
    c = statistics.median(compress_times)
    d = statistics.median(decompress_times)
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"{path.name}: {mib:.1f} MiB, output {len(packed_raw) / len(raw):.3f} x input")
    print(f"  compress   {c * 1000:8.0f} ms  {mib / c:7.1f} MiB/s")
    print(f"  decompress {d * 1000:8.0f} ms  {mib / d:7.1f} MiB/s")
    for name, times in tool_times.items():
        t = statistics.median(times)
        print(f"  {name:10} {t * 1000:8.0f} ms  {mib / t:7.1f} MiB/s   module compress speed / its speed {t / c:.2f}")
    print(f"  decompress time / compress time {d / c:.2f}   load average {load}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    args = parser.parse_args()
    files = args.files or [f for f in DEFAULT_FILES if f.exists()]
    for path in files:
        measure(path, args.runs)


if __name__ == "__main__":
    main()
