"""Documents reach their plugin whole: the blank context lines of a diff do not cut it, and a long access log
cut at the slicer's size limit, or into chunks for the workers, is read with its header in every piece."""
import json
import os
import random
import re
import unittest

import brevitron
from test_vcs_facts import mismatched_hunks

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def read(*parts):
    with open(os.path.join(DATA, *parts), encoding="utf-8", newline="") as f:
        return f.read()


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in json.loads(raw)["tokens"] if "Text" in t)


# ---- Access logs of any size, in the formats their servers document ----

W3C_HEAD = ("#Software: Microsoft Internet Information Services 10.0\n"
            "#Version: 1.0\n"
            "#Date: 2024-03-11 00:00:00\n"
            "#Fields: date time s-sitename s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
            "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\n")
CSV_HEAD = "timestamp,client_ip,method,path,status,bytes,user_agent,request_time\n"
AGENTS = [
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_3 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
    "kube-probe/1.29",
    "curl/8.5.0",
]
PATHS = ["/", "/default.aspx", "/api/orders", "/api/orders/submit", "/api/products", "/static/site.css",
         "/static/app.js", "/login", "/health", "/missing.php"]
# 1xx and redirects other than 304 keep an access log from being summarised: none here.
STATUSES = [200] * 14 + [304, 404, 404, 500]


def request(rng, n):
    """The n-th request of a log: a time, a client, a request and its answer."""
    seconds = n * 3 + rng.randrange(3)
    return {
        "date": "2024-03-%02d" % (11 + seconds // 86400),
        "time": "%02d:%02d:%02d" % (seconds // 3600 % 24, seconds // 60 % 60, seconds % 60),
        "ip": "10.%d.%d.%d" % (rng.randrange(4), rng.randrange(256), 1 + rng.randrange(254)),
        "method": "POST" if rng.random() < 0.1 else "GET",
        "path": rng.choice(PATHS),
        "status": rng.choice(STATUSES),
        "bytes": rng.randrange(100, 60000),
        "agent": rng.choice(AGENTS),
        "ms": rng.randrange(2, 900),
    }


def w3c_log(size):
    """An IIS log in the W3C extended format; returns the text and its number of request rows."""
    rng = random.Random(7)
    rows = [W3C_HEAD]
    total = len(W3C_HEAD)
    n = 0
    while total < size:
        r = request(rng, n)
        row = "%s %s W3SVC1 10.0.0.4 %s %s - 443 - %s %s - %d 0 0 %d\n" % (
            r["date"], r["time"], r["method"], r["path"], r["ip"], r["agent"].replace(" ", "+"), r["status"], r["ms"])
        rows.append(row)
        total += len(row)
        n += 1
    return "".join(rows), n


def csv_export(size):
    """A CSV export of an access log under its header row; returns the text and its number of rows."""
    rng = random.Random(11)
    rows = [CSV_HEAD]
    total = len(CSV_HEAD)
    n = 0
    while total < size:
        r = request(rng, n)
        row = '%sT%sZ,%s,%s,"%s",%d,%d,"%s",%.3f\n' % (
            r["date"], r["time"], r["ip"], r["method"], r["path"], r["status"], r["bytes"], r["agent"], r["ms"] / 1000)
        rows.append(row)
        total += len(row)
        n += 1
    return "".join(rows), n


COMBINED_TIME = re.compile(r"^\S+ (\S+ \S+ \[)[^\]]+(\].*)$")


def combined_log(size):
    """The combined log that nginx wrote for curl's requests, grown to `size` with a client and a second of its
    own on every line (no line repeats another); returns the text and its number of lines."""
    lines = read("web_log", "nginx_curl_access.log").splitlines()
    rng = random.Random(5)
    out = []
    total = 0
    n = 0
    while total < size:
        m = COMBINED_TIME.match(lines[n % len(lines)])
        seconds = n
        line = "10.%d.%d.%d %s%02d/Mar/2024:%02d:%02d:%02d +0000%s\n" % (
            rng.randrange(4), rng.randrange(256), 1 + rng.randrange(254), m.group(1), 11 + seconds // 86400,
            seconds // 3600 % 24, seconds // 60 % 60, seconds % 60, m.group(2))
        out.append(line)
        total += len(line)
        n += 1
    return "".join(out), n


SUMMARY_RECORDS = re.compile(r"^\$W\|SUMMARY\|records=(\d+)", re.M)


class LongAccessLogTest(unittest.TestCase):
    """Cut at the slicer's size limit and into chunks for the workers, a long log is summarised in every piece:
    the pieces after the first read their rows with the header of the document they continue."""

    def test_every_row_is_summarised(self):
        for name, make in (("w3c", w3c_log), ("csv", csv_export), ("combined", combined_log)):
            for size in (50_000, 500_000, 5_000_000):
                with self.subTest(name, size=size):
                    log, rows = make(size)
                    compact = text_of(brevitron.compress(log))
                    counted = [int(n) for n in SUMMARY_RECORDS.findall(compact)]
                    self.assertEqual(sum(counted), rows)
                    if size > 200_000:
                        self.assertGreater(len(counted), 1)
                    # Neither a row nor a header line is passed on as it was.
                    self.assertNotIn(log.splitlines()[rows // 2], compact)
                    self.assertNotIn("#Fields:", compact)
                    self.assertNotIn(CSV_HEAD.strip(), compact)


# ---- Diffs with blank context lines ----

def changes(diff):
    """The changed lines of a diff, in order."""
    return [line for line in diff.splitlines() if line.startswith(("+", "-"))]


class DiffWithBlankContextTest(unittest.TestCase):
    def test_git_diff_keeps_its_hunks(self):
        for name in ("blank_context.diff", "unified_blank_context.diff", "log_patch.diff"):
            with self.subTest(name):
                diff = read("git_diff", name)
                restored = brevitron.decompress(brevitron.compress(diff))
                # Every changed line comes back byte for byte and in order, and in git's
                # diffs a hunk cut where its context is suppressed still matches its header.
                self.assertEqual(changes(restored), changes(diff))
                if "\ndiff --git " in "\n" + diff:
                    self.assertEqual(mismatched_hunks(restored), [])


if __name__ == "__main__":
    unittest.main()
