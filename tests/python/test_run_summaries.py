"""Real job logs and tool outputs (tests/data/ci_log/sweep_* and tooljob_*, made by make_sweep_fixtures.sh and
make_tool_jobs_fixtures.sh): however large, and on whichever road, each run is read once. A job has one job-level
summary whose status is the job's and which names the job's CI system; each pytest session one PYTEST line whose
counts are its own final line's."""
import gzip
import json
import pathlib
import re
import unittest

import brevitron
from test_corpus import compressed_text

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "ci_log"
FINAL = re.compile(r"^(?:=+ )?((?:\d+ \w+(?:, )?)+) in [\d.]+s")
# The CI system each job log's name starts with.
PROVIDERS = {"gitlab": "gitlab_ci", "github": "github_actions", "jenkins": "jenkins", "azure": "azure_pipelines",
             "travis": "travis_ci", "buildkite": "buildkite", "circleci": "circleci"}


def read(path):
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def read_back(text):
    """The compressed form of `text` (its tokens as written) and the text it decompresses to."""
    raw = brevitron.compress(text)
    return compressed_text(json.loads(raw)), brevitron.decompress(raw)


class RunSummariesTest(unittest.TestCase):
    def test_one_summary_per_job(self):
        logs = [p for pattern in ["sweep_*_failed.log*", "sweep_*_passed.log*", "tooljob_*_failed.log*",
                                  "tooljob_*_passed.log*"] for p in sorted(DATA.glob(pattern))]
        self.assertGreater(len([p for p in logs if not p.name.endswith(".facts")]), 60)
        for path in logs:
            if path.name.endswith(".facts"):
                continue
            with self.subTest(path.name):
                text = read(path)
                compact, restored = read_back(text)
                status = "failed" if "_failed." in path.name else "success"
                self.assertNotIn("status=" + ("success" if status == "failed" else "failed"), compact)
                if restored == text and len(compact) >= len(text):
                    continue  # a short job kept as it is states its own result
                summaries = re.findall(r"^CI\|SUMMARY\|.*$", compact, re.M)
                # Buildkite writes no line that ends every job, so its log is read in pieces; a job under 2 KiB
                # may go whole to the plugin of the one tool it ran, which keeps its result line. Neither is
                # read as a job, and neither may get two summaries.
                if path.name.startswith("tooljob_") and (len(text) < 2048 or "_buildkite_" in path.name):
                    self.assertLessEqual(len(summaries), 1, summaries)
                    if not summaries:
                        continue
                self.assertEqual(len(summaries), 1, summaries)
                self.assertIn(f" status={status} ", summaries[0])
                provider = PROVIDERS[path.name.split("_")[1]]
                self.assertTrue(summaries[0].startswith(f"CI|SUMMARY|provider={provider} "), summaries[0])

    def test_a_short_job_is_read_as_a_job(self):
        # Under 2 KiB a job is one slice; read by the plugin of the tool it ran, it got no job summary, or one
        # with the wrong status. A job whose summary costs more than it saves comes back as written, which
        # states its own result.
        for name, status in [("tooljob_gitlab_plain_pytest_q2_failed.log", "failed"),
                             ("tooljob_gitlab_plain_unittest_v_failed.log", "failed"),
                             ("tooljob_travis_pytest_ok2_passed.log", "success"),
                             ("tooljob_jenkins_pytest_q2_failed.log", "failed")]:
            with self.subTest(name):
                text = read(DATA / name)
                self.assertLess(len(text.encode()), 2048)
                compact, restored = read_back(text)
                if name in ("tooljob_gitlab_plain_unittest_v_failed.log", "tooljob_jenkins_pytest_q2_failed.log"):
                    self.assertEqual(compact, text)
                    self.assertEqual(restored, text)
                    continue
                summaries = re.findall(r"^CI\|SUMMARY\|.*$", compact, re.M)
                self.assertEqual(len(summaries), 1, compact)
                self.assertIn(f" status={status} ", summaries[0])

    def test_one_pytest_line_per_session(self):
        # Sessions one after another with other tools' output between them, bare: the dulwich session's
        # final line is longer than the terminal and keeps one "=" at each end.
        for name in ["sweep_pytest_v_824.txt", "sweep_bare_runs_mid.txt", "sweep_bare_runs_large.txt.gz",
                     "tooljob_bare_mid.txt", "tooljob_bare_large.txt.gz"]:
            with self.subTest(name):
                text = read(DATA / name)
                finals = [m.group(1) for m in map(FINAL.match, text.splitlines()) if m]
                self.assertGreater(len(finals), 0)
                lines = re.findall(r"^PYTEST: (.*)$", read_back(text)[1], re.M)
                self.assertEqual(len(lines), len(finals), lines)
                for final, line in zip(finals, lines):
                    counts = dict(part.split("=") for part in line.split())
                    for number, outcome in re.findall(r"(\d+) (passed|failed|skipped)", final):
                        self.assertEqual(counts[outcome], number, (final, line))

    def test_one_go_test_summary_per_stream(self):
        # A `go test -json` stream of a few hundred kilobytes, too long for one slice: each package's counts and
        # the total are the stream's, stated once.
        events, expected = [], {}
        for n in range(200):
            package = f"example.com/shop/pkg{n}"
            outcomes = ["pass", "pass", "skip"] + (["fail"] if n % 3 else [])
            for i, outcome in enumerate(outcomes):
                test = f"TestCase{i}"
                events.append({"Action": "run", "Package": package, "Test": test})
                events.append({"Action": "output", "Package": package, "Test": test, "Output": f"=== RUN   {test}\n"})
                if outcome == "fail":
                    events.append({"Action": "output", "Package": package, "Test": test,
                                   "Output": f"    cart_test.go:{n + 10}: got {n}, want {n + 1}\n"})
                events.append({"Action": "output", "Package": package, "Test": test,
                               "Output": f"--- {outcome.upper()}: {test} (0.00s)\n"})
                events.append({"Action": outcome, "Package": package, "Test": test, "Elapsed": 0})
            events.append({"Action": "fail" if n % 3 else "pass", "Package": package, "Elapsed": 0.01})
            expected[package] = outcomes
        text = "".join(json.dumps(e, separators=(",", ":")) + "\n" for e in events)
        self.assertGreater(len(text), 200_000)
        compact, _ = read_back(text)
        totals = {"pass": 0, "fail": 0, "skip": 0}
        for package, outcomes in expected.items():
            counts = {o: outcomes.count(o) for o in totals}
            line = (f"PKG: {package} | {len(outcomes)} tests, {counts['pass']} passed, {counts['fail']} failed, "
                    f"{counts['skip']} skipped")
            self.assertEqual(len(re.findall("^" + re.escape(line) + "$", compact, re.M)), 1, package)
            for o in totals:
                totals[o] += counts[o]
        summaries = re.findall(r"^SUMMARY: .*$", compact, re.M)
        self.assertEqual(summaries, [f"SUMMARY: {len(expected)} packages, {sum(totals.values())} tests, "
                                     f"{totals['pass']} passed, {totals['fail']} failed, {totals['skip']} skipped"])


if __name__ == "__main__":
    unittest.main()
