"""Build tool logs end to end: Maven, Gradle/Android, Bazel, .NET, xcodebuild, webpack and Vite output becomes
short records and summaries; xcodebuild records come back as the lines they stand for; hostile input never
breaks a call."""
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


def non_blank_lines(text):
    return [line for line in text.splitlines() if line.strip()]


class MavenTest(unittest.TestCase):
    def test_multi_module_build_folds_downloads_and_warnings(self):
        raw = brevitron.compress(read("maven", "multi_module_test_failure.log"))
        text = text_of(raw)
        self.assertIn("[MAVEN] Resolving 6 dependencies (details suppressed)\n", text)
        self.assertIn("[JAVAC] Warning: [deprecation] Date(int,int,int) in Date has been deprecated in "
                      "/home/ci/work/inventory/inventory-core/src/main/java/com/acme/inventory/core/StockLedger.java"
                      ":57:24 (1 similar warnings suppressed)\n", text)
        self.assertNotIn("Downloaded from central", brevitron.decompress(raw))

    def test_module_with_test_failure_reports_tests_and_build(self):
        text = text_of(brevitron.compress(read("maven", "service_module_short.log")))
        # A failing run's totals stand on "[ERROR] Tests run:" lines.
        self.assertIn("[JUNIT] Tests run: 14, Failures: 1, Errors: 0, Skipped: 0\n", text)
        self.assertIn("OrderServiceTest.rejectsNegativeQuantity:47 expected: <true> but was: <false>", text)
        self.assertTrue(text.endswith("[MAVEN] BUILD FAILURE: 18 classes compiled, 14 tests (1 failed) (3.871 s)\n"))
        self.assertNotIn("T E S T S", text)


class AndroidGradleTest(unittest.TestCase):
    def test_task_stream_becomes_summary_with_failure(self):
        text = text_of(brevitron.compress(read("android_gradle", "assemble_debug.log")))
        lines = text.splitlines()
        self.assertEqual(lines[0], "$ ./gradlew assembleDebug testDebugUnitTest --console=plain")
        # The run is read as one, from its first task to Gradle's own count of its tasks, which the summary
        # states; no count of a part of it (the task lines before the test report's blank line) is given.
        self.assertIn("[GRADLE] tasks=31 executed=27 up_to_date=4 failed=1", lines)
        self.assertNotIn("task lines omitted", text)
        self.assertIn("31 actionable tasks: 27 executed, 4 up-to-date", lines)
        self.assertIn("> Task :app:testDebugUnitTest FAILED", lines)
        self.assertIn("BUILD FAILED in 1m 12s", lines)
        self.assertNotIn("> Task :app:mergeDebugResources", text)
        self.assertNotIn("warn: removing resource", text)


class BazelTest(unittest.TestCase):
    def test_test_run_keeps_verdicts_and_notices(self):
        text = text_of(brevitron.compress(read("bazel", "test_run.log")))
        lines = text.splitlines()
        for want in ("INFO: Analyzed 14 targets (88 packages loaded, 3104 targets configured).",
                     "//server/storage:blob_store_test FAILED in 0.6s",
                     "//server/util:time_test (cached) PASSED in 0.1s",
                     "Target //server:api up-to-date:",
                     "bazel-bin/server/api.runfiles_manifest",
                     "INFO: Build completed, 1 test FAILED, 421 total actions"):
            with self.subTest(want):
                self.assertIn(want, lines)
        self.assertNotIn("Compiling server/http/router.cc", text)


class DotNetTest(unittest.TestCase):
    def test_build_errors_and_stack_frames(self):
        text = text_of(brevitron.compress(read("dotnet", "build_and_test.log")))
        self.assertIn("PdfRenderer.cs(88,31): error CS1061: 'Invoice' does not contain", text)
        self.assertIn("InvoiceController.cs(42,17): error CS0103: The name 'taxRate'", text)
        self.assertIn("  at Acme.Billing.Core.TaxCalculator.Calculate(...) in "
                      "/home/runner/work/billing/src/Acme.Billing.Core/TaxCalculator.cs:line 41\n", text)
        self.assertNotIn("Boolean isConstructor", text)


class XcodeLogTest(unittest.TestCase):
    def test_build_steps_become_records_and_come_back(self):
        original = read("xcode_log", "xcodebuild.log")
        raw = brevitron.compress(original)
        text = text_of(raw)
        self.assertIn("$XC|C|CreateBuildDirectory|", text)
        self.assertIn("$XC|CD|4|", text)
        self.assertLess(len(raw), len(original) * 2)
        # The slicer drops blank lines; every other line comes back byte for byte.
        self.assertEqual(non_blank_lines(brevitron.decompress(raw)), non_blank_lines(original))

    def test_record_like_text_of_other_tools_is_left_alone(self):
        other = '{"note": "$XC|CD|3|/tmp"}\n$XC|B|many|/usr/bin/x|y\n$XC|CD|99999999999999|/a\n'
        output = json.loads(brevitron.compress("x"))
        output["tokens"] = [{"Text": other}]
        self.assertEqual(brevitron.decompress(json.dumps(output)), other)


class WebpackViteTest(unittest.TestCase):
    def test_webpack_build(self):
        text = text_of(brevitron.compress(read("webpack_vite", "webpack_build.log")))
        self.assertTrue(text.startswith("[FRONTEND_ASSETS: 5 items, 1701.5 KiB total]\n"))
        self.assertIn("[MODULES] 7 modules built\n", text)
        self.assertIn("[BUILD_SUMMARY] 2 errors\n", text)
        self.assertNotIn("Version: webpack", text)

    def test_vite_build(self):
        text = text_of(brevitron.compress(read("webpack_vite", "vite_build.log")))
        # Every asset counts in the total, the first one too (0.62 kB of index.html).
        self.assertIn("[FRONTEND_ASSETS: 6 items, 1109.5 KiB total]\n", text)
        # The chunk that the size warning is about is named: it stays as printed, and only it.
        self.assertIn("dist/assets/charts-77c1b0d3.js        612.90 kB │ gzip: 188.02 kB\n", text)
        self.assertNotIn("dist/assets/index-a4f8e2c6.js", text)


class HostileInputTest(unittest.TestCase):
    SAMPLES = [("maven", "multi_module_test_failure.log"), ("android_gradle", "assemble_debug.log"),
               ("bazel", "test_run.log"), ("dotnet", "build_and_test.log"), ("xcode_log", "xcodebuild.log"),
               ("webpack_vite", "webpack_build.log")]

    def test_truncated_binary_and_huge_lines(self):
        for plugin, name in self.SAMPLES:
            sample = read(plugin, name)
            for label, text in (("truncated", sample[: len(sample) // 2 + 7]),
                                ("binary", sample[:600] + "\x00\ufffd\x1b[\x7f" * 50 + sample[600:]),
                                ("huge line", sample[:300] + "x" * 3_000_000 + "\n" + sample[300:])):
                with self.subTest(plugin=plugin, case=label):
                    raw = brevitron.compress(text)
                    self.assertIsInstance(brevitron.decompress(raw), str)


if __name__ == "__main__":
    unittest.main()
