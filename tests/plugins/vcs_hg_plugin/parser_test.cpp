/*
 * Checks the small line helpers that the Mercurial parsers build on, then the parsers for
 * changeset listings and diffs, and last how single records are rendered. The helpers turn dates,
 * authors, paths, status lines and update counts into short forms, or return nothing when the text
 * doesn't fit, and the parser tables show the effect: a field that can't be shortened keeps its
 * own wording. Parser rows are raw blocks paired with rendered records, run through a shared
 * helper.
 */
#include "plugins/vcs_hg_plugin/parser.hpp"

#include "plugins/vcs_hg_plugin/parser_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brevitron::vcs_hg {
namespace {

using testing::expect_records;
using testing::ParserCase;
using testing::records_of;
using testing::use;

TEST(HgParserHelpersTest, Dates) {
  struct Case {
    const char* input;
    std::optional<std::string> want;
  };
  // The zone offset is dropped, not applied: 10:30 at +0100 stays 10:30. With a weekday the zone
  // may be missing, but without one it is required, so "Jan 15 10:30:00 2024" is refused. Days are
  // read as numbers and padded, "+5" giving "05"; a lone "-" or a day too large to hold gives no
  // date. Month names must match in case.
  const std::vector<Case> cases = {
      {"Mon Jan 15 10:30:00 2024 +0100", "2024-01-15 10:30:00"},
      {"Jan 5 09:00:00 2024 +0000", "2024-01-05 09:00:00"},
      {"Mon Jan +5 09:00:00 2024", "2024-01-05 09:00:00"},
      {"yesterday", std::nullopt},
      {"Jan 15 10:30 2024 +0100", std::nullopt},
      {"Jan 15 10:30:00 2024", std::nullopt},
      {"Mon Jan 15 10:30:00 2024", "2024-01-15 10:30:00"},
      {"Mon Jan - 10:30:00 2024", std::nullopt},
      {"Mon Jan 99999999999 10:30:00 2024", std::nullopt},
      {"Mon jan 15 10:30:00 2024", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(compact_hg_date_value(c.input), c.want);
  }
  EXPECT_TRUE(looks_like_hg_time_token("09:05:00"));
  // The form is strict: three two-digit groups and nothing after them. A loose match could take
  // other text with colons for a time.
  for (const char* bad : {"9:05:00", "09:05", "09:05:00:", "0a:05:00"}) EXPECT_FALSE(looks_like_hg_time_token(bad));
  EXPECT_EQ(hg_month_number("Dec"), 12);
  // Only the three-letter name counts, so a full month name gives nothing.
  EXPECT_EQ(hg_month_number("December"), std::nullopt);
  EXPECT_TRUE(looks_like_hg_weekday("Sun"));
  EXPECT_FALSE(looks_like_hg_year("202"));
}

TEST(HgParserHelpersTest, Authors) {
  // A name before "<" wins and gets an @ in front; what the brackets hold is then ignored, even
  // when empty or odd. With no name, the bracket's content is used, and a bare address is cut at
  // its @. A plain name such as "Ann Lee" is only trimmed and gets no @, so the sign shows that an
  // address was there. An existing @ is not doubled.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ann Lee <ann@example.com>", "@Ann Lee"},
      {"<ann>", "@ann"},
      {"ann@example.com", "@ann"},
      {"  Ann Lee  ", "Ann Lee"},
      {"@ann", "@ann"},
      {"Ann <@host> x@y", "@Ann"},
      {"Ann <>", "@Ann"},
      {"Ann > <b@c>", "@Ann >"},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(extract_hg_author(input), want);
  }
}

TEST(HgParserHelpersTest, PathTest) {
  // A slash, a backslash or a file-like ending makes a path; spaces, "=", "@" or a URL rule it
  // out, and quotes around it are allowed. Widening this reaches other tables: "a=b" appears there
  // as the name that keeps a line from being rewritten.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"src/main.rs", true}, {"\"src/main.rs\"", true}, {"a@b/c", false},     {"https://host/x", false},
      {"a=b", false},        {".gitignore", false},     {"README.md", true},   {"notes", false},
      {"1.2.3", false},      {".env-local", true},      {"setup.py", true},    {"win\\path", true},
      {"Cargo.lock", true},  {"a b.c", false},          {".", false},          {"", false},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(looks_like_vcs_path(input), want);
  }
}

TEST(HgParserHelpersTest, LineForms) {
  // The space before "(inactive)" is part of what gets replaced. Without it the text stays, and
  // when nothing else is there the result is just "~".
  EXPECT_EQ(compact_hg_branch_line("stable (inactive)"), "stable~");
  EXPECT_EQ(compact_hg_branch_line("(inactive)"), "(inactive)");
  EXPECT_EQ(compact_hg_branch_line(" (inactive)"), "~");
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(parse_simple_status_path("M  src/a.rs"), (Pair{"M", "src/a.rs"}));
  EXPECT_EQ(parse_simple_status_path("? notes.txt"), (Pair{"?", "notes.txt"}));
  // The letter é takes more than one byte in UTF-8, so the status must be cut off as a character
  // and not as a single byte.
  EXPECT_EQ(parse_simple_status_path("é  src/a.rs"), (Pair{"é", "src/a.rs"}));
  // The right side has to pass as a path, and "notes" has neither a slash nor an extension.
  // Ordinary text of two words is thus not read as a status line.
  EXPECT_EQ(parse_simple_status_path("M  notes"), std::nullopt);
  EXPECT_EQ(parse_simple_status_path("M a"), std::nullopt);
  EXPECT_EQ(collapse_inline_whitespace("  a \t b  "), "a b");
  using Split = std::optional<std::pair<std::string_view, std::string_view>>;
  // Only a gap of two or more blanks separates the columns, so single spaces inside a name don't
  // split it. A line that starts with the gap has no left column and gives nothing.
  EXPECT_EQ(split_on_repeated_whitespace("feature-x      42:abcdef"), (Split{{"feature-x", "42:abcdef"}}));
  EXPECT_EQ(split_on_repeated_whitespace("  x  y"), std::nullopt);
  EXPECT_EQ(split_on_repeated_whitespace("a b c"), std::nullopt);
  EXPECT_EQ(strip_hg_field_prefix("user:   ann", "user:"), std::optional<std::string_view>("ann"));
  // The prefix is compared with its case. Nothing is returned on a mismatch, which callers can
  // tell apart from a field that is present but empty.
  EXPECT_EQ(strip_hg_field_prefix("User: ann", "user:"), std::nullopt);
}

TEST(HgParserHelpersTest, UpdateSummary) {
  // Each comma-separated part must be a count, "file" or "files", and a word; a single bad part,
  // even the empty one after a trailing comma, rejects the line. Numbers are parsed and printed
  // again, so "+007" becomes 7. The twenty-digit count doesn't fit in 64 bits and gives nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"3 files updated, 0 files merged, 0 files removed, 0 files unresolved",
       "3 updated, 0 merged, 0 removed, 0 unresolved"},
      {"1 file updated.", "1 updated"},
      {"+007 files merged", "7 merged"},
      {"3 files updated, 2 conflicts", std::nullopt},
      {"3 files updated,", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999 files updated", std::nullopt},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(compact_hg_update_summary_line(input), want);
  }
}

TEST(HgParserHelpersTest, ChangesetBoundaries) {
  // The newline goes directly before the marker, so the space that preceded it stays at the end of
  // the first line. A marker already at the start of a line gets no second newline.
  EXPECT_EQ(enforce_hg_changeset_boundaries("summary: x changeset: 4:ab12cd"), "summary: x \nchangeset: 4:ab12cd");
  // A boundary needs a number, a colon and hex digits behind the marker, with spaces allowed
  // before the number. "none" and "5:zz" don't qualify, so a summary that merely mentions
  // "changeset:" is not torn apart.
  EXPECT_EQ(enforce_hg_changeset_boundaries("summary: changeset: none"), "summary: changeset: none");
  EXPECT_EQ(enforce_hg_changeset_boundaries("changeset: 1:ab\nchangeset: 2:cd"), "changeset: 1:ab\nchangeset: 2:cd");
  EXPECT_EQ(enforce_hg_changeset_boundaries("x changeset:   5:FFee0 tail"), "x \nchangeset:   5:FFee0 tail");
  EXPECT_EQ(enforce_hg_changeset_boundaries("x changeset:5:zz"), "x changeset:5:zz");
}

// Two entries with a blank line between them, chosen to differ: the first has a tag, an address
// and a readable date, the second a branch, a bare user name and the date "yesterday", which has
// to come through unchanged.
constexpr const char* kDefaultLog =
    "hg log -l 2\n"
    "changeset:   12:3f2a9c1b7d4e\n"
    "tag:         tip\n"
    "user:        Ann Lee <ann@example.com>\n"
    "date:        Mon Jan 15 10:30:00 2024 +0100\n"
    "summary:     fix parser\n"
    "\n"
    "changeset:   11:0a1b2c3d4e5f\n"
    "branch:      stable\n"
    "user:        bob\n"
    "date:        yesterday\n"
    "summary:     tidy\n";

TEST(HgChangesetParsersTest, Forms) {
  // A changeset line opens a record, and the fields after it join that record until the next
  // changeset or a patch line. In VerboseLog the description's lines become one CM: text, and
  // "diff -r" ends it. RunTogether depends on the boundary being inserted before parsing: one line
  // yields two records. A field with no changeset above it stays raw, as "user: ann" does.
  const std::vector<ParserCase> cases = {
      {"DefaultLog", use<HgLogParser>(), kDefaultLog,
       "CH:12:3f2a9c1b7d4e tag:tip OW:@Ann Lee DT:2024-01-15 10:30:00 CM:fix parser\n"
       "CH:11:0a1b2c3d4e5f BR:stable OW:bob DT:yesterday CM:tidy"},
      // A verbose log's files and description stay with their changeset; the
      // description's lines, blank ones between them, are its message.
      {"VerboseLog", use<HgLogParser>(),
       "changeset:   4:7830e02a3a6d\nuser:        Ann Lee <ann@x.org>\nfiles:       a.c b.c\ndescription:\n"
       "Tune the reader\n\nIt keeps its buffer.\n\n\nchangeset:   3:56c8a717da8e\nfiles:       a.c\n"
       "description:\nFirst\n\ndiff -r 1a2b -r 3c4d a.c\n",
       "CH:4:7830e02a3a6d OW:@Ann Lee files:a.c b.c CM:Tune the reader It keeps its buffer.\n"
       "CH:3:56c8a717da8e files:a.c CM:First\nDIFF://a.c"},
      {"FilesStayWithTheChangeset", use<HgLogParser>(),
       "changeset: 3:aa\nuser: ann\nfiles: a.c\nsummary: late\n", "CH:3:aa OW:ann files:a.c CM:late"},
      {"RunTogether", use<HgLogParser>(), "changeset: 3:aa\nsummary: x changeset: 4:ab12cd\n",
       "CH:3:aa CM:x\nCH:4:ab12cd"},
      {"PatchLines", use<HgLogParser>(),
       "changeset: 3:aa\ndiff -r 1a2b -r 3c4d src/a.rs\n--- a/src/a.rs\tMon Jan 15 10:30:00 2024 +0100\n"
       "+++ b/src/a.rs Mon Jan\ndiff -r 1a2b a=b\nsrc/b.rs\nsrc/c.rs:3\n",
       "CH:3:aa\nDIFF://src/a.rs\n--- a/src/a.rs\n+++ b/src/a.rs\ndiff -r 1a2b a=b\nsrc/b.rs\nsrc/c.rs:3"},
      {"FieldBeforeChangesetIsRaw", use<HgLogParser>(), "user: ann\n", "user: ann"},
      {"Empty", use<HgLogParser>(), "\n  \n", "<none>"},
      {"HeadsSkipsCommand", use<HgHeadsParser>(), "HG HEADS\nchangeset: 5:ab\nbookmark: main\nparent: 4:cd\n",
       "CH:5:ab bookmark:main parent:4:cd"},
      {"IncomingDropsProgress", use<HgIncomingParser>(),
       "hg incoming\ncomparing with /srv/main\nsearching for changes\nchangeset: 6:ef\nsummary: new\n",
       "CH:6:ef CM:new"},
      {"OutgoingNothing", use<HgOutgoingParser>(),
       "hg outgoing\ncomparing with /srv/main\nsearching for changes\nno changes found\n", "no changes found"},
      {"ParentsCommandOnly", use<HgParentsParser>(), "hg parents\n", "<none>"},
  };
  expect_records(cases);
}

TEST(HgChangesetParsersTest, OneLineLog) {
  const std::vector<ParserCase> cases = {
      {"SharedAuthorAndDate", use<HgLogParser>(),
       "hg log --style compact\n12 3f2a9c1b fix parser (ann@example.com, 2 days ago)\n"
       "11 0a1b2c3d [stable] tidy (ann@example.com, 2 days ago)\n",
       "OW:@ann DT:2 days ago\n12 3f2a9c1b fix parser\n11 0a1b2c3d  stable tidy"},
      {"DifferentAuthors", use<HgLogParser>(),
       "hg log --style=x\r\n12 3f2a9c1b fix parser (ann, 2024-01-15)\r\n12:3f2a9c1b (bob, 2024-01-15))\r\n",
       "12 3f2a9c1b fix parser (ann, 2024-01-15)\n12:3f2a9c1b (bob, 2024-01-15)"},
      {"NoDateKeepsParenthesis", use<HgLogParser>(), "hg log --style x\n7 ab [x] (ann)\n7 cd [[y]] (bob)\n",
       "7 ab  x (ann)\n7 cd [[y]] (bob)"},
      {"WithoutStyleIsChangesetParse", use<HgLogParser>(), "hg log\n12 3f2a9c1b fix (ann, now)\n",
       "12 3f2a9c1b fix (ann, now)"},
  };
  expect_records(cases);
  // The --style option alone is not enough: at least one line must look like a row, or the block
  // is left to the ordinary parse.
  EXPECT_FALSE(is_hg_log_compact_oneline("hg log --style x\nnot a row (x)\n"));
  EXPECT_FALSE(is_hg_log_compact_oneline("hg log --style x\n"));
}

TEST(HgDiffParserTest, Forms) {
  // "diff -r 1a2b3c -r 4d5e6f src/b.rs" becomes the file followed by its revisions in parentheses.
  // The hg header naming "a=b" yields no record here, though the git header with "x=y" is kept
  // raw. File name lines lose the date after the tab, while hunk lines keep their trailing spaces,
  // because there blanks are content. In PatchLog the leading space of " user: kept" marks it as a
  // hunk line, so it must not be trimmed before it is classified.
  const std::vector<ParserCase> cases = {
      {"HgHeaders", use<HgDiffParser>(),
       "hg diff\ndiff -r 1a2b3c src/a.rs\ndiff -r 1a2b3c -r 4d5e6f src/b.rs\ndiff -r 1a2b3c a=b\n",
       "hg diff\nDIFF://src/a.rs (1a2b3c)\nDIFF://src/b.rs (1a2b3c 4d5e6f)"},
      {"GitHeaders", use<HgDiffParser>(), "diff --git a/src/a.rs b/src/a.rs\ndiff --git x=y b/x\n",
       "DIFF://src/a.rs\ndiff --git x=y b/x"},
      {"NameLinesAndHunks", use<HgDiffParser>(),
       "--- a/src/a.rs\tMon Jan 15 10:30:00 2024 +0100\r\n+++ b/src/a.rs\t2024-01-15\n@@ -1,2 +1,2 @@\n x = 1  \n"
       "+fn main() {\n-}\n+++\n\n",
       "--- a/src/a.rs\n+++ b/src/a.rs\n@@ -1,2 +1,2 @@\n x = 1  \n+fn main() {\n-}\n+++"},
      {"Stat", use<HgDiffParser>(), "src/a.rs | 4 ++--\n src/b.rs | 2 +-\n3 files changed, 5 insertions(+)\n",
       "src/a.rs | 4 ++--\n src/b.rs | 2 +-\n3 files changed, 5 insertions(+)"},
      {"Headers", use<HgDiffParser>(), "new file mode 100644\nBinary files a/x and b/x differ\n*** a.c\tdate\n",
       "new file mode 100644\nBinary files a/x and b/x differ\n*** a.c"},
      {"BlankOnly", use<HgDiffParser>(), "\n\n", "<none>"},
      // Name lines that repeat the header's file go; /dev/null (an added file) and another name stay.
      {"NameLinesUnderHeader", use<HgDiffParser>(),
       "diff -r 1a2b3c -r 4d5e6f src/a.rs\n--- a/src/a.rs\tMon Jan 15 10:30:00 2024 +0100\n"
       "+++ b/src/a.rs\tMon Jan 15 11:30:00 2024 +0100\n@@ -1 +1 @@\n-a\n+b\n"
       "diff -r 1a2b3c -r 4d5e6f src/new.rs\n--- /dev/null\tThu Jan 01 00:00:00 1970 +0000\n+++ b/src/new.rs\tx\n"
       "@@ -0,0 +1 @@\n+n\ndiff --git a/old.rs b/moved.rs\n--- a/old.rs\n+++ b/moved.rs\n",
       "DIFF://src/a.rs (1a2b3c 4d5e6f)\n@@ -1 +1 @@\n-a\n+b\nDIFF://src/new.rs (1a2b3c 4d5e6f)\n--- /dev/null\n"
       "@@ -0,0 +1 @@\n+n\nDIFF://old.rs\n+++ b/moved.rs"},
      // A patch log: each changeset's field lines join into one line above its patch; a hunk
      // line that reads like a field stays a hunk line.
      {"PatchLog", use<HgDiffParser>(),
       "changeset:   149:546e461a03d1\ntag:         tip\nuser:        Brian Kern <bk@example.com>\n"
       "date:        Tue Nov 21 03:30:43 2023 +0000\nsummary:     Handle empty input\n\n"
       "diff -r 7448aca433d2 -r 546e461a03d1 a.py\n--- a/a.py\tTue Nov 21 02:30:36 2023 +0000\n"
       "+++ b/a.py\tTue Nov 21 03:30:43 2023 +0000\n@@ -1,2 +1,2 @@\n user: kept\n-x\n+y\n\n"
       "changeset:   148:7448aca433d2\nuser:        Ada Lovelace <ada@example.org>\n"
       "date:        Tue Nov 21 02:30:36 2023 +0000\nsummary:     Fix\n",
       "CH:149:546e461a03d1 tag:tip OW:@Brian Kern DT:2023-11-21 03:30:43 CM:Handle empty input\n"
       "DIFF://a.py (7448aca433d2 546e461a03d1)\n@@ -1,2 +1,2 @@\n user: kept\n-x\n+y\n"
       "CH:148:7448aca433d2 OW:@Ada Lovelace DT:2023-11-21 02:30:36 CM:Fix"},
  };
  expect_records(cases);
  // Rendered text can't show how a line was classed, so this compares the kinds. The stat line and
  // the bare path come after a hunk and must still be recognised, not swallowed as hunk lines.
  auto doc = HgDiffParser{}.parse("@@ -1 +1 @@\n x\nsrc/a.rs | 1 +\nsrc/c.rs\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->kind, VcsDocKind::kDiff);
  std::vector<VcsRecord::Kind> kinds;
  for (const VcsRecord& r : doc->records) kinds.push_back(r.kind());
  EXPECT_EQ(kinds, (std::vector<VcsRecord::Kind>{VcsRecord::Kind::kHunkHeader, VcsRecord::Kind::kHunkLine,
                                                 VcsRecord::Kind::kStatLine, VcsRecord::Kind::kStatus}));
}

TEST(HgRecordTest, Renderings) {
  EXPECT_EQ(VcsRecord::status("M", "a.rs").render(), "M a.rs");
  EXPECT_EQ(VcsRecord::status(std::nullopt, "a.rs").render(), "a.rs");
  EXPECT_EQ(VcsRecord::message("fix").render(), "CM:fix");
  EXPECT_EQ(VcsRecord::changeset("1:ab").render(), "CH:1:ab");
  // Hunk text is rendered with both its outer spaces, since trimming would alter the patch.
  EXPECT_EQ(VcsRecord::hunk_line(" x ").render(), " x ");
  // An empty record list makes no document at all, not an empty one, so callers can test the
  // result to see whether anything was recognised.
  EXPECT_FALSE(to_doc_if_any({}, VcsDocKind::kLog));
}

}  // namespace
}  // namespace brevitron::vcs_hg
