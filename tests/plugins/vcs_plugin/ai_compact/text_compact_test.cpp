/*
 * Checks the passes that shorten version-control text as a whole: the line pass, the size and date
 * rewrites, and the final choice between original and result. The line pass walks the text with a
 * plugin's settings, an arena, and optionally a dictionary for paths and a list of message lines
 * to leave alone. Earlier lines matter to it, since a diff header or hunk changes the rules for
 * what follows. The size and date steps are called directly here, each on its own text.
 * Throughout, code in hunks and the words of commit messages must survive unchanged.
 */
#include "plugins/vcs_plugin/ai_compact/text_compact.hpp"

#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/dictionary/token_registry.hpp"
#include "plugins/vcs_parser_kit/message_lines.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs {
namespace {

// Runs the line pass with the settings the tables share. A null manager leaves paths written out,
// and the default plugin is a temporary that lives until the whole call expression ends, which is
// long enough for the reference.
std::string line_pass(std::string_view text, bool generic = false, const VcsPlugin& plugin = VcsPlugin::with_defaults(),
                      DictionaryManager* manager = nullptr) {
  // The arena ends with this call. The result is handed back as a std::string, so no caller holds
  // text that lives in it.
  Arena arena;
  return compact_vcs_text_with_paths(plugin, text, manager, arena, generic);
}

TEST(VcsChainPatternsTest, Compile) {
  // Each pattern is used once by itself, so a broken one shows up here and not as a puzzling
  // difference in the tables below.
  EXPECT_TRUE(multi_hws_re().is_match("a  b"));
  EXPECT_TRUE(path_token_re().is_match("$P12"));
  EXPECT_TRUE(size_bytes_phrase_re().is_match("12 bytes"));
  EXPECT_TRUE(size_key_value_re().is_match("size=1"));
}

struct PassCase {
  const char* name;
  std::string_view input;
  std::string_view want;
  // Switches on the spacing rules for free text and tables. Rows that leave it out run without
  // them, and "key:    value" appears both ways to show the difference.
  bool generic = false;
};

TEST(LinePassTest, Table) {
  // Several rows sit on a limit. A separator goes at ten characters and stays at nine, or when
  // other text follows it. Three blank lines become one, but a diff's context line holding a
  // single blank is code, so it stays and does not count towards the run after it. Repeated lines
  // are dropped outside a diff only, where two equal "+}" lines cannot both be real additions.
  const PassCase cases[] = {
      {"SeparatorRules", "=========\n==========\n==========x\n  ----------  ", "=========\n==========x"},
      {"ProgressChatter",
       "remote: Counting objects: 100% (5/5), done.\nTotal 3 (delta 1), reused 0 (delta 0)\nTotal 3\n"
       "Writing objects: 100% (3/3)",
       "Total 3"},
      {"AddedLineOutsideDiffIsCompacted", "+    bar", "+ bar"},
      {"AddedLineInsideDiffStays", "diff --git a/x.c b/x.c\n+    bar", "diff --git a/x.c b/x.c\n+    bar"},
      {"BlankRunsCollapse", "a\n\n\n\nb", "a\n\nb"},
      {"DiffContextBlankIsNoBlank", "diff --git a/x.c b/x.c\n \n\n\n+a", "diff --git a/x.c b/x.c\n \n\n+a"},
      {"AdjacentRepeatsGo", "x\nx\n+}\n+}", "x\n+}"},
      {"AdjacentRepeatsStayInADiff", "diff --git a/x.c b/x.c\n+}\n+}", "diff --git a/x.c b/x.c\n+}\n+}"},
      {"LeadingBlanksGo", "\n\nx", "x"},
      {"RepeatedRemote",
       "To https://h.example/r.git\nx\nTo https://h.example/r.git\nFrom https://h.example/r.git",
       "To https://h.example/r.git\nx\nFrom https://h.example/r.git"},
      {"AcknowledgementsShortened", "Switched to branch 'dev'\nCommitted revision 42.", "branch: dev\nr42"},
      {"TransmittingDropped", "A\nTransmitting file data .done\nB", "A\nB"},
      {"EmptiedAckBecomesBlank", "A\nUpdating '.':\nB", "A\n\nB"},
      {"ZoneCut", "Date: Mon Jan 15 10:30:45 2024 +0100", "Date: Mon Jan 15 10:30:45 2024"},
      {"ZoneNameCut", "Date: Tue Mar 5 14:03:11 2024 (UTC)", "Date: Tue Mar 5 14:03:11 2024"},
      {"NoZone", "Date: 2024-03-05", "Date: 2024-03-05"},
      {"AnsiAndCrLf", "\x1b[32mok\x1b[0m\r\nnext\r\n", "ok\nnext"},
      {"TableSpacing", "ID    NAME    STATUS", "ID  NAME  STATUS", true},
      {"FreeTextSpacing", "key:    value", "key: value", true},
      {"DoubleSlashesKeepSpacing", "see //a and    //b", "see //a and    //b", true},
      {"TwoRunsMakeATable", "see //a    and //b    x", "see //a  and //b  x", true},
      {"WorkflowLineIsATable", "workflow:    ci", "workflow:  ci", true},
      {"CommentTableIsFreeText", "//  a  b", "// a b", true},
      {"SpacingNeedsGeneric", "key:    value", "key:    value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_pass(c.input, c.generic), c.want);
  }
}

// A message quoting what tools print comes back as its author wrote it, while
// the same words printed by the tool are shortened; a commit row carrying its
// message takes no acknowledgement rule either.
TEST(LinePassTest, MessagesAreTheAuthors) {
  // The raw log decides what is a message: the indented lines under the commit header. They are
  // chosen to look like an acknowledgement, a setting, separators and a progress line, each of
  // which the pass would otherwise change.
  const std::string_view raw =
      "commit 0a1b2c3d4e5f60718293a4b5c6d7e8f901234567\n\n    Switched to branch 'dev'\n    key = value\n"
      "    ----------\n    ----------\n    Transmitting file data\n";
  const vcs_kit::MessageLines messages(raw);
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  Arena arena;
  // "Switched to branch 'dev'" is in the message and stays, while 'main' is not and becomes
  // "branch: main". In the first row "key = value" keeps its blanks, where the acknowledgement
  // rule would close them up.
  const std::string_view compacted =
      "0a1b2c3 Fix: key = value\nSwitched to branch 'dev'\nkey = value\n----------\n----------\n"
      "Transmitting file data\nSwitched to branch 'main'\nCommitted revision 42.";
  EXPECT_EQ(compact_vcs_text_with_paths(plugin, compacted, nullptr, arena, true, &messages),
            "0a1b2c3 Fix: key = value\nSwitched to branch 'dev'\nkey = value\n----------\n----------\n"
            "Transmitting file data\nbranch: main\nr42");
}

TEST(LinePassTest, RealisticTranscripts) {
  // Whole outputs show the rules working together. In the push, counting and writing lines go but
  // the bare "remote:" lines stay, as they are not next to each other. In the commit, CRLF becomes
  // LF, the file actions become single letters, and the emptied transmitting line leaves no blank
  // behind.
  const PassCase cases[] = {
      {"GitPushOverHttps",
       "git push origin feature/login\n"
       "Enumerating objects: 12, done.\n"
       "Counting objects: 100% (12/12), done.\n"
       "Delta compression using up to 8 threads\n"
       "Compressing objects: 100% (6/6), done.\n"
       "Writing objects: 100% (7/7), 1.21 KiB | 1.21 MiB/s, done.\n"
       "Total 7 (delta 4), reused 0 (delta 0), pack-reused 0\n"
       "remote: Resolving deltas: 100% (4/4), completed with 4 local objects.\n"
       "remote:\n"
       "remote: Create a pull request for 'feature/login' on GitHub by visiting:\n"
       "remote:      https://github.com/acme/webapp/pull/new/feature/login\n"
       "remote:\n"
       "To https://github.com/acme/webapp.git\n"
       " * [new branch]      feature/login -> feature/login\n",
       "git push origin feature/login\n"
       "Delta compression using up to 8 threads\n"
       "remote:\n"
       "remote: Create a pull request for 'feature/login' on GitHub by visiting:\n"
       "remote:      https://github.com/acme/webapp/pull/new/feature/login\n"
       "remote:\n"
       "To https://github.com/acme/webapp.git\n"
       "* [new branch]      feature/login -> feature/login"},
      {"SvnCommit",
       "svn commit -m \"Fix login redirect\"\r\n"
       "Sending        src/auth/login.c\r\n"
       "Sending        src/auth/session.c\r\n"
       "Adding         tests/auth/test_login.c\r\n"
       "Transmitting file data ...done\r\n"
       "Committing transaction...\r\n"
       "Committed revision 1842.\r\n",
       "svn commit -m \"Fix login redirect\"\n"
       "M src/auth/login.c\n"
       "M src/auth/session.c\n"
       "A tests/auth/test_login.c\n"
       "Committing transaction...\n"
       "r1842"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = line_pass(c.input, c.generic);
    EXPECT_EQ(out, c.want);
    // The output must also win the final choice against its input, which means it is no longer
    // than the input.
    EXPECT_EQ(prefer_non_expanding(c.input, out), out);
  }
}

// A hunk's header and body come out byte for byte, whatever the rules would
// make of the same lines elsewhere; the lines after the hunk are compacted.
TEST(LinePassTest, HunkBodiesAreNeverTouched) {
  // Nearly each line is bait for a rule: an assignment, a date-time, a byte count, a doubled line,
  // a lone blank, a row of dashes, an acknowledgement and a double space. The row of dashes is a
  // removed line whose own text is nine dashes.
  const std::string hunk =
      "@@ -1,4 +1,5 @@\n"
      " def f(x = 1):\n"
      "-    started = \"2026-12-13T02:06:10.625929Z\"\n"
      "+    limit = 4096  # 4096 bytes\n"
      "+    limit = 4096  # 4096 bytes\n"
      " \n"
      "----------\n"
      "+Switched to branch 'dev'\n"
      "     return  x\n"
      "\\ No newline at end of file\n";
  // The same acknowledgement follows the hunk without a diff sign, and three blank lines come
  // after it. Both must be shortened, which shows that the protection ends with the hunk.
  const std::string input = "git diff\nDIFF://a.py\n" + hunk + "Switched to branch 'dev'\n\n\n\nend";
  // Both modes are run because the generic one also closes up inner blanks, as in "return  x".
  for (const bool generic : {false, true}) {
    SCOPED_TRACE(generic);
    const std::string out = line_pass(input, generic);
    // Searching for the hunk as one string checks the order and the breaks of its lines as well as
    // their text.
    EXPECT_NE(out.find(hunk), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\nbranch: dev\n\nend")) << out;
  }
}

TEST(LinePassTest, SettingsApply) {
  VcsPlugin plugin = VcsPlugin::with_defaults();
  // Set on a copy of the defaults, so the other tests are not affected. With the defaults "+
  // bar" would become "+ bar" and one blank line would stay; here the indent is kept and the blank
  // line goes.
  VcsOverrideConfig config;
  config.compact_leading_ws = false;
  config.max_blank_lines = 0;
  plugin.apply_overrides(config);
  EXPECT_EQ(line_pass("+    bar\n\nb", false, plugin), "+    bar\nb");
}

TEST(LinePassTest, PathsBecomeTokens) {
  DictionaryManager manager;
  const std::string out =
      line_pass("\tmodified:   src/deeply/nested/module/file.c", false, VcsPlugin::with_defaults(), &manager);
  // Two checks are needed: a token must appear and the written-out path must be gone, or the text
  // would have grown.
  EXPECT_NE(out.find("$P"), std::string::npos) << out;
  EXPECT_EQ(out.find("src/deeply/nested/module/file.c"), std::string::npos) << out;
}

TEST(LinePassTest, HostileInputReturns) {
  // 1,048,576 blanks and 524,288 tabs, with one "x" between them. That letter is the reason the
  // result cannot be empty.
  const std::string huge = std::string(1 << 20, ' ') + "x\n" + std::string(1 << 19, '\t');
  EXPECT_FALSE(line_pass(huge, true).empty());
  // Given with its length because it starts with a zero byte. It also holds an escape sequence
  // that is opened but not finished, and carriage returns with no line feed after them.
  const std::string binary("\x00\xff\xfe\n\x1b[\n\r\r\r", 10);
  EXPECT_NO_FATAL_FAILURE(line_pass(binary, true));
}

TEST(HumanSizeTest, Table) {
  // The unit is chosen before rounding: 1048575 is one short of 1M, so it stays in K and 1023.999
  // prints as "1024.0K". T is the largest unit, which makes 1125899906842624 "1024T". Grouping
  // commas and a leading plus are accepted. A value with no digits, a sign below zero, trailing
  // letters or more than 64 bits can hold gives no result.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"12", "12B"},          {"1023", "1023B"},      {"1024", "1K"},          {"1536", "1.5K"},
      {"2080", "2.03125K"},   {"1048575", "1024.0K"}, {"1048576", "1M"},       {"1,536", "1.5K"},
      {"+2048", "2K"},        {"1280", "1.2K"},       {"1073741824", "1G"},    {"1099511627776", "1T"},
      {"1125899906842624", "1024T"},
      {"", std::nullopt},     {"99999999999999999999", std::nullopt},      {"12a", std::nullopt},
      {"-5", std::nullopt},   {",", std::nullopt},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(std::string(input));
    const auto got = compact_human_size_text(input);
    // Stops the case when only one side has a value, since reading an empty optional below would
    // be undefined.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_EQ(*got, *want);
    }
  }
}

TEST(SizeMentionsTest, Table) {
  // A number is rewritten when a unit word or a size key marks it as bytes. Small values differ by
  // form: "12 bytes" becomes "12B", but "size=512" stays. "1.5 KB" already has a larger unit and
  // is left alone. In the last row the hunk lines keep their byte counts, while the same words
  // after the hunk give "2K".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"wrote 2048 bytes", "wrote 2K"},
      {"got 1,536 b", "got 1.5K"},
      {"12 bytes", "12B"},
      {"1.5 KB", "1.5 KB"},
      {"size: 1,048,576", "size: 1M"},
      {"size: 2048", "size: 2K"},
      {"size=512", "size=512"},
      {"\"size\": 2048", "\"size\": 2K"},
      {"Content-Length = 4096", "Content-Length = 4K"},
      {"no numbers", "no numbers"},
      {"wrote 2048bytes", "wrote 2K"},
      // A "b" glued to digits ends an abbreviated commit id.
      {"Merge: 854ee4d 101703b", "Merge: 854ee4d 101703b"},
      {"index 1024b..2048b 100644", "index 1024b..2048b 100644"},
      {"@@ -1 +1 @@\n-wrote 2048 bytes\n+wrote 4096 bytes\nwrote 2048 bytes", "@@ -1 +1 @@\n-wrote 2048 bytes\n"
                                                                             "+wrote 4096 bytes\nwrote 2K"},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(std::string(input));
    EXPECT_EQ(compact_size_mentions_for_text(input), want);
  }
}

TEST(DateTimeConventionsTest, Table) {
  // The day loses its separators and the time its seconds, but a zone after it is kept:
  // "2024-01-15 10:30:45 +0100" gives "20240115 10:30 +0100". A day with no time beside it is not
  // rewritten, as "2024-01-15" shows.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-01-15 10:30:45 +0100", "20240115 10:30 +0100"},
      {"2024/01/15T10:30", "20240115 10:30"},
      // The fraction of a second goes with the seconds, so the rest still reads as a time.
      {"at 2024-01-15T10:30:45.123Z", "at 20240115 10:30Z"},
      {"2026-12-13T02:06:10.625929Z", "20261213 02:06Z"},
      {"2024-01-15 10:30:45,5 UTC", "20240115 10:30 UTC"},
      {"@@ -1 +1 @@\n-a = \"2024-01-15 10:30:45\"\n+a = \"2024-01-16 10:30:45\"\nat 2024-01-15 10:30:45",
       "@@ -1 +1 @@\n-a = \"2024-01-15 10:30:45\"\n+a = \"2024-01-16 10:30:45\"\nat 20240115 10:30"},
      {"2024-01-15", "2024-01-15"},
      {"", ""},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(std::string(input));
    // The function edits its argument in place, so each case works on a copy of its own.
    std::string text(input);
    normalize_compact_vcs_conventions(text);
    EXPECT_EQ(text, want);
  }
}

// A date-time a message quotes keeps its seconds, on its own line and where a
// row carries it; the tool's dates are shortened.
TEST(DateTimeConventionsTest, MessagesKeepTheirDates) {
  // Built from the raw log, where the line after the date and author header is the message, up to
  // the row of dashes.
  const vcs_kit::MessageLines messages(
      "revision 1.2\ndate: 2024/01/16 09:00:01;  author: ann;\nran at 2024-01-15 10:30:45 UTC\n"
      "----------------------------\n");
  // The last row holds two date-times. The one in the tool's column is shortened, while the one
  // after "CM:" belongs to the message and keeps its seconds and its dashes.
  std::string text =
      "date: 2024/01/16 09:00:01; author: ann;\nran at 2024-01-15 10:30:45 UTC\n"
      "r2 | ann | 2024-01-16 09:00:01 | CM:ran at 2024-01-15 10:30:45 UTC\n";
  // The message lines are passed by pointer; the tables call the function without them and so
  // protect hunks only.
  normalize_compact_vcs_conventions(text, &messages);
  EXPECT_EQ(text,
            "date: 20240116 09:00; author: ann;\nran at 2024-01-15 10:30:45 UTC\n"
            "r2 | ann | 20240116 09:00 | CM:ran at 2024-01-15 10:30:45 UTC\n");
}

TEST(DateTimeConventionsTest, CommitRowsOfOneDayNameTheDayOnce) {
  // At least two commit rows of the same day are needed before a header pays. The header repeats
  // the day as the rows write it: rows with a time have been normalized, which gives "[20240115]",
  // while rows with a day alone keep "[2026-12-16]". A row of another day after the run keeps its
  // own date, so it cannot be read as belonging to the header.
  const std::pair<std::string_view, std::string_view> cases[] = {
      // A time after the day marks where it stood.
      {"a1b2c3d4 2024-01-15 10:30:45 Dev One: fix\n0b1c2d3e 2024-01-15 09:00:00 Dev Two: add\n",
       "[20240115]\na1b2c3d4 10:30 Dev One: fix\n0b1c2d3e 09:00 Dev Two: add\n"},
      // Between an author and a subject a bar keeps them apart; at the end the day just goes.
      {"0760240 Ann Lee 2026-12-16 Fix copy\n51094e7 Bo Chen 2026-12-16 Add docs\n5d68724 Cy Dunn 2026-12-15 Old",
       "[2026-12-16]\n0760240 Ann Lee | Fix copy\n51094e7 Bo Chen | Add docs\n5d68724 Cy Dunn 2026-12-15 Old"},
      {"0760240 Fix copy 2026-12-16\n51094e7 Add docs 2026-12-16", "[2026-12-16]\n0760240 Fix copy\n51094e7 Add docs"},
      // Mercurial's changeset rows keep their date field with its time; Subversion's revision rows their columns.
      {"CH:95:db7be331f28d OW:@Ann DT:20240920 16:26 CM:x\nCH:94:7a9dbae1d8a2 OW:@Bo DT:20240920 15:25 CM:y",
       "[20240920]\nCH:95:db7be331f28d OW:@Ann DT:16:26 CM:x\nCH:94:7a9dbae1d8a2 OW:@Bo DT:15:25 CM:y"},
      {"r96 | Ann | 20261217 02:20 | CM:x\nr95 | Bo | 20261217 02:19 | CM:y",
       "[20261217]\nr96 | Ann | 02:20 | CM:x\nr95 | Bo | 02:19 | CM:y"},
      // A row's own lines (changed paths) do not end the run; a line naming a day that is no row keeps it.
      {"r6 | ada | 20261217 02:22 | CM:x\nM /a.py\nA /b 2026-12-17 10:00:00\nr5 | ada | 20261217 02:21 | CM:y\nM /c.py",
       "[20261217]\nr6 | ada | 02:22 | CM:x\nM /a.py\nA /b 20261217 10:00\nr5 | ada | 02:21 | CM:y\nM /c.py"},
      // A blank line or another day's header ends it; one row alone keeps its day.
      {"r6 | ada | 20261217 02:22 | CM:x\n\nr5 | ada | 20261217 02:21 | CM:y",
       "r6 | ada | 20261217 02:22 | CM:x\n\nr5 | ada | 20261217 02:21 | CM:y"},
      {"r6 | ada | 20261217 02:22 | CM:x\nM /a\n[x]\nr5 | ada | 20261217 02:21 | CM:y",
       "r6 | ada | 20261217 02:22 | CM:x\nM /a\n[x]\nr5 | ada | 20261217 02:21 | CM:y"},
      // Rows of different days, rows that are no commit rows, and a day alone keep their days.
      {"0760240 Ann 2026-12-16 x\n51094e7 Bo 2026-12-15 y", "0760240 Ann 2026-12-16 x\n51094e7 Bo 2026-12-15 y"},
      {"release 2026-12-16 x\nrelease 2026-12-16 y", "release 2026-12-16 x\nrelease 2026-12-16 y"},
      {"0760240 build 20261216 x\n51094e7 build 20261216 y", "0760240 build 20261216 x\n51094e7 build 20261216 y"},
      // Code in a hunk is never touched.
      {"@@ -1,2 +1,2 @@\n-0760240 a 2026-12-16 x\n+51094e7 b 2026-12-16 y\n",
       "@@ -1,2 +1,2 @@\n-0760240 a 2026-12-16 x\n+51094e7 b 2026-12-16 y\n"},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(std::string(input));
    std::string text(input);
    // Shortening the dates and lifting out the day happen in this one call, which is why a row
    // given as "2024-01-15 10:30:45" comes out with just "10:30" under its header.
    normalize_compact_vcs_conventions(text);
    EXPECT_EQ(text, want);
  }
}

// Chooses between the original, given first, and the rewritten text. Trailing breaks are left out
// of the measure but stay in whatever is returned.
TEST(VcsPreferNonExpandingTest, MeasuresWithoutTrailingBreaks) {
  // Both measure 3 characters, and a tie goes to the rewritten text. prefer_shorter_line settles a
  // tie the other way, so the two cannot be swapped.
  EXPECT_EQ(prefer_non_expanding("abc", "xyz\n\n"), "xyz\n\n");
  EXPECT_EQ(prefer_non_expanding("abc", "ab"), "ab");
  // Four characters against three: the rewrite has grown, so the original is returned.
  EXPECT_EQ(prefer_non_expanding("abc", "abcd"), "abc");
  // A carriage return counts as a trailing break too, so this is again a tie at 3.
  EXPECT_EQ(prefer_non_expanding("abc\r\n", "abc\r"), "abc\r");
}

}  // namespace
}  // namespace brevitron::vcs
