#!/usr/bin/env bash
# Regenerates JSON-lines logs whose warnings and errors are spelled otherwise
# than "error": Python's logging module writing one JSON object per record
# (levelname WARNING and CRITICAL, levelno 30 and 50), and a journald JSON
# export of a web service whose workers time out ("PRIORITY":"2"). journald
# does not run in this container, so the export is written by Python's
# logging into records with the fields of `journalctl -o json` (every value a
# string, times in microseconds), as its documented export format has them.
#   python_json_small.log        < 2 KiB
#   python_json.log.gz           ~200 KiB
#   journald_export.json.gz      > 1 MiB
# Usage: tests/data/ndjson/make_log_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
/usr/bin/python3 - "$out" <<'PY'
import gzip, io, json, logging, os, sys, time

out = sys.argv[1]


class JsonFormatter(logging.Formatter):
    def format(self, record):
        doc = {"asctime": self.formatTime(record), "levelname": record.levelname, "levelno": record.levelno,
               "name": record.name, "process": record.process, "message": record.getMessage()}
        if record.exc_info:
            doc["exc_info"] = self.formatException(record.exc_info)
        return json.dumps(doc)


class JournalFormatter(logging.Formatter):
    """One record as `journalctl -o json` prints it: every field a string."""
    PRIORITY = {logging.DEBUG: "7", logging.INFO: "6", logging.WARNING: "4", logging.ERROR: "3",
                logging.CRITICAL: "2"}

    def format(self, record):
        usec = int(record.created * 1_000_000)
        return json.dumps({
            "__CURSOR": "s=6c1e7f0a2b1d4c3e9f8a7b6c5d4e3f2a;i=%x;b=0d4b2c6e8f1a3c5e7b9d1f3a5c7e9b1d;m=%x;t=%x;x=%x"
                        % (int(record.relativeCreated * 1000), int(record.relativeCreated * 1000), usec, usec ^ 0x5A5A),
            "__REALTIME_TIMESTAMP": str(usec),
            "__MONOTONIC_TIMESTAMP": str(int(record.relativeCreated * 1000) + 88213551021),
            "_BOOT_ID": "0d4b2c6e8f1a3c5e7b9d1f3a5c7e9b1d",
            "PRIORITY": self.PRIORITY[record.levelno],
            "SYSLOG_FACILITY": "3",
            "SYSLOG_IDENTIFIER": "gunicorn",
            "_PID": str(record.process),
            "_UID": "998",
            "_GID": "998",
            "_COMM": "gunicorn",
            "_EXE": "/usr/bin/python3.11",
            "_SYSTEMD_UNIT": "shop-api.service",
            "_TRANSPORT": "stdout",
            "_HOSTNAME": "web-prod-03",
            "MESSAGE": record.getMessage(),
        }, separators=(",", ":"))


def logger_to(stream, formatter, name):
    log = logging.getLogger(name)
    log.setLevel(logging.DEBUG)
    handler = logging.StreamHandler(stream)
    handler.setFormatter(formatter)
    log.handlers = [handler]
    log.propagate = False
    return log


def service_run(log, rounds, timeouts_every=0):
    """An order service: requests, slow upstreams, a full disk and worker timeouts."""
    log.info("Starting gunicorn 21.2.0")
    log.info("Listening at: http://127.0.0.1:18071 (%d)", os.getpid())
    for i in range(rounds):
        log.info("GET /api/orders/%d 200 %dms", 1000 + i, 3 + i % 17)
        log.info("POST /api/cart 201 %dms", 11 + i % 5)
        time.sleep(0.002)
        if i % 97 == 41:
            log.warning("upstream inventory answered in %.1fs (over 2.0s)", 2.0 + (i % 7) / 10)
        if i % 251 == 200:
            log.error("payment gateway refused order %d: card declined", 1000 + i)
        if timeouts_every and i % timeouts_every == timeouts_every // 2:
            log.critical("WORKER TIMEOUT (pid:%d)", 4400 + i % 89)
    try:
        open("/nonexistent/receipts/%d.pdf" % rounds)
    except OSError:
        log.exception("could not write receipt")
    log.critical("disk /var/lib/shop is 97% full")
    log.info("Shutting down: Master")


small = io.StringIO()
service_run(logger_to(small, JsonFormatter(), "small"), 3)
with open(os.path.join(out, "python_json_small.log"), "w") as f:
    f.write(small.getvalue())

medium = io.StringIO()
service_run(logger_to(medium, JsonFormatter(), "medium"), 850)
with gzip.GzipFile(os.path.join(out, "python_json.log.gz"), "wb", mtime=0) as f:
    f.write(medium.getvalue().encode())

journal = io.StringIO()
service_run(logger_to(journal, JournalFormatter(), "journal"), 1600, timeouts_every=160)
with gzip.GzipFile(os.path.join(out, "journald_export.json.gz"), "wb", mtime=0) as f:
    f.write(journal.getvalue().encode())


def facts(name, lines):
    """Every warning-or-worse record: its message and its time, as the record wrote them."""
    with open(os.path.join(out, name + ".facts"), "w") as f:
        for line in lines:
            doc = json.loads(line)
            if doc.get("levelno", 0) >= 30:
                f.write("-\t-\t%s\n" % doc["asctime"])
                f.write("-\t-\t%s\n" % doc["message"].replace("\\", "\\\\").replace('"', '\\"'))
            elif int(doc.get("PRIORITY", "7")) <= 4:
                f.write("-\t-\t\"__REALTIME_TIMESTAMP\":\"%s\"\n" % doc["__REALTIME_TIMESTAMP"])
                f.write("-\t-\t%s\n" % doc["MESSAGE"])


facts("python_json_small.log", small.getvalue().splitlines())
facts("python_json.log.gz", medium.getvalue().splitlines())
facts("journald_export.json.gz", journal.getvalue().splitlines())
PY
