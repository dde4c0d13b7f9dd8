#!/usr/bin/env bash
# Regenerates cloud CLI outputs whose INFO rows say "message" or "timestamp"
# in their text (a queue's messages, a header's timestamp), beside warnings
# and errors. No cloud CLI runs here, so each is written in its tool's
# documented output format:
#   aws_filter_events_table.txt     < 2 KiB   `aws logs filter-log-events --output table`
#   az_query_table.txt              < 2 KiB   `az monitor log-analytics query -o table`
#   insights_rows.txt.gz            ~200 KiB  a CloudWatch Logs Insights result table
#   docker_json_file.log.gz         > 1 MiB   a container's log in Docker's json-file format
#   insights_repeats_table.txt      < 2 KiB   repeats within one second, errors beside an INFO copy
#   insights_five_streams.txt       < 2 KiB   events of five log streams
# Every row of the small tables and every warning or error row of the large
# ones is a fact: its message must come back.
# Usage: tests/data/cloud_log/make_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
/usr/bin/python3 - "$out" <<'PY'
import gzip, json, os, sys

out = sys.argv[1]
facts = {}


def fact(name, text):
    facts.setdefault(name, []).append(text)


def events(count, start_ms=1714557600000, first=0):
    """(epoch ms, level, message) of a queue consumer, some of them warnings and errors."""
    infos = ["message queue drained in {}ms", "bad timestamp in header, using receive time ({})",
             "consumer group rebalanced, {} partitions", "retrying message {} after visibility timeout",
             "processed batch of {} messages", "timestamp skew {}ms within tolerance"]
    for i in range(first, first + count):
        ms = start_ms + i * 1379
        if i % 53 == 17:
            yield ms, "WARN", f"message {8800 + i} redelivered 3 times, moving to DLQ"
        elif i % 97 == 60:
            yield ms, "ERROR", f"failed to process message {8800 + i}: schema mismatch at field total"
        else:
            yield ms, "INFO", infos[i % len(infos)].format(10 + i % 90)


def iso(ms):
    import datetime
    t = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc)
    return t.strftime("%Y-%m-%d %H:%M:%S.") + f"{ms % 1000:03d}"


# aws --output table: a titled box, the list as a nested table with "||" borders, centred
# column names, values left-aligned after two blanks.
def aws_table(title, section, columns, rows):
    widths = [max(len(c), *(len(str(r[i])) for r in rows)) + 4 for i, c in enumerate(columns)]
    inner = sum(widths) + len(widths) - 1
    total = inner + 4
    lines = ["-" * total, "|" + title.center(total - 2) + "|", "+" + "-" * (total - 2) + "+",
             "||" + section.center(total - 4) + "||"]
    rule = "|+" + "+".join("-" * w for w in widths) + "+|"
    lines += [rule, "||" + "|".join(c.center(w) for c, w in zip(columns, widths)) + "||", rule]
    for r in rows:
        lines.append("||" + "|".join(("  " + str(v)).ljust(w) for v, w in zip(r, widths)) + "||")
    lines.append(rule)
    return "\n".join(lines) + "\n"


rows = []
for ms, level, message in events(3, first=15):
    text = f"{level} {message}"
    rows.append((f"3788614235873648293764982634872634872364872634872{ms % 1000:03d}", ms + 412,
                 "consumer/9f8e7d", text, ms))
    fact("aws_filter_events_table.txt", text)
with open(os.path.join(out, "aws_filter_events_table.txt"), "w") as f:
    f.write("$ aws logs filter-log-events --log-group-name /ecs/orders-consumer --limit 3 --output table\n")
    f.write(aws_table("FilterLogEvents", "events", ["eventId", "ingestionTime", "logStreamName", "message", "timestamp"],
                      rows))

# az -o table: column names, a rule of dashes per column, values left-aligned.
az_rows = [(f"{iso(ms).replace(' ', 'T')}Z", level.title() if level != "WARN" else "Warning", message)
           for ms, level, message in events(8, 1714557700000, first=56)]
cols = ["TimeGenerated", "SeverityLevel", "Message"]
widths = [max(len(c), *(len(r[i]) for r in az_rows)) for i, c in enumerate(cols)]
with open(os.path.join(out, "az_query_table.txt"), "w") as f:
    f.write("$ az monitor log-analytics query -w 7d1e2f3a-4b5c-6d7e-8f90-a1b2c3d4e5f6 "
            "--analytics-query 'AppTraces | take 8' -o table\n")
    f.write("  ".join(c.ljust(w) for c, w in zip(cols, widths)).rstrip() + "\n")
    f.write("  ".join("-" * w for w in widths) + "\n")
    for r in az_rows:
        f.write("  ".join(v.ljust(w) for v, w in zip(r, widths)).rstrip() + "\n")
        fact("az_query_table.txt", r[2])

# Logs Insights result table (the console's copy of the results, as the
# existing insights_table.txt): "| @timestamp | @logStream | @message |".
stream = "orders-consumer/9f8e7d6c5b4a3f2e1d0c"
body = []
for ms, level, message in events(1500):
    text = f"{level} {message}"
    body.append((iso(ms), stream, text))
    if level != "INFO":
        fact("insights_rows.txt.gz", text)
cols = ["@timestamp", "@logStream", "@message"]
widths = [max(len(c), *(len(r[i]) for r in body)) for i, c in enumerate(cols)]
table = ["| " + " | ".join(c.ljust(w) for c, w in zip(cols, widths)) + " |",
         "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
table += ["| " + " | ".join(v.ljust(w) for v, w in zip(r, widths)) + " |" for r in body]
with gzip.GzipFile(os.path.join(out, "insights_rows.txt.gz"), "wb", mtime=0) as f:
    f.write(("\n".join(table) + "\n").encode())

# Docker json-file: one object per line, the line with its LF, the stream and an RFC 3339 time in nanoseconds.
with gzip.GzipFile(os.path.join(out, "docker_json_file.log.gz"), "wb", mtime=0) as f:
    for ms, level, message in events(9000):
        line = f"{iso(ms).replace(' ', 'T')}Z {level:<5} [consumer] {message}"
        when = iso(ms).replace(" ", "T") + f"{(ms * 7919) % 1000000:06d}Z"
        f.write((json.dumps({"log": line + "\n", "stream": "stderr" if level == "ERROR" else "stdout",
                             "time": when}, separators=(",", ":")) + "\n").encode())
        if level != "INFO":
            fact("docker_json_file.log.gz", message)


# Repeats within one second, and events of five log streams, as a Logs
# Insights result table copied from the console (with the level column the
# query asked for, and without). Each repeat must come back with its count,
# the errors apart from the INFO copy of their text, and the streams not named
# on the summary line counted.
def pipe_table(cols, rows):
    widths = [max(len(c), *(len(r[i]) for r in rows)) for i, c in enumerate(cols)]
    lines = ["| " + " | ".join(c.ljust(w) for c, w in zip(cols, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    lines += ["| " + " | ".join(v.ljust(w) for v, w in zip(r, widths)) + " |" for r in rows]
    return "\n".join(lines) + "\n"


timeout = "payment gateway timeout after 30000ms, retrying"
rep = [("2024-05-01T10:00:00.112Z", "INFO", "health check ok"), ("2024-05-01T10:00:00.204Z", "INFO", timeout),
       ("2024-05-01T10:00:00.311Z", "ERROR", timeout), ("2024-05-01T10:00:00.452Z", "ERROR", timeout),
       ("2024-05-01T10:00:00.590Z", "ERROR", timeout), ("2024-05-01T10:00:00.770Z", "INFO", "health check ok"),
       ("2024-05-01T10:00:01.050Z", "ERROR", timeout)]
with open(os.path.join(out, "insights_repeats_table.txt"), "w") as f:
    f.write(pipe_table(["timestamp", "level", "message"], rep))
for pattern in [r"(^|\n)!\$CL\|REC\|t=2024-05-01 10:00:00\|lvl=ERROR\|n=3\|msg=payment gateway timeout",
                r"(^|\n)\$CL\|REC\|t=2024-05-01 10:00:00\|lvl=INFO\|msg=payment gateway timeout",
                r"(^|\n)\$CL\|REC\|t=2024-05-01 10:00:00\|lvl=INFO\|n=2\|msg=health check ok",
                r"(^|\n)!\$CL\|REC\|t=2024-05-01 10:00:01\|lvl=ERROR\|msg=payment gateway timeout"]:
    fact("insights_repeats_table.txt", "~\t-\t" + pattern)

streams = ["web/app/0a1b2c3d4e5f60718293a4b5c6d7e8f9", "web/nginx/1b2c3d4e5f60718293a4b5c6d7e8f90",
           "web/worker/2c3d4e5f60718293a4b5c6d7e8f901", "web/cron/3d4e5f60718293a4b5c6d7e8f9012",
           "web/auth/4e5f60718293a4b5c6d7e8f90123"]
five = [("2024-05-01 10:00:00.112", streams[0], "INFO health check ok"),
        ("2024-05-01 10:00:00.311", streams[0], "ERROR " + timeout),
        ("2024-05-01 10:00:00.770", streams[1], "upstream response time 0.012s for /api/cart"),
        ("2024-05-01 10:00:00.901", streams[2], "INFO job 7781 done"),
        ("2024-05-01 10:00:01.050", streams[3], "INFO nightly export started"),
        ("2024-05-01 10:00:01.400", streams[4], "WARN token refresh slow: 2100ms")]
with open(os.path.join(out, "insights_five_streams.txt"), "w") as f:
    f.write(pipe_table(["@timestamp", "@logStream", "@message"], five))
fact("insights_five_streams.txt", "~\t-\t" + r"\$CL\|META\|providers=aws\|sources=[^|\n]* \(\+2 more\)\|records=6")
for _, _, message in five:
    fact("insights_five_streams.txt", message)

for name, texts in facts.items():
    with open(os.path.join(out, name + ".facts"), "w") as f:
        for text in texts:
            f.write(text + "\n" if text.startswith("~\t") else f"-\t-\t{text}\n")
PY
