"""scripts/code_order.py: reading the link map and callgrind profiles, and the linker script it writes."""

import importlib.util
import io
import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("code_order", ROOT / "scripts" / "code_order.py")
code_order = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(code_order)

# A link map cut down to the shapes ld writes: a short section name with its
# address on the same line, a long one with the address on the next, symbol
# lines, a section the link dropped (address 0), and data.
MAP = """\
Archive member included to satisfy reference by file (symbol)

/usr/lib/libz.a(inflate.o)
                              core.a(a.o) (inflate)

Discarded input sections

 .text._ZN3fooEv
                0x0000000000000000       0x10 core.a(a.o)

Linker script and memory map

.text           0x0000000000001000     0x2000
 *(.text .text.*)
 .text          0x0000000000001000      0x200 /usr/lib/libz.a(inflate.o)
                0x0000000000001000                inflate
 .text._ZN9brevitron8compressEv
                0x0000000000001200       0x40 core.a(a.o)
                0x0000000000001200                _ZN9brevitron8compressEv
 .text.unused   0x0000000000000000        0x0 core.a(a.o)
 .text.startup  0x0000000000001240       0x20 /tmp/obj/init.o
 .data          0x0000000000005000       0x10 core.a(a.o)
"""

# A callgrind profile with its name compression: ids defined on first use by
# fn=, cfn=, ob= or cob=, and recursion levels as a 'N suffix.
PROFILE = """\
version: 1
ob=(1) /lib/libc.so.6
fn=(1) memcpy
0 5
ob=(2) /m/brevitron.so
fn=(2) _ZN9brevitron8compressEv
0 3
cob=(1)
cfn=(3) helper
calls=1 0
0 9
fn=(4) inflate'2
0 1
ob=(1)
fn=(3)
0 2
ob=(2)
fn=(1)
0 1
"""


class ParseTest(unittest.TestCase):
    def test_a_map_linked_with_the_list_is_told_apart(self):
        # The profiler names no function of the placed block, so such a map
        # would give a list without the code placed last time.
        placed = MAP.replace("Linker script and memory map\n\n",
                             "Linker script and memory map\n\n.text.cold_path\n                0x0000000000000800      0x10\n")
        self.assertTrue(code_order.linked_with_list(placed.splitlines(True)))
        self.assertFalse(code_order.linked_with_list(MAP.splitlines(True)))

    def test_map_gives_placed_code_sections_only(self):
        self.assertEqual(code_order.parse_map(MAP.splitlines(True)), [
            (0x1000, 0x200, ".text", "/usr/lib/libz.a(inflate.o)"),
            (0x1200, 0x40, ".text._ZN9brevitron8compressEv", "core.a(a.o)"),
            (0x1240, 0x20, ".text.startup", "/tmp/obj/init.o"),
        ])

    def test_profile_gives_the_module_functions_that_ran(self):
        # An id keeps its name across objects: memcpy named under libc also ran in the module; helper only in libc.
        self.assertEqual(code_order.executed_functions(PROFILE.splitlines(True), "/m/brevitron.so"),
                         {"_ZN9brevitron8compressEv", "inflate", "memcpy"})

    def test_symbols_keep_every_address_of_a_repeated_local_name(self):
        nm = ["0000000000001200 T _ZN9brevitron8compressEv", "0000000000001300 t helper",
              "0000000000001400 t helper", "0000000000005000 d table", "                 U memcpy"]
        self.assertEqual(code_order.parse_symbols(nm), {"_ZN9brevitron8compressEv": [0x1200], "helper": [0x1300, 0x1400]})


class PatternTest(unittest.TestCase):
    def test_patterns(self):
        cases = [
            (".text._ZN3fooEv", "core.a(a.o)", "*(.text._ZN3fooEv)"),
            (".text.unlikely._ZN3fooEv", "core.a(a.o)", "*(.text.unlikely._ZN3fooEv)"),
            (".text", "/usr/lib/libz.a(inflate.o)", "*libz.a:inflate.o(.text)"),
            (".text.startup", "/tmp/obj/init.o", "*init.o(.text.startup)"),
        ]
        for name, file, expected in cases:
            with self.subTest(name=name, file=file):
                self.assertEqual(code_order.section_pattern(name, file), expected)


class OrderTest(unittest.TestCase):
    SECTIONS = [(0x1000, 0x100, ".text", "/l/libz.a(inflate.o)"), (0x1100, 0x10, ".text.a", "x.o"),
                (0x1110, 0x10, ".text.b", "x.o"), (0x1120, 0x10, ".text.c", "x.o"), (0x1130, 0x10, ".text.d", "x.o")]
    SYMBOLS = {"inflate": [0x1000], "inflate_fast": [0x1080], "a": [0x1100], "b": [0x1110], "c": [0x1120],
               "d": [0x1130], "gone": [0x9000]}

    def test_import_first_then_most_used_then_by_first_user(self):
        runs = [{"d"}, {"c", "b"}, {"a", "inflate"}, {"a", "inflate_fast", "gone"}]
        self.assertEqual(code_order.order_sections(runs, self.SYMBOLS, self.SECTIONS),
                         ["*(.text.d)", "*(.text.a)", "*libz.a:inflate.o(.text)", "*(.text.b)", "*(.text.c)"])

    def test_a_second_build_adds_its_own_sections_and_raises_the_counts_of_shared_ones(self):
        # The other build inlined a, c and d away and has a section e of its own;
        # b is used by more of its runs than of the first build's.
        runs = [{"d"}, {"c", "b"}, {"a", "inflate"}, {"a", "inflate_fast", "gone"}]
        other = ([{"e"}, {"b"}, {"b", "e"}, {"b"}], {"b": [0x2000], "e": [0x2010]},
                 [(0x2000, 0x10, ".text.b", "x.o"), (0x2010, 0x10, ".text.e", "x.o")])
        self.assertEqual(code_order.order_sections(runs, self.SYMBOLS, self.SECTIONS, other_builds=[other]),
                         ["*(.text.e)", "*(.text.d)", "*(.text.b)", "*(.text.a)", "*libz.a:inflate.o(.text)",
                          "*(.text.c)"])


@unittest.skipUnless(shutil.which("c++") and shutil.which("ar") and shutil.which("nm"), "needs a C++ toolchain")
class LinkTest(unittest.TestCase):
    LIST = ["*(.text.f3)", "*libdep.a:lib.o(.text)", "*(.text.f1)", "*(.text.missing)"]

    def link(self, tmp):
        """Links own.o and libdep.a with LIST into out.so, its map in out.map."""
        (tmp / "own.cpp").write_text('extern "C" int f1() { return 1; }\nextern "C" int f2() { return 2; }\n'
                                     'extern "C" int f3() { return 3; }\n')
        (tmp / "lib.cpp").write_text('extern "C" int g1() { return 4; }\n')
        subprocess.run(["c++", "-c", "-fPIC", "-ffunction-sections", "own.cpp"], cwd=tmp, check=True)
        subprocess.run(["c++", "-c", "-fPIC", "lib.cpp"], cwd=tmp, check=True)
        subprocess.run(["ar", "rc", "libdep.a", "lib.o"], cwd=tmp, check=True)
        code_order.write_script(self.LIST, tmp / "order.ld")
        subprocess.run(["c++", "-shared", "-o", "out.so", "own.o", "-Wl,--whole-archive", "libdep.a",
                        "-Wl,--no-whole-archive", "-Wl,-T,order.ld", "-Wl,-Map,out.map"], cwd=tmp, check=True)

    def test_linker_places_the_listed_sections_first_in_list_order(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            self.link(tmp)
            nm = subprocess.run(["nm", "--defined-only", "out.so"], cwd=tmp, check=True, capture_output=True,
                                text=True).stdout
            address = {f[2]: int(f[0], 16) for f in (line.split() for line in nm.splitlines()) if len(f) == 3}
            self.assertLess(address["f3"], address["g1"])
            self.assertLess(address["g1"], address["f1"])
            self.assertLess(address["f1"], address["f2"])
            # What the loader runs at load and exit comes first too.
            for name in ("frame_dummy", "_fini"):
                with self.subTest(name=name):
                    self.assertLess(address[name], address["f3"])

    def test_check_names_the_listed_sections_the_link_no_longer_has(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            self.link(tmp)
            map_lines = (tmp / "out.map").read_text().splitlines(True)
        listed, stale = code_order.unmatched_patterns(map_lines)
        self.assertEqual((listed, stale), (len(code_order.LOADER_PATTERNS) + len(self.LIST), ["*(.text.missing)"]))
        # One gone of six: within a share of a fifth, not within a tenth; the
        # failure names it and the commands that make the list anew.
        for share, result in ((0.2, 0), (0.1, 1)):
            with self.subTest(share=share):
                out = io.StringIO()
                self.assertEqual(code_order.check(map_lines, share, out), result)
                self.assertIn("1 of the 6 sections listed no longer exist", out.getvalue())
                self.assertEqual("*(.text.missing)" in out.getvalue(), bool(result))
                self.assertEqual("-DBREVITRON_CODE_ORDER=OFF" in out.getvalue(), bool(result))
        # A module linked without the list cannot be checked, and says so.
        unplaced = [line for line in map_lines if not line.startswith(code_order.PLACED_SECTION)]
        out = io.StringIO()
        self.assertEqual(code_order.check(unplaced, 0.2, out), 1)
        self.assertIn("linked without the list", out.getvalue())


if __name__ == "__main__":
    unittest.main()
