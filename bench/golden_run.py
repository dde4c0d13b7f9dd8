"""Golden run: every fixture file through compress, its JSON and decompress.

A speed change must leave every output byte-identical. This script compresses
each file of tests/data and tests/corpus (gzip'd ones unpacked), the whole set
joined into one input (large enough for the parallel road), and a few
megabytes of the generated real-log mix; it records a digest of each JSON
(processing time zeroed, the one field that differs run to run) and of its
decompressed text. The mix is also cut into pieces under the parallel
threshold, so every kind in it is checked on the sequential road too. A case
whose output differs between two runs of the same build (the parallel road
before its output became independent of thread timing) is recorded as
unstable and skipped by --check.

    scripts/python313 bench/golden_run.py --write /tmp/golden-before.tsv
    ... change, rebuild ...
    scripts/python313 bench/golden_run.py --check /tmp/golden-before.tsv

Run with PYTHONPATH pointing at the built module (build/python).
"""
import argparse
import gzip
import hashlib
import json
import os
import subprocess
import sys
import tempfile

import brevitron

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP_SUFFIXES = (".facts", ".sh", ".py")


def fixture_files():
    for top in ("tests/data", "tests/corpus"):
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs.sort()
            rel_folder = os.path.relpath(folder, ROOT)
            if rel_folder.startswith(os.path.join("tests", "corpus", "scripts")):
                continue
            for name in sorted(files):
                if name.endswith(SKIP_SUFFIXES) or name.startswith("MANIFEST"):
                    continue
                yield os.path.join(rel_folder, name)


def read_text(rel):
    with open(os.path.join(ROOT, rel), "rb") as f:
        data = f.read()
    if rel.endswith(".gz"):
        data = gzip.decompress(data)
    return data.decode("utf-8", errors="replace")


def digest(text):
    return hashlib.sha256(text.encode("utf-8", errors="surrogatepass")).hexdigest()[:24]


def run_one(text):
    packed = brevitron.compress(text)
    record = json.loads(packed)
    record["metadata"]["processing_time_ms"] = 0
    stable = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
    return digest(stable), digest(brevitron.decompress(packed))


def real_log_mix(megabytes):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "real_log", "make_real_log.py"),
                        "--out", out, "--megabytes", str(megabytes), "--no-kinds"], check=True)
        with open(os.path.join(out, "real_log.log"), encoding="utf-8", errors="replace") as f:
            return f.read()


def cases():
    everything = []
    for rel in fixture_files():
        text = read_text(rel)
        everything.append(text)
        yield rel, text
    yield "all-fixtures-joined", "\n".join(everything)
    mix = real_log_mix(6)
    yield "real-log-mix-6MB", mix
    piece = 900 * 1024
    for start in range(0, len(mix), piece):
        yield f"real-log-mix-cut-{start // piece}", mix[start:start + piece]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", metavar="TSV", help="record the digests")
    group.add_argument("--check", metavar="TSV", help="compare with recorded digests")
    args = parser.parse_args()

    results = {}
    for name, text in cases():
        results[name] = run_one(text)
        if args.write and run_one(text) != results[name]:
            results[name] = ("unstable", "unstable")
    if args.write:
        with open(args.write, "w", encoding="utf-8") as f:
            for name, (packed, restored) in results.items():
                f.write(f"{name}\t{packed}\t{restored}\n")
        print(f"wrote {len(results)} digests to {args.write}")
        return 0

    recorded = {}
    with open(args.check, encoding="utf-8") as f:
        for line in f:
            name, packed, restored = line.rstrip("\n").split("\t")
            recorded[name] = (packed, restored)
    differing = []
    unstable = sorted(name for name, value in recorded.items() if value[0] == "unstable")
    for name in unstable:
        print("SKIPPED (unstable when recorded)", name)
    for name in sorted(set(recorded) | set(results)):
        if name in unstable:
            continue
        if recorded.get(name) != results.get(name):
            was, now = recorded.get(name), results.get(name)
            what = "missing" if was is None or now is None else \
                ("json" if was[0] != now[0] else "") + (" decompress" if was[1] != now[1] else "")
            differing.append(f"{name}: {what.strip()}")
    for line in differing:
        print("DIFFERS", line)
    print(f"{len(results) - len(differing) - len(unstable)} identical, {len(differing)} differ,"
          f" {len(unstable)} skipped")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
