"""Documents reach their plugin whole: the blank context lines of a diff do not cut it, and a long access log
cut at the slicer's size limit, or into chunks for the workers, is read with its header in every piece."""
import gzip
import json
import os
import random
import re
import unittest

import brevitron
from test_vcs_facts import mismatched_hunks

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def read(*parts):
    path = os.path.join(DATA, *parts)
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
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
    """Cut at the slicer's size limit and into chunks for the workers, a long headed log (W3C, CSV) is
    summarised in every piece: the pieces after the first read their rows with the header of the document they
    continue. A text access log is read whole."""

    def test_every_row_is_summarised(self):
        for name, make in (("w3c", w3c_log), ("csv", csv_export), ("combined", combined_log)):
            for size in (50_000, 500_000, 5_000_000):
                with self.subTest(name, size=size):
                    log, rows = make(size)
                    compact = text_of(brevitron.compress(log))
                    counted = [int(n) for n in SUMMARY_RECORDS.findall(compact)]
                    self.assertEqual(sum(counted), rows)
                    # A text access log is known by its ends and read whole: one summary counts it.
                    if name == "combined":
                        self.assertEqual(len(counted), 1)
                    elif size > 200_000:
                        self.assertGreater(len(counted), 1)
                    # Neither a row nor a header line is passed on as it was.
                    self.assertNotIn(log.splitlines()[rows // 2], compact)
                    self.assertNotIn("#Fields:", compact)
                    self.assertNotIn(CSV_HEAD.strip(), compact)


# ---- Diffs with blank context lines ----

HUNK_AT = re.compile(r"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")
SUPPRESSED = re.compile(r"^  \.\.\. (\d+) context lines suppressed \.\.\.$")


def read_diff(diff):
    """A diff read by its hunk headers: per file (in order of its "+++ " lines) the lines it shows of the old
    and the new file, by number, its context count and the context lines it says it cut; and every line
    outside the hunks, in order, but for the cut markers. A hunk line that does not fit its header (a lone
    space come back empty) ends the hunk and shows up as a line outside it."""
    files, outside = [], []
    old_left = new_left = 0
    for line in diff.split("\n"):
        if old_left or new_left:
            sign = line[:1]
            if sign == "\\":
                continue
            if sign == " " and old_left and new_left:
                files[-1]["old"][old_at], files[-1]["new"][new_at] = line, line
                files[-1]["context"] += 1
                old_at, new_at, old_left, new_left = old_at + 1, new_at + 1, old_left - 1, new_left - 1
                continue
            if sign == "-" and old_left:
                files[-1]["old"][old_at] = line
                old_at, old_left = old_at + 1, old_left - 1
                continue
            if sign == "+" and new_left:
                files[-1]["new"][new_at] = line
                new_at, new_left = new_at + 1, new_left - 1
                continue
            old_left = new_left = 0
        if line.startswith("+++ "):
            files.append({"old": {}, "new": {}, "context": 0, "cut": 0})
        if (hunk := HUNK_AT.match(line)) and files:
            old_at, new_at = int(hunk.group(1)), int(hunk.group(3))
            old_left = int(hunk.group(2) or 1)
            new_left = int(hunk.group(4) or 1)
            continue
        if (cut := SUPPRESSED.match(line)) and files:
            files[-1]["cut"] += int(cut.group(1))
            continue
        outside.append(line)
    return files, outside


def changes(diff):
    """The changed lines of a diff, in order."""
    return [line for line in diff.splitlines() if line.startswith(("+", "-"))]


class DiffWithBlankContextTest(unittest.TestCase):
    def test_every_diff_keeps_its_hunks(self):
        # git's own diffs and the plain unified diffs of diff -u, hg, svn, Breezy and fossil (no git headers);
        # those of a commit above 1 MiB meet the seams of the parallel road's chunks.
        # (The diffs of a tree with CRLF files are read in test_tree_diffs, which knows that a carriage return
        # before a line feed does not come back.)
        names = [("git_diff", n) for n in sorted(os.listdir(os.path.join(DATA, "git_diff")))
                 if n.endswith((".diff", ".diff.gz")) and not n.startswith("tree_")]
        self.assertIn(("git_diff", "stdlib_show_modules.diff.gz"), names)
        self.assertIn(("git_diff", "unified_blank_context.diff"), names)
        names += [(os.path.join("..", "corpus", tool), "diff.txt")
                  for tool in ("vcs_hg", "vcs_svn", "vcs_bzr", "vcs_fossil")]
        names.append((os.path.join("..", "corpus", "git_diff"), "diff_ru_releases.txt"))
        for where, name in names:
            with self.subTest(os.path.join(where, name)):
                diff = read(where, name)
                restored = brevitron.decompress(brevitron.compress(diff))
                self.assertEqual(changes(restored), changes(diff))
                # Every hunk matches its header, but for those of a hand-cut sample, which come back as they were.
                # (The enclosing function after a header's closing "@@" may go.)
                self.assertEqual([HUNK_AT.match(h)[0] for h in mismatched_hunks(restored)],
                                 [HUNK_AT.match(h)[0] for h in mismatched_hunks(diff)])
                want_files, want_outside = read_diff(diff)
                got_files, got_outside = read_diff(restored)
                # Checked whole: the lines outside the hunks come back in order; every hunk line comes back
                # at its number byte for byte (a blank context line is a lone space), and each context line
                # is either kept or counted by a cut marker of its file.
                self.assertEqual(got_outside, want_outside)
                self.assertEqual(len(got_files), len(want_files))
                for got, want in zip(got_files, want_files):
                    for side in ("old", "new"):
                        self.assertEqual({n: want[side][n] for n in got[side]}, got[side])
                        self.assertEqual(len(got[side]) + got["cut"], len(want[side]))
                    self.assertEqual(got["context"] + got["cut"], want["context"])


if __name__ == "__main__":
    unittest.main()
