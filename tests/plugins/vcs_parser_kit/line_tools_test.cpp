// The small tool modules' records, path test and generic readers, rendered in
// both flavours.

#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevitron::vcs_kit {
namespace {

using Data = ToolRecordData;

// Puts line feeds between records and none at the end, so expected strings need no trailing one.
std::string render(const std::vector<Data>& records, RecordFlavour flavour) {
  std::string out;
  for (const Data& r : records) {
    if (!out.empty()) out += '\n';
    render_tool_record(out, r, flavour);
  }
  return out;
}

TEST(ToolRecordTest, RendersBothFlavours) {
  struct Case {
    const char* name;
    Data record;
    const char* compact;
    const char* plain;
  };
  // The "Author:" label is removed as often as it is repeated, so "Author:Author: Jo " leaves
  // "Jo", but "committer:" is kept as part of the name. A diff line keeps its outer blanks in both
  // flavours, because they are code.
  const std::vector<Case> cases = {
      {"Section", Data::of(RecordKind::kSection, "x"), "[x]", "[x]"},
      {"Branch", Data::of(RecordKind::kBranch, "main"), "BR:main", "branch: main"},
      {"PathWithStatus", Data::path_entry('M', "a.c"), "M a.c", "M a.c"},
      {"PathBare", Data::path_entry(std::nullopt, "a.c"), "a.c", "a.c"},
      {"StatusEntry", Data::status_entry("resolved", "a.c"), "ST:resolved a.c", "resolved: a.c"},
      {"DiffHeader", Data::diff_header("a", "b"), "--- a\n+++ b", "--- a\n+++ b"},
      {"Author", Data::of(RecordKind::kAuthor, "Author: Jane Roe"), "OW:@Jane Roe", "au:Jane Roe"},
      {"AuthorRepeated", Data::of(RecordKind::kAuthor, "Author:Author: Jo "), "OW:@Jo", "au:Jo"},
      {"AuthorAlone", Data::of(RecordKind::kAuthor, "Author:"), "OW:@", "au:"},
      {"Committer", Data::of(RecordKind::kAuthor, "committer: Jane"), "OW:@committer: Jane", "au:committer: Jane"},
      {"Date", Data::of(RecordKind::kDate, "Mon"), "Date: Mon", "Date: Mon"},
      {"Commit", Data::of(RecordKind::kCommit, "ab12"), "CH:ab12", "commit ab12"},
      {"DiffLine", Data::of(RecordKind::kDiffLine, " ctx "), " ctx ", " ctx "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render({c.record}, RecordFlavour::kCompact), c.compact);
    EXPECT_EQ(render({c.record}, RecordFlavour::kPlain), c.plain);
  }
}

TEST(ToolRecordTest, LooksLikeVcsPath) {
  struct Case {
    const char* text;
    bool want;
  };
  const std::vector<Case> cases = {
      {"src/a.c", true},          {"\"src/my file.c\"", true}, {"C:\\work\\a.c", true},  {"README.md", true},
      {"Cargo.lock", true},       {"notes.txt", true},         {"main.rs", true},        {"Makefile.PL", true},
      {"HTTPS://x.org/a", true},  {". x", true},               {"a@b/c", false},         {"http://x/a", false},
      {"https://x/a", false},     {".com", false},             {".gitignore", false},    {".", false},
      {"1.2.3", false},           {"my file.c", false},        {"a=b/c", false},         {"a<b", false},
      {"a>b", false},             {"word", false},             {"", false},              {"f(x)/y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_vcs_path(c.text), c.want);
  }
}

TEST(GenericReadersTest, LogReader) {
  struct Case {
    const char* name;
    std::string input;
    const char* want;  // compact flavour
  };
  // The LongPathIsRaw row swaps the first two characters for "x/", which keeps the length at 220
  // and adds the slash that would otherwise make it a path.
  const std::string long_path(220, 'a');
  // Echoed commands are matched as a prefix in any case and without a word boundary, so "darcs
  // recorded" is dropped as well. A run of two dashes is too short for a separator and stays. An
  // empty "Date:" still gives a record, and more than one carriage return may end a line.
  const std::vector<Case> cases = {
      {"EchoAnyCaseNoBoundary", "darcs record -a -m fix\nDARCS RECORD\ndarcs recorded\nx y\n", "x y"},
      {"Separators", "------\n=====\n--\n", "--"},
      {"Author", "Author: Jane Roe\ncommitter: Jane\n", "OW:@Jane Roe\nOW:@committer: Jane"},
      {"Dates", "Date:   Mon Jan 1 10:00:00 2024\nTimestamp: 12:30\nDate:\n",
       "Date: Mon Jan 1 10:00:00 2024\nDate: 12:30\nDate: "},
      {"MessageAndPaths", "    * fix parser\n  src/a.c\nsrc/a.c:12\n", "* fix parser\nsrc/a.c\nsrc/a.c:12"},
      {"LongPathIsRaw", "x/" + long_path.substr(2) + "\n", nullptr},
      {"CrLf", "Author: Jo\r\r\n\tindented\r\n", "OW:@Jo\nindented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Data> records = read_generic_log(c.input, {"darcs record"});
    if (c.want == nullptr) {
      // A null want marks the row where the record kind matters; a bare path prints as the path
      // alone, so the rendered text would say little about it.
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].kind, RecordKind::kRawLine);
    } else {
      EXPECT_EQ(render(records, RecordFlavour::kCompact), c.want);
    }
  }
  // Blank lines, command echoes and separators leave no records, and then there is no document.
  EXPECT_FALSE((parse_generic_log_for_tool<RecordFlavour::kPlain>("\n darcs record\n-----\n", {"darcs record"})));
}

// Claims lines that start with "binary " and answers with a fixed path, so HOOK in the output
// proves that the hook ran. Returning nullopt leaves the line to the reader.
std::optional<Data> hunk_hook(std::string_view t) {
  if (!t.starts_with("binary ")) return std::nullopt;
  return Data::path_entry(std::nullopt, "HOOK");
}

TEST(GenericReadersTest, StatusReader) {
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"Codes", "M ./src/a.c -1 +2\n?? new.txt\nMM a.c\n", "M ./src/a.c -1 +2\n? new.txt\nM a.c"},
      {"NotCodes", "m a.c\nM1 a.c\n", "m a.c\nM1 a.c"},
      {"Words", "Modified:  src/a.c\nRENAMED: a.c -> b.c\nremoved:\n", "M src/a.c\nR a.c -> b.c\nremoved:"},
      {"HookBeforePath", "binary ./src/a.png\n", "HOOK"},
      {"Dashes", "-----\n", "-----"},
      {"EchoSkipped", "fossil changes\nEDITED src/a.c\n", "EDITED src/a.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(read_generic_status(c.input, {"fossil changes"}, hunk_hook), RecordFlavour::kCompact), c.want);
  }
  // A darcs hunk keeps its header, line number included, and its code lines as they are.
  EXPECT_EQ(render(read_generic_status("hunk ./src/a.c 12\n-    x = 1\n+    x = 2\nM b.c\n", {}, hunk_hook),
                   RecordFlavour::kCompact),
            "hunk ./src/a.c 12\n-    x = 1\n+    x = 2\nM b.c");
}

TEST(LineToolsTest, SignalLine) {
  EXPECT_EQ(signal_line("Error: conflict in a"), "!Error: conflict in a");
  // A line that already starts with "!" is not marked twice.
  EXPECT_EQ(signal_line("!rejected hunk"), "!rejected hunk");
  EXPECT_EQ(signal_line("apply FAILED"), "!apply FAILED");
  // The plural "errors" is not taken for the signal word.
  EXPECT_FALSE(signal_line("errors found"));
}

// The one counter reader of the parsers: a "+" may lead, the bound is the
// caller's, and a value one past it is refused rather than wrapped.
TEST(LineToolsTest, ParseUnsigned) {
  // All bits set, the largest 64-bit value: 18446744073709551615.
  constexpr std::uint64_t kU64 = ~std::uint64_t{0};
  // After at most one plus the whole word must be digits, so a trailing blank, a minus or a second
  // plus refuses it, and so does a plus alone.
  const struct {
    const char* word;
    std::uint64_t max;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"42", 100, 42},
      {"+7", 100, 7},
      {"100", 100, 100},
      {"101", 100, std::nullopt},
      {"4294967295", 4294967295U, 4294967295U},
      {"4294967296", 4294967295U, std::nullopt},
      {"18446744073709551615", kU64, kU64},
      {"18446744073709551616", kU64, std::nullopt},
      {"", kU64, std::nullopt},
      {"+", kU64, std::nullopt},
      {"++1", kU64, std::nullopt},
      {"-1", kU64, std::nullopt},
      {"1 ", kU64, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_unsigned(c.word, c.max), c.want);
  }
  // The second argument is a width in bits, not a bound: 16 bits reach 2^16 - 1 = 65535, so 65536
  // fails.
  EXPECT_TRUE(is_unsigned_number("65535", 16));
  EXPECT_FALSE(is_unsigned_number("65536", 16));
  EXPECT_TRUE(is_unsigned_number("18446744073709551615", 64));
}

TEST(LineToolsTest, WithoutTrailingCrs) {
  EXPECT_EQ(without_trailing_crs("a\r\r"), "a");
  // Only the run at the end is removed; a carriage return inside the line stays.
  EXPECT_EQ(without_trailing_crs("a\rb"), "a\rb");
  EXPECT_EQ(without_trailing_crs("\r"), "");
}

}  // namespace
}  // namespace brevitron::vcs_kit
