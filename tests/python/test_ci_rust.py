"""CI job logs, Rust builds and tests, Go tests and goroutine dumps end to end: CI line prefixes come off
before slicing, a short CI log splits into a compact envelope and its content, cargo and go test runs
become counts, and goroutine frames come back with their full paths."""
import json
import pathlib
import re
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def read(plugin, name):
    with open(DATA / plugin / name, encoding="utf-8", newline="") as f:
        return f.read()


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in json.loads(raw)["tokens"] if "Text" in t)


def lines_without(pattern, text):
    return "".join(re.sub(pattern, "", line) + "\n" for line in text.splitlines())


class CiLogTest(unittest.TestCase):
    # A job console under 2048 bytes: mostly step decoration, a little output of its own.
    SHORT_JOB = (
        "Current runner version: '2.314.1'\n"
        "Runner Image: ubuntu-22.04\n"
        "Preparing workflow directory\n"
        "::group::Run actions/checkout@v4\n"
        "Syncing repository: acme/widget\n"
        "::endgroup::\n"
        "::group::Run actions/setup-node@v4\n"
        "Found in cache @ /opt/hostedtoolcache/node/20.11.1/x64\n"
        "::endgroup::\n"
        "::group::Run actions/cache@v4\n"
        "Cache restored from key: node-cache-Linux-x64-npm-3c2b8e41\n"
        "::endgroup::\n"
        "::group::Run npm ci\n"
        "added 812 packages, and audited 813 packages in 8s\n"
        "::endgroup::\n"
        "::group::Run npm run lint\n"
        "::endgroup::\n"
        "::group::Run npm run build\n"
        "webpack 5.90.3 compiled successfully in 4121 ms\n"
        "::endgroup::\n"
        "::group::Run npm test -- --ci\n"
        "Tests:       1 failed, 27 passed, 28 total\n"
        "::endgroup::\n"
        "::error file=src/api/client.test.ts,line=43::expect(fetchMock).toHaveBeenCalledTimes(3)\n"
        "::group::Post job cleanup.\n"
        "::endgroup::\n"
        "Process completed with exit code 1.\n"
    )

    def test_short_log_splits_into_envelope_and_content(self):
        raw = brevitron.compress(self.SHORT_JOB)
        lines = text_of(raw).splitlines()
        # The decoration becomes the summary records; the job's own lines follow, compacted by the
        # plugin that recognises them (the npm summary line loses its audit count).
        self.assertEqual(lines[0], "Current runner version: '2.314.1'")
        # The summary reads the whole job, its failing test summary and exit code included. What follows
        # a step's group is that step's until the next one: the error annotation and the exit code are
        # the test step's. Its errors are the figure jest gave, one failed test, which the annotation
        # names; the runner's exit code line is no error of its own.
        self.assertEqual(lines[1], "CI|SUMMARY|provider=github_actions status=failed steps=9 errors=1 warn=0 art=0 "
                                   "cache=0 retry=0 exit=1")
        self.assertEqual(lines[2], "CI|STEP|n=Run npm test -- --ci st=failed l=3 e=1 w=0")
        self.assertTrue(lines[3].startswith(
            "!CI|ERROR|s=Run npm test -- --ci msg=error file=src/api/client.test.ts,line=43::"))
        self.assertEqual(lines[4:], [
            "Syncing repository: acme/widget",
            # A path named once stays as written: a reference would cost more than it saves.
            "Found in cache @ /opt/hostedtoolcache/node/20.11.1/x64",
            "Cache restored from key: node-cache-Linux-x64-npm-3c2b8e41",
            "added 812 packages in 8s",
            "webpack 5.90.3 compiled successfully in 4121 ms",
            "Tests:       1 failed, 27 passed, 28 total",
        ])
        self.assertIn("Found in cache @ /opt/hostedtoolcache/node/20.11.1/x64", brevitron.decompress(raw))

    def test_passing_job_is_not_reported_failed(self):
        log = ("Current runner version: '2.314.1'\n"
               "::group::Run actions/checkout@v4\nSyncing repository: acme/widget\n::endgroup::\n"
               "::group::Run go test ./...\ngo test ./... | go-junit-report\n::endgroup::\n"
               "ok  \tgithub.com/acme/widget/server\t0.412s\n"
               "Test summary: 57 passed, 0 failed, 2 skipped\n")
        compact = text_of(brevitron.compress(log))
        # A summary of so short a job would cost more than its lines: they are shown as printed, and nothing
        # claims a failure.
        self.assertEqual(compact, log)
        self.assertNotIn("failed", compact.replace("0 failed", ""))
        # With steps enough for a summary to pay, the job gets one, and it says the job passed.
        long_log = log.replace("::group::Run go test", "".join(
            f"::group::Run actions/cache@v4 (key node-{n})\nCache not found for input keys: node-{n}\n::endgroup::\n"
            for n in range(30)) + "::group::Run go test")
        compact = text_of(brevitron.compress(long_log))
        self.assertIn("status=success", compact)
        self.assertIn("errors=0", compact)
        self.assertNotIn("failed", compact.replace("0 failed", ""))

    # A whole job is read as one: its summary goes in front of its lines, which all stay; decompress drops the
    # summary again.
    def test_github_actions_log_loses_only_its_timestamps(self):
        log = read("ci_log", "github_actions.log")
        raw = brevitron.compress(log)
        self.assertNotIn("2024-03-11T09:14", text_of(raw))
        restored = brevitron.decompress(raw).splitlines()
        unwrapped = lines_without(r"^\d{4}-\d\d-\d\dT[\d:.]+Z ", log).splitlines()
        self.assertEqual(restored[0], "Current runner version: '2.314.1'")
        self.assertIn("##[error]Process completed with exit code 1.", restored)
        # Every restored line is a line of the log without its timestamp, in order.
        it = iter(unwrapped)
        for line in restored:
            with self.subTest(line):
                self.assertTrue(any(re.sub("\x1b\\[[0-9;]*m", "", u) == line for u in it))

    def test_jenkins_log_loses_only_its_pipeline_prefixes(self):
        log = read("ci_log", "jenkins.log")
        restored = brevitron.decompress(brevitron.compress(log))
        self.assertEqual(restored, lines_without(r"^\[Pipeline\] ", log))
        self.assertTrue(restored.endswith("ERROR: script returned exit code 1\nFinished: FAILURE\n"))

    def test_gitlab_log_reports_the_failed_job(self):
        compact = text_of(brevitron.compress(read("ci_log", "gitlab_ci.log")))
        self.assertNotIn("\x1b", compact)
        # The whole job is read as one: one summary sees the failing step, and the failure itself stays.
        self.assertIn("CI|SUMMARY|provider=gitlab_ci", compact)
        # GitLab's section marker ends with a lone CR, which ends the line: the section is named by its id.
        self.assertIn("CI|STEP|n=step_script st=failed", compact)
        self.assertIn("FAILED tests/test_inventory.py::test_reserve_stock - AssertionError: assert False is True",
                      compact)
        self.assertIn("ERROR: Job failed: exit code 1", compact)

    def test_text_starting_with_dates_is_not_unwrapped(self):
        # The first "Z" of each line is a word's, so no line carries a CI timestamp prefix.
        report = ("2024-03-02 ZFS scrub of tank started by cron at 2024-03-02T03:00:00Z (weekly)\n"
                  "2024-03-02 ZFS scrub of tank finished at 2024-03-02T04:12:09Z with 0 errors\n"
                  "2024-03-02 Zpool status: ONLINE, last resilver 2024-02-11T22:40:00Z took 3h\n")
        self.assertEqual(brevitron.decompress(brevitron.compress(report)), report)


class RustGoTest(unittest.TestCase):
    def test_goroutine_dump_round_trips_with_full_paths(self):
        dump = read("rust_go", "goroutine_dump.txt")
        raw = brevitron.compress(dump)
        compact = text_of(raw)
        self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(dump))
        self.assertNotIn("/usr/local/go/src/net/http/server.go", compact)
        self.assertIn("goroutine 42 [running]:\n", compact)
        # A dump this size is cut into paragraphs; the blank lines between them come back.
        self.assertEqual(brevitron.decompress(raw), dump)

    def test_frame_shaped_lines_of_other_text_keep_their_indentation(self):
        # Decompression runs over every output; a port list has the shape of a goroutine frame.
        compose = ("services:\n"
                   "  web:\n"
                   "    image: nginx:1.25\n"
                   "    restart: unless-stopped\n"
                   "    depends_on:\n"
                   "      - api\n"
                   "    ports:\n"
                   "      - 8080:80\n"
                   "      - 8443:443\n"
                   "  api:\n"
                   "    build: ./api\n"
                   "    environment:\n"
                   "      LOG_LEVEL: info\n"
                   "      DATABASE_HOST: db\n"
                   "  db:\n"
                   "    image: postgres:16\n"
                   "    volumes:\n"
                   "      - pgdata:/var/lib/postgresql/data\n"
                   "volumes:\n"
                   "  pgdata: {}\n")
        self.assertEqual(brevitron.decompress(brevitron.compress(compose)), compose)

    def test_repeated_error_code_adds_statistics_after_the_errors(self):
        # The statistics line only restates: the errors alone are shown without it, every line of them kept but
        # the empty gutter lines, since it would make them longer. Behind a build whose crate lines fold it pays,
        # and follows the errors.
        errors = read("rust_go", "cargo_errors.txt")
        self.assertEqual(text_of(brevitron.compress(errors)).splitlines(),
                         [line for line in errors.splitlines() if line.strip() != "|"])
        build = "".join(f"   Compiling dep{n} v0.{n}.1\n" for n in range(30)) + errors
        compact = text_of(brevitron.compress(build))
        self.assertIn("error[E0425]: cannot find value `cursor` in this scope\n", compact)
        self.assertTrue(compact.endswith("\n[ERROR_STATS] error[E0308] occurred 2 times; "
                                         "For more information about an error, try `rustc --explain E0308`.; "
                                         "error: could not compile `ledger` (lib) due to 3 previous errors\n"))

    def test_cargo_and_go_runs_become_counts(self):
        cases = [
            ("cargo_build.txt", ["[CARGO] Compiling 17 crates (details suppressed)",
                                 "  --> src/net/client.rs:42:13",
                                 "  = note: `#[warn(dead_code)]` on by default"]),
            # cargo's own result line is the run's count; the failure keeps its panic place and values.
            ("cargo_test.txt", ["[TEST] Running 6 tests",
                                "test store::journal::tests::replays_after_crash ... FAILED",
                                "thread 'store::journal::tests::replays_after_crash' panicked at "
                                "src/store/journal.rs:212:9:",
                                "  left: 3",
                                " right: 4",
                                "test result: FAILED. 5 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
                                "finished in 0.02s",
                                "error: test failed, to rerun pass `--lib`"]),
            ("go_test.txt", ["[GO TEST] 4 passed, 1 failed",
                             "=== RUN   TestServerShutdown",
                             "--- FAIL: TestServerShutdown",
                             "FAIL\tgithub.com/acme/widget/server\t5.347s"]),
        ]
        for name, wanted in cases:
            with self.subTest(name):
                log = read("rust_go", name)
                raw = brevitron.compress(log)
                self.assertLess(json.loads(raw)["metadata"]["compressed_size"], len(log))
                restored = brevitron.decompress(raw).splitlines()
                for line in wanted:
                    self.assertIn(line, restored)
                self.assertNotIn("   Compiling tokio v1.36.0", restored)
                self.assertNotIn("test store::journal::tests::appends ... ok", restored)


if __name__ == "__main__":
    unittest.main()
