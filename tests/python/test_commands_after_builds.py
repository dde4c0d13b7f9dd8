"""A tool's run followed, in the same short session, by another command and its output: the build or test plugin
that reads the run never drops the other command's lines. Every piece is real output kept in tests/data (pytest's
runs of the cart suite in each report form, Gradle, Bazel, Maven, gcc, dotnet, cargo, go, jest, a psql session against a real server, a
JUnit report pytest wrote)."""
import pathlib
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def read(path):
    return (DATA / path).read_text(encoding="utf-8")


def psql_part():
    # The psql command and its error lines, up to the next prompt.
    lines = read("db_log/psql_errors_session.txt").split("\n")
    end = next(i for i in range(1, len(lines)) if lines[i].startswith("$ "))
    return "\n".join(lines[:end]) + "\n"


def report_part():
    return "$ cat report.xml\n" + read("artifact_summary/pytest_small.xml")


def run_part(path, command):
    text = read(path)
    return text if text.startswith("$ ") else f"{command}\n{text}"


# (run, the command that ran it when the output does not hold its prompt)
RUNS = [
    ("pytest/cart_line_quiet.txt", "$ pytest -q --tb=line"),
    ("pytest/cart_stop_first.txt", "$ pytest -x"),
    ("pytest/cart_no_traceback.txt", "$ pytest --tb=no"),
    ("pytest/cart_passing.txt", "$ pytest -q"),
    ("pytest/cart_collection_error.txt", "$ pytest"),
    ("pytest/cart_short_report_all.txt", "$ pytest -rA --tb=short"),
    ("pytest/cart_auto_verbose.txt", "$ pytest -v"),
    ("android_gradle/gradle_test_failure.log", "$ ./gradlew test"),
    ("android_gradle/gradle_compile_error.log", "$ ./gradlew build"),
    ("bazel/test_run.log", "$ bazel test //..."),
    ("maven/compile_error.log", "$ mvn -B compile"),
    ("gcc_log/make_k_errors.log", "$ make -k"),
    ("dotnet/build_and_test.log", "$ dotnet test"),
    ("rust_go/cargo_test_failures.txt", "$ cargo test"),
    ("rust_go/cargo_errors.txt", "$ cargo build"),
    ("rust_go/go_test_panic.txt", "$ go test ./..."),
    ("nodejs/jest_small.txt", "$ npx jest"),
]

AFTER = [("psql", psql_part), ("report", report_part)]


def contains_block(haystack, block):
    lines = haystack.split("\n")
    want = block.rstrip("\n").split("\n")
    return any(lines[i : i + len(want)] == want for i in range(len(lines) - len(want) + 1))


class CommandsAfterBuildsTest(unittest.TestCase):
    def test_the_next_command_and_its_output_come_back(self):
        for path, command in RUNS:
            for label, part in AFTER:
                after = part()
                session = run_part(path, command) + after
                with self.subTest(run=path, after=label):
                    back = brevitron.decompress(brevitron.compress(session))
                    if label == "psql":
                        self.assertTrue(contains_block(back, after), back)
                        continue
                    # The report comes back as written or as its reader's summary, under its command.
                    prompt, _, printed = back.partition("$ cat report.xml\n")
                    self.assertTrue(prompt != back, back)
                    if printed.startswith("<"):
                        self.assertEqual(printed.rstrip("\n"), after.partition("\n")[2].rstrip("\n"))
                    else:
                        self.assertTrue(printed.startswith("JUNIT|SUMMARY|suites=1 tests=4 failures=1 "), back)

    def test_the_run_is_still_read_when_another_command_follows(self):
        # The pytest run keeps its reading (its counts line) with the other command after it.
        session = run_part("pytest/cart_line_quiet.txt", "$ pytest -q --tb=line") + psql_part()
        compressed = brevitron.compress(session)
        self.assertIn("PYTEST:", brevitron.decompress(compressed))


if __name__ == "__main__":
    unittest.main()
