"""Web access logs end to end: summaries of nginx, Apache, ALB, IIS, CSV and JSON logs, and
per-line records that decompress back into the log lines they came from."""
import collections
import gzip
import json
import os
import re
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "web_log")

# The combined access line and the nginx error line, as the plugin reads them.
COMBINED = re.compile(
    r'^(?P<ip>[\da-fA-F:\.]+)\s+(?P<ident>\S+)\s+(?P<user>\S+)\s+\[(?P<time>[^\]]+)\]\s+"(?P<method>[A-Z]+)\s+'
    r'(?P<path>[^\s]+)\s+(?P<proto>[^"]+)"\s+(?P<status>\d{3})\s+(?P<bytes>\d+|-)\s+"(?P<referer>[^"]*)"\s+'
    r'"(?P<ua>[^"]*)"(?:\s+(?P<tail>.*))?$')
NGINX_ERROR = re.compile(
    r"^(?P<time>\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})\s+\[(?P<level>[a-z]+)\]\s+(?P<pid>\d+)#\d+:\s+\*\d+\s+(?P<msg>.*)$")


def read(name):
    path = os.path.join(DATA, name)
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in json.loads(raw)["tokens"] if "Text" in t)


class PerLineRecordTest(unittest.TestCase):
    def test_nginx_container_log_keeps_its_redirects_and_errors_as_written(self):
        # The summary counts the redirects and names them: each redirected request comes back as
        # written, and so does every line no record reads (the container's notices, the error lines
        # with their worker's pid#tid and connection).
        log = read("nginx_combined.log")
        raw = brevitron.compress(log)
        self.assertLessEqual(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
        self.assertIn("|st=200:9,404:3,301:1,302:1,504:1|", text_of(raw))
        back = brevitron.decompress(raw)
        for line in log.splitlines():
            match = COMBINED.match(line)
            if match is None or match["status"] in ("301", "302"):
                self.assertIn(line + "\n", back)

    def test_server_logs_come_back_line_for_line(self):
        # Real nginx and apache2 logs with a user, HTTP/1.0 requests, timings after the agent and
        # upstream errors. One line alone is never summarised: it becomes a record where one holds
        # it whole, and comes back as it was either way.
        for name in ["nginx_users_small.log", "apache_users_access.log", "nginx_upstream_error.log",
                     "nginx_timed_access.log.gz"]:
            with self.subTest(name):
                lines = read(name).splitlines()[:150]
                records = 0
                for line in lines:
                    raw = brevitron.compress(line + "\n")
                    records += text_of(raw).startswith("$W|")
                    self.assertEqual(brevitron.decompress(raw), line + "\n")
                if name == "nginx_users_small.log":
                    # The lines without a user, of HTTP/1.1 and without trailing fields.
                    self.assertGreater(records, 0)

    def test_fields_a_record_cannot_hold_keep_their_line(self):
        log = ('192.168.1.34 - frank [12/Mar/2024:14:02:11 +0100] "GET /index.html HTTP/2.0" 302 0 '
               '"https://www.example.org/" "Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0" 0.004\n'
               '192.168.1.34 - frank [12/Mar/2024:14:02:12 +0100] "GET /login HTTP/2.0" 200 5120 '
               '"https://www.example.org/" "Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0" 0.019\n'
               '2024/03/12 14:02:13 [error] 23277#23277: *4411 upstream timed out (110: Connection timed out) while '
               'reading response header from upstream, client: 192.168.1.34\n')
        restored = brevitron.decompress(brevitron.compress(log)).splitlines()
        self.assertIn(log.splitlines()[0], restored)
        self.assertIn(log.splitlines()[2], restored)
        self.assertNotIn("0#0: *0", "\n".join(restored))


class SummaryTest(unittest.TestCase):
    CASES = [
        ("apache", "apache_combined.log", 40),
        ("alb", "alb.log", 30),
        ("iis", "iis_w3c.log", 30),
        ("csv", "export.csv", 25),
        ("json", "access.jsonl", 25),
    ]

    def test_samples_become_summaries(self):
        for name, file, records in self.CASES:
            with self.subTest(name):
                log = read(file)
                raw = brevitron.compress(log)
                compact = text_of(raw)
                self.assertIn(f"$W|SUMMARY|records={records}|window=", compact)
                self.assertIn("$W|DICT_IP|", compact)
                self.assertLess(len(compact), len(log) // 2)
                restored = brevitron.decompress(raw)
                # The dictionary lines are consumed and their tokens expanded.
                self.assertNotIn("$W|DICT_", restored)
                self.assertNotIn("$IP1", restored)
                self.assertRegex(restored, r"\$W\|TOP_IP\|[0-9a-f.:]+:\d+")

    def test_scanner_is_reported(self):
        lines = []
        for i in range(24):
            lines.append(f'10.0.0.5 - - [15/Jan/2024:10:30:{i:02d} +0000] "GET /api/users/{10000 + i} HTTP/1.1" 200 '
                         f'{300 + i} "-" "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36"')
        for i, path in enumerate(["/.env", "/.git/config", "/admin", "/backup.zip", "/config.php", "/wp-login.php"]):
            lines.append(f'203.0.113.9 - - [15/Jan/2024:10:30:{50 + i} +0000] "GET {path} HTTP/1.1" 404 153 "-" '
                         f'"curl/8.0"')
        raw = brevitron.compress("\n".join(lines) + "\n")
        compact = text_of(raw)
        self.assertIn("!$W|SCAN|source=$IP_ATK|ua=$UA_CLI|", compact)
        self.assertIn("$W|ROUTINE|kind=routine|200 OK|GET /api/users/:id|count=24|", compact)
        restored = brevitron.decompress(raw)
        self.assertIn("!$W|SCAN|source=203.0.113.9|ua=curl/8.0|", restored)

    def test_tokens_resolve_for_quiet_scanners_and_agents_with_commas(self):
        # Eleven busy clients push the scanner out of the busiest addresses, and the browser's
        # agent holds a ",": decompressed, neither token is left dangling nor cut short.
        agent = "Mozilla/5.0 (Linux, U; Android 4.4) Mobile"
        lines = []
        for i in range(66):
            lines.append(f'10.0.3.{i % 11} - - [15/Jan/2024:10:{30 + i // 60}:{i % 60:02d} +0000] '
                         f'"GET /api/orders/{500 + i} HTTP/1.1" 200 {900 + i} "-" "{agent}"')
        for i, path in enumerate(["/.env", "/.git/config", "/phpmyadmin/", "/backup.sql", "/server-status"]):
            lines.append(f'198.51.100.7 - - [15/Jan/2024:10:32:{i:02d} +0000] "GET {path} HTTP/1.1" 404 153 "-" '
                         f'"python-requests/2.31.0"')
        raw = brevitron.compress("\n".join(lines) + "\n")
        self.assertIn("!$W|SCAN|source=$IP_ATK|", text_of(raw))
        restored = brevitron.decompress(raw)
        self.assertIn("!$W|SCAN|source=198.51.100.7|", restored)
        self.assertIn(f"|$W|TOP_UA|{agent}:66,", restored)
        self.assertNotIn("$IP_ATK", restored)

    def test_uniform_health_checks_take_one_line(self):
        line = '10.0.0.7 - - [15/Jan/2024:10:30:{:02d} +0000] "GET /health HTTP/1.1" 200 2 "-" "kube-probe/1.29"\n'
        raw = brevitron.compress("".join(line.format(i) for i in range(30)))
        # The path follower may turn the agent's "kube-probe" into a path token; expanded, the line is exact.
        self.assertEqual(brevitron.decompress(raw),
                         "$W|SUMMARY|records=30|2xx=30|3xx=0|4xx=0|5xx=0|TOP_URL=GET /health:30|"
                         "TOP_IP=10.0.0.7:30|TOP_UA=kube-probe/1.29:30\n")


class WholeLogSummaryTest(unittest.TestCase):
    """A long access log, read in pieces, once had a summary per piece side by side, each counting
    only its own records and times. One summary now counts the whole log."""

    @staticmethod
    def summaries(log):
        return re.findall(r"^\$W\|SUMMARY\|records=(\d+)\|window=([^|]*)\|2xx=(\d+)\|3xx=(\d+)\|4xx=(\d+)"
                          r"\|5xx=(\d+)\|other=(\d+)\|", text_of(brevitron.compress(log)), re.M)

    def test_one_summary_counts_the_whole_log(self):
        # A real nginx log above 1 MiB, and that log four times over, from the second copy on with
        # its statuses turned into 503s.
        nginx = read("nginx_sizes_large_access.log.gz")
        grown = nginx + re.sub(r'" \d{3} ', '" 503 ', nginx) * 3
        for name, log in [("nginx", nginx), ("nginx x4", grown)]:
            with self.subTest(name):
                matches = [COMBINED.match(line) for line in log.splitlines()]
                self.assertTrue(all(matches))
                buckets = [sum(m["status"].startswith(d) for m in matches) for d in "2345"]
                found = self.summaries(log)
                self.assertEqual(len(found), 1, found[:4])
                records, window, *counts = found[0]
                self.assertEqual(int(records), len(matches))
                self.assertEqual([int(c) for c in counts], buckets + [0])
                # The window runs from the log's first time to its last, as a short log of
                # each end states them.
                lines = log.splitlines(keepends=True)
                (head,) = self.summaries("".join(lines[:40]))
                (tail,) = self.summaries("".join(lines[-40:]))
                self.assertEqual(window, head[1].split("..")[0] + ".." + tail[1].split("..")[1])

    def test_logs_in_a_format_of_their_own_are_counted(self):
        # nginx logging in log_formats of its configuration's own: key=value fields, and JSON with the
        # request grouped under "http" and times under names of its own. Every status counts (the 499s
        # too), and the client's agents are read from their fields.
        for name, status_re, agent_re in [
                ("nginx_key_value_access.log", r"\bstatus=(\d{3})\b", r'\bua="([^"]*)"'),
                ("nginx_grouped_json_access.log", r'"status_code":"(\d{3})"', r'"ua":"([^"]*)"')]:
            with self.subTest(name):
                log = read(name)
                lines = log.splitlines()
                statuses = collections.Counter(re.search(status_re, line)[1] for line in lines)
                self.assertIn("499", statuses)
                text = text_of(brevitron.compress(log))
                (found,) = self.summaries(log)
                self.assertEqual(int(found[0]), len(lines))
                counted = dict(pair.split(":") for pair in re.search(r"\|st=([^|]*)", text)[1].split(","))
                self.assertEqual({k: int(v) for k, v in counted.items()}, dict(statuses))
                for agent in {re.search(agent_re, line)[1] for line in lines}:
                    self.assertIn(agent[:40], text)
                # The size each request sent is summed where the log holds it, and stated as absent
                # where its format leaves it out.
                sizes = [int(m[1]) for m in map(re.compile(r"\bbytes=(\d+)").search, lines) if m]
                self.assertEqual(re.search(r"\|bytes=([^|]*)\|", text)[1], str(sum(sizes)) if sizes else "-")

    def test_a_redirect_is_named_in_the_one_summary_of_the_whole_log(self):
        # A real apache2 log with a 301 among 11 008 requests gets one summary of the whole log, never
        # one of each piece, whose counts are the log's; the redirected request comes back as written.
        log = read("apache_sizes_large_access.log.gz")
        raw = brevitron.compress(log)
        self.assertLessEqual(json.loads(raw)["metadata"]["compressed_size"], len(log.encode()))
        matches = [COMBINED.match(line) for line in log.splitlines()]
        self.assertTrue(all(matches))
        buckets = [sum(m["status"].startswith(d) for m in matches) for d in "2345"]
        found = self.summaries(log)
        self.assertEqual(len(found), 1, found[:4])
        records, window, *counts = found[0]
        self.assertEqual(int(records), len(matches))
        self.assertEqual([int(c) for c in counts], buckets + [0])
        back = brevitron.decompress(raw)
        redirected = [m.string for m in matches if m["status"] == "301"]
        self.assertNotEqual(redirected, [])
        for line in redirected:
            self.assertIn(line + "\n", back)


class RealAccessLogsTest(unittest.TestCase):
    """Every real access log here, of nginx and apache2 at each size, and one of 20 MB made in the test
    from the largest: read as one output, whatever its size and however it is read."""

    LOGS = ["nginx_sizes_small_access.log", "nginx_sizes_mid_access.log.gz", "nginx_sizes_large_access.log.gz",
            "nginx_users_small.log", "nginx_timed_access.log.gz", "apache_users_access.log",
            "apache_sizes_small_access.log", "apache_sizes_mid_access.log.gz", "apache_sizes_large_access.log.gz"]

    def test_one_summary_with_the_logs_own_figures_and_its_redirects_as_written(self):
        # One SUMMARY line whose records, buckets, window (first and last line's times), statuses and
        # bytes are those counted here from the log's lines; each request answered 1xx or redirected
        # (other than 304) comes back as written. A log with redirects whose summary would save too
        # little (six requests) comes back as written, with no summary.
        logs = [(name, read(name)) for name in self.LOGS]
        # Above the size the log's records are read in parts at once.
        logs.append(("20 MB", read("nginx_sizes_large_access.log.gz") * 16))
        for name, log in logs:
            with self.subTest(name):
                matches = [COMBINED.match(line) for line in log.splitlines()]
                self.assertTrue(all(matches))
                raw = brevitron.compress(log)
                compact = text_of(raw)
                redirected = [m.string for m in matches
                              if m["status"][0] == "1" or (m["status"][0] == "3" and m["status"] != "304")]
                if redirected and "$W|SUMMARY|" not in compact:
                    self.assertLess(len(matches), 10)
                    self.assertEqual(brevitron.decompress(raw), log)
                    continue
                if redirected:
                    back = brevitron.decompress(raw)
                    for line in redirected:
                        self.assertIn(line + "\n", back)
                assert_one_summary_of(self, matches, compact)


def assert_one_summary_of(test, matches, compact):
    """`compact` holds one SUMMARY line, and its records, buckets, window (first and last line's times),
    statuses and bytes are those counted from the log's lines (`matches`, of COMBINED)."""
    found = re.findall(r"\$W\|SUMMARY\|(.*)$", compact, re.M)
    test.assertEqual(len(found), 1, found[:3])
    statuses = [m["status"] for m in matches]
    fields = dict(part.split("=", 1) for part in found[0].split("|"))
    test.assertEqual(int(fields["records"]), len(matches))
    for bucket in "2345":
        test.assertEqual(int(fields[bucket + "xx"]), sum(s[0] == bucket for s in statuses), bucket)
    first, last = matches[0]["time"].split()[0], matches[-1]["time"].split()[0]
    test.assertEqual(fields["window"], f"{first}..{last}")
    counted = {}
    for s in statuses:
        counted[s] = counted.get(s, 0) + 1
    listed = dict(entry.rsplit(":", 1) for entry in fields["st"].split(","))
    test.assertEqual({k: int(v) for k, v in listed.items()}, dict(sorted(counted.items(), key=lambda kv: -kv[1])[:8]))
    test.assertEqual(int(fields["bytes"]), sum(int(m["bytes"]) for m in matches if m["bytes"] != "-"))


class AccessLogInSessionTest(unittest.TestCase):
    """A real nginx access log printed by `tail -n N` between other commands of a shell session: the
    slicer would cut a long one into pieces, each summarised alone; the log is read as one."""

    SESSIONS = ["session_access_mid.txt.gz", "session_access_large.txt.gz"]

    def test_one_summary_with_the_logs_own_figures(self):
        # 200 KB on the sequential road, 1.2 MB on the parallel one.
        for name in self.SESSIONS:
            with self.subTest(name):
                session = read(name)
                lines = session.splitlines()
                head = next(i for i, line in enumerate(lines) if line.startswith("$ tail -n "))
                end = next(i for i in range(head + 1, len(lines)) if lines[i].startswith("$ "))
                matches = [COMBINED.match(line) for line in lines[head + 1:end]]
                self.assertTrue(all(matches))
                raw = brevitron.compress(session)
                assert_one_summary_of(self, matches, text_of(raw))
                # The commands around the log, and their output, come back as they were.
                restored = brevitron.decompress(raw).splitlines()
                self.assertEqual(restored[:head + 1], lines[:head + 1])
                self.assertEqual(restored[-(len(lines) - end):], lines[end:])


class ShortAccessLogInSessionTest(unittest.TestCase):
    """A short access log (under 32 lines) is read with the lines around it: whatever form it takes, the commands
    after it come back after it, in the order of the input, on both roads."""

    def test_the_summary_stands_where_the_log_stood(self):
        log = read("nginx_sizes_mid_access.log.gz").splitlines(keepends=True)[:25]
        after = "$ df -h /var/log | tail -n 1\n/dev/vda1  20G  7.1G   12G  38% /\n$ echo done\ndone\n"
        small = "$ uname -sr\nLinux 6.1.0-18-amd64\n$ tail -n 25 /var/log/nginx/access.log\n" + "".join(log) + after
        # Above 1 MiB the parallel road reads it.
        with gzip.open(os.path.join(DATA, "..", "ls_listing", "session_large.txt.gz"), "rt", encoding="utf-8") as f:
            large = f.read() + small
        self.assertGreater(len(large.encode("utf-8")), 1 << 20)
        for name, session in [("small", small), ("large", large)]:
            with self.subTest(name):
                restored = brevitron.decompress(brevitron.compress(session))
                tail_at = restored.index("$ tail -n 25 /var/log/nginx/access.log\n")
                self.assertTrue(restored.endswith(after), restored[-600:])
                body = restored[tail_at:len(restored) - len(after)]
                # Between the command and what follows it: the log, or its summary, and nothing else.
                self.assertFalse(re.search(r"(?m)^\$ (?!tail -n 25 )", body), body[:600])


class ServerLogFormatsInSessionTest(unittest.TestCase):
    """Sessions over a real nginx and apache2 (make_format_fixtures.sh): failed configuration tests, nginx's error
    log (upstream timeouts and refusals, missing files, a forbidden path, a file it may not read), and access logs
    in nginx's JSON form, apache's common form and its vhost_combined form, each printed whole by `tail`."""

    SESSIONS = ["format_session_small.txt", "format_session_mid.txt.gz", "format_session_large.txt.gz"]

    @staticmethod
    def summarised(command):
        """Whether the command prints an access log in a form the access reader knows (JSON or common)."""
        return command.startswith("$ tail") and command.endswith(("access.json", "/access.log"))

    @staticmethod
    def statuses(lines):
        if lines[0].startswith("{"):
            return [json.loads(line)["status"] for line in lines]
        return [line.split('" ')[-1].split()[0] for line in lines]

    def test_each_log_read_once_in_its_place_and_every_error_kept(self):
        for name in self.SESSIONS:
            with self.subTest(name):
                session = read(name)
                parts = re.split(r"(?m)^(\$ .*)\n", session)
                commands = list(zip(parts[1::2], parts[2::2]))
                raw = brevitron.compress(session)
                compact = text_of(raw)
                restored = brevitron.decompress(raw)
                back = re.split(r"(?m)^(\$ .*)\n", restored)
                # Every command comes back, in its order, each with what it printed in its place.
                self.assertEqual(back[1::2], [command for command, _ in commands])
                summaries = re.findall(r"^\$W\|SUMMARY\|(.*)$", compact, re.M)
                logs = [printed.splitlines() for command, printed in commands if self.summarised(command)]
                long_logs = [lines for lines in logs if len(lines) >= 32]
                # One summary per long log, with its own counts, in the log's order.
                self.assertEqual(len(summaries), len(long_logs))
                for lines, summary in zip(long_logs, summaries):
                    fields = dict(part.split("=", 1) for part in summary.split("|") if "=" in part)
                    statuses = self.statuses(lines)
                    self.assertEqual(int(fields["records"]), len(lines))
                    for bucket in "2345":
                        self.assertEqual(int(fields[bucket + "xx"]), sum(s[0] == bucket for s in statuses))
                for (command, printed), printed_back in zip(commands, back[2::2]):
                    if self.summarised(command) and len(printed.splitlines()) >= 32:
                        continue
                    # Error logs, configuration tests, apache's vhost_combined log (a form the access reader
                    # does not know) and the rest: every line as it was.
                    self.assertEqual(printed_back, printed, command)


class HostileAccessLogTest(unittest.TestCase):
    def test_broken_lines_return(self):
        cases = {
            "huge line": '10.0.0.1 - - [' + "[" * 200_000 + '] "GET /' + "a" * 200_000 + ' HTTP/1.1" 200 1\n',
            "truncated": read("apache_combined.log")[:-700],
            "binary tail": read("alb.log") + bytes(range(256)).decode("latin-1"),
            "deep json": "{" * 100_000 + "\n" + read("access.jsonl"),
        }
        for name, text in cases.items():
            with self.subTest(name):
                raw = brevitron.compress(text)
                self.assertEqual(json.loads(raw)["metadata"]["original_size"], len(text.encode()))
                brevitron.decompress(raw)


if __name__ == "__main__":
    unittest.main()
