/*
 * Checks the records that the tool parsers are built from and the small text helpers beside them.
 * Records are made in the compact and the plain flavour from the same arguments, and both
 * renderings are compared with literal text. A stub parser then sends fixed records through
 * process_parser, which shows how the driver joins what parse returns, and to_doc_if_any is called
 * on its own to show when there is a document at all. The path and whitespace helpers take one
 * piece of text each, so tables and single calls cover them.
 */
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include "plugins/vcs_parser_kit/block_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_kit {
namespace {

using Compact = ToolRecord<RecordFlavour::kCompact>;
using Plain = ToolRecord<RecordFlavour::kPlain>;

TEST(ToolRecordTest, RendersBothFlavours) {
  struct Case {
    const char* name;
    Compact compact;
    Plain plain;
    const char* want_compact;
    const char* want_plain;
  };
  // The flavours differ in some kinds of record and agree in others: a branch is "BR:main" against
  // "branch: main", while sections, paths, dates, raw lines and diff lines read the same in both.
  // A path entry without a status starts with the path itself, with no blank where the status
  // would stand.
  const std::vector<Case> cases = {
      {"Section", Compact::section("s"), Plain::section("s"), "[s]", "[s]"},
      {"Branch", Compact::branch("main"), Plain::branch("main"), "BR:main", "branch: main"},
      {"PathWithStatus", Compact::path_entry('M', "a.c"), Plain::path_entry('M', "a.c"), "M a.c", "M a.c"},
      {"PathBare", Compact::path_entry(std::nullopt, "a.c"), Plain::path_entry(std::nullopt, "a.c"), "a.c", "a.c"},
      {"Status", Compact::status_entry("checkin", "a.c"), Plain::status_entry("checkin", "a.c"), "ST:checkin a.c",
       "checkin: a.c"},
      {"DiffHeader", Compact::diff_header("a", "b"), Plain::diff_header("a", "b"), "--- a\n+++ b", "--- a\n+++ b"},
      {"AuthorRepeated", Compact::author("Author:Author: ann "), Plain::author("Author:Author: ann "), "OW:@ann",
       "au:ann"},
      // Only labels that follow each other directly are removed.
      {"AuthorSpacedRepeat", Compact::author("Author: Author: ann"), Plain::author("Author: Author: ann"),
       "OW:@Author: ann", "au:Author: ann"},
      {"AuthorOnlyLabel", Compact::author("Author:"), Plain::author("Author:"), "OW:@", "au:"},
      {"Date", Compact::date("d"), Plain::date("d"), "Date: d", "Date: d"},
      {"Commit", Compact::commit("42"), Plain::commit("42"), "CH:42", "commit 42"},
      {"Raw", Compact::raw_line("x y"), Plain::raw_line("x y"), "x y", "x y"},
      {"DiffLine", Compact::diff_line("+a"), Plain::diff_line("+a"), "+a", "+a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.compact.render(), c.want_compact);
    EXPECT_EQ(c.plain.render(), c.want_plain);
  }
}

// Ignores its input and returns two fixed records. The diff header renders as two lines by itself,
// so the join is tested with a break inside a record as well as between records.
struct ListParser final : VcsParser<Compact> {
  std::optional<VcsDocument<Compact>> parse(std::string_view) const override {
    return to_doc_if_any(VcsDocKind::kStatus,
                         std::vector<Compact>{Compact::diff_header("a", "b"), Compact::message("m")});
  }
};

TEST(ToolRecordTest, JoinEndsEveryRecordWithOneBreak) {
  // The driver trims the join; a header rule that keeps it shows the breaks are single.
  EXPECT_EQ(process_parser(ListParser{}, "x\n", DriverRule{HeaderRule::kNone, false}), "--- a\n+++ b\nm");
  // No records means no document, not an empty one, so a caller can tell "nothing parsed" from a
  // result by testing the optional.
  EXPECT_FALSE(to_doc_if_any(VcsDocKind::kLog, std::vector<Compact>{}));
  const auto one = to_doc_if_any(VcsDocKind::kLog, std::vector<Compact>{Compact::commit("1")});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->kind, VcsDocKind::kLog);
  EXPECT_EQ(one->records.size(), 1u);
}

TEST(LooksLikeVcsPathTest, Table) {
  struct Case {
    const char* text;
    bool want;
  };
  const std::vector<Case> cases = {
      {"src/main.c", true},
      {"\"src/my file.c\"", true},
      {"C:\\work\\a.c", true},
      {"README.md", true},
      {"Cargo.lock", true},
      {"notes.txt", true},
      {"lib.rs", true},
      {"Makefile.AM", true},
      {"HTTPS://host/x", true},
      {". x", true},
      {"me@host", false},
      {"http://host/x", false},
      {"https://host/x", false},
      {".com", false},
      {".io", false},
      {".cvsignore", false},
      {"1.2.3", false},
      {"my file.c", false},
      {"a=b/c", false},
      {"a<b", false},
      {"a>b/c", false},
      {"word", false},
      {"f(x)/y", false},
      {"", false},
      {"\"\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_vcs_path(c.text), c.want);
  }
}

TEST(CollapseInlineWhitespaceTest, JoinsWordsWithSingleSpaces) {
  // The literal is split before the "d" because a hex escape takes in every hex digit that follows
  // it. The three bytes before the split are U+3000, a wide blank that has to count as whitespace
  // too.
  EXPECT_EQ(collapse_inline_whitespace(" \ta  b\t\tc\xE3\x80\x80" "d  "), "a b c d");
  EXPECT_EQ(collapse_inline_whitespace(" \t "), "");
}

}  // namespace
}  // namespace brevitron::vcs_kit
