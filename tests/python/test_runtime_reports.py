"""Node.js tool output, pytest sessions, PHP and Ruby errors, Spring Boot start-up logs and Unity and Unreal
editor logs end to end: tool runs become bracketed summaries or count lines, error pages lose their tags,
console lines and asset loads shrink, and the path, package and macro tokens come back on decompress."""
import gzip
import json
import pathlib
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def read(plugin, name):
    with open(DATA / plugin / name, encoding="utf-8", newline="") as f:
        return f.read()


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in json.loads(raw)["tokens"] if "Text" in t)


class NodeJsTest(unittest.TestCase):
    def test_summaries(self):
        cases = [
            ("npm_install.txt", ["[NPM] 5 deprecation warnings suppressed", "added 1287 packages in 41s",
                                 "found 0 vulnerabilities"]),
            ("pnpm_yarn.txt", ["[PNPM] install deprecated=2 Packages: +942", "Done in 17.3s",
                               "[YARN] install warnings=2 steps=4", "Done in 38.92s."]),
            ("tsc_build.txt", ["[TSC] 3 errors, 1 warnings", "Errors  Files"]),
            ("eslint.txt", ["[ESLINT] 5 problems (4 errors, 1 warnings)",
                            "[ESLINT] Top errors: no-unused-vars (2), eqeqeq (1)"]),
            ("jest.txt", ["[JEST] Tests: 1 failed, 2 skipped, 25 passed, 28 total (4.812 s)",
                          "[JEST] Test Suites: 1 failed, 2 passed, 3 total",
                          "[JEST] Failed suites: src/api/client.test.js (see details below)",
                          "  \u25cf ApiClient \u203a retries failed requests three times"]),
            ("vitest.txt", ["[VITEST] Tests: 2 passed, 1 failed, 1 skipped (4 total)",
                            "[VITEST] Failed: src/utils/math.test.ts > divides by zero safely (see details below)"]),
        ]
        for name, wanted in cases:
            with self.subTest(name):
                source = read("nodejs", name)
                raw = brevitron.compress(source)
                lines = text_of(raw).splitlines()
                for line in wanted:
                    self.assertIn(line, lines)
                self.assertLess(len(text_of(raw)), len(source))

    def test_jest_run_is_compacted_once(self):
        # A --verbose run is one run: one count as Jest printed it, each failure with its place and reason once,
        # its passing listing and the repeated failure summary counted as lines left out.
        cases = [
            ("jest_200k.txt.gz", "2 failed, 38 passed, 40 total", "4 failed, 2 skipped, 2 todo, 4800 passed",
             ["cart 7 \u203a total of file 7", "cart 7 \u203a finds order of file 7", "cart 23 \u203a total of file 23",
              "cart 23 \u203a finds order of file 23"],
             ["at Object.toBe (src/cart7.test.js:126:46)", "at Object.findOrder (src/cart23.test.js:129:12)",
              "missing order 7", "Received: 1499"]),
            ("jest_huge.txt.gz", "3 failed, 97 passed, 100 total", "6 failed, 3 skipped, 3 todo, 40000 passed",
             ["cart 98 \u203a total of file 98", "cart 50 \u203a finds order of file 50",
              "cart 3 \u203a total of file 3"],
             ["at Object.toBe (src/cart3.test.js:406:46)", "at Object.findOrder (src/cart50.test.js:409:12)"]),
        ]
        for name, suites, tests, failures, reasons in cases:
            with self.subTest(name):
                with gzip.open(DATA / "nodejs" / name, "rt", encoding="utf-8", newline="") as f:
                    source = f.read()
                raw = brevitron.compress(source)
                restored = brevitron.decompress(raw)
                self.assertEqual(restored.count("Test Suites:"), 1)
                self.assertIn("[JEST] Test Suites: " + suites + "\n", restored)
                self.assertIn("[JEST] Tests: " + tests, restored)
                self.assertNotIn("[VITEST]", restored)
                for failure in failures:
                    self.assertEqual(restored.count("\u25cf " + failure + "\n"), 1, failure)
                for reason in reasons:
                    self.assertIn(reason, restored)
                self.assertIn("lines of passing suites and tests omitted", restored)
                self.assertLess(len(restored), len(source) // 50)

    def test_tsc_diagnostic_without_found_line_keeps_later_output(self):
        source = read("nodejs", "tsc_no_found.txt")
        raw = brevitron.compress(source)
        lines = text_of(raw).splitlines()
        self.assertIn("[TSC] 1 errors, 0 warnings", lines)
        # The place the diagnostic refers to and its message stay; the code excerpts go.
        self.assertIn("  src/routes/parse.ts:4:40", lines)
        self.assertIn("    An argument for 'strict' was not provided.", lines)
        self.assertEqual(lines[-2:], [
            "Deploy step skipped: type check failed for commit 9f3c2ab on branch release/2024.03",
            "Notifying #deploys channel with the failure summary",
        ])
        # The diagnostic's path token expands again.
        self.assertIn("src/routes/orders.ts:88:14 - error TS2554: Expected 2 arguments, but got 1.",
                      brevitron.decompress(raw).splitlines())


class PytestTest(unittest.TestCase):
    def test_sessions(self):
        cases = [
            ("session_verbose.txt", "PYTEST: passed=4 failed=1 skipped=1 errors=1 xfail=1 xpass=1"),
            ("session_quiet.txt", "PYTEST: passed=210 failed=1 skipped=1 errors=1 xfail=1 xpass=0"),
        ]
        for name, counts in cases:
            with self.subTest(name):
                source = read("pytest", name)
                raw = brevitron.compress(source)
                lines = text_of(raw).splitlines()
                self.assertEqual(lines[0], "=" * 29 + " test session starts " + "=" * 30)
                self.assertIn(counts, lines)
                self.assertLess(len(text_of(raw)), len(source) // 2)

    def test_failing_test_ids_come_back(self):
        raw = brevitron.compress(read("pytest", "session_verbose.txt"))
        compact = text_of(raw)
        self.assertNotIn("tests/unit/test_cart.py::TestCart::test_total_with_discount\n", compact)
        back = brevitron.decompress(raw).splitlines()
        # Named once, by the short test summary's line, which holds the reason too.
        self.assertIn("FAILED tests/unit/test_cart.py::TestCart::test_total_with_discount - assert 1214 == 1215", back)
        self.assertIn("ERROR tests/unit/test_orders.py::test_create_order", back)

    def test_quiet_session_keeps_summary_failures(self):
        lines = text_of(brevitron.compress(read("pytest", "session_quiet.txt"))).splitlines()
        self.assertIn("collected 214 items", lines)
        self.assertIn("ERROR tests/integration/test_checkout.py::test_gift_card - ModuleNotFoundError: "
                      "No module named 'giftcards'", lines)


class PhpRubyTest(unittest.TestCase):
    def test_traces_pass_unchanged(self):
        for name in ["php_fatal.txt", "rails_trace.txt"]:
            with self.subTest(name):
                source = read("php_ruby", name)
                raw = brevitron.compress(source)
                self.assertEqual(text_of(raw), source)
                self.assertEqual(brevitron.decompress(raw), source)

    def test_error_page_loses_its_tags(self):
        compact = text_of(brevitron.compress(read("php_ruby", "whoops_page.html")))
        self.assertNotIn("<", compact)
        self.assertIn("Whoops! There was an error.", compact)
        self.assertIn("Undefined variable $cart", compact)


class SpringBootTest(unittest.TestCase):
    def test_startup_log(self):
        source = read("spring_boot", "startup.log")
        raw = brevitron.compress(source)
        compact = text_of(raw)
        # A line that stands twice stays as written: a macro for it would cost more than it saves.
        self.assertIn("  Init bean applicationTaskExecutor\n", compact)
        self.assertNotIn("INFO 48213", compact)
        self.assertIn("Application run failed", compact)
        back = brevitron.decompress(raw).splitlines()
        self.assertIn("com.acme.shop.ShopApplication Starting ShopApplication v1.8.0 using Java 21.0.2 with PID 48213",
                      back)
        self.assertIn("  Init bean applicationTaskExecutor", back)
        self.assertIn("Downloaded from central https://repo.maven.apache.org/maven2/org/springframework/boot/"
                      "spring-boot-starter-web/3.2.3/spring-boot-starter-web-3.2.3.pom (3.1 kB at 48 kB/s)", back)


class UnityUnrealTest(unittest.TestCase):
    def test_unreal_loads_fold_and_tokens_expand(self):
        source = read("unity_unreal", "unreal_editor.log")
        raw = brevitron.compress(source)
        lines = text_of(raw).splitlines()
        self.assertIn("[ENGINE_ASSETS: 7 objects loaded]", lines)
        # An id named once stays in its line: a reference to it would cost more than it saves.
        self.assertIn("Package 7F3C9A20B14D4E8A9C12D0E5F6A7B8C9 could not be mounted", text_of(raw))
        back = brevitron.decompress(raw)
        kept = [line for line in source.splitlines() if "Loading Object" not in line]
        self.assertEqual(back.splitlines(), kept[:2] + ["[ENGINE_ASSETS: 7 objects loaded]"] + kept[2:])

    def test_unity_log_keeps_its_lines(self):
        source = read("unity_unreal", "unity_editor.log")
        raw = brevitron.compress(source)
        # The one path of the log is named once: it stays as written.
        self.assertIn("in /Users/dev/Projects/Arena/Assets/Scripts/PlayerController.cs:48", text_of(raw))
        self.assertEqual(brevitron.decompress(raw), source)


class HostileInputTest(unittest.TestCase):
    def test_returns_on_hostile_input(self):
        cases = [
            ("huge_tsc_line", "npm " + "x" * 3_000_000 + " - error TS1\n"),
            ("binary_pytest", "pytest ::test_\x00\udcff PASSED\n".encode("utf-8", "surrogateescape")
             .decode("utf-8", "replace") * 1000),
            ("truncated_jest", "PASS a.test.js\nFAIL b.test.js\n  \u25cf x\nTests:"),
            ("spring_near_misses", "t" + " INFO --- [ ] a :" * 100_000),
            ("unreal_loads", "LogUObject: Loading Object /Game/A.A\n" * 50_000),
            ("php_unclosed_tags", "<html>" + "<" * 1_000_000),
        ]
        for name, source in cases:
            with self.subTest(name):
                out = json.loads(brevitron.compress(source))
                self.assertIsInstance(out["tokens"], list)


if __name__ == "__main__":
    unittest.main()
