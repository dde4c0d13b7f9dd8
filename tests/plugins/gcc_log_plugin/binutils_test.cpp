/*
 * Tests the part of the build log plugin that recognises output of objdump, readelf, nm, size and
 * ar and rewrites it as short tagged records. Fixed listings, one for each kind of table, feed
 * both the compaction tests and the tests of the evidence counters that decide whether a text is
 * such a listing. Row parsers are checked one line at a time. Two randomised tests then splice the
 * same listings into odd texts and require that the combined walk, the separate counters and the
 * patterns give the same answers.
 */
#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/text/lines.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brevitron::gcc_log {
namespace {

// The bytes between the two tabs are what marks a row as an instruction. Offsets and bytes are
// dropped on compaction, while the call target "9 <main+0x9>" stays because it belongs to the
// operands.
constexpr std::string_view kDisasm =
    "\n"
    "main.o:     file format elf64-x86-64\n"
    "\n"
    "\n"
    "Disassembly of section .text:\n"
    "\n"
    "0000000000000000 <main>:\n"
    "   0:\t55                   \tpush   %rbp\n"
    "   1:\t48 89 e5             \tmov    %rsp,%rbp\n"
    "   4:\te8 00 00 00 00       \tcall   9 <main+0x9>\n"
    "   9:\tb8 00 00 00 00       \tmov    $0x0,%eax\n"
    "   e:\t5d                   \tpop    %rbp\n"
    "   f:\tc3                   \tret\n";

// The addend is joined to the symbol here, so the parser has to cut "puts-0x0000000000000004" at
// the sign to get "puts".
constexpr std::string_view kRelocations =
    "\n"
    "main.o:     file format elf64-x86-64\n"
    "\n"
    "RELOCATION RECORDS FOR [.text]:\n"
    "OFFSET           TYPE              VALUE\n"
    "0000000000000005 R_X86_64_PLT32    puts-0x0000000000000004\n"
    "000000000000000c R_X86_64_PC32     counter+0x0000000000000010\n";

// Unlike objdump's form, an info and a value column surround the type, and the addend stands
// apart. The symbol therefore has to be found by skipping hex fields, for which the name "abc" is
// the awkward case.
constexpr std::string_view kReadelfRelocations =
    "Relocation section '.rela.text' at offset 0x1f8 contains 2 entries:\n"
    "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"
    "000000000005  000b00000004 R_X86_64_PLT32    0000000000000000 puts - 4\n"
    "00000000000c  000c00000002 R_X86_64_PC32     0000000000000000 abc + 10\n";

// Of the six rows, main and counter are global and get their own record. The file row and helper
// are local and are just counted, as "df=1" and "F=1". The section row and the undefined puts
// leave no trace in the result.
constexpr std::string_view kObjdumpSymbols =
    "\n"
    "main.o:     file format elf64-x86-64\n"
    "\n"
    "SYMBOL TABLE:\n"
    "0000000000000000 l    df *ABS*\t0000000000000000 main.c\n"
    "0000000000000000 l    d  .text\t0000000000000000 .text\n"
    "0000000000000010 l     F .text\t0000000000000008 helper\n"
    "0000000000000000 g     F .text\t0000000000000016 main\n"
    "0000000000000000 g     O .data\t0000000000000004 counter\n"
    "0000000000000000         *UND*\t0000000000000000 puts\n";

// Seven rows, of which the last has an extra size column. That form is not taken as a symbol row:
// the run counts 6, and sized_symbol is missing from the compact text. The lower-case types d, t
// and w are folded into one line of counts.
constexpr std::string_view kNm =
    "0000000000001139 T main\n"
    "0000000000001129 t helper\n"
    "0000000000004010 d data_start\n"
    "0000000000004014 B counter\n"
    "                 U puts@GLIBC_2.2.5\n"
    "                 w __gmon_start__\n"
    "0000000000001000 0000000000000010 T sized_symbol\n";

// The hex column repeats dec in another base, 0x84d being 2125, so the compact row can leave it
// out without losing a fact. The tabs and padding blanks both separate columns.
constexpr std::string_view kSize =
    "   text\t   data\t    bss\t    dec\t    hex\tfilename\n"
    "   1517\t    600\t      8\t   2125\t    84d\tbuild/app\n"
    "    215\t      0\t      0\t    215\t     d7\tbuild/libutil.a(util.o)\n";

// Each section takes two lines, and the second, with its flags, is dropped. Sizes are copied as
// printed, so "00000016" remains hexadecimal and means 22 bytes.
constexpr std::string_view kObjdumpSections =
    "\n"
    "main.o:     file format elf64-x86-64\n"
    "\n"
    "Sections:\n"
    "Idx Name          Size      VMA               LMA               File off  Algn\n"
    "  0 .text         00000016  0000000000000000  0000000000000000  00000040  2**0\n"
    "                  CONTENTS, ALLOC, LOAD, RELOC, READONLY, CODE\n"
    "  1 .data         00000004  0000000000000000  0000000000000000  00000058  2**2\n"
    "                  CONTENTS, ALLOC, LOAD, DATA\n";

// The index is padded inside its brackets, "[ 1]" against "[10]", so splitting at blanks alone
// would shift the columns. Row 0 has no name and gives no record.
constexpr std::string_view kReadelfSections =
    "There are 13 section headers, starting at offset 0x2c8:\n"
    "\n"
    "Section Headers:\n"
    "  [Nr] Name              Type            Address          Off    Size   ES Flg Lk Inf Al\n"
    "  [ 0]                   NULL            0000000000000000 000000 000000 00      0   0  0\n"
    "  [ 1] .text             PROGBITS        0000000000000000 000040 000016 00  AX  0   0  1\n"
    "  [ 2] .rela.text        RELA            0000000000000000 0001f8 000030 18   I 10   1  8\n";

// The command line names the archive and the "a - " lines its members. Both are needed: a member
// line without the command is not taken as evidence.
constexpr std::string_view kArCreate =
    "ar rcsv libutil.a util.o strings.o\n"
    "ar: creating libutil.a\n"
    "a - util.o\n"
    "a - strings.o\n";

// Bare file names, one of them with a directory and one a source file. They compact to a count by
// extension, "c=1, o=4", so the names themselves are lost.
constexpr std::string_view kArMembers =
    "util.o\n"
    "strings.o\n"
    "hash.o\n"
    "vendor/parse.o\n"
    "notes.c\n";

TEST(GccLogBinutilsTest, Compactions) {
  struct Case {
    const char* name;
    std::string_view text;
    // No value means that the text is not taken as a listing, which differs from a listing with an
    // empty result.
    std::optional<std::string> want;
  };
  // Most rows pair a listing from above with its exact records. Their order within a text follows
  // the input, apart from the counts of local symbols, which are gathered and come last. The final
  // row is a compiler log and must be declined.
  const Case cases[] = {
      {"ObjdumpDisasm", kDisasm,
       "$FUNC main\n$ASM push %rbp\n$ASM mov %rsp,%rbp\n$ASM call 9 <main+0x9>\n$ASM mov $0x0,%eax\n$ASM pop %rbp\n"
       "$ASM ret\n"},
      {"ObjdumpRelocations", kRelocations, "$RELOC R_X86_64_PLT32 puts\n$RELOC R_X86_64_PC32 counter\n"},
      // "abc" is all hex digits and passed over; "+" is the next field that is not.
      {"ReadelfRelocations", kReadelfRelocations, "$RELOC R_X86_64_PLT32 puts\n$RELOC R_X86_64_PC32 +\n"},
      {"ObjdumpSymbols", kObjdumpSymbols, "$OBJ F main\n$OBJ O counter\n$OBJ local: F=1 df=1\n"},
      {"Nm", kNm, "$NM T main\n$NM B counter\n$NM U puts@GLIBC_2.2.5\n$NM local: d=1 t=1 w=1\n"},
      {"Size", kSize,
       "$SIZE\n$SIZE build/app text=1517 data=600 bss=8 dec=2125\n"
       "$SIZE build/libutil.a(util.o) text=215 data=0 bss=0 dec=215\n"},
      {"ObjdumpSections", kObjdumpSections, "$SECTION .text size=00000016\n$SECTION .data size=00000004\n"},
      {"ReadelfSections", kReadelfSections, "$SECTION .text size=000016\n$SECTION .rela.text size=000030\n"},
      // Its default form writes each section on two lines, the size first on the second.
      {"ReadelfSectionsTwoLines",
       "Section Headers:\n  [Nr] Name              Type             Address           Offset\n"
       "       Size              EntSize          Flags  Link  Info  Align\n"
       "  [ 0]                   NULL             0000000000000000  00000000\n"
       "       0000000000000000  0000000000000000           0     0     0\n"
       "  [ 1] .text             PROGBITS         0000000000000000  00000040\n"
       "       000000000000001f  0000000000000000  AX       0     0     1\n"
       "  [10] .strtab           STRTAB           0000000000000000  00000180\n"
       "       000000000000001f  0000000000000000           0     0     1\n",
       "$SECTION .text size=000000000000001f\n$SECTION .strtab size=000000000000001f\n"},
      {"ArCreate", kArCreate, "$AR_CREATE archive libutil.a\n$AR_CREATE util.o\n$AR_CREATE strings.o\n"},
      {"ArMembers", kArMembers, "$AR archive 5 members (c=1, o=4)"},
      {"CompilerLog", "src/a.c:1:2: error: x\nmake: *** [all] Error 1\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_binutils_block(c.text), c.want);
  }
}

// A real readelf -S of an object file: every section keeps its name.
TEST(GccLogBinutilsTest, ReadelfSectionsKeepTheirNames) {
  const std::string listing = testing::read_test_data("gcc_log", "readelf_sections.log");
  const std::optional<std::string> out = compress_binutils_block(listing);
  // A fatal check, because the lines below read the value inside the optional.
  ASSERT_TRUE(out.has_value());
  // The size 0x18 sits on the second line of readelf's two-line form, so this fails if the halves
  // of a section are paired wrongly.
  EXPECT_NE(out->find("$SECTION .rela.eh_frame size=0000000000000018\n"), std::string::npos) << *out;
  testing::expect_facts_kept("gcc_log", "readelf_sections.log", *out, *out);
}

TEST(GccLogBinutilsTest, DisassemblyWinsOverRelocations) {
  // The two listings are joined so that both kinds of header are present. The choice is made for
  // the whole text, and the relocation rows do not appear in the result at all.
  const std::string both = std::string(kDisasm) + std::string(kRelocations);
  const std::optional<std::string> out = compress_binutils_block(both);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->starts_with("$FUNC main\n"));
  EXPECT_EQ(out->find("$RELOC"), std::string::npos);
}

// A header whose rows did not come along would compact to nothing; the slice
// must then go the ordinary way instead of being replaced by an empty text.
TEST(GccLogBinutilsTest, HeaderOnlyIsNoResult) {
  // Four headers of different tools, the third with its column titles but without a section row.
  for (std::string_view text : {"Disassembly of section .text:\n", "Symbol table '.symtab' contains 9 entries:\n",
                                "Sections:\nIdx Name          Size      VMA\n", "Section Headers:\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compress_binutils_block(text), std::nullopt);
  }
}

TEST(GccLogBinutilsTest, Evidence) {
  // Six of the seven rows, since the one with a size column does not count.
  EXPECT_EQ(count_consecutive_nm_symbol_lines(kNm).length, 6u);
  // One symbol row followed by another line is too short a run to count as found.
  EXPECT_FALSE(count_consecutive_nm_symbol_lines("0000000000001139 T main\nx\n").found);
  // Six rows stand under the header, yet the longest run is 3, so the file, section and undefined
  // rows do not lengthen it.
  EXPECT_EQ(count_consecutive_objdump_symbol_rows(kObjdumpSymbols).length, 3u);
  EXPECT_TRUE(has_objdump_reloc_block(kReadelfRelocations));
  // The row is well formed, but without its table header it proves nothing.
  EXPECT_FALSE(has_objdump_reloc_block("0000000000000005 R_X86_64_PLT32    puts-0x4\n"));
  // The length counts the two added members, not the command line or the line that announces the
  // archive.
  EXPECT_EQ(has_ar_create_block(kArCreate).length, 2u);
  EXPECT_FALSE(has_ar_create_block("a - util.o\n").found);
  EXPECT_EQ(find_ar_member_block(kArMembers).length, 5u);
  // Three member names among six lines are too few, although the same three lines alone do pass in
  // the plugin's detection test.
  EXPECT_FALSE(find_ar_member_block("a.o\nb.o\nc.o\nx\ny\nz\n").found);
  // A directory of a recursive listing (ls -R) that holds only sources or
  // libraries is no archive.
  EXPECT_FALSE(find_ar_member_block("/usr/share/doc/libfoo/examples:\nmain.c\nparse.c\nutil.c\n").found);
  EXPECT_FALSE(find_ar_member_block("\n/usr/lib/x86_64-linux-gnu:\nlibc.a\nlibm.a\nlibdl.a\nlibrt.a\n").found);
  // Offset-colon rows without objdump's tab or raw bytes are no instructions: a readelf -s listing, or the
  // expected and actual values a test runner prints as YAML (compacted as code, their indices were lost).
  for (std::string_view text : {"     1: 0000000000000000     0 FILE    LOCAL  DEFAULT  ABS a.c\n"
                                "     2: 0000000000000000     0 SECTION LOCAL  DEFAULT    1 .text\n"
                                "     3: 0000000000000000    22 FUNC    GLOBAL DEFAULT    1 main\n",
                                "  expected:\n    0: 1\n    1: 2\n    2: 4\n  actual:\n    0: 1\n    1: 2\n    2: 3\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(has_objdump_disasm_block(text));
  }
  // The byte column may hold one byte or several; three such rows are enough here.
  EXPECT_TRUE(has_objdump_disasm_block("   0:\tf3 0f 1e fa          \tendbr64\n   4:\t55                   \tpush   %rbp\n"
                                       "   5:\t48 89 e5             \tmov    %rsp,%rbp\n"));
  // The same rows with blanks where objdump prints tabs, as after a copy from a terminal. The raw
  // bytes still identify them.
  EXPECT_TRUE(has_objdump_disasm_block("   0:  f3 0f 1e fa  endbr64\n   4:  55  push   %rbp\n   5:  48 89 e5  mov %rsp,%rbp\n"));
}

TEST(GccLogBinutilsTest, RowParsers) {
  // The run of blanks between mnemonic and operands shrinks to a single one.
  EXPECT_EQ(parse_objdump_disasm_instruction("   0:\t55                   \tpush   %rbp"), "push %rbp");
  EXPECT_EQ(parse_objdump_disasm_instruction("   f:\tc3                   \tret"), "ret");
  // objdump continues the bytes of a long instruction on a further row that has no mnemonic, so
  // there is nothing to return.
  EXPECT_EQ(parse_objdump_disasm_instruction("   4:\t48 83 ec 10"), std::nullopt);
  // Without a blank before the offset the row is refused, even though its other fields are in
  // order.
  EXPECT_EQ(parse_objdump_disasm_instruction("0:\t55\tpush %rbp"), std::nullopt);
  // A mnemonic spelled in hex digits is taken for a byte field.
  EXPECT_EQ(parse_objdump_disasm_instruction("   8:\td8 c1                \tfadd   %st(1),%st"), "%st(1),%st");

  using Reloc = std::pair<std::string_view, std::string_view>;
  // The name ends at the sign of the addend, whether minus or plus.
  EXPECT_EQ(parse_objdump_reloc_row("0000000000000010 R_X86_64_PLT32 puts-0x4"), (Reloc{"R_X86_64_PLT32", "puts"}));
  EXPECT_EQ(parse_objdump_reloc_row("0000000000000010 R_X86_64_64 foo+0x10"), (Reloc{"R_X86_64_64", "foo"}));
  EXPECT_EQ(parse_objdump_reloc_row("R_X86_64_64 foo"), std::nullopt);
  // An offset of four digits is too short to be told from an ordinary number.
  EXPECT_EQ(parse_objdump_reloc_row("0010 R_X86_64_64 foo"), std::nullopt);
  // Cutting at the sign leaves an empty symbol, and a relocation without a name is refused.
  EXPECT_EQ(parse_objdump_reloc_row("0000000000000010 R_X86_64_64 -0x4"), std::nullopt);

  EXPECT_EQ(parse_objdump_symbol_row("0000000000000000 g     F .text\t0000000000000016 main"),
            (SymbolRow{"g", "F", "main"}));
  // A symbol without a type letter is still a row; its middle field is then empty.
  EXPECT_EQ(parse_objdump_symbol_row("0000000000000000 l .bss 0000000000000004 flag"), (SymbolRow{"l", "", "flag"}));
  // The symbol of a section merely repeats the section's name and is no row for this parser.
  EXPECT_EQ(parse_objdump_symbol_row("0000000000000000 l    d  .text\t0000000000000000 .text"), std::nullopt);

  EXPECT_TRUE(is_machine_byte_token("e8"));
  EXPECT_TRUE(is_machine_byte_token("deadbeef"));
  // All three characters are hex digits, so the refusal comes from their number: bytes are printed
  // in pairs.
  EXPECT_FALSE(is_machine_byte_token("abc"));
  EXPECT_FALSE(is_machine_byte_token("zz"));
  // nm prints a question mark for a symbol type it does not know, so this one non-letter has to
  // pass.
  EXPECT_TRUE(is_nm_type_token("?"));
  EXPECT_FALSE(is_nm_type_token("Tt"));
}

// Texts of lines drawn from the listings above and from other output, some
// with a piece spliced in: blanks (a no-break space among them), hex digits,
// a member extension, a header opening, a byte beyond ASCII.
std::string random_listing(std::mt19937& rng) {
  // Built once and kept, since the callers ask for tens of thousands of texts. The views point
  // into string literals, which live as long as the program.
  static const std::vector<std::string_view> lines = [] {
    std::vector<std::string_view> all;
    for (std::string_view text : {kDisasm, kRelocations, kReadelfRelocations, kObjdumpSymbols, kNm, kSize,
                                  kObjdumpSections, kReadelfSections, kArCreate, kArMembers}) {
      for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) all.push_back(line);
    }
    // Near misses and lines of other tools: short or upper-case-like columns, offsets of two
    // digits, file names with unusual extensions, an access log, a blank line and an empty one.
    for (std::string_view other : {"10.0.3.211 - - [12/Dec/2026:10:46:02 +0000] \"GET / HTTP/1.1\" 200 1581",
                                   "[ 45%] Building CXX object src/a.cc.o", "tests/test_module_1.py::test_a PASSED",
                                   "/home/u/a.c:1:2: warning: x", "deadbeef", "a.o", "The .text sections are:",
                                   "00001000 T main", "1000 g     F .text\t0010 f", "abc l x", "\t1a:\t90 \tnop",
                                   "libx.a", "x.obj", "y.lib", "z.s", "w.cc", "v.cpp", "u.c", "t.oo",
                                   "Symbol table '.symtab' contains 9 entries:", "  \t", ""}) {
      all.push_back(other);
    }
    return all;
  }();
  // Pieces that can turn a valid row into an invalid one or the reverse, such as a blank that
  // splits a column or a lone lead byte that makes the line invalid UTF-8.
  constexpr std::string_view kPieces[] = {" ", "\t", "\u00a0", "0", "1f", "abcdef12", ".o", ".cpp", "x",
                                          "[Nr]", "Section", "Idx", "the ", "/", "-", "@", "\xc3", ":"};
  std::string text;
  // Between 0 and 11 lines, so the empty text is drawn too.
  for (std::size_t count = rng() % 12; count > 0; --count) {
    std::string line(lines[rng() % lines.size()]);
    // About one line in three is altered. The position is taken modulo size plus one, which lets a
    // piece land at the very end and avoids a division by zero for an empty line.
    if (rng() % 3 == 0) line.insert(rng() % (line.size() + 1), kPieces[rng() % std::size(kPieces)]);
    text += line;
    // About one line in eight ends in CRLF, so a carriage return also turns up at the end of rows.
    text += rng() % 8 == 0 ? "\r\n" : "\n";
  }
  return text;
}

// The one walk of the detector gives each test's own answer, and its header
// count is that of the patterns on every line.
TEST(GccLogBinutilsTest, OneWalkAgreesWithEachTest) {
  // The seed is fixed so that a failing text comes up again on the next run; the trace prints it.
  std::mt19937 rng(1717);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_listing(rng);
    SCOPED_TRACE(text);
    const BinutilsLiterals literals = BinutilsLiterals::of(text);
    // The walk relies on the literals gathered from the same text, so they must be computed first
    // and for this very text.
    const BinutilsEvidence evidence = read_binutils_evidence(text, literals);
    // Fatal checks end the test at the first disagreement instead of reporting thousands of
    // rounds.
    ASSERT_EQ(evidence.nm_run, count_consecutive_nm_symbol_lines(text).length);
    ASSERT_EQ(evidence.objdump_run, count_consecutive_objdump_symbol_rows(text).length);
    ASSERT_EQ(evidence.disasm_block, has_objdump_disasm_block(text));
    ASSERT_EQ(evidence.ar_members, find_ar_member_block(text).found);
    std::size_t headers = 0;
    bool size_header = false;
    for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
      // The size pattern is asked only if the literal was seen in the text, the same shortcut that
      // the detector's literals allow.
      const bool size = literals.bss && size_header_re().is_match(line);
      size_header = size_header || size;
      // A line that fits more than one header pattern adds a single header.
      if (size || binutils_section_header_re().is_match(line) || readelf_section_header_re().is_match(line)) {
        ++headers;
      }
    }
    ASSERT_EQ(evidence.table_headers, headers);
    ASSERT_EQ(evidence.size_header, size_header);
  }
}

// An archive member line is counted exactly when the member pattern, which
// compact_ar_members asks alone, takes it.
TEST(GccLogBinutilsTest, MemberLinesAgreeWithThePattern) {
  // Another seed than in the test before, so the two tests draw different texts.
  std::mt19937 rng(1718);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_listing(rng);
    for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
      // The input is one line, so its count can be 1 at most. The blank after the 1 is part of the
      // prefix.
      const bool by_pattern = compact_ar_members(line).starts_with("$AR archive 1 ");
      // The length is compared and not the found flag, since a block has conditions beyond a
      // single member line.
      ASSERT_EQ(find_ar_member_block(line).length == 1, by_pattern) << "[" << line << "]";
    }
  }
}

}  // namespace
}  // namespace brevitron::gcc_log
