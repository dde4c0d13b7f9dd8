/*
 * Tests the build log plugin as a whole, from detection through compression to its place in the
 * registry and the full pipeline. Detection is checked by exact scores, compression by exact
 * texts: diagnostics become tagged records, source excerpts give way to a count, repeated warnings
 * fold and a summary closes the text. If the result would be longer than the input, the input is
 * kept, which is why many samples here have long lines. Later tests cover line endings,
 * timestamps, test runner output, huge or binary input, and builds judged by their first and last
 * lines.
 */
#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/compression_pipeline/pipeline.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/text_slicer/text_slicer.hpp"
#include "core/timestamp_converter/timestamp_converter.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"
#include "support/reads_whole_cases.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing_support::make_slice;

// Joins the given number of copies without a separator, so a line has to bring its own line feed.
std::string repeat(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(GccLogTest, PatternsCompile) {
  // The accessors return references, so the loop can hold pointers to the patterns themselves.
  // Calling them here reaches each pattern once, outside the operations that depend on it.
  for (const Regex* re : {&gcc_log::make_dir_re(), &gcc_log::progress_re(),
                          &gcc_log::diagnostic_re(), &gcc_log::ninja_progress_re(), &gcc_log::size_header_re(),
                          &gcc_log::size_row_re(), &gcc_log::binutils_section_header_re(),
                          &gcc_log::readelf_section_header_re()}) {
    EXPECT_FALSE(re->pattern().empty());
  }
  // Adding or removing a marker has to change this number as well.
  EXPECT_EQ(gcc_log::ac_markers().pattern_count(), 4u);
  // The remaining tables are reached through the operations that use them.
  EXPECT_TRUE(gcc_log::compress_binutils_block("Disassembly of section .text:\n0000000000000000 <main>:\n"
                                               "   0:\t55\tpush %rbp\n").has_value());
  // The gutter, a line number and a bar, is what makes this an excerpt line.
  EXPECT_TRUE(gcc_log::is_gcc_diagnostic_context_line("  1 | x"));
  EXPECT_TRUE(gcc_log::is_gcc_diagnostic_header_line("a.c:1:1: error: x"));
  // The object section and offset lose their parentheses, the symbol its quotes, and "undefined
  // reference to" becomes "undef".
  EXPECT_EQ(GccLogPlugin::compress_linker_source_ref("a.c:(.text+0x1): undefined reference to 'f'", {}),
            "$LD a.c .text+0x1 undef f");
}

TEST(GccLogTest, RegistryPlace) {
  const PluginList plugins = get_plugins();
  // Looked up by name and not by position, so a new plugin in the list does not disturb the test.
  const auto it = std::find_if(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "gcc_log"; });
  // Fatal, since the iterator is dereferenced below.
  ASSERT_NE(it, plugins.end());
  EXPECT_EQ((*it)->priority(), 150);
  EXPECT_TRUE((*it)->next_plugins().empty());
  // Records are not turned back into the compiler's wording; the tagged form is what comes out
  // again.
  EXPECT_EQ((*it)->decompress("$GCC a.c:1:1 error x\n", Dictionary{}), "$GCC a.c:1:1 error x\n");
}

// A listing names a "cmake" directory or a "gcc" binary among its entries,
// but runs no build: the listing reader takes it.
TEST(GccLogTest, ListingsAreNoBuild) {
  // Both samples are real listings from another plugin's test data, and detection has to turn them
  // down by itself, without help from plugin order.
  const GccLogPlugin plugin;
  for (const char* name : {"du_sh_star.txt", "ls_R_one_directory.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(plugin.detect(make_slice(testing::read_test_data("ls_listing", name))).matched);
  }
}

TEST(GccLogTest, Detect) {
  struct Case {
    const char* name;
    std::string text;
    // Kept apart from the score because the two can disagree: a package record that quotes a
    // compiler run scores 0.8 and is still no match.
    bool matched;
    float confidence;
  };
  // Rows stand in groups around one sign, with the accepted form beside its near misses. A
  // diagnostic at the end of the slice gives 1.0 by itself. Followed by another line, or even by a
  // line feed, it falls back to the marker's weight: with the percentage before it, 0.5 and 0.3
  // make 0.8. Table rows of the size tool count just under their header, while three symbol rows
  // need none.
  const Case cases[] = {
      {"Empty", "", false, 0.0F},
      {"PlainText", "hello world\n", false, 0.0F},
      {"ProgressAloneIsNotEnough", "[ 45%] Building foo", false, 0.3F},
      {"ProgressAndMarker", "[ 45%] Building foo warning: x", true, 0.8F},
      // A percentage counts at the start of the slice, or after a "]" and
      // blanks (Unicode ones too); after a word or on a later line it does not.
      {"ProgressAfterBracket", "[ 3/9] \t [ 45%] Built", false, 0.3F},
      {"ProgressAfterNoBreakSpace", "done]\u00a0[ 7%] Built", false, 0.3F},
      {"ProgressAfterWord", "tests/a.py::test_x PASSED   [ 11%]\n", false, 0.0F},
      {"ProgressOnLaterLine", "x\n[ 45%] Building", false, 0.0F},
      {"NinjaLine", "[3/9] Generating version.h", true, 0.5F},
      {"NinjaNeedsOneLine", "[3/9] Generating version.h\nx\n", false, 0.0F},
      {"MakeDirectory", "make[1]: Entering directory '/x'", true, 0.8F},
      {"CtestResult", "1/3 Test #1: unit ......   Passed    0.02 sec\n", true, 0.4F},
      {"NmRun", "0000000000001139 T main\n0000000000001129 t helper\n                 U puts\n", true, 1.0F},
      {"ShortNmRun", "0000000000001139 T main\n0000000000001129 t helper\n", true, 0.35F},
      {"SizeHeader", "   text\t   data\t    bss\t    dec\t    hex\tfilename\n", true, 0.9F},
      {"SizeTable",
       "   text\t   data\t    bss\t    dec\t    hex\tfilename\n   1517\t    600\t      8\t   2125\t    84d\ta.out\n"
       "    215\t      0\t      0\t    215\t     d7\tb.out\n",
       true, 1.0F},
      {"SizeRowsWithoutHeader", "   1517\t    600\t      8\t   2125\t    84d\ta.out\n", false, 0.0F},
      {"Diagnostic", "src/a.c:3:1: error: expected ';'", true, 1.0F},
      // The diagnostic pattern ends at the end of the slice: its level and
      // message sit on the last line, while its position may sit above.
      {"DiagnosticOnLastLine", "[ 1%]\nsrc/a.c:3:1: error: x", true, 1.0F},
      {"DiagnosticLevelOnNextLine", "[ 1%]\nsrc/a.c:3:1:\n  error: x", true, 1.0F},
      {"DiagnosticNotLast", "[ 1%]\nsrc/a.c:3:1: error: x\nlinking", true, 0.8F},
      {"DiagnosticBeforeFinalLineFeed", "[ 1%]\nsrc/a.c:3:1: error: x\n", true, 0.8F},
      {"DiagnosticBeforeCarriageReturn", "a.c:1:1: warning: x\r", true, 1.0F},
      // Literals count only as written: upper case or split across lines is not them.
      {"UpperCaseTools", "GCC G++ MAKE[1]: Entering directory '/x'", false, 0.0F},
      // The tool names count wherever their bytes stand, next to invalid UTF-8 too.
      {"CompilerAfterStrayLeadByte", "\xC3gcc -c a.c", true, 0.8F},
      {"CompilerAfterTruncatedSequence", "x \xE2\x82g++ -o a", true, 0.8F},
      {"CompilerBeforeStrayContinuationByte", "g++\x80", true, 0.8F},
      // The compiler counts where it is run, not where it is named.
      {"CompilerCommand", "gcc -O2 -c a.c", true, 0.8F},
      {"CompilerWithTargetAndVersion", "/usr/bin/x86_64-linux-gnu-g++-12 main.cpp", true, 0.8F},
      {"DriverMessage", "g++: fatal error: no input files", true, 1.0F},
      {"CompilerNamedInProse",
       "LOG:  starting PostgreSQL 15.18 on x86_64-pc-linux-gnu, compiled by gcc (Debian 12.2.0-14) 12.2.0, 64-bit\n",
       false, 0.0F},
      {"LibraryNamedAfterCompiler", "loading libgcc_s.so.1", false, 0.0F},
      // Package tools list the compiler's package with its version, and run no compiler.
      {"PackageTableRows",
       "ii  g++                                       4:12.2.0-3                     amd64        GNU C++ compiler\n"
       "ii  gcc-12                                    12.2.0-14+deb12u1              amd64        GNU C compiler\n",
       false, 0.0F},
      {"PackageUnpacked", "Unpacking gcc (4:12.2.0-3) ...\nSetting up gcc (4:12.2.0-3) ...\n", false, 0.0F},
      {"PackageSimulated", "Inst gcc-12 (12.2.0-14+deb12u1 Debian:12.13/stable [amd64])\n", false, 0.0F},
      {"CompilerOnSourceWithDigits", "gcc 1.c -o one", true, 0.8F},
      {"PackageRecordFields", "Package: libtsan2\nSource: gcc-12\nVersion: 12.2.0-14+deb12u1\n", false, 0.0F},
      {"PackageRecordFieldAlone", "Source: gcc", false, 0.0F},
      // A package's description may show a compiler run; the record runs none.
      {"PackageRecordProse",
       "Package: libcommons-cli-java\nVersion: 1.5.0-1\nDescription: API for command line options\n"
       " Commons CLI supports different types of options:\n  *  Short options (ie. gcc -O2 foo.c)\n",
       false, 0.8F},
      {"PackageTableWithHeader",
       "||/ Name  Version     Architecture Description\n+++-=====-===========-============-=========\n"
       "ii  gcc   4:12.2.0-3  amd64        GNU C compiler, run as gcc -c a.c\nii  make  4.3-4.1     amd64        utility\n",
       false, 0.8F},
      // A build whose lines merely sit under a field-like label is still a build.
      {"BuildAfterLabels", "make: Entering directory '/src'\ngcc -c a.c\nmake: Leaving directory '/src'\n", true, 0.8F},
      // A marker that opens its line is how other tools report.
      {"MarkersOpenTheirLines", "error: Unable to fully sync the tree.\nerror: Checking out local projects failed.\n",
       false, 0.0F},
      {"NoteOpensItsLine", "ComputeTargetDependencyGraph\nnote: Building targets in dependency order\n", false, 0.0F},
      // Another language's diagnostics share the shape.
      {"SwiftDiagnostic", "/src/Harbour/Tides.swift:88:9: error: value of type 'TideTable' has no member", false,
       0.0F},
      {"SwiftDiagnosticWithExcerpt",
       "/src/Harbour/CraneModel.swift:42:17: error: cannot find 'liftSpeed' in scope\n"
       "        let speed = liftSpeed * factor\n                ^~~~~~~~~\n",
       false, 0.0F},
      {"LiteralSplitAcrossLines", "mak\ne[1]: Entering directory", false, 0.0F},
      {"HeaderSplitAcrossLines", "Disassembly\nof section .text:\n", false, 0.0F},
      // Unicode blanks separate columns as ASCII ones do.
      {"NmRunWithNoBreakSpace",
       "0000000000001139\u00a0T main\n0000000000001129\u00a0t helper\n                 U puts\n", true, 1.0F},
      {"ObjdumpRowsWithEmSpace",
       "0000000000000000 l    df *ABS*\t0000000000000000 a.c\n"
       "0000000000001139\u2003g     F .text\t000000000000000b main\n"
       "0000000000001129 w     F .text\t0000000000000010 helper\n",
       true, 1.0F},
      // Disassembly rows: blanks (Unicode ones too), at most eight lower-case
      // hex digits, ":" and a blank or tab.
      {"DisassemblyAfterNoBreakSpace",
       "\u00a0 0:\t55 push %rbp\n\u00a0 1:\t48 89 e5 mov %rsp,%rbp\n\u00a0 4:\tc3 ret\n", true, 0.9F},
      {"DisassemblyOffsetTooLong", "   123456789:\t55 push\n   123456789:\t48 mov\n   123456789:\tc3 ret\n", false,
       0.0F},
      {"DisassemblyUpperCaseOffset", "   1A:\t55 push\n   1B:\t48 mov\n   1C:\tc3 ret\n", false, 0.0F},
      {"DisassemblyBlankAfterColon", "   0: 55 push\n   1:\t48 mov\n   4:\tc3 ret\n", true, 0.9F},
      {"SectionHeaders", "the .text sections are:\nSection Headers:\n[Nr] Name Type\n", true, 1.0F},
      {"NoSectionHeader", "Sections x\n", false, 0.0F},
      {"ArMembers", "a.o\nb.o\nc.o\n", true, 0.7F},
      {"ArCreate", "ar rcs libx.a\na - x.o\n", true, 0.7F},
      // One-line table headers, in the case the tools print them.
      {"SymbolTableHeader", "SYMBOL TABLE:", true, 0.4F},
      {"SectionHeadersLine", "Section Headers:", true, 0.9F},
      {"SectionsAreLine", "The .text sections are:", true, 0.9F},
      {"IdxHeaderLine", "Idx Name          Size      VMA", true, 0.9F},
      {"DisassemblyHeaderLine", "Disassembly of section .text:", true, 0.9F},
      // No row of it opens with a hex digit or a blank.
      {"RelocationTable",
       "Relocation section '.rela.text' at offset 0x1c8 contains 1 entry:\nrow 000000000005 R_X86_64_PC32 0 puts",
       true, 0.9F},
  };
  const GccLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Slice slice = make_slice(c.text);
    const Detection d = plugin.detect(slice);
    EXPECT_EQ(d.matched, c.matched);
    // Scores are sums of floats, so a tiny rounding difference is allowed.
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    // The pre-check never rules out a slice that matches.
    if (d.matched) {
      // The check runs in one direction. The pre-check may let a text through that detection then
      // declines, but a refusal here would lose a slice that the plugin should have had.
      EXPECT_TRUE(plugin.may_detect(slice, SliceProfile(slice.content)));
    }
  }
}

// Each row compares the complete output, so a stray blank or a missing line feed fails as well.
// The samples are long enough for the compact form to win, except where keeping the input is the
// point.
TEST(GccLogTest, Compress) {
  // The braces are a placeholder for the line number. The message stays the same for each copy,
  // which is what lets the warnings fold.
  const std::string sign = "src/a.c:{}:5: warning: comparison of integer expressions of different signedness "
                           "[-Wsign-compare]\n";
  // Builds four lines: the scope, the warning and an excerpt of two. The long function name makes
  // the excerpt longer than the note that replaces it, so compression pays off.
  auto scoped_unused = [](int file) {
    const std::string name = "src/u" + std::to_string(file) + ".c";
    return name + ": In function 'f':\n" + name +
           ":4:32: warning: unused parameter 'b' [-Wunused-parameter]\n"
           "    4 | static int helper_with_a_long_name(int a, int b) { return a; }\n"
           "      |                                            ~~~~^\n";
  };
  auto warning_at = [&](int line) {
    std::string w = sign;
    w.replace(w.find("{}"), 2, std::to_string(line));
    return w;
  };
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // A diagnostic becomes "$GCC place level message", and the excerpt below it a count of omitted
  // lines. Folding shows the first three warnings and lists the places of the rest: of seven, four
  // follow in braces, of five, two. The summary still counts the folded ones. It names only the
  // levels that occur and uses the plural even for one, as in "1 errors". Excerpt lines without a
  // diagnostic above them are ordinary text and stay.
  const Case cases[] = {
      {"RepeatedWarningsFoldKeepingTheirPlaces",
       warning_at(1) + warning_at(2) + warning_at(3) + warning_at(4) + warning_at(5) + warning_at(6) + warning_at(7),
       "$GCC src/a.c:1:5 warning comparison of integer expressions of different signedness [-Wsign-compare]\n"
       "$GCC src/a.c:2:5 warning comparison of integer expressions of different signedness [-Wsign-compare]\n"
       "$GCC src/a.c:3:5 warning comparison of integer expressions of different signedness [-Wsign-compare]\n"
       "[WARNING] Same warning [-Wsign-compare] comparison of integer expressions of different signedness repeated "
       "7 times (first 3 shown, 4 more at src/{a.c:4:5, a.c:5:5, a.c:6:5, a.c:7:5})\n"
       "[SUMMARY] 7 warnings\n"},
      {"ContextAfterHeaderIsOmitted",
       "src/main.c:12:7: error: 'x' undeclared (first use in this function)\n"
       "   12 |   total_inventory_count = x + previous_inventory_count + pending_orders;\n"
       "      |                           ^\n"
       "src/main.c:12:7: note: each undeclared identifier is reported only once\n",
       "$GCC src/main.c:12:7 error 'x' undeclared (first use in this function)\n"
       "[DIAG] 2 context lines omitted\n"
       "$GCC src/main.c:12:7 note each undeclared identifier is reported only once\n"
       "[SUMMARY] 1 errors, 1 notes\n"},
      {"ContextAtTheEnd",
       "src/main.c:3:1: error: expected ';' before '}' token\n"
       "    3 |   return compute_the_total_inventory_count(items, warehouses, pending_orders) }\n"
       "      |                                                                              ^\n",
       "$GCC src/main.c:3:1 error expected ';' before '}' token\n[DIAG] 2 context lines omitted\n"
       "[SUMMARY] 1 errors\n"},
      // clang quotes the source without a gutter; its fix-it under the caret stays.
      {"ClangExcerptIsOmitted",
       "src/unit.c:8:22: warning: format specifies type 'int' but the argument has type 'unsigned long' [-Wformat]\n"
       "  sprintf(buffer_for_the_number, \"%d\", strlen(the_source_string_here));\n"
       "                                  ~~   ^~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
       "                                  %lu\n"
       "1 warning generated.\n",
       "$GCC src/unit.c:8:22 warning format specifies type 'int' but the argument has type 'unsigned long' "
       "[-Wformat]\n[DIAG] 2 context lines omitted\n                                  %lu\n1 warning generated.\n"
       "[SUMMARY] 1 warnings\n"},
      {"ClangCaretAfterOrdinaryLineStays",
       "the project builds its sources in the order below\n   ^\n",
       "the project builds its sources in the order below\n   ^\n"},
      // A scope line stays with a diagnostic it introduces; under a folded
      // warning it introduces nothing, and its excerpt goes with the warning.
      {"ScopeAndExcerptOfFoldedWarningGo",
       scoped_unused(1) + scoped_unused(2) + scoped_unused(3) + scoped_unused(4) + scoped_unused(5) +
           "src/m.c: In function 'main':\nsrc/m.c:9:3: error: 'y' undeclared\n",
       "src/u1.c: In function 'f':\n$GCC src/u1.c:4:32 warning unused parameter 'b' [-Wunused-parameter]\n"
       "[DIAG] 2 context lines omitted\n"
       "src/u2.c: In function 'f':\n$GCC src/u2.c:4:32 warning unused parameter 'b' [-Wunused-parameter]\n"
       "[DIAG] 2 context lines omitted\n"
       "src/u3.c: In function 'f':\n$GCC src/u3.c:4:32 warning unused parameter 'b' [-Wunused-parameter]\n"
       "[DIAG] 2 context lines omitted\n"
       "[WARNING] Same warning [-Wunused-parameter] unused parameter 'b' repeated 5 times (first 3 shown, 2 more at "
       "src/{u4.c:4:32, u5.c:4:32})\n"
       "src/m.c: In function 'main':\n$GCC src/m.c:9:3 error 'y' undeclared\n"
       "[SUMMARY] 1 errors, 5 warnings\n"},
      {"ExcerptAfterOrdinaryLineStays",
       "compiling the project sources now\n   12 | int x;\nsrc/m.c:1:1: error: e\n"
       "    1 |   return compute_the_total_inventory_count(items, warehouses, pending_orders)\n"
       "      |          ^~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n",
       "compiling the project sources now\n   12 | int x;\n$GCC src/m.c:1:1 error e\n"
       "[DIAG] 2 context lines omitted\n[SUMMARY] 1 errors\n"},
      // A label under the caret says what is wrong; the lines that only point are omitted.
      {"LabelUnderCaretStays",
       "src/a.c:9:24: warning: format '%d' expects argument of type 'int' [-Wformat=]\n"
       "    9 |   std::printf(\"items: %d\\n\", inventory_items.size());\n"
       "      |                       ~^     ~~~~~~~~~~~~~~~~~~~~~~\n"
       "      |                        |                         |\n"
       "      |                        int                       std::size_t\n",
       "$GCC src/a.c:9:24 warning format '%d' expects argument of type 'int' [-Wformat=]\n"
       "[DIAG] 3 context lines omitted\n"
       "      |                        int                       std::size_t\n"
       "[SUMMARY] 1 warnings\n"},
      {"NmHasNoSummaryNorDictionary",
       "0000000000001139 T main\n0000000000001129 t helper\n                 U puts\n",
       "$NM T main\n$NM U puts\n$NM local: t=1\n"},
      // A CMake probe's first line goes when its result follows; one whose
      // result does not follow (the configure stopped) stays.
      {"ProbeLineGoesWhenItsResultFollows",
       "-- Detecting C compiler ABI info\n-- Detecting C compiler ABI info - done\n"
       "-- Looking for pthread.h\n-- Looking for pthread.h - found\n"
       "-- Looking for sys/epoll.h\n-- Found Threads: TRUE\n-- Looking for sys/epoll.h - not found\n",
       "-- Detecting C compiler ABI info - done\n-- Looking for pthread.h - found\n"
       "-- Looking for sys/epoll.h\n-- Found Threads: TRUE\n-- Looking for sys/epoll.h - not found\n"},
      {"LongerResultKeepsTheInput", "a.c:1:1: error: e", "a.c:1:1: error: e"},
  };
  const GccLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
}

TEST(GccLogTest, CrLfIsCompressedLikeLf) {
  // The directory line and the diagnostic take different paths in compression, so both have to
  // cope with the carriage return.
  const std::string lf = "make[1]: Entering directory '/home/u/proj/build'\nsrc/a.c:1:1: error: e\n";
  const std::string crlf = "make[1]: Entering directory '/home/u/proj/build'\r\nsrc/a.c:1:1: error: e\r\n";
  const GccLogPlugin plugin;
  // Compared with the LF result and not with a literal, since equality of the two is the rule
  // being tested.
  EXPECT_EQ(compress_one(plugin, crlf).text, compress_one(plugin, lf).text);
  // Here the record and its summary would be longer than the line, so the input is kept. Even so
  // the carriage return in the middle of the line is gone.
  EXPECT_EQ(compress_one(plugin, "src/a.c:1:1: error: missing\r semicolon here and there\n").text,
            "src/a.c:1:1: error: missing semicolon here and there\n");
}

// A header with no rows keeps the slice: an empty compact text would replace it.
TEST(GccLogTest, BinutilsHeaderAloneKeepsTheSlice) {
  const GccLogPlugin plugin;
  // The first text has no instruction and the second no section row, so neither has anything to
  // put in a record.
  for (std::string_view text : {"Disassembly of section .text:\n", "Sections:\nIdx Name          Size      VMA\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compress_one(plugin, std::string(text)).text, text);
  }
}

// Backtrace frames ("   0: symbol") read like disassembly; the panic above them, and every other
// line that is no frame, must stay.
TEST(GccLogTest, FailureAboveBacktraceFramesIsKept) {
  // The numbers before the frames look like offsets, but no machine bytes follow them. Taken for
  // instructions, the frames would be compacted as code and the lines of the panic dropped with
  // everything else that is no instruction.
  const std::string text =
      "thread 'tests::fare_for_11_zones' panicked at src/lib.rs:65:25:\n"
      "index out of bounds: the len is 0 but the index is 11\n"
      "stack backtrace:\n"
      "   0: __rustc::rust_begin_unwind\n"
      "             at /rustc/59807616e1fa2540724bfbac14d7976d7e4a3860/library/std/src/panicking.rs:689:5\n"
      "   1: core::panicking::panic_fmt\n"
      "             at /rustc/59807616e1fa2540724bfbac14d7976d7e4a3860/library/core/src/panicking.rs:80:14\n"
      "   2: core::panicking::panic_bounds_check\n"
      "             at /rustc/59807616e1fa2540724bfbac14d7976d7e4a3860/library/core/src/panicking.rs:271:5\n"
      "   3: fare_rules::tests::fare_for_11_zones\n"
      "             at ./src/lib.rs:65:25\n";
  const GccLogPlugin plugin;
  const std::string out = compress_one(plugin, text).text;
  // The place of the panic and its message are checked apart, as they stand on separate lines.
  EXPECT_NE(out.find("panicked at src/lib.rs:65:25"), std::string::npos) << out;
  EXPECT_NE(out.find("index out of bounds: the len is 0 but the index is 11"), std::string::npos) << out;
  // A single instruction record would mean that the frames were read as disassembly.
  EXPECT_EQ(out.find("$ASM"), std::string::npos) << out;
}

TEST(GccLogTest, TimestampsRebaseOnlyWithTheRunConverter) {
  // Three stamps, the second and third equal and 1.25 seconds after the first, one with and two
  // without a whole number of seconds.
  const std::string log = "[2024-05-01T10:00:00Z] gcc -c main.c -o main.o\n"
                          "[2024-05-01T10:00:01.250Z] main.c: In function 'main':\n"
                          "[2024-05-01T10:00:01.250Z] main.c:1:1: error: expected declaration\n";
  const GccLogPlugin plugin;
  // The engine takes the dictionary manager through a shared pointer, so it is created first.
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine engine = DictionaryEngine(manager);
  DedupEngine dedup(DedupConfig{});
  // Declared before the results and therefore destroyed after them, so whatever they take from it
  // lives long enough.
  Arena arena;

  // Without a converter the plugin has no base to count from and leaves the stamps as they were
  // printed.
  const PluginResult plain = plugin.compress(make_slice(log), engine, dedup, arena);
  // Fatal, because the first token is read next.
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->tokens.front().text.starts_with("[2024-05-01T10:00:00Z] gcc -c main.c")) << plain->tokens.front().text;

  TimestampConverter converter;
  // The first stamp becomes the base and reads "T+0ms"; 10:00:01.250 is 1250 ms later. The
  // diagnostic behind a stamp is still recognised and rewritten, with the stamp kept in front of
  // it.
  const PluginResult rebased = plugin.compress_with_context(make_slice(log), engine, dedup, arena, converter);
  ASSERT_TRUE(rebased.has_value());
  EXPECT_EQ(rebased->tokens.front().text,
            "[T+0ms] gcc -c main.c -o main.o\n[T+1250ms] main.c: In function 'main':\n"
            "[T+1250ms] $GCC main.c:1:1 error expected declaration\n"
            "[SUMMARY] 1 errors\n");
  // The base is left in the caller's converter, so the call has an effect beyond its result. A
  // converter used again starts from that base and not from an empty state.
  EXPECT_TRUE(converter.base().has_value());
}

// Captured CTest output: result lines and the failure list become records.
TEST(GccLogTest, CtestSample) {
  const GccLogPlugin plugin;
  const std::string out = compress_one(plugin, testing::read_test_data("gcc_log", "ctest.log")).text;
  // The start line and the result of the same test stay next to each other. Blanks in the start
  // line's text become underscores, so the record has one field there.
  EXPECT_NE(out.find("$CTEST start Start_1:_unit_core\n$CTEST pass #1 unit_core\n"), std::string::npos) << out;
  // This record comes from the result line, which writes the test's number with a hash sign.
  EXPECT_NE(out.find("$CTEST fail #2 net_io\n"), std::string::npos);
  // The closing list of failures gives its own records, with plain numbers, so a failed test is
  // named twice. The order of the lines is checked as one piece.
  EXPECT_NE(out.find("$CTEST failed:\n$CTEST fail 2 net_io\n$CTEST fail 3 disk_cache\n$CTEST error\n"),
            std::string::npos);
}

TEST(GccLogTest, HostileInputs) {
  const GccLogPlugin plugin;
  // One diagnostic of about two million characters, which a pattern must not rescan from each
  // position.
  const std::string huge_line = "src/a.c:1:1: error: " + std::string(2'000'000, 'x') + "\n";
  // A percentage counts after a bracket and blanks, so this line of about 550,000 characters
  // offers a possible start at each of its many brackets.
  const std::string brackets = repeat("]]]] [ 1%] ", 50'000) + "\n";
  // The first byte is zero, hence the explicit length of 34; as a C string the text would be
  // empty. Tool names and a marker stand among invalid UTF-8 and a terminal escape.
  const std::string binary = std::string("\x00\xff\xfe gcc \x1b[31m error: \xc3\x28 make[1]: \x80", 34) + "\n";
  // Ends right after the line number, where the pattern for a diagnostic still expects a column or
  // a level.
  const std::string truncated = "/home/u/proj/src/a.c:12:";
  // The same warning 20,000 times at the same place, which puts the folding and its list of places
  // under load.
  const std::string many_warnings = repeat("a.c:1:1: warning: w [-Wx]\n", 20'000);
  for (const std::string* text : {&huge_line, &brackets, &binary, &truncated, &many_warnings}) {
    (void)plugin.detect(make_slice(*text));
    // Detection merely has to return for these texts, so its result is ignored, and compression is
    // run whether it matched or not.
    const std::string out = compress_one(plugin, *text).text;
    // Holds for odd input too, because a longer result is discarded in favour of the text itself.
    EXPECT_LE(out.size(), text->size());
  }
}

// A build is read as one text if its first line starts a build and its last one ends it. What
// stands between the two is not part of the decision.
TEST(GccLogTest, ReadsWholeABuildByItsEnds) {
  const std::string step = "gcc -Wall -c a.c -o a.o\n";
  const std::string make_failed = "make: *** [Makefile:7: a.o] Error 1\n";
  // The rows give a beginning, an end and the expected answer. For ninja's steps the last line
  // must have reached its total: "[40/40]" ends a build, "[39/40]" does not. Blank lines at either
  // end are passed over, but other output there, such as a prompt with another command, refuses
  // the reading. The command line that starts the build itself is accepted, for make as for cmake.
  const testing::EndsCase cases[] = {
      {"CompilerThenMakeError", step, make_failed, true},
      {"CompilerByPath", "/usr/bin/g++-12 -O2 -c b.cpp\n", make_failed, true},
      {"MakeKeepGoing", step, "make: Target 'all' not remade because of errors.\n", true},
      {"RecursiveMake", "make[1]: Entering directory '/src/lib'\n", "make[1]: Leaving directory '/src/lib'\n", true},
      {"SubMakeAfterItsRecipe", "for d in lib app; do make -C $d; done\nmake[1]: Entering directory '/src/lib'\n",
       make_failed, true},
      {"OtherLineBeforeAStep", "for d in lib app; do make -C $d; done\n" + step, make_failed, false},
      {"GnuMakeName", step, "gmake[2]: *** [CMakeFiles/p.dir/build.make:76: f1.c.o] Error 1\n", true},
      {"CmakeProgress", "[  2%] Building C object CMakeFiles/p.dir/f1.c.o\n", "[100%] Built target p\n", true},
      {"NinjaStopped", "[1/121] Building C object f1.c.o\n", "ninja: build stopped: subcommand failed.\n", true},
      {"ClangCount", "clang -c a.c\n", "a.c:1:1: error: x\n3 warnings and 1 error generated.\n", true},
      {"SucceedsAtItsLinkStep", step, "a.c:3:7: warning: unused variable 'x'\ngcc -o app a.o b.o\n", true},
      {"NinjaSucceeds", "[1/40] Building C object a.o\n", "[40/40] Linking C executable app\n", true},
      {"NinjaStepBeforeTheLast", "[1/40] Building C object a.o\n", "[39/40] Building C object z.o\n", false},
      {"BlankLinesAround", "\n\n" + step, make_failed + "\n\n", true},
      {"DiagnosticFirst", "a.c:1:1: error: x\n", make_failed, false},
      {"OtherOutputAfter", step, make_failed + "$ ls\nREADME\n", false},
      {"OtherOutputBefore", "$ git pull\n" + step, make_failed, false},
      // The command line an agent's tool shows first is the build's own.
      {"MakeCommandLineFirst", "$ make -j2\n" + step, make_failed, true},
      {"CmakeCommandLineFirst", "$ cmake --build build -j2\n[  2%] Building C object CMakeFiles/p.dir/f1.c.o\n",
       "[100%] Built target p\n", true},
      {"MakeWithoutError", step, "make: *** No rule to make target 'x'.  Stop.\n", false},
      {"PercentWithoutStep", "[%] Building\n", make_failed, false},
      {"BareCompilerName", "gcc\n", make_failed, false},
  };
  testing::expect_reads_whole(GccLogPlugin(), cases);
}

// A build longer than a slice is one reading: one summary with the build's
// totals, and a repeated warning's count over all of it, never the summaries
// of its pieces, each stating a part as the whole.
TEST(GccLogTest, BuildLongerThanASliceGetsOneSummary) {
  // The number of files must be a multiple of the failing ones, or the count of errors below would
  // be off.
  constexpr int kFiles = 1000;
  constexpr int kFailing = 25;
  std::string log;
  for (int i = 0; i < kFiles; ++i) {
    // Four lines for each file: the command, a warning and its excerpt. The message is the same in
    // all files, so the warnings can fold into one. Doubled braces stand for single ones in the
    // output.
    log += fmt::format("gcc -Wall -Wextra -c f{0}.c -o f{0}.o\nf{0}.c:3:23: warning: unused parameter 'b' "
                       "[-Wunused-parameter]\n    3 | int func_{0}(int a, int b) {{\n      |                ~~~~^\n",
                       i);
    // With 1000 files and 25 failures this holds for each 40th index, 0, 40 and so on up to 960,
    // which makes 25 errors.
    if (i % (kFiles / kFailing) == 0) {
      log += fmt::format("f{0}.c:7:5: error: 'u{0}' undeclared (first use in this function)\n"
                         "make: *** [Makefile:7: f{0}.o] Error 1\n",
                         i);
    }
  }
  // Gives the log an ending that closes a build, to go with the compiler command on its first
  // line. Without it the log would not qualify to be read whole.
  log += "make: Target 'all' not remade because of errors.\n";
  // Guards the premise of the test: a log that fits into one slice would get a single summary in
  // any case.
  ASSERT_GT(log.size(), kMaxParagraphBytes);

  // The complete pipeline with the registered plugins is needed here, because splitting into
  // slices happens before a plugin sees the text.
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  const auto out = pipeline.compress_str(log);
  ASSERT_TRUE(out.has_value());
  std::string text;
  // The result may be spread over several tokens, so they are joined before searching. A second
  // summary in a later token would otherwise go unnoticed.
  for (const Token& t : out->tokens) text += t.text;
  const std::size_t summary = text.find("[SUMMARY] ");
  ASSERT_NE(summary, std::string::npos);
  // Cuts out the summary's line up to its line feed, so extra counts after the warnings would fail
  // the comparison too. Expected are 25 errors and 1000 warnings.
  EXPECT_EQ(text.substr(summary, text.find('\n', summary) - summary),
            fmt::format("[SUMMARY] {} errors, {} warnings", kFailing, kFiles));
  // The search starts one character past the first hit and must find no further summary.
  EXPECT_EQ(text.find("[SUMMARY] ", summary + 1), std::string::npos);
  // The fold counts over the whole build as well: 1000 and not the number that fell into one
  // piece. On failure just the first 2000 characters are printed.
  EXPECT_TRUE(text.contains(fmt::format("repeated {} times", kFiles))) << text.substr(0, 2000);
}

}  // namespace
}  // namespace brevitron
