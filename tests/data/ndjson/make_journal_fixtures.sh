#!/usr/bin/env bash
# Regenerates journald output made by the real tools: records of a web service
# (requests, slow upstreams, refused payments, worker timeouts at priority 2)
# are written in the journal export format, stored in a journal file by
# systemd-journal-remote, and read back with journalctl, as `-o json` and as
# `-o short-iso`. journald itself does not run in this container.
#   journal_small.json              < 2 KiB   (journalctl -o json)
#   journal_service.json.gz         ~200 KiB  (journalctl -o json)
#   journal_service_iso.log.gz      > 1 MiB   (journalctl -o short-iso)
# Usage: tests/data/ndjson/make_journal_fixtures.sh   (needs systemd-journal-remote)
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
remote=/lib/systemd/systemd-journal-remote

# export_stream FIRST ROUNDS: the service's records of rounds FIRST to ROUNDS-1 in
# the journal export format, from 2026-12-14 13:28:46.568123 UTC on.
export_stream() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
first, rounds = int(sys.argv[1]), int(sys.argv[2])
usec = 1797254926568123
def record(priority, message):
    global usec
    usec += 1_500_000 if priority > 4 else 250_000
    sys.stdout.write(f"__REALTIME_TIMESTAMP={usec}\n__MONOTONIC_TIMESTAMP={usec - 1797166713017102}\n"
                     "_BOOT_ID=0d4b2c6e8f1a3c5e7b9d1f3a5c7e9b1d\n"
                     f"PRIORITY={priority}\nSYSLOG_FACILITY=3\nSYSLOG_IDENTIFIER=gunicorn\n_PID=4242\n"
                     "_COMM=gunicorn\n_SYSTEMD_UNIT=shop-api.service\n_TRANSPORT=stdout\n"
                     f"_HOSTNAME=web-prod-03\nMESSAGE={message}\n\n")
record(6, "Starting gunicorn 21.2.0")
for i in range(first, rounds):
    record(6, f"GET /api/orders/{1000 + i} 200 {3 + i % 17}ms")
    if i % 97 == 41:
        record(4, f"upstream inventory answered in {2.0 + (i % 7) / 10:.1f}s (over 2.0s)")
    if i % 251 == 200:
        record(3, f"payment gateway refused order {1000 + i}: card declined")
    if i % 160 == 80:
        record(2, f"[CRITICAL] WORKER TIMEOUT (pid:{4400 + i % 89})")
record(6, "Shutting down: Master")
PY
}

# journal NAME FIRST ROUNDS: a journal file of the service's records.
journal() {
  export_stream "$2" "$3" | "$remote" -o "$work/$1.journal" - 2>/dev/null
}

# facts FILE FORMAT: every record at priority 4 or worse, its time and message as the output wrote them.
facts() {
  /usr/bin/python3 - "$1" "$2" "$work" <<'PY'
import gzip, json, subprocess, sys
path, form, work = sys.argv[1], sys.argv[2], sys.argv[3]
opener = gzip.open if path.endswith(".gz") else open
with opener(path, "rt", encoding="utf-8") as f:
    lines = f.read().splitlines()
with open(path + ".facts", "w") as f:
    if form == "json":
        for line in lines:
            doc = json.loads(line)
            if int(doc["PRIORITY"]) <= 4:
                f.write('-\t-\t"__REALTIME_TIMESTAMP":"%s"\n' % doc["__REALTIME_TIMESTAMP"])
                f.write("-\t-\t%s\n" % doc["MESSAGE"])
    else:
        for line in lines:
            if any(word in line for word in ("upstream inventory", "refused order", "WORKER TIMEOUT")):
                f.write("-\t-\t%s\n" % line)
PY
}

# One round, the one of a worker timeout.
journal small 80 81
journalctl --file "$work/small.journal" -o json >"$out/journal_small.json"
facts "$out/journal_small.json" json

journal service 0 420
journalctl --file "$work/service.journal" -o json | gzip -n -9 >"$out/journal_service.json.gz"
facts "$out/journal_service.json.gz" json
# The records between those kept are cut with a marker that states, as a
# date and time, the first and last of the records it stands for.
printf '~\t-\t%s\n' 'lines truncated \(2026-12-14T\d\d:\d\d:\d\d\.\d{6}\+00:00 to 2026-12-14T\d\d:\d\d:\d\d\.\d{6}\+00:00\)' \
  >>"$out/journal_service.json.gz.facts"

journal iso 0 16000
journalctl --file "$work/iso.journal" -o short-iso | gzip -n -9 >"$out/journal_service_iso.log.gz"
facts "$out/journal_service_iso.log.gz" iso
