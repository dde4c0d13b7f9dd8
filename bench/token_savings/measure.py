"""What a model pays to read each workload output, before and after `compress`, counted in real model tokens.

For every DIR/<kind>__<name>.txt (see make_workload.py: outputs as the tool printed them, with their command line
at the head (`@cmd`), and shell transcripts) the input and its compact text are counted with the o200k byte-pair
encoding (count_tokens.mjs; the tokenizer comes from the npm registry, installed by run.sh), with the
version-control switch off (`compress(text)`) and on (`compress(text, vcs_compact=True)`). The compact text is what
a model is shown: the tokens as they stand, each reference written as its key, then one `key=value` line per
dictionary entry. Each output's facts (facts.py) are looked for in what `decompress` gives back; a saving that
loses one is reported beside it. Reported per output, per kind, per presentation and in total: input tokens,
compact tokens, the saving and the facts lost, for both settings, and the median time of one call.

    PYTHONPATH=build/python scripts/python313 bench/token_savings/measure.py DIR [--runs 3] [--json FILE] [--lost]
"""
import argparse
import collections
import json
import pathlib
import statistics
import subprocess
import sys
import time

import brevitron

import facts

HERE = pathlib.Path(__file__).resolve().parent
# What a model reads of an output has one definition, the one scripts/compress_file.py prints.
sys.path.insert(0, str(HERE.parent.parent / "scripts"))
from compress_file import compact_text  # noqa: E402


def count_tokens(texts):
    proc = subprocess.run(["node", str(HERE / "count_tokens.mjs")], input=json.dumps(texts), text=True,
                          capture_output=True, check=True, cwd=HERE)
    return json.loads(proc.stdout)


SETTINGS = {"off": {}, "on": {"vcs_compact": True}}


def presentation(path):
    """How the output reached the model: bare (as the tool printed it), cmd (its command line at the head) or in a
    shell transcript."""
    kind = path.stem.partition("__")[0]
    return "transcript" if kind == "transcript" else "cmd" if path.stem.endswith("@cmd") else "bare"


def measure(files, runs):
    rows = []
    texts = []
    # Warm once: the times are those of a process that has called before (the first call loads the module's
    # pages and tables).
    brevitron.compress(files[0].read_bytes().decode("utf-8", "replace"))
    for path in files:
        text = path.read_bytes().decode("utf-8", "replace")
        kind, _, name = path.stem.removesuffix("@cmd").partition("__")
        row = {"kind": kind, "name": name, "presentation": presentation(path), "bytes": len(text.encode())}
        texts.append(text)
        for setting, kwargs in SETTINGS.items():
            times = []
            for _ in range(runs):
                start = time.perf_counter()
                raw = brevitron.compress(text, **kwargs)
                times.append(time.perf_counter() - start)
            output = json.loads(raw)
            compact = compact_text(output)
            meta = output["metadata"]
            row[setting] = {
                "compact_bytes": len(compact.encode()),
                "seconds": statistics.median(times),
                "claimed_saving": 1 - meta["compressed_tokens"] / meta["original_tokens"] if meta["original_tokens"] else 0.0,
                "unchanged": brevitron.decompress(raw) == text,
                "missing": facts.missing(kind, text, brevitron.decompress(raw)),
            }
            texts.append(compact)
        rows.append(row)
    counts = count_tokens(texts)
    per_row = 1 + len(SETTINGS)
    for i, row in enumerate(rows):
        row["tokens"] = counts[i * per_row]
        for j, setting in enumerate(SETTINGS):
            row[setting]["compact_tokens"] = counts[i * per_row + 1 + j]
    return rows


def saving(before, after):
    return 1 - after / before if before else 0.0


def group_line(label, group, width):
    t = sum(r["tokens"] for r in group)
    cells = [f"{label:{width}} {len(group):7d} {t:9d}"]
    for setting in SETTINGS:
        c = sum(r[setting]["compact_tokens"] for r in group)
        lost = sum(len(r[setting]["missing"]) for r in group)
        cells.append(f"{c:9d} {saving(t, c):7.1%} {lost:5d}")
    return " ".join(cells)


def report(rows):
    head = " ".join(f"{'compact ' + s:>9} {'saving':>7} {'lost':>5}" for s in SETTINGS)
    print(f"{'output':52} {'bytes':>9} {'tokens':>8} {head} {'ms on':>7}")
    for r in rows:
        cells = " ".join(f"{r[s]['compact_tokens']:9d} {saving(r['tokens'], r[s]['compact_tokens']):7.1%} "
                         f"{len(r[s]['missing']):5d}" for s in SETTINGS)
        label = f"{r['kind']}/{r['name']}" + ("@cmd" if r["presentation"] == "cmd" else "")
        print(f"{label:52} {r['bytes']:9d} {r['tokens']:8d} {cells} {r['on']['seconds'] * 1000:7.2f}")
    print()
    gh = " ".join(f"{'compact ' + s:>9} {'saving':>7} {'lost':>5}" for s in SETTINGS)
    for title, key in (("kind", lambda r: r["kind"]), ("presentation", lambda r: r["presentation"])):
        groups = collections.defaultdict(list)
        for r in rows:
            groups[key(r)].append(r)
        print(f"{title:12} {'outputs':>7} {'tokens':>9} {gh}")
        for label, group in sorted(groups.items()):
            print(group_line(label, group, 12))
        print()
    print(group_line("all", rows, 12))
    print()
    for setting in SETTINGS:
        total_t = sum(r["tokens"] for r in rows)
        total_c = sum(r[setting]["compact_tokens"] for r in rows)
        grown = [r for r in rows if r[setting]["compact_tokens"] > r["tokens"]]
        unchanged = sum(1 for r in rows if r[setting]["unchanged"])
        lost = [r for r in rows if r[setting]["missing"]]
        median = statistics.median(saving(r["tokens"], r[setting]["compact_tokens"]) for r in rows)
        print(f"switch {setting}: {len(rows)} outputs, {total_t} tokens -> {total_c} ({saving(total_t, total_c):.1%} saved"
              f" in total, {median:.1%} at the median); {unchanged} come back unchanged; {len(grown)} grew"
              f"{': ' + ', '.join(r['kind'] + '/' + r['name'] for r in grown) if grown else ''}; "
              f"{len(lost)} lost a fact{': ' + ', '.join(r['kind'] + '/' + r['name'] for r in lost) if lost else ''}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir", type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--json", type=pathlib.Path, help="also write the rows here")
    parser.add_argument("--lost", action="store_true", help="list every fact a compact form lost")
    args = parser.parse_args()
    files = sorted(args.dir.glob("*.txt"))
    if not files:
        raise SystemExit(f"no outputs in {args.dir}: run make_workload.py first")
    rows = measure(files, args.runs)
    report(rows)
    if args.lost:
        for r in rows:
            for setting in SETTINGS:
                for fact in r[setting]["missing"]:
                    print(f"lost ({setting}) {r['kind']}/{r['name']} [{r['presentation']}]: {fact[:160]}")
    if args.json:
        args.json.write_text(json.dumps(rows, indent=1))


if __name__ == "__main__":
    main()
