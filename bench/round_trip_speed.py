#!/usr/bin/env python3
"""compress and decompress through the module, as a caller does it: each call
is handed a str made afresh from the file's bytes (a str the interpreter has
never encoded), and each result is a str. For each input file the input is
compressed, then that output decompressed, --runs times each (interleaved, so
load changes hit both alike); reported are the medians, the throughput of both
over the input's size, decompress time over compress time, and the load
average.

  PYTHONPATH=build/python scripts/python313 bench/round_trip_speed.py [--runs 5] [FILE ...]

Without files: the real-log mix (bench/real_log) and the generated 100 MB log
of the scaling benchmark, where they exist.
"""

import argparse
import os
import pathlib
import statistics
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


def measure(path: pathlib.Path, runs: int) -> None:
    raw = path.read_bytes()
    mib = len(raw) / (1024 * 1024)
    # Warm once: the steady figures are those of a process that has called before.
    packed = brevitron.compress(raw.decode("utf-8", "surrogateescape"))
    brevitron.decompress(packed)
    packed_raw = packed.encode()
    compress_times, decompress_times = [], []
    for _ in range(runs):
        seconds, packed = timed(brevitron.compress, raw.decode("utf-8", "surrogateescape"))
        compress_times.append(seconds)
        seconds, _ = timed(brevitron.decompress, packed_raw.decode())
        decompress_times.append(seconds)
    c = statistics.median(compress_times)
    d = statistics.median(decompress_times)
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"{path.name}: {mib:.1f} MiB, output {len(packed_raw) / len(raw):.3f} x input")
    print(f"  compress   {c * 1000:8.0f} ms  {mib / c:7.1f} MiB/s")
    print(f"  decompress {d * 1000:8.0f} ms  {mib / d:7.1f} MiB/s")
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
