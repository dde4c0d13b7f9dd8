"""The facts of a log of service.py (the path given): every 40th failing
order's log line, the frames of its traceback and its exception line, and the
run's count of its exception types, one line for the whole log."""
import re
import sys

lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
failures = [i for i, line in enumerate(lines) if line.endswith(" failed") and " ERROR orders: order " in line]
for i in failures[::40] + failures[-1:]:
    print(f"-\t-\t{lines[i]}")
    j = i + 1
    while j < len(lines) and lines[j].startswith(("Traceback", " ")):
        frame = re.match(r'  File "([^"]+)", line (\d+), in (.+)', lines[j])
        if frame:
            print(f"{frame.group(1)}\t{frame.group(2)}\tin {frame.group(3)}")
        j += 1
    print(f"-\t-\t{lines[j]}")
# The run's count of its exception types, as the tracebacks' own exception lines give it, most frequent first.
counts = {}
for i, line in enumerate(lines):
    if line.startswith("Traceback"):
        j = i + 1
        while j < len(lines) and lines[j].startswith(" "):
            j += 1
        name = lines[j].split(":")[0]
        counts[name] = counts.get(name, 0) + 1
ranked = sorted(counts.items(), key=lambda kv: -kv[1])
print(f"-\t-\t[SUMMARY] {sum(counts.values())} exceptions: " + ", ".join(f"{n} {name}" for name, n in ranked))
