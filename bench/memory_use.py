#!/usr/bin/env python3
"""Memory a call holds: for each input file, in a fresh process per round,

  peak      the process's peak resident size during compress, and during
            decompress of that output, each over the input's size (the peak is
            reset just before each call, so it is that call's peak, with the
            input and the interpreter already resident)
  added     the same peak less what was resident just before the call, over the
            input's size: what the call itself needed
  retained  resident size once both calls are done and their inputs and outputs
            deleted, less the size just after the import, and that size over it;
            beside it the same less the pages freed lazily (LazyFree: buffers
            the module keeps for its next large call, which the system takes
            back when it runs short of memory)

Peaks come from VmHWM after writing 5 to /proc/self/clear_refs (Linux). Each
round is its own process, so one call's pages are not reused by the next;
reported are the median and the spread (lowest, highest) over --runs rounds.

  PYTHONPATH=build/python scripts/python313 bench/memory_use.py [--runs 3] FILE ...
  PYTHONPATH=build/python scripts/python313 bench/memory_use.py --corpus DIR [--kinds K ...] [--sizes S ...]

With --corpus, the files are DIR/KIND.SIZE for each kind and size given
(default kinds: real_log_mix build_log ci_log git_log_p json_lines pytest_v;
sizes 1M 10M 100M), those missing skipped.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys

KINDS = ["real_log_mix", "build_log", "ci_log", "git_log_p", "json_lines", "pytest_v"]
SIZES = ["1M", "10M", "100M"]

# One round in a fresh interpreter: prints a JSON object of byte counts.
ROUND = r"""
import gc, json, sys

def status(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)

def lazy_free():
    with open('/proc/self/smaps_rollup') as f:
        for line in f:
            if line.startswith('LazyFree:'):
                return int(line.split()[1]) * 1024
    return 0

def reset_peak():
    with open('/proc/self/clear_refs', 'w') as f:
        f.write('5')

import brevitron
gc.collect()
baseline = status('VmRSS')
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-8', 'surrogateescape')
del raw
gc.collect()
before = status('VmRSS')
reset_peak()
packed = brevitron.compress(text)
compress_peak = status('VmHWM')
del text
gc.collect()
before_decompress = status('VmRSS')
reset_peak()
back = brevitron.decompress(packed)
decompress_peak = status('VmHWM')
output = len(packed.encode('utf-8', 'surrogatepass'))
del packed, back
gc.collect()
after = status('VmRSS')
lazy = lazy_free()
print(json.dumps({'lazy': lazy, 'baseline': baseline, 'before': before, 'compress_peak': compress_peak,
                  'before_decompress': before_decompress, 'decompress_peak': decompress_peak,
                  'after': after, 'output': output}))
"""


def one_round(python: str, path: pathlib.Path) -> dict:
    done = subprocess.run([python, "-c", ROUND, str(path)], check=True, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    return json.loads(done.stdout)


def spread(values, scale=1.0, digits=2):
    values = [v / scale for v in values]
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def measure(python: str, path: pathlib.Path, runs: int) -> None:
    size = path.stat().st_size
    rounds = [one_round(python, path) for _ in range(runs)]
    mib = 1024 * 1024
    c_peak = [r["compress_peak"] for r in rounds]
    c_added = [r["compress_peak"] - r["before"] for r in rounds]
    d_peak = [r["decompress_peak"] for r in rounds]
    d_added = [r["decompress_peak"] - r["before_decompress"] for r in rounds]
    retained = [r["after"] - r["baseline"] for r in rounds]
    retained_ratio = [r["after"] / r["baseline"] for r in rounds]
    held = [r["after"] - r["lazy"] - r["baseline"] for r in rounds]
    held_ratio = [(r["after"] - r["lazy"]) / r["baseline"] for r in rounds]
    print(f"{path.name}: {size / mib:.1f} MiB, baseline after import {statistics.median(r['baseline'] for r in rounds) / mib:.1f} MiB, "
          f"{runs} rounds: median (lowest-highest)")
    print(f"  compress    peak / input {spread(c_peak, size)}   added / input {spread(c_added, size)}")
    print(f"  decompress  peak / input {spread(d_peak, size)}   added / input {spread(d_added, size)}")
    print(f"  retained    {spread(retained, mib, 1)} MiB over the baseline, after / baseline {spread(retained_ratio)}; "
          f"less LazyFree {spread(held, mib, 1)} MiB, after / baseline {spread(held_ratio)}")
    sys.stdout.flush()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--corpus", type=pathlib.Path)
    parser.add_argument("--kinds", nargs="+", default=KINDS)
    parser.add_argument("--sizes", nargs="+", default=SIZES)
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    args = parser.parse_args()
    files = list(args.files)
    if args.corpus:
        files += [args.corpus / f"{kind}.{size}" for kind in args.kinds for size in args.sizes
                  if (args.corpus / f"{kind}.{size}").exists()]
    if not files:
        parser.error("no input files")
    print(f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())} on {os.cpu_count()} cores")
    for path in files:
        measure(args.python, path, args.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
