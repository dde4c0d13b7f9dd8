"""One run of a tool, or one document, is read as one, whatever its size and road: a CI job log wrapping real
pytest, go test and make output (tests/data/ci_log/make_job_fixtures.sh) gets one job summary, whose status is the
job's, in front of the job's own lines, which all come back on decompress; a pytest session
(tests/data/pytest/make_session_fixtures.sh) gets one count of the whole run; a JSON document from a Debian package
(tests/data/json/make_document_fixtures.sh) comes back as the same document, and so do YAML, TOML and XML
documents, and so do such documents among other commands' output; the logs of servers (tests/data/web_log/make_error_log_fixtures.sh and others) are never read as a CI job."""
import gzip
import json
import pathlib
import re
import tomllib
import unittest

import brevitron
from test_document_values import xml_values, yaml_values

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def read(plugin, name):
    path = DATA / plugin / name
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def text_of(raw):
    return "".join(t["Text"] for t in json.loads(raw)["tokens"] if "Text" in t)


def without_ci_prefixes(log):
    """The job's lines as the CI system's own prefixes and terminal colours leave them (a lone CR ends a line)."""
    lines = []
    for line in log.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        line = re.sub(r"^\d{4}-\d\d-\d\dT[\d:.]+Z ", "", line)
        line = re.sub(r"^\[Pipeline\] ", "", line)
        lines.append(re.sub("\x1b\\[[0-9;]*[mK]", "", line))
    return "\n".join(lines)


class WholeJobTest(unittest.TestCase):
    # (fixture, provider, failing step, exit code): sizes under 2 KiB, about 200 KiB and above 1 MiB (the
    # parallel road's size); the job is read whole on both roads.
    JOBS = [
        # Under 2 KiB a job splits into its summary and its content; the summary names the job, not the step.
        ("job_gitlab_go_failed.log", "gitlab_ci", "job", 1),
        ("job_github_make_failed.log", "github_actions", "Run make -k", 2),
        ("job_github_pytest_failed.log.gz", "github_actions", "Run python3 -m pytest -v tests", 1),
        ("job_gitlab_pytest_failed_large.log.gz", "gitlab_ci", "step_script", 1),
        ("job_jenkins_pytest_failed_large.log.gz", "jenkins", "Test", 1),
    ]

    def test_a_failed_job_has_one_failed_summary_and_all_its_lines(self):
        for name, provider, step, code in self.JOBS:
            with self.subTest(name):
                log = read("ci_log", name)
                raw = brevitron.compress(log)
                compact = text_of(raw)
                summaries = re.findall(r"^CI\|SUMMARY\|.*$", compact, re.M)
                self.assertEqual(len(summaries), 1, summaries)
                self.assertRegex(summaries[0], rf"^CI\|SUMMARY\|provider={provider} status=failed .* exit={code}\b")
                self.assertNotIn("status=success", compact)
                self.assertIn(f"CI|STEP|n={step} st=failed", compact)
                # Every line of the job comes back, in order, without the CI system's prefixes and colours; a
                # large job's runs of lines that say nothing of a failure are counted instead.
                restored = brevitron.decompress(raw)
                if len(log) < 2048:
                    continue  # the peeled summary of a short job is one-way
                if len(log) < 64 * 1024:
                    self.assertEqual(restored, without_ci_prefixes(log))
                else:
                    self.assert_lines_or_counted(restored.split("\n"), without_ci_prefixes(log).split("\n"))
                self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(log.encode("utf-8")))

    def test_a_short_failed_job_is_never_split_into_a_summary_and_its_content(self):
        # Under 2 KiB a job's summary reads the whole job, whatever reads its content; where no summary is
        # written, the runner's own statement of the result is kept. Never a summary of a part of it.
        for name, exit_line in [("job_gitlab_go_failed.log", "ERROR: Job failed: exit code 1"),
                                ("gitlab_cargo_failed.log", "ERROR: Job failed: exit code 101"),
                                ("github_cargo_failed.log", "Process completed with exit code 101."),
                                ("job_github_conftest_failed_whole.log", "Process completed with exit code 4.")]:
            with self.subTest(name):
                log = read("ci_log", name)
                self.assertLess(len(log), 2048)
                compact = text_of(brevitron.compress(log))
                summaries = re.findall(r"^CI\|SUMMARY\|.*$", compact, re.M)
                self.assertLessEqual(len(summaries), 1, summaries)
                self.assertNotIn("status=success", compact)
                if summaries:
                    self.assertIn("status=failed", summaries[0])
                else:
                    self.assertIn(exit_line, compact)

    def test_a_gitlab_job_without_its_runner_header_is_summed_up_whole(self):
        # A job log kept without the runner's two header lines, under 2 KiB, about 200 KiB and above 1 MiB (the
        # parallel road): its one summary states the counts of the whole job, the same as with the header (its
        # lines two fewer), never those of the job's last slice.
        def summaries(log):
            return re.findall(r"^CI\|SUMMARY\|(.*)$", text_of(brevitron.compress(log)), re.M)

        for name in ["job_gitlab_go_failed.log", "sweep_gitlab_pytest_v_failed.log.gz",
                     "job_gitlab_pytest_failed_large.log.gz"]:
            with self.subTest(name):
                log = read("ci_log", name)
                head, bare = log.split("\n", 2)[:2], log.split("\n", 2)[2]
                self.assertTrue(head[0].startswith("Running with gitlab-runner"), head)
                self.assertTrue(bare.startswith("section_start:"), bare[:40])
                with_header = summaries(log)
                self.assertEqual(len(with_header), 1, with_header)
                expected = re.sub(r" lines=(\d+)$", lambda m: f" lines={int(m[1]) - 2}", with_header[0])
                self.assertEqual(summaries(bare), [expected])
                # Among other text, and as the jobs of a pipeline one after another, each job keeps its own.
                if len(log) > 100 * 1024:
                    self.assertEqual(len(summaries("$ ci-fetch --job 4711\n" + bare)), 1)
                    self.assertEqual([re.sub(r" lines=\d+$", "", s) for s in summaries(bare + bare)],
                                     [re.sub(r" lines=\d+$", "", with_header[0])] * 2)

    def assert_lines_or_counted(self, restored, lines):
        at = 0
        for line in restored:
            omitted = re.fullmatch(r"\u2026 (\d+) lines omitted", line)
            if omitted:
                skipped = lines[at:at + int(omitted[1])]
                self.assertFalse(any(re.search("fail|error", s, re.I) for s in skipped), skipped[:3])
                at += int(omitted[1])
                continue
            self.assertLess(at, len(lines), line)
            self.assertEqual(line, lines[at])
            at += 1
        self.assertEqual(at, len(lines))

    def test_jobs_among_other_text_are_read_job_by_job(self):
        # A job with a command's output after it, and the logs of two jobs of a pipeline one after another, at
        # about 200 KiB (the sequential road) and above 1 MiB (the parallel road, whose chunk seams fall inside a
        # job unless kept out): each job gets one summary, its own, with its status; the text after it stays.
        github = read("ci_log", "job_github_pytest_failed.log.gz")
        gitlab = read("ci_log", "job_gitlab_pytest_failed_large.log.gz")
        jenkins = read("ci_log", "job_jenkins_pytest_failed_large.log.gz")
        cases = [
            ("GithubJobThenText", github + "deploy skipped\n", ["github_actions"]),
            ("GitlabJobThenText", gitlab + "deploy skipped\n", ["gitlab_ci"]),
            ("TextThenGitlabJob", "$ ci-fetch --job 4711\n" + gitlab, ["gitlab_ci"]),
            ("JenkinsThenGitlab", jenkins + gitlab, ["jenkins", "gitlab_ci"]),
        ]
        for name, log, providers in cases:
            with self.subTest(name):
                raw = brevitron.compress(log)
                compact = text_of(raw)
                summaries = re.findall(r"^CI\|SUMMARY\|provider=(\w+) status=(\w+)", compact, re.M)
                self.assertEqual(summaries, [(p, "failed") for p in providers])
                self.assertNotIn("status=success", compact)
                self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(log.encode("utf-8")))
                for line in ["deploy skipped", "$ ci-fetch --job 4711"]:
                    if line in log:
                        self.assertIn(line, brevitron.decompress(raw))



class WholeSessionTest(unittest.TestCase):
    def test_a_pytest_session_is_counted_once(self):
        for name, passed in [("session_853_tests_failed.txt", 851), ("session_2502_tests_failed.txt.gz", 2500),
                             ("session_16002_tests_failed.txt.gz", 16000)]:
            with self.subTest(name):
                compact = text_of(brevitron.compress(read("pytest", name)))
                self.assertEqual(re.findall(r"PYTEST: passed=(\d+) failed=(\d+)", compact), [(str(passed), "2")])

    def test_sessions_among_other_text_are_counted_session_by_session(self):
        # The commands around a session, and two sessions one after another, on both roads: one count for each
        # session, the session's own.
        small = read("pytest", "session_853_tests_failed.txt")
        large = read("pytest", "session_16002_tests_failed.txt.gz")
        cases = [
            ("CommandsAround", "$ python3 -m pytest -v tests\n" + small + "$ echo done\n", [851]),
            ("CommandsAroundParallel", "$ python3 -m pytest -v tests\n" + large + "$ echo done\n", [16000]),
            ("TwoSessions", small + small, [851, 851]),
            ("TwoSessionsParallel", small + large, [851, 16000]),
        ]
        for name, text, passed in cases:
            with self.subTest(name):
                compact = text_of(brevitron.compress(text))
                self.assertEqual(re.findall(r"PYTEST: passed=(\d+) failed=(\d+)", compact),
                                 [(str(p), "2") for p in passed])


class WholeTraceRunTest(unittest.TestCase):
    # (plugin, fixture, the run's count of exception types as the tool's own output gives it): sizes under 2 KiB,
    # about 200 KiB and above 1 MiB. Read in pieces, each piece once wrote a count of its own tracebacks' types, so
    # a run got many summaries that disagreed.
    RUNS = [
        ("python_traceback", "worker_retries.log",
         "[SUMMARY] 6 exceptions: 3 ConnectionError, 1 Backoff, 1 KeyboardInterrupt, 1 SystemExit"),
        ("python_traceback", "service_400.log.gz",
         "[SUMMARY] 275 exceptions: 124 ValueError, 63 KeyError, 52 PaymentDeclined, 36 json.decoder.JSONDecodeError"),
        ("python_traceback", "service_2400.log.gz",
         "[SUMMARY] 1652 exceptions: 747 ValueError, 375 KeyError, 312 PaymentDeclined, "
         "218 json.decoder.JSONDecodeError"),
    ]

    # The same runs with a tool's lines around them (make's command and failure lines, Gradle's task lines and
    # failure report), about 200 KiB and above 1 MiB: the run among them is read whole on both roads.
    WRAPPED = [
        ("python_traceback", "make_check_400.log.gz",
         "[SUMMARY] 275 exceptions: 124 ValueError, 63 KeyError, 52 PaymentDeclined, 36 json.decoder.JSONDecodeError"),
        ("python_traceback", "make_check_2400.log.gz",
         "[SUMMARY] 1652 exceptions: 747 ValueError, 375 KeyError, 312 PaymentDeclined, "
         "218 json.decoder.JSONDecodeError"),
        ("java_stack", "gradle_run_bulk.log.gz",
         "[SUMMARY] 402 exceptions: 401 NumberFormatException, 1 IllegalStateException"),
        ("java_stack", "gradle_run_huge.log.gz",
         "[SUMMARY] 2335 exceptions: 2334 NumberFormatException, 1 IllegalStateException"),
    ]

    def test_a_run_of_traces_is_counted_once_and_whole(self):
        for plugin, name, summary in self.RUNS + self.WRAPPED:
            with self.subTest(name):
                restored = brevitron.decompress(brevitron.compress(read(plugin, name)))
                found = [line for line in restored.splitlines() if line.startswith("[SUMMARY] ")]
                self.assertEqual(found, [summary])

class WholeGradleRunTest(unittest.TestCase):
    # Gradle 4.4.1's plain console over a suite whose every result is logged
    # (tests/data/android_gradle/make_gradle_fixtures.sh): about 200 KiB and above 1 MiB, read as one run.
    RUNS = [("gradle_test_200k.log.gz", 3005), ("gradle_test_huge.log.gz", 18005)]

    def test_a_run_keeps_its_failures_and_counts_what_it_leaves_out(self):
        for name, tests in self.RUNS:
            with self.subTest(name):
                log = read("android_gradle", name)
                compact = text_of(brevitron.compress(log))
                self.assertEqual(re.findall(r"^\[GRADLE\] .*$", compact, re.M), ["[GRADLE] tasks=3 executed=3 failed=1"])
                self.assertIn(f"{tests} tests completed, 2 failed, 1 skipped", compact)
                # The passing tests' lines go, counted with the run's other dropped lines; the run shrinks to
                # its failures.
                self.assertNotIn(" PASSED", compact)
                passed = len(re.findall(r" PASSED$", log, re.M))
                lines = [line for line in log.splitlines() if line.strip()]
                omitted = [int(n) for n in re.findall(r"^\u2026 (\d+) lines omitted$", compact, re.M)]
                self.assertEqual(len(omitted), 1, omitted)
                self.assertGreaterEqual(omitted[0], passed)
                self.assertLess(omitted[0] + compact.count("\n"), len(lines))
                self.assertLess(len(compact), len(log) // 50)


class WholeDocumentTest(unittest.TestCase):
    def test_a_json_document_comes_back_the_same(self):
        for name in ["document_iso_3166_1_schema.json", "document_iso_3166_2.json.gz",
                     "document_libcloud_pricing.json.gz"]:
            with self.subTest(name):
                document = read("json", name)
                raw = brevitron.compress(document)
                self.assertEqual(json.loads(brevitron.decompress(raw)), json.loads(document))
                self.assertLessEqual(json.loads(raw)["metadata"]["compressed_size"], len(document.encode("utf-8")))

    # (kind, fixture, parse): YAML, TOML and XML documents of about 200 KiB and above 1 MiB (the parallel road's
    # size), from Debian packages and the installed Rust toolchain (see each directory's make scripts).
    DOCUMENTS = [
        ("yaml", "aws_changelog.yaml.gz", yaml_values),
        ("yaml", "document_libcloud_pricing.yaml.gz", yaml_values),
        ("toml_ini", "rust_channel_manifest.toml.gz", tomllib.loads),
        ("xml_html", "xkb_evdev.xml.gz", xml_values),
        ("xml_html", "freedesktop_mime.xml.gz", xml_values),
    ]

    def test_a_yaml_toml_or_xml_document_is_read_as_one_slice_and_keeps_its_values(self):
        for kind, name, parse in self.DOCUMENTS:
            with self.subTest(name):
                document = read(kind, name)
                raw = brevitron.compress(document)
                metadata = json.loads(raw)["metadata"]
                self.assertEqual(metadata["slice_count"], 1)
                self.assertLessEqual(metadata["compressed_size"], len(document.encode("utf-8")))
                self.assertEqual(parse(brevitron.decompress(raw)), parse(document))

    def test_a_document_among_a_log_on_the_parallel_road_comes_back_whole(self):
        # Above 1 MiB, between a server's log lines: the chunk seams near it are kept off it, and it comes back
        # as the same document.
        log = read("syslog", "rsyslog_large.log.gz")
        document = read("json", "endpoints.json.gz") + "\n"  # the next command's line starts a line of its own
        before = log[:log.index("\n", 400000) + 1] + "$ curl -sS https://mirror.example/endpoints.json\n"
        after = "$ echo $?\n0\n" + log
        restored = brevitron.decompress(brevitron.compress(before + document + after))
        start = restored.index("$ curl -sS https://mirror.example/endpoints.json\n")
        start = restored.index("\n", start) + 1
        self.assertEqual(json.loads(restored[start:restored.index("$ echo $?\n0\n", start)]), json.loads(document))

    def test_a_document_among_other_text_is_not_read_as_one(self):
        # A document with a tool's line after it is cut as before: its end closes no document.
        xml = read("xml_html", "xkb_evdev.xml.gz")
        toml = read("toml_ini", "rust_channel_manifest.toml.gz")
        yaml = read("yaml", "aws_changelog.yaml.gz")
        for text in [xml + "2026/12/14 18:45:20 [notice] 1#1: exit\n", toml + "Done in 3.1s\n",
                     "Fetching changelog...\n" + yaml]:
            with self.subTest(text[-40:]):
                self.assertGreater(json.loads(brevitron.compress(text))["metadata"]["slice_count"], 1)


class DocumentsAmongOutputTest(unittest.TestCase):
    """Shell sessions in which real YAML and XML documents stand between other commands' output
    (tests/data/yaml/make_among_output_fixtures.sh), under 2 KiB, about 200 KiB and above 1 MiB (the parallel
    road's size): no document is cut at a blank line, the slicer's limits or a chunk seam and read in pieces, so
    each keeps its values, and the output around it keeps its lines."""

    SESSIONS = ["among_output_small.log", "among_output_bulk.log.gz", "among_output_huge.log.gz"]

    @staticmethod
    def commands(text):
        """Each command of the session (its prompt line) with what it printed."""
        parts = re.split(r"(?m)^(\$ .*)\n", text)
        return list(zip(parts[1::2], parts[2::2]))

    def test_every_document_keeps_its_values_and_the_output_around_it_its_lines(self):
        for name in self.SESSIONS:
            with self.subTest(name):
                log = read("yaml", name)
                restored = self.commands(brevitron.decompress(brevitron.compress(log)))
                given = self.commands(log)
                self.assertEqual([command for command, _ in restored], [command for command, _ in given])
                for (command, printed), (_, back) in zip(given, restored):
                    with self.subTest(command[:80]):
                        if command.startswith("$ cat") and command.endswith((".yml", ".yaml")):
                            self.assertEqual(yaml_values(back), yaml_values(printed))
                        elif command.startswith("$ cat"):
                            self.assertEqual(xml_values(back), xml_values(printed))
                        elif not command.startswith("$ ls"):
                            self.assertEqual(back, printed)


class ServerLogTest(unittest.TestCase):
    """The logs of servers and services are read by the plugins of their kind: no piece of one becomes a CI job."""
    LOGS = [
        ("web_log", "nginx_notice_error_small.log"),
        ("web_log", "nginx_notice_error.log.gz"),
        ("web_log", "nginx_notice_error_large.log.gz"),
        ("web_log", "nginx_upstream_error.log"),
        ("db_log", "postgresql_stderr.log.gz"),
        ("db_log", "redis_small.log"),
        ("db_log", "redis_bgsave_failed.log"),
        ("syslog", "rsyslog_large.log.gz"),
        ("ndjson", "journald_export.json.gz"),
    ]

    def test_no_server_log_is_summarised_as_a_ci_job(self):
        for kind, name in self.LOGS:
            with self.subTest(name):
                compact = text_of(brevitron.compress(read(kind, name)))
                self.assertNotRegex(compact, r"(?m)^CI\|(SUMMARY|STEP|ERROR)\|")

    def test_every_upstream_failure_of_an_nginx_error_log_is_kept(self):
        for name in ["nginx_notice_error_small.log", "nginx_notice_error.log.gz", "nginx_notice_error_large.log.gz"]:
            with self.subTest(name):
                log = read("web_log", name)
                restored = brevitron.decompress(brevitron.compress(log))
                for failure in ["upstream timed out", "connect() failed"]:
                    self.assertEqual(restored.count(failure), log.count(failure), failure)


if __name__ == "__main__":
    unittest.main()
