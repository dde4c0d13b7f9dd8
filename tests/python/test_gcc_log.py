"""C and C++ build logs end to end, on output captured from this machine's g++, make, CMake, Ninja, CTest
and binutils (tests/data/gcc_log/make_fixture.sh regenerates it): diagnostics become "$GCC" records whose
file, line, column and message survive compression, repeated directories go into an inline "paths: "
dictionary that decompress expands again, and nm and size output become tagged records."""
import json
import pathlib
import re
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "gcc_log"

# A compiler diagnostic as g++ prints it: file, line, column, level and message.
DIAGNOSTIC = re.compile(r"^(?P<file>[^\s:][^:]*):(?P<line>\d+):(?P<col>\d+): (?P<lvl>(?:fatal )?error|warning): "
                        r"(?P<msg>.*)$")


def read(name):
    with open(DATA / name, encoding="utf-8", newline="") as f:
        return f.read()


def text_of(output):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in output["tokens"] if "Text" in t)


def round_trip(text):
    raw = brevitron.compress(text)
    return json.loads(raw), brevitron.decompress(raw)


class GccLogTest(unittest.TestCase):
    def test_errors_survive_compression(self):
        for name in ("make_build.log", "ninja_build.log"):
            with self.subTest(name):
                original = read(name)
                output, restored = round_trip(original)
                self.assertLess(output["metadata"]["compressed_size"], output["metadata"]["original_size"])
                self.assertIn("$GCC ", text_of(output))
                restored_lines = restored.splitlines()
                errors = [m for m in map(DIAGNOSTIC.match, original.splitlines()) if m and "error" in m["lvl"]]
                self.assertGreaterEqual(len(errors), 3)
                for error in errors:
                    position = f"{error['file']}:{error['line']}:{error['col']}"
                    with self.subTest(position):
                        self.assertTrue(
                            any(position in line and error["msg"] in line for line in restored_lines),
                            f"{position} {error['msg']} lost")

    def test_a_bracketed_directory_stays_in_the_file_name(self):
        # "gen[2]" is part of the path: a record naming "/src/..." alone would point at another file.
        for directory in ("gen[2]", "v1.2[rc]", "a b[3]/c"):
            with self.subTest(directory):
                original = read("make_build.log").replace("projects/inventory_service",
                                                          f"projects/{directory}/inventory_service")
                output, restored = round_trip(original)
                # Where rewriting saves nothing (a path with a blank costs as much either way) the log comes
                # back as it was; where it is rewritten, it is the build log reader's work.
                if text_of(output) != original:
                    self.assertIn("$GCC ", text_of(output))
                errors = [m for m in map(DIAGNOSTIC.match, original.splitlines()) if m and "error" in m["lvl"]]
                self.assertGreaterEqual(len(errors), 3)
                for error in errors:
                    self.assertIn(f"/{directory}/", error["file"])
                    position = f"{error['file']}:{error['line']}:{error['col']}"
                    self.assertTrue(any(position in line and error["msg"] in line for line in restored.splitlines()),
                                    f"{position} lost")

    def test_make_records(self):
        original = read("make_build.log")
        output, restored = round_trip(original)
        self.assertIn("make[1] $MAKE 1 Entering /home/dev/workspace/projects/inventory_service/src/storage\n", restored)
        # The linker's undefined reference keeps its object, offset and symbol.
        self.assertIn("$LD main.cpp .text+", restored)
        self.assertIn("undef inventory::restock(int)\n", restored)
        self.assertRegex(restored, r"\[DIAG\] \d+ context lines omitted\n")
        self.assertRegex(restored, r"\[SUMMARY\] \d+ errors, \d+ warnings\n")
        # Source excerpts under a diagnostic are gone.
        self.assertNotIn("   14 |   for (const auto& item : items) sum = sum + item;", restored)

    def test_cmake_and_ninja_records(self):
        _, restored = round_trip(read("ninja_build.log"))
        for record in ("$CMAKE CXX=GNU ", "-- Detecting CXX compiler ABI info - done\n", "$CMAKE check:skip CXX compiler /usr/bin/c++\n",
                       "$CMAKE configured\n", "$CMAKE generated\n",
                       "$CMAKE build_dir /home/dev/workspace/projects/ninja_service/build\n"):
            with self.subTest(record):
                self.assertIn(record, restored)
        self.assertRegex(restored, r"\[\d(?:\.\.\d)?/6\] Building CXX object CMakeFiles/")

    def test_verbose_log_whose_path_dictionary_would_cost_more_comes_back_as_printed(self):
        # "/usr/include" costs a model fewer tokens than "$P1": an inline path dictionary of it, and the
        # records around it, would make this short log longer, so it is shown as printed.
        original = read("verbose.log")
        output, restored = round_trip(original)
        compressed = text_of(output)
        self.assertNotIn("paths: ", compressed)
        self.assertIn("\n /usr/include/x86_64-linux-gnu/c++/12\n", compressed)
        self.assertEqual(restored, original)

    def test_binutils_records(self):
        nm = text_of(json.loads(brevitron.compress(read("nm.log"))))
        self.assertIn("$NM T main\n", nm)
        self.assertIn("$NM U puts@GLIBC_2.2.5\n", nm)
        self.assertRegex(nm, r"\$NM local:( [a-z]=\d+)+\n")
        self.assertNotIn("[SUMMARY]", nm)
        self.assertNotIn("paths: ", nm)
        size = text_of(json.loads(brevitron.compress(read("size.log"))))
        self.assertTrue(size.startswith("$SIZE\n$SIZE "), size)
        self.assertIn("net_test.cpp.o text=112 data=0 bss=0 dec=112\n", size)

    def test_timestamps_are_rebased(self):
        log = ("[2024-05-01T10:00:00Z] g++ -c /home/dev/workspace/projects/app/src/main.cpp -o main.o\n"
               "[2024-05-01T10:00:02.500Z] /home/dev/workspace/projects/app/src/main.cpp:3:5: error: "
               "'undeclared' was not declared in this scope\n"
               "[2024-05-01T10:00:02.600Z]     3 |     undeclared();\n")
        output, restored = round_trip(log)
        self.assertEqual(output["metadata"]["base_timestamp"], "2024-05-01T10:00:00+00:00")
        self.assertIn("[T+0ms] g++ -c", restored)
        self.assertIn("[T+2500ms] $GCC /home/dev/workspace/projects/app/src/main.cpp:3:5 error "
                      "'undeclared' was not declared in this scope\n", restored)

    def test_hostile_inputs(self):
        cases = {
            "huge line": "src/a.c:1:1: error: " + "x" * 3_000_000 + "\n",
            "binary": "gcc: error: \x00\xff\ufffd make[1]: \x1b[31m\n" * 200,
            "truncated": "In file included from /usr/include/stdio.h:27,\n/home/u/proj/src/a.c:12:",
            "brackets": "]]]] [ 1%] [1/2] " * 100_000,
        }
        for name, text in cases.items():
            with self.subTest(name):
                output = json.loads(brevitron.compress(text))
                self.assertIsInstance(brevitron.decompress(json.dumps(output)), str)


if __name__ == "__main__":
    unittest.main()
