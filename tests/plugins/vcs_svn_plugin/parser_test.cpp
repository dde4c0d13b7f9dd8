// Subversion parsers: worked examples of each subcommand's output, the shared
// line functions, and real output made by tests/data/vcs_svn/make_fixtures.sh.

#include "plugins/vcs_svn_plugin/parser.hpp"

#include "plugins/vcs_svn_plugin/parser_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevitron::vcs_svn {
namespace {

using testing::expect_records;
using testing::records_of;
using testing::sample;

// An entry becomes one line of revision, author, date and CM: message lines, followed by its
// changed paths. Subversion prints the paths before the message, so the parser has to hold them
// back: "A /b.c" then "msg" comes out as "CM:msg" on the header line and "A /b.c" below it.
TEST(SvnLogParserTest, Entries) {
  expect_records(SvnLogParser{}, {
      {"PlainLogSplitsAtMessageLineStartingWithR", sample("log_plain.txt"),
       "svn log -l 3\n"
       "r3 | bob | 2026-12-12 14:18 | CM:Fix the exit code | CM:refactor the notes\n"
       "r2 | ann | 2026-12-12 14:18 | CM:Add the first sources\n"
       "r1 | ann | 2026-12-12 14:18 | CM:Create the layout"},
      {"VerboseLogKeepsChangedPathsAfterTheHeader", sample("log.txt"),
       "svn log -v -l 3\n"
       "r3 | bob | 2026-12-12 14:18 | CM:Fix the exit code | CM:refactor the notes\n"
       "M /trunk/docs/notes.txt\nM /trunk/src/main.c\n"
       "r2 | ann | 2026-12-12 14:18 | CM:Add the first sources\n"
       "A /trunk/README.md\nA /trunk/docs\nA /trunk/docs/notes.txt\nA /trunk/src\nA /trunk/src/main.c\n"
       "r1 | ann | 2026-12-12 14:18 | CM:Create the layout\nA /branches\nA /tags\nA /trunk"},
      {"EmptyMessageGivesTheHeaderAlone", "------\nr4 | ann | 2024-03-01T09:30:15Z | 1 line\n------\n",
       "r4 | ann | 2024-03-01T09:30"},
      {"EmptyAuthorInsideAMessageIsAMessageLine",
       "r6 | ann | 2024-03-01 09:30:15 +0100 | 1 line\nfirst\nr7 |  | 2024-03-01 09:30:15\n",
       "r6 | ann | 2024-03-01 09:30 | CM:first | CM:r7 |  | 2024-03-01 09:30:15"},
      {"DashesWithOtherCharactersStayAndKeepThePathsList",
       "r5 | ann | 2024-03-01 09:30:15 | 1 line\nChanged paths:\n-----x\n   M /trunk/a.c\n",
       "r5 | ann | 2024-03-01 09:30\n-----x\nM /trunk/a.c"},
      {"CopySourceLinesInPathsListAreDropped",
       "r5 | ann | 2024-03-01 09:30:15 | 1 line\nChanged paths:\n   A /b.c\n(from /a.c:4)\nmsg\n",
       "r5 | ann | 2024-03-01 09:30 | CM:msg\nA /b.c"},
      {"StandaloneLines", "src/a.c\nnothing here\n", "src/a.c\nnothing here"},
      {"Empty", "\n  \n", "<none>"},
  });
}

TEST(SvnLogParserTest, CompactsDates) {
  // ISO-like dates lose seconds, fraction and zone. Dates with a month name are reordered and keep
  // their seconds, with the day padded to two digits: "Fri Mar 1 09:30:15 2024 +0100" gives
  // "2024-03-01 09:30:15", and the weekday may be absent. Text that is no date comes back
  // unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-03-01 09:30:15 +0100 (Fri, 01 Mar 2024)", "2024-03-01 09:30"},
      {"2024-03-01T09:30:15.123456Z", "2024-03-01T09:30"},
      {"2024-03-01T09:30:15Z", "2024-03-01T09:30"},
      {"2024-03-01 09:30:15.5 -0500", "2024-03-01 09:30"},
      {"Fri Mar 1 09:30:15 2024 +0100", "2024-03-01 09:30:15"},
      {"Mar 12 09:30:15 2024 +0100", "2024-03-12 09:30:15"},
      {"yesterday", "yesterday"},
      // Only two digits after the last colon are seconds.
      {"2024-03-01T09:30:4xZ", "2024-03-01T09:30:4x"},
  };
  for (const auto& [date, want] : cases) {
    // The trace adds the input to any failure message, since the rows of the table share the same
    // assertion line.
    SCOPED_TRACE(date);
    EXPECT_EQ(compact_log_date_value(date), want);
  }
}

TEST(SvnDiffParserTest, Lines) {
  // After an Index: line the ---/+++ pair repeats the name and is dropped; without one the pair
  // stays, cut at the tab. Signs standing alone are real lines: under "@@ -1,2 +1,2 @@", the lines
  // "-", "+" and " " give one removed plus one context line on the old side and one added plus one
  // context line on the new, which meets both counts of 2. Dropping the blank one would break
  // that.
  expect_records(SvnDiffParser{}, {
      {"IndexedFileDropsItsNamePair", sample("diff.txt"),
       "svn diff\nDIFF:src/main.c\n@@ -1 +1,2 @@\n int main(void) { return 1; }\n+int helper(void);"},
      {"NamePairWithoutIndexIsCutAtTab", "--- a.c\t(revision 3)\n+++ a.c\t(working copy)\n@@ -1 +1 @@\n-x\n+y\n",
       "--- a.c\n+++ a.c\n@@ -1 +1 @@\n-x\n+y"},
      // A blank source line is a context line of its own: code keeps every line.
      {"LoneSignsAndBlankContextStay", "Index: a.c\n@@ -1,2 +1,2 @@\n-\n+\n \n", "DIFF:a.c\n@@ -1,2 +1,2 @@\n-\n+\n "},
      {"Summarize", sample("diff_summarize.txt"), "svn diff --summarize -r 2:3\nM docs/notes.txt\nM src/main.c"},
      {"StatAndPathLines", "src/a.c   |  12 ++++--\n3 files changed, 10 insertions(+), 2 deletions(-)\ndocs/x.md\n",
       "src/a.c:12\n3 files changed +10 -2\ndocs/x.md"},
      {"GitStyleHeaders", "new file mode 100644\nBinary files a and b differ\n",
       "new file mode 100644\nBinary files a and b differ"},
  });
}

TEST(SvnLineFunctionsTest, DiffStat) {
  // A summary that names only insertions gets an explicit zero for the other side, so "1
  // insertion(+)" becomes "+1 -0". A binary row has no line count to extract and loses only its
  // outer spaces.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" src/a.c   |  12 ++++--", "src/a.c:12"},
      {"3 files changed, 10 insertions(+), 2 deletions(-)", "3 files changed +10 -2"},
      {"1 file changed, 1 insertion(+)", "1 file changed +1 -0"},
      {" logo.png | Bin 0 -> 12 bytes", "logo.png | Bin 0 -> 12 bytes"},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    // Recognising and compacting are checked on the same line because the binary row passes the
    // first test even though the second has almost nothing to shorten.
    EXPECT_TRUE(looks_like_diff_stat_line(line));
    EXPECT_EQ(compact_diff_stat_line(line), want);
  }
}

TEST(SvnLineFunctionsTest, PathTest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"src/main.rs", true}, {"a b/c", true},  {"\"a b/c\"", true}, {".com", false}, {"example.org", true},
      {"1.2.3", false},      {".env", true},   {"a@b.c", false},    {"notes", false}, {"", false},
      {"https://x/y", false}, {"f(x).c", false}, {"Cargo.lock", true},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(looks_like_vcs_path(text), want);
  }
}

TEST(SvnLineFunctionsTest, StatusAndRevisionLines) {
  using Status = std::optional<std::pair<char, std::string>>;
  // Only the first status letter is returned. Digits may follow R or C, as in "R100 a b", but not
  // M, so "M1 x" is no status line. A letter without a path gives nothing.
  const std::vector<std::pair<std::string, Status>> statuses = {
      {"M       src/a.c", Status{{'M', "src/a.c"}}}, {"R100 a b", Status{{'R', "a b"}}},
      {"MM x", Status{{'M', "x"}}},                 {"C5 x", Status{{'C', "x"}}},
      {"M1 x", std::nullopt},                       {"XY z", std::nullopt},
      {"M", std::nullopt},
  };
  for (const auto& [line, want] : statuses) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_simple_status_path(line), want);
  }
  using Text = std::optional<std::string>;
  // The result carries exactly one "r": it is added to "1234." and not doubled for "r5.", and the
  // final dot goes.
  EXPECT_EQ(parse_svn_revision_line("Updated to revision 1234.", "Updated to revision "), Text("r1234"));
  EXPECT_EQ(parse_svn_revision_line("Updated to revision r5.", "Updated to revision "), Text("r5"));
  EXPECT_EQ(parse_svn_revision_line("Updated to revision r", "Updated to revision "), Text("r"));
  // One letter among the digits rejects the whole line; there is no partial result "r12".
  EXPECT_EQ(parse_svn_revision_line("Updated to revision 12a", "Updated to revision "), std::nullopt);
  // The command matches in any letter case after leading blank lines, and the target ends with its
  // line, so "other" is not picked up.
  EXPECT_EQ(extract_svn_cmd_target("\n  SVN Switch ^/branches/X  \nother", "svn switch"), Text("^/branches/X"));
  EXPECT_EQ(extract_svn_cmd_target("svn switch\n", "svn switch"), std::nullopt);
  // Both the quotes and the closing colon are removed before the path is returned.
  EXPECT_EQ(parse_svn_path_after_prefix("Updating 'src/lib':", "Updating "), Text("src/lib"));
  // A bare word does not pass as a path, which is why the update test below expects "Updating
  // 'src':" to stay whole.
  EXPECT_EQ(parse_svn_path_after_prefix("Updating 'src':", "Updating "), std::nullopt);
  EXPECT_EQ(parse_svn_first_quoted_path("x 'a.txt' y 'b.txt'"), Text("a.txt"));
  // A quote that is never closed gives no path, not the rest of the line.
  EXPECT_EQ(parse_svn_first_quoted_path("x 'a.txt"), std::nullopt);
  EXPECT_TRUE(looks_like_hhmm_token("09:30"));
  // Both parts need two digits, so a one-digit hour fails, as does a time with seconds.
  EXPECT_FALSE(looks_like_hhmm_token("9:30"));
  EXPECT_FALSE(looks_like_hhmm_token("09:30:00"));
}

TEST(SvnWorkingCopyParsersTest, Status) {
  // The bare command line and completion notices give no record, while error text and unknown
  // lines pass through. Only the first column is read as the status: in "M     K src/a.c" the K
  // stays in front of the path, so the lock information survives. The 200-letter directory name
  // shows that long paths are not shortened.
  expect_records(SvnStatusParser{}, {
      {"Rows", "svn status\nM       src/a.c\n?       scratch.txt\nPerforming status on external item at 'ext':\n",
       "M src/a.c\n? scratch.txt\nPerforming status on external item at 'ext':"},
      {"LockColumnStaysWithThePath", "M     K src/a.c\n", "M K src/a.c"},
      {"BarePathAndLines", "src/a.c\nsvn: E155007: not a working copy\n" + std::string(200, 'a') + "/b.c\n",
       "src/a.c\nsvn: E155007: not a working copy\n" + std::string(200, 'a') + "/b.c"},
      {"NoiseOnly", "svn status\nCleanup completed.\nChecked out revision 3.\n", "<none>"},
      {"RealOutput", sample("status.txt"), "? scratch.txt\nM src/main.c"},
  });
}

TEST(SvnWorkingCopyParsersTest, Update) {
  // Letters are translated in the first group, where U turns into M, and in the conflict case,
  // where C turns into "!". The rows of RefusedRestsFallThrough keep their own letters and only
  // have their spacing closed up. Revision lines reduce to the number, and equal ones are not
  // merged, so "r5" appears twice.
  expect_records(SvnUpdateParser{}, {
      {"Rows", "Updating '.':\nU    src/a.c\nA    docs/new.md\nUpdated to revision 88.\n",
       "M src/a.c\nA docs/new.md\nr88"},
      {"UpdatingPath", "Updating 'src/lib':\nUpdating 'src':\n", "M src/lib\nUpdating 'src':"},
      {"Revisions", "At revision 5.\nUpdated to revision r5.\nUpdated 3 files.\n", "r5\nr5\n3 files"},
      {"ConflictSummaryCollapsed", "C    src/b.c\nSummary of conflicts:\n  Text conflicts:   1\n",
       "! src/b.c\nSummary of conflicts:\nText conflicts: 1"},
      {"RefusedRestsFallThrough", "U    a.c\nA    x.c\nC    x.c\n", "U a.c\nA x.c\nC x.c"},
      {"RealOutput", sample("update.txt"), "r5"},
  });
}

TEST(SvnWorkingCopyParsersTest, SwitchAndRelocate) {
  // The reported URL is compared with the target on the command line, so that line must come
  // first. When they agree the URL adds nothing and "switched" is enough; when they differ the new
  // URL has to be shown.
  expect_records(SvnSwitchParser{}, {
      {"SameUrl", "svn switch ^/branches/x\nSwitched to new URL: ^/branches/x\n", "switched"},
      {"OtherUrl", "svn switch ^/branches/x\nSwitched to new URL: ^/branches/y\n", "switch-url: ^/branches/y"},
      {"RealOutput", sample("switch.txt"), "U src/main.c\nr5"},
  });
  // The same comparison applies here: a new URL already given by the command is left out and only
  // the old one is printed. Without a command line both are printed, joined by "->". Other lines
  // survive with their runs of spaces collapsed.
  expect_records(SvnRelocateParser{}, {
      {"SameTarget", "svn relocate svn://new/repo\nRelocated 'svn://old/repo' to new URL svn://new/repo\n",
       "relocated: svn://old/repo"},
      {"OtherTarget", "Relocated 'svn://old/repo' to new URL svn://new/repo.\n",
       "relocate: svn://old/repo -> svn://new/repo."},
      {"OtherLinesCollapsed", "svn relocate x\nsome   other line\n", "some other line"},
      {"CommandOnly", "svn relocate\n", "<none>"},
  });
}

// Revision 1234 and last changed revision 1230 differ on purpose of the check: if the two fields
// were swapped, the expected "Rev: 1234" and "LastRev: 1230" would not match.
constexpr const char* kPlainInfo =
    "Path: .\nWorking Copy Root Path: /home/ann/wc\nURL: https://svn.example.com/repo/trunk\n"
    "Relative URL: ^/trunk\nRepository Root: https://svn.example.com/repo\n"
    "Repository UUID: 13f79535-47bb-0310-9956-ffa450edef68\nRevision: 1234\nNode Kind: directory\n"
    "Schedule: normal\nLast Changed Author: ann\nLast Changed Rev: 1230\n"
    "Last Changed Date: 2024-01-05 10:20:30 +0100 (Fri, 05 Jan 2024)\n";

TEST(SvnInfoParserTest, PlainForm) {
  // Known fields are gathered first and then written in a fixed order, so a repeated Path keeps
  // only its last value. Unknown fields are appended as they come, which is why both Lock Owner
  // lines remain. Ordinary values are silent: kind "file" and schedule "normal", in any letter
  // case, are not printed. Size is shortened only when it is a plain number, so "12 KB" stays.
  // Without a command line, XML text is treated as ordinary lines.
  expect_records(SvnInfoParser{}, {
      {"FullListing", std::string("svn info\n") + kPlainInfo,
       "[Path] .\n[WCRoot] /home/ann/wc\nRelURL: ^/trunk | Repo: https://svn.example.com/repo\n"
       "Rev: 1234 | Kind: dir | Author: ann | LastRev: 1230 | Date: 2024-01-05 10:20:30"},
      {"KindsAndSchedules", "Node Kind: file\nSchedule: add\n", "Sched: add"},
      {"Symlink", "Node Kind: Symlink\nSchedule: NORMAL\n", "Kind: link"},
      {"LaterEntryWins", "Path: a\nLock Owner: ann\nPath: b\nLock Owner: bob\n",
       "[Path] b\nLock Owner: ann | Lock Owner: bob"},
      {"Leftovers",
       "Size: 2048\nSize: 512\nSize: 12 KB\nText Last Updated: 2024-01-05 10:20:30 +0100\n"
       "Lock Created: 2024-01-05 10:20:30 +0100 (Fri)\nneeds review\nhttps://x.example/y\n",
       "Size: 2K | Size: 512 | Size: 12 KB | Text Last Updated: 2024-01-05 10:20:30 +0100 | "
       "Lock Created: 2024-01-05 10:20:30 +0100 (Fri) | needs review | https://x.example/y"},
      {"HeaderOnly", "svn info\n", "<none>"},
      {"XmlWithoutHeaderReadsAsPlain", "<?xml version=\"1.0\"?>\n<info>\n", "<?xml version=\"1.0\"?> | <info>"},
      {"RealOutput", sample("info.txt"),
       "[Path] .\n[WCRoot] /srv/wc\nRelURL: ^/trunk | Repo: file:///srv/repo\n"
       "Rev: 5 | Kind: dir | Author: ann | LastRev: 5 | Date: 2026-12-12 14:18:46"},
  });
}

TEST(SvnInfoParserTest, XmlForm) {
  // The command line chooses this form, and even "xml" inside a file name is enough. The entry's
  // revision becomes Rev and the commit's becomes CommitRev, so 7 and 6 must not mix. The UUID is
  // cut to its first eight characters, and the seven-character one is not shown. If the markup
  // does not parse, whatever single lines reveal is still reported, such as the path of an
  // unclosed entry.
  expect_records(SvnInfoParser{}, {
      // svn writes each attribute of <entry> and <commit> on a line of its own.
      {"RealOutputReadsAttributesOnTheirOwnLines", sample("info_xml.txt"),
       "[Path] .\nURL: file:///srv/repo/trunk | Repo: file:///srv/repo\n"
       "Rev: 5 | Kind: dir | Depth: infinity | UUID: 8560277d\n"
       "CommitRev: 5 | Author: ann | Date: 2026-12-12T14:18:46.845545Z\n"
       "<relative-url>^/trunk</relative-url> | <wcroot-abspath>/srv/wc</wcroot-abspath> | "
       "<schedule>normal</schedule>"},
      {"AttributesOnTheTagLine",
       "svn info --xml\n<info>\n<entry kind=\"file\" path=\"a.c\" revision=\"7\" wcroot=\"/wc\">\n"
       "<uuid>1234567</uuid>\n<commit revision=\"6\">\n</commit>\n</entry>\n</info>\n",
       "[Path] a.c\n[WCRoot] /wc\nRev: 7 | Kind: file\nCommitRev: 6"},
      {"HeaderNamingAnXmlFileSelectsXml", "svn info docs/xmlfile.txt\n<url>u</url>\n", "URL: u"},
      // Broken markup: the line reading alone, as for any unreadable document.
      {"TruncatedFallsBackToLines", "svn info --xml\n<?xml version=\"1.0\"?>\n<info>\n<entry\n   revision=\"5\"\n",
       "revision=\"5\""},
      {"MismatchedTags", "svn info --xml\n<info>\n<entry path=\"x.c\">\n</info>\n", "[Path] x.c"},
  });
}

TEST(SvnInfoParserTest, Helpers) {
  using Text = std::optional<std::string>;
  // Units step by 1024: 1536 / 1024 gives "1.5K", and values below 1024 stay plain. T is the
  // largest unit, so 1125899906842624, which is 1024 to the fifth power, prints as "1024T". The
  // row of twenty nines exceeds what 64 bits can hold and yields no value, just like empty text, a
  // lone sign or trailing letters.
  const std::vector<std::pair<std::string, Text>> sizes = {
      {"2048", "2K"},    {"1048576", "1M"},  {"2090", "2.041015625K"}, {"1536", "1.5K"}, {"2100", "2.1K"},
      {"512", "512"},    {"+2048", "2K"},    {"", std::nullopt},       {"+", std::nullopt}, {"12a", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"1125899906842624", "1024T"},
  };
  for (const auto& [text, want] : sizes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compact_human_size_token(text), want);
  }
  // Only the date and time are kept. Text of another shape is trimmed and otherwise returned as it
  // came.
  EXPECT_EQ(compact_info_timestamp("2024-01-05 10:20:30 +0100 (Fri, 05 Jan 2024)"), "2024-01-05 10:20:30");
  EXPECT_EQ(compact_info_timestamp("2024/01/05 10:20:30"), "2024/01/05 10:20:30");
  EXPECT_EQ(compact_info_timestamp(" soon "), "soon");
  EXPECT_TRUE(is_pure_xml_markup("</entry>"));
  // The tail of a tag counts as markup as well, because svn spreads a tag's attributes over
  // several lines.
  EXPECT_TRUE(is_pure_xml_markup("kind=\"dir\">"));
  EXPECT_TRUE(is_pure_xml_markup("<?xml version=\"1.0\"?>"));
  // Text between the tags makes the line data, so it must not be discarded as markup; the XML case
  // above expects this same element in its output.
  EXPECT_FALSE(is_pure_xml_markup("<relative-url>^/trunk</relative-url>"));
  // The tag name has to match in full: "<wcroot>" must not be found in "<wcroot-abspath>".
  EXPECT_EQ(xml_tag_text("<wcroot-abspath>/x</wcroot-abspath>", "<wcroot>", "</wcroot>"), std::nullopt);
  EXPECT_EQ(xml_tag_text("<url> u </url>", "<url>", "</url>"), Text("u"));
  using Attrs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parse_xml_attrs("<entry path=\".\" kind = \"dir\">"), (Attrs{{"path", "."}, {"kind", "dir"}}));
  // A single-quoted value stops the reading, so the well-formed kind after it is not returned
  // either.
  EXPECT_EQ(parse_xml_attrs("<entry path='x' kind=\"dir\">"), Attrs{});
}

TEST(SvnListParserTest, Rows) {
  // A size is converted only where the columns around it fit: "2024-01-05 10:20 3072 build.log"
  // gives 3K, but "2024-01-05 4096 x y" has no time and is left alone. Directory rows carry no
  // size and keep their original spacing. From a line of plain words ending in a path, only the
  // path remains.
  expect_records(SvnListParser{}, {
      {"Plain", "svn list ^/trunk\nREADME.txt\ndocs/\n", "README.txt\ndocs/"},
      {"VerboseSizes",
       "  16548 ann            2048 Jan 05 10:20 README.txt\n    300 bob             512 Jan 05 10:20 a.c\n"
       "    301 bob            1536 Jan 05 10:20 b.c\n  16552 bob                 Jan 05 10:20 docs/\n",
       "16548 ann 2K Jan 05 10:20 README.txt\n300 bob 512 Jan 05 10:20 a.c\n301 bob 1.5K Jan 05 10:20 b.c\n"
       "16552 bob                 Jan 05 10:20 docs/"},
      {"Dated", "2024-01-05 10:20 3072 build.log\n- 2048\n2024-01-05 10:20 ann 4096 x.c\n2024-01-05 4096 x y\n",
       "2024-01-05 10:20 3K build.log\n- 2048\n2024-01-05 10:20 ann 4K x.c\n2024-01-05 4096 x y"},
      {"TotalLine", "total 12\n", "total 12"},
      {"LastWordPath", "see   file notes.txt\n", "notes.txt"},
      {"RealOutput", sample("list_verbose.txt"),
       "5 ann                   Dec 12 14:18 ./\n2 ann 10 Dec 12 14:18 README.md\n"
       "3 bob                   Dec 12 14:18 docs/\n5 ann                   Dec 12 14:18 src/"},
  });
}

TEST(SvnPropParserTest, Blocks) {
  // Indentation tells names from values: "*.o" and "build" lie deeper than svn:ignore and are
  // joined into "svn:ignore=*.o build". A colon splits name from value in "owner: ann", but the
  // one inside "svn:eol-style" belongs to the name. A header with no entries produces no record.
  expect_records(SvnPropParser{}, {
      // Names such as "svn:eol-style" stay whole; the deeper lines are their values.
      {"VerboseListing", sample("proplist.txt"), "PROPS:src/main.c | svn:eol-style=native; svn:keywords=Id Rev"},
      {"NamesOnly", "Properties on 'a.c':\n  svn:eol-style\n  svn:mime-type\n  owner\n",
       "PROPS:a.c | svn:eol-style; svn:mime-type; owner"},
      {"NameColonValue", "Properties on 'a.c':\n  owner: ann\n  svn:ignore\n    *.o\n    build\n",
       "PROPS:a.c | owner=ann; svn:ignore=*.o build"},
      {"Propset", sample("propset.txt"), "[set svn:ignore] ."},
      {"RecursivePropsetStaysAsIs", "property 'svn:ignore' set (recursively) on '.'\n",
       "property 'svn:ignore' set (recursively) on '.'"},
      {"PropgetValuesLineByLine", "svn propget svn:ignore .\n*.o\nbuild\n", "*.o\nbuild"},
      {"EmptyBlock", "Properties on 'a.c':\n", "<none>"},
  });
}

// A block whose target is no path keeps its own entries, and entries before any
// target are neither lost nor written under the next block's path.
TEST(SvnPropParserTest, EntriesStayWithTheirOwnTarget) {
  // A header with a new target must first close the block before it, or ann's owner entry would
  // appear under src/a.c. Entries that have no target are written without the " | " part.
  expect_records(SvnPropParser{}, {
      {"TargetThatIsNoPath", "Properties on 'notes':\n  owner: ann\nProperties on 'src/a.c':\n  svn:eol-style\n",
       "PROPS:notes | owner=ann\nPROPS:src/a.c | svn:eol-style"},
      {"EntriesBeforeAnyTarget", "  svn:eol-style\n    native\nProperties on 'src/a.c':\n  svn:mime-type\n",
       "PROPS:svn:eol-style=native\nPROPS:src/a.c | svn:mime-type"},
      {"EntriesAtTheEndWithoutTarget", "Properties on :\n  owner: ann\n", "PROPS:owner=ann"},
  });
}

TEST(SvnAcknowledgementParsersTest, Lines) {
  // The owner is reported only when the sentence ends in its dot and the name is not blank;
  // otherwise the label is plain "[lock]". The warning form still yields the quoted path. A
  // command with arguments is kept, whereas the bare command is dropped in any letter case.
  expect_records(SvnLockParser{}, {
      {"Owner", "'a.txt' locked by user 'ann'.\n", "[lock(ann)] a.txt"},
      {"NoFinalDot", "'a.txt' locked by user 'ann'\n", "[lock] a.txt"},
      {"BlankOwner", "'a.txt' locked by user '  '.\n", "[lock] a.txt"},
      {"Warning", "svn: warning: W160035: Path '/trunk/a.txt' is already locked by user 'bob' in filesystem\n",
       "[lock] /trunk/a.txt"},
      {"CommandWithArguments", "svn lock  a.txt\n", "svn lock a.txt"},
      {"CommandOnly", "SVN LOCK\n", "<none>"},
      {"RealOutput", sample("lock.txt"), "svn lock --username ann src/main.c\n[lock(ann)] main.c"},
  });
  expect_records(SvnUnlockParser{}, {{"Unlocked", "svn unlock\n'a.txt' unlocked.\n", "[unlock] a.txt"}});
  // 'notes' does not look like a path, so its line is kept whole instead of being turned into an R
  // row, while a lone "." is accepted.
  expect_records(SvnRevertParser{}, {
      {"Rows", "Reverted 'src/a.c'\nReverted 'notes'\nsrc/b.c\n", "R src/a.c\nReverted 'notes'\nsrc/b.c"},
      {"RealOutput", sample("revert.txt"), "svn revert -R .\nR .\nR src/main.c"},
  });
  // Repeated completion lines collapse into one marker, and the command alone does not produce it.
  expect_records(SvnCleanupParser{}, {
      {"OneMarker", "svn cleanup\nCleanup completed.\nCleanup completed.\n", "ST:[CLEANED]"},
      {"CommandOnly", sample("cleanup.txt"), "<none>"},
  });
  // Three different wordings lead to the same label, so readers of the result need to know only
  // one form.
  expect_records(SvnResolveParser{}, {
      {"Forms", "Resolved conflicted state of 'src/a.c'\nResolved: 'b.c'\nResolved conflict at 'c/d'\n",
       "[resolved] src/a.c\n[resolved] b.c\n[resolved] c/d"},
  });
  // The revision is a record of its own, and the completion marker appears once even though its
  // line is printed twice.
  expect_records(SvnExportParser{}, {
      {"Lines", "svn export\nA    out/file.txt\nExported revision 1234.\nExport complete.\nExport complete.\n",
       "A out/file.txt\nr1234\nST:[EXPORTED]"},
      {"Exporting", "Exporting 'src/a.c'\n", "src/a.c"},
  });
}

TEST(SvnRecordTest, RendersEveryVariant) {
  EXPECT_EQ(VcsRecord::status('M', "a.c").render(), "M a.c");
  // Without a status letter the separating space is left out too, so a bare path does not start
  // with a blank.
  EXPECT_EQ(VcsRecord::status(std::nullopt, "a.c").render(), "a.c");
  EXPECT_EQ(VcsRecord::labeled("lock", "a.c").render(), "[lock] a.c");
  // These kinds return their text untouched, outer spaces included. Any trimming therefore has to
  // happen before the record is made, and diff context lines depend on this, since their leading
  // space is part of the format.
  for (const VcsRecord& record : {VcsRecord::message(" x "), VcsRecord::stat_line(" x "), VcsRecord::line(" x "),
                                  VcsRecord::hunk_line(" x "), VcsRecord::hunk_header(" x ")}) {
    EXPECT_EQ(record.render(), " x ");
  }
}

}  // namespace
}  // namespace brevitron::vcs_svn
