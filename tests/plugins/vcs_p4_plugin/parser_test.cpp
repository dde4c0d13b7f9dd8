/*
 * Pins the exact output of the p4 line helpers and of the parsers for p4 command output. The
 * helper tests call one function at a time and compare its optional, pair or string result, so a
 * failure points at a single rule. The table test sends whole command output through
 * process_parser and compares the complete text, which covers rewriting, record order and the
 * treatment of the echoed command together. The last test takes the opposite path, where nothing
 * worth printing is found and the input must come back byte for byte.
 */
#include "plugins/vcs_p4_plugin/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_p4 {
namespace {

using Pair = std::pair<std::string, std::string>;

TEST(P4ParserHelperTest, ActionPathAndDepotSpec) {
  EXPECT_EQ(parse_p4_action_path_line("//depot/a.c#3 - reverted"), (Pair{"//depot/a.c#3", "reverted"}));
  EXPECT_EQ(parse_p4_action_path_line("  x.c - reverted "), (Pair{"x.c", "reverted"}));
  // The separator is a dash with a blank on both sides, so a dash that merely touches a word does
  // not split the line.
  EXPECT_EQ(parse_p4_action_path_line("a.c -reverted"), std::nullopt);
  EXPECT_EQ(parse_p4_action_path_line(" - reverted"), std::nullopt);
  // The spec keeps its revision "#1" and ends before the " - added" clause.
  EXPECT_EQ(parse_p4_depot_spec("file //depot/a.c#1 - added"), "//depot/a.c#1");
  EXPECT_EQ(parse_p4_depot_spec("no depot"), std::nullopt);
  EXPECT_EQ(split_first_token("  a \t b c"), (Pair{"a", "b c"}));
  // A lone token is a success with an empty rest; only blank input gives nullopt.
  EXPECT_EQ(split_first_token("only"), (Pair{"only", ""}));
  EXPECT_EQ(split_first_token(" \t"), std::nullopt);
}

TEST(P4ParserHelperTest, ChangeNumberAndSummary) {
  // The keyword matches in any case, and the full stop after the number is dropped.
  EXPECT_EQ(parse_p4_change_number("Shelving files for CHANGE 42."), "42");
  EXPECT_EQ(parse_p4_change_number("change 4x2"), std::nullopt);
  EXPECT_EQ(parse_p4_change_number("the change"), std::nullopt);
  EXPECT_EQ(parse_p4_change_number("change 7 change 8"), "7");
  // A word made only of punctuation gives an engaged optional with an empty string, so has_value
  // alone does not prove that there are digits.
  EXPECT_EQ(parse_p4_change_number("change :."), "");
  EXPECT_EQ(compact_p4_files_summary("12 files reverted", "reverted"), "12 reverted");
  EXPECT_EQ(compact_p4_files_summary("3 files reverted.", "reverted"), "3 reverted");
  // The count has to open the line, and after the verb a single full stop is tolerated but no
  // other mark.
  EXPECT_EQ(compact_p4_files_summary("Reverted 12 files reverted", "reverted"), std::nullopt);
  EXPECT_EQ(compact_p4_files_summary("12 files reverted!", "reverted"), std::nullopt);
}

TEST(P4ParserHelperTest, TimestampsAndSizes) {
  EXPECT_EQ(compact_info_timestamp("2024/01/05 10:20:30 -0800 PST"), "2024/01/05 10:20:30");
  EXPECT_EQ(compact_info_timestamp("2024-01/05 10:20:30"), "2024-01/05 10:20:30");
  EXPECT_EQ(compact_info_timestamp("2024-01-05T10:20:30"), "2024-01-05T10:20:30");
  EXPECT_EQ(compact_info_timestamp("  2024/01/05 10:20:30 PST "), "2024/01/05 10:20:30 PST");
  struct SizeCase {
    const char* key;
    const char* value;
    std::optional<std::string> want;
  };
  // The key must name a size, so "name" with 2048 gives nothing. Values are divided by 1024
  // without rounding: 1536 / 1024 is 1.5K and 2060 / 1024 is 2.01171875K. T is the largest unit,
  // so 2^50 prints as 1024T. Numbers beyond 64 bits, such as 2^70, and values that already carry a
  // unit like KB are refused.
  const std::vector<SizeCase> cases = {
      {"fileSize", "1048576", "1M"},   {"totalBytes", "999 bytes", "999"}, {"name", "2048", std::nullopt},
      {"fileSize", "12 KB", std::nullopt}, {"fileSize", "2048b", "2K"},    {"fileSize", "2060", "2.01171875K"},
      {"fileSize", "1536", "1.5K"},    {"fileSize", "1 byte", "1"},        {"fileSize", "", std::nullopt},
      {"fileSize", "99999999999999999999", std::nullopt},
      {"fileSize", "1180591620717411303424", std::nullopt},
      {"fileSize", "1125899906842624", "1024T"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    EXPECT_EQ(compact_size_metadata_value(c.key, c.value), c.want);
  }
}

TEST(P4ParserHelperTest, RawLineActionAndChangeClauses) {
  std::vector<VcsRecord> records;
  // Blank fields are left out of the joined line, and the next call, which has only blank fields,
  // must add no record at all.
  push_compact_raw_line(records, {"a", "  ", "b"});
  push_compact_raw_line(records, {" ", ""});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].render(), "a | b");
  // Both halves of a move have their own letter: move/delete counts as a deletion and move/add as
  // an addition.
  EXPECT_EQ(detect_p4_opened_action_from_line("//depot/readme.md#1 - move/delete"), 'D');
  EXPECT_EQ(detect_p4_opened_action_from_line("//depot/x#1 - integrate"), 'M');
  EXPECT_EQ(detect_p4_opened_action_from_line("//depot/address.c#1 - edit"), 'A');
  EXPECT_EQ(detect_p4_opened_action_from_line("//depot/x#1 - move/add"), 'A');
  // The date comes back first with its slashes removed, and the text around the "on" clause comes
  // back second.
  EXPECT_EQ(extract_change_field_on("by alice@ws on 2024/01/15"), (Pair{"20240115", "by alice@ws"}));
  EXPECT_EQ(extract_change_field_on("on 2024/01/15 12:34:56 by a"), (Pair{"20240115", "by a"}));
  // Only a full hh:mm:ss time is swallowed with the date; "1:23" does not fit and stays in the
  // rest.
  EXPECT_EQ(extract_change_field_on("on 2024/01/15 1:23 x"), (Pair{"20240115", "1:23 x"}));
  EXPECT_EQ(extract_change_field_on("nothing here"), (Pair{"", "nothing here"}));
  // The user name ends at "@" or "*". A workspace after "@" is dropped, while the "*pending*" mark
  // stays in the rest.
  EXPECT_EQ(extract_change_field_by("by alice*pending* 'x'"), (Pair{"alice", "*pending* 'x'"}));
  EXPECT_EQ(extract_change_field_by("by bob@ws2 'Initial'"), (Pair{"bob", "'Initial'"}));
  // The text before and after the removed clause is joined, so "x" and "*p*" become "x*p*".
  EXPECT_EQ(extract_change_field_by("x by carol@ws*p*"), (Pair{"carol", "x*p*"}));
}

struct ParseCase {
  const char* name;
  // Not owned: it points at one of the constants below, which outlive every table.
  const VcsParser* parser;
  std::string text;
  std::string want;
};

const P4ResolveParser kResolve;
const P4RevertParser kRevert;
const P4UnshelveParser kUnshelve;
const P4InfoParser kInfo;
const P4WhereParser kWhere;
const P4LabelsParser kLabels;
const P4DirsParser kDirs;

TEST(P4ParserTest, Table) {
  // In the Unshelve row a change number is printed as a commit line only when it differs from the
  // last one printed: 42, 42, 43, 42 gives 42, 43, 42. In the Where row only a line of exactly
  // three words is split into depot, client and local. The two-path line and the one whose paths
  // contain blanks stay whole, since their parts cannot be told apart by position. In the Info row
  // short fields share a line joined by " | ", and the roots get lines of their own.
  const std::vector<ParseCase> cases = {
      {"ResolveUsing", &kResolve, "//depot/a.c - resolved using theirs\n", "theirs: //depot/a.c"},
      {"ResolveQuoted", &kResolve, "/ws/a.c - resolved using 'accept yours'\n", "accept yours: /ws/a.c"},
      {"ResolveOtherCase", &kResolve, "//depot/b.c - Resolved using theirs\n", "Resolved using theirs: //depot/b.c"},
      {"ResolveSkip", &kResolve, "//depot/c.c - skipped\n//depot/c.c - resolve   skipped.\n",
       "skip: //depot/c.c\n//depot/c.c - resolve skipped."},
      {"ResolveSummaries", &kResolve,
       "P4 RESOLVE\n2 files resolved, 1 conflict remaining.\n3 conflicts remaining, 0 resolved\n"
       "Conflicts remaining: resolved  later\n",
       "2 resolved, 1 conflict\n3 conflicts, 0 resolved\nConflicts remaining: resolved  later"},
      {"Revert", &kRevert, "p4 revert\n//depot/a.c#3 - reverted\n//depot/b.c#1 - was edit,  reverted\n12 files reverted\n",
       "R //depot/a.c#3\n//depot/b.c#1 - was edit, reverted\n12 reverted"},
      {"Unshelve", &kUnshelve,
       "P4 UNSHELVE\np4 unshelve -s 42\nUnshelving files for change 42.\n//depot/a.c#3 - unshelved, opened for edit\n"
       "change 42 again\nchange 43\nchange 42\n2 files restored.\n",
       "p4 unshelve -s 42\ncommit 42\n//depot/a.c#3\ncommit 43\ncommit 42\n2 restored"},
      {"Info", &kInfo,
       "p4 info\nUser name: alice\nClient name: alice-ws\nClient host: build01\nClient root: /home/alice/ws\n"
       "Server root: /p4/root\nServer date: 2024/01/15 10:20:30 -0800 PST\nServer uptime: 120:00:00\n"
       "Server version: P4D/LINUX26X86_64/2023.2/2513900 (2024/01/02)\nCase Handling: sensitive\nServerID: main\n",
       "User: alice | Client: alice-ws | Host: build01\nRoot: /home/alice/ws\nSRoot: /p4/root\n"
       "SDate: 2024/01/15 10:20:30 | Ver: P4D/LINUX26X86_64/2023.2/2513900 (2024/01/02) | Case: sensitive\n"
       "ServerID: main"},
      {"InfoOthers", &kInfo,
       "Broker address:\nBuild Date: 2024/01/15 10:20:30 UTC\nDatestamp: 2024/01/15 10:20:30 UTC\n"
       "Cache size: 2048\nCurrent directory: /ws\nlone words\n",
       "Cwd: /ws\nBroker address: | Build Date: 2024/01/15 10:20:30 | Datestamp: 2024/01/15 10:20:30 UTC | "
       "Cache size: 2K | lone words"},
      {"Where", &kWhere,
       "p4 where a.c\n//depot/a.c //ws/a.c /home/u/ws/a.c\n//depot/a.c //ws/a.c\n//depot/a b.c //ws/a b.c /home/u/a b.c\n",
       "depot: //depot/a.c\nclient: //ws/a.c\nlocal: /home/u/ws/a.c\n//depot/a.c //ws/a.c\n"
       "//depot/a b.c //ws/a b.c /home/u/a b.c"},
      {"Labels", &kLabels,
       "p4 labels -e rel*\nLabel rel-1.0 2024/01/15 'Release 1.0 '\n"
       "Label nightly 2024/01/15 03:00:00 'Nightly build '\nLabel x 2024/01/15 owner extra 'd'\n"
       "Label x 2024/01/15 ''\nLabel x\nLabel y 2024/01/15 'lone\nother  line\n",
       "Label rel-1.0 2024/01/15 Release 1.0\nLabel nightly 2024/01/15 03:00:00 Nightly build\n"
       "Label x 2024/01/15 extra d\nLabel x 2024/01/15\nLabel x\nLabel y 2024/01/15\nother  line"},
      {"Dirs", &kDirs, "p4 dirs //depot/*\n//depot/main\nnote\n", "//depot/main\nnote"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_parser(*c.parser, c.text), c.want);
  }
}

TEST(P4ParserTest, DeclinedOrBlankReturnsInput) {
  for (const VcsParser* parser :
       std::vector<const VcsParser*>{&kResolve, &kRevert, &kUnshelve, &kInfo, &kWhere, &kLabels, &kDirs}) {
    EXPECT_EQ(process_parser(*parser, "\n  \n\t"), "\n  \n\t");
  }
  // An echoed command with nothing below it would leave an empty result, so the input is returned,
  // final line feed included.
  EXPECT_EQ(process_parser(kRevert, "p4 revert\n"), "p4 revert\n");
  // parse is called directly because process_parser returns only text, which does not show the
  // document kind.
  const auto doc = kInfo.parse("User name: a\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->kind, VcsDocKind::kInfo);
}

}  // namespace
}  // namespace brevitron::vcs_p4
