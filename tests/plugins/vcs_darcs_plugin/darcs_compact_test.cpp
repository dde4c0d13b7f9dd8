// Darcs module: parsers, the dispatcher and its digests, the change-listing
// digest with its strictly-shorter gate, and the entry points.

#include "plugins/vcs_darcs_plugin/darcs_compact.hpp"

#include "plugins/vcs_parser_kit/tool_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brevitron::vcs_darcs {
namespace {

using vcs_kit::testing::padded;
using vcs_kit::testing::vcs_route;

std::string sample(std::string_view name) { return brevitron::testing::read_test_data("vcs_darcs", name); }

TEST(DarcsParserTest, ProcessParser) {
  // The shared pointer lets the table own parsers of different classes, and lets several rows use
  // one diff parser.
  struct Case {
    const char* name;
    std::shared_ptr<const VcsParser> parser;
    std::string input;
    std::string want;
  };
  const auto diff = std::make_shared<DarcsDiffParser>();
  // The diff parser turns "Index:" into a "---"/"+++" pair, but leaves a lower-case "index" line
  // alone. Trimming applies to the ends of the whole result, so a context line loses its leading
  // space when it comes first and keeps it further down. The whatsnew parser drops its own command
  // line and keeps "darcs status"; the status parser drops both. An author line gets "au:" in
  // place of "Author:", while "committer:" stays behind the new label.
  const std::vector<Case> cases = {
      {"Diff", diff,
       "darcs diff -u\n=====\nIndex: src/a.c\n@@ -1,3 +1,4 @@\nindex 0123..4567\n unchanged\n+added\n-removed\n"
       "hunk ./src/a.c 12\n--- old/a.c\n",
       "--- src/a.c\n+++ src/a.c\n@@ -1,3 +1,4 @@\nindex 0123..4567\n unchanged\n+added\n-removed\n"
       "hunk ./src/a.c 12\n--- old/a.c"},
      {"DiffLeadingContextTrimmed", diff, " unchanged\n more\n", "unchanged\n more"},
      {"DiffOnlyEchoDeclines", diff, "darcs diff -u\n=====\n", "darcs diff -u\n=====\n"},
      {"Whatsnew", std::make_shared<DarcsWhatsnewParser>(), "darcs whatsnew\ndarcs status\nM ./a.c -1 +1\n",
       "darcs status\nM ./a.c -1 +1"},
      {"StatusSkipsBothEchoes", std::make_shared<DarcsStatusParser>(),
       "darcs status\ndarcs whatsnew\nhunk ./src/a.c 12\nHunk ./a.c 3\n", "hunk ./src/a.c 12\nHunk ./a.c 3"},
      {"Record", std::make_shared<DarcsRecordParser>(),
       "darcs record -a -m fix\nAuthor: Jane Roe\nDate: Mon\n    * fix parser\n", "au:Jane Roe\nDate: Mon\n* fix parser"},
      {"Amend", std::make_shared<DarcsAmendParser>(), "DARCS AMEND\nsrc/a.c\n", "src/a.c"},
      {"Obliterate", std::make_shared<DarcsObliterateParser>(), "darcs obliterate\ncommitter: Bob\n",
       "au:committer: Bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_parser(*c.parser, c.input), c.want);
  }
}

TEST(DarcsDispatchTest, GenericFilter) {
  const std::string at_limit(49, 'x');
  // These 51 bytes are processed and lose their trailing newlines. The next input has 2 + 47 = 49
  // bytes and comes back untouched, indentation included.
  EXPECT_EQ(compact_darcs_dispatch(at_limit + "\n\n"), at_limit.substr(0, 48) + "x");
  EXPECT_EQ(compact_darcs_dispatch("  " + at_limit.substr(0, 47)), "  " + at_limit.substr(0, 47));
  // Whatever padded adds must not show up in the expected texts. The noise rules look at whole
  // phrases: "Deleted file foo" goes but a lone "deleted" stays. A failure line gets a leading "!"
  // unless it already has one, so "!rejected hunk" is not marked twice, and "errors found" is not
  // taken for a failure.
  vcs_kit::testing::expect_texts(compact_darcs_dispatch, {
      {"EchoesAndProgress",
       padded("darcs push\nPushing to remote repository...\nFinished pushing.\ndarcs push\n"),
       "darcs push\nPushing to remote repository...\nFinished pushing.\ndarcs push"},
      {"Noise", padded("darcs push\nShall I push this patch? (yes/no)\nYes\nNo changes!\nDeleted file foo\ndeleted\n"),
       "darcs push\ndeleted"},
      {"Signals", padded("Error: conflict in src/a.c\n!rejected hunk\napply FAILED\nerrors found\n"),
       "!Error: conflict in src/a.c\n!rejected hunk\n!apply FAILED\nerrors found"},
  });
}

TEST(DarcsDispatchTest, DigestsWithRoute) {
  // The route is held in a named variable so that it lasts to the end of the test; an unnamed
  // temporary would be destroyed before the checks run.
  const auto scope = vcs_route("darcs");
  // Each digest keeps the first command line; the status digest drops a second one. Paired lines
  // fold into one that follows the kept lines: old message "fix" and new message "fix typo" give
  // "AMEND:fix->fix typo", and a lone old message gives nothing. In the obliterate row "D:" marks
  // lines whose text before ": " has no space, even when that text is empty, so "Author: ..." and
  // ": y" are marked but "patch 1a2b: message" and "URL:x" are not.
  vcs_kit::testing::expect_texts(compact_darcs_dispatch, {
      {"Status", padded("darcs whatsnew\nM ./a.c -1 +1\nA ./b.c\ndarcs status\n? x\n"),
       "darcs whatsnew\nM:./a.c -1 +1\nA:./b.c\n? x"},
      {"Amend", padded("darcs amend\nAmending patch x\nOld message: fix\nNew message: fix typo\nkept\n"),
       "darcs amend\nkept\nAMEND:fix->fix typo"},
      {"AmendOneMessage", padded("darcs amend\nOld message: fix\n"), "darcs amend"},
      {"Rebase", padded("darcs rebase pull\nRebasing from: a\nRebasing to: b\nRebase in progress\n"),
       "darcs rebase pull\nREBASE:a->b"},
      {"Record", padded("darcs record -a\nRecording changes in x\nFinished recording patch 'x'\n"),
       "darcs record -a\nFinished recording patch 'x'"},
      {"Obliterate",
       padded("darcs obliterate\nAuthor: Jane Roe\npatch 1a2b: message\nReason for change: none\nURL:x\n: y\n"),
       "darcs obliterate\nD:Author: Jane Roe\npatch 1a2b: message\nReason for change: none\nURL:x\nD:: y"},
      {"PullGoesToFilter", padded("darcs pull\nShall I pull? (yes/no)\nPulling\n"), "darcs pull\nPulling"},
  });
}

TEST(DarcsLogTest, Structured) {
  struct Case {
    const char* name;
    const char* input;
    // Nothing means an empty optional, which is different from an empty string.
    const char* want;  // nullptr: nothing
  };
  // The first line of the input stays on top, even when it is itself a patch line that also gets a
  // row. A row runs date, author, id, message, with file lines indented below it. An id that
  // begins with a timestamp supplies the date instead: the first 19 bytes of
  // "20240305100000-1a2b3-0123abcd" give "20240305100000-1a2b". Under a patch line the "* " is
  // stripped and further text joins the message; in entries opened by an author line the "* "
  // stays.
  const std::vector<Case> cases = {
      {"Standard",
       "darcs changes\npatch 8f3c2e1d0a9b7c65\nAuthor: Jane Roe\nDate:   Tue Mar  5 10:00:00 UTC 2024\n"
       "  * Fix parser crash\n    M ./src/parser.c -3 +7\n",
       "darcs changes\nCR:Tue Mar  5 10:00:00 UTC 2024 OW:@Jane Roe @8f3c2e1d0a9b7c65 CM:Fix parser crash\n"
       "  M ./src/parser.c -3 +7"},
      {"DatedPatch", "patch 20240305100000-1a2b3-0123abcd\n", "patch 20240305100000-1a2b3-0123abcd\nCR:20240305100000-1a2b"},
      // A hash that starts with "20" is still a hash.
      {"HashStartingWithDigits", "patch 20e457cc334f98bcc880214cf8e3d7871d97dd4f\nAuthor: Ada\n* Rename helper\n",
       "patch 20e457cc334f98bcc880214cf8e3d7871d97dd4f\nOW:@Ada @20e457cc334f98bcc880214cf8e3d7871d97dd4f CM:Rename helper"},
      {"LaterDateWins", "patch ab\nTimestamp: 2024-03-05\nDate: Tue\n", "patch ab\nCR:Tue @ab"},
      {"NamePieces", "patch ab\n* First\n* second part\nignore-this: x\n",
       "patch ab\n@ab CM:First second part ignore-this: x"},
      {"AuthorStarted", "Author: Jane\nDate: Mon\n* fix\nauthor: jane\nAuthor: Bob\n* other\n",
       "Author: Jane\nCR:Mon OW:@Jane CM:* fix author: jane\nOW:@Bob CM:* other"},
      // A run by one author names the author once above it; a row of its own
      // keeps its author, so a row without one always takes the line above.
      {"AuthorRunOnce",
       "patch aa\nAuthor: Ada <a@x>\nDate: Mon\n* one\npatch bb\nAuthor: Ada <a@x>\nDate: Tue\n* two\n"
       "patch cc\nAuthor: Bob\n* three\npatch dd\nAuthor: Ada <a@x>\n* four\n    M ./f\n",
       "patch aa\nOW:@Ada <a@x>\nCR:Mon @aa CM:one\nCR:Tue @bb CM:two\nOW:@Bob @cc CM:three\n"
       "OW:@Ada <a@x> @dd CM:four\n  M ./f"},
      // One patch without an author: a bare row could not tell whose it is.
      {"AuthorMissingKeepsEveryRow", "patch aa\nAuthor: Ada\n* one\npatch bb\nAuthor: Ada\n* two\npatch cc\n* three\n",
       "patch aa\nOW:@Ada @aa CM:one\nOW:@Ada @bb CM:two\n@cc CM:three"},
      {"NoPatch", "darcs log\nsomething\n", nullptr},
      {"Empty", " \n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = compact_darcs_log_structured(c.input);
    if (c.want == nullptr) {
      EXPECT_FALSE(got);
    } else {
      // The fallback text makes a missing result fail as an ordinary mismatch, where dereferencing
      // an empty optional would be undefined.
      EXPECT_EQ(got.value_or("<none>"), c.want);
    }
  }
}

TEST(DarcsLogTest, CostGateAndLogBranch) {
  EXPECT_EQ(cost_gate("abc", "ab"), "ab");
  // Equal length is not enough: three characters against three keeps the original.
  EXPECT_EQ(cost_gate("abc", "xyz"), "abc");
  const auto scope = vcs_route("darcs");
  const std::string listing =
      "darcs log\n\npatch 8f3c2e1d0a9b7c65\nAuthor: Jane Roe\nDate:   Tue Mar  5 10:00:00 UTC 2024\n"
      "  * Fix parser crash\n";
  EXPECT_EQ(compact_darcs_log_for_ai(listing),
            "darcs log\nCR:Tue Mar  5 10:00:00 UTC 2024 OW:@Jane Roe @8f3c2e1d0a9b7c65 CM:Fix parser crash");
  // With no patch to list, the command line alone is left.
  EXPECT_EQ(compact_darcs_dispatch(padded("darcs log\nno patches here at all\n")), "darcs log");
}

TEST(DarcsEntryTest, AnchorGuard) {
  EXPECT_EQ(compact_darcs_status_for_ai("darcs whatsnew\nM ./a.c -1 +1\n"), "darcs whatsnew\nM ./a.c -1 +1");
  // Blank lines and indentation ahead of the command are dropped, so both calls give the same
  // text.
  EXPECT_EQ(compact_darcs_status_for_ai("\n\n  darcs whatsnew\nM ./a.c -1 +1\n"), "darcs whatsnew\nM ./a.c -1 +1");
  // Nothing remains to render here, so the input comes back whole, final newline included.
  EXPECT_EQ(compact_darcs_diff_for_ai("darcs diff\n====\n"), "darcs diff\n====\n");
  // The diff parser itself drops the command line; the entry point puts it back on top.
  EXPECT_EQ(compact_darcs_diff_for_ai("darcs diff -u\nIndex: a.c\n+x\n"), "darcs diff -u\n--- a.c\n+++ a.c\n+x");
  // The first line here is a question and not a command. The general entry point filters it out as
  // noise, while the log entry point keeps it as the top line.
  const std::string noisy = padded("Shall I push? (yes/no)\nPushing to remote repository\n");
  EXPECT_EQ(compact_darcs_other_for_ai(noisy), "Pushing to remote repository");
  EXPECT_EQ(compact_darcs_log_for_ai(noisy), "Shall I push? (yes/no)\nPushing to remote repository");
  EXPECT_EQ(compact_darcs_log_family_for_ai(noisy), compact_darcs_log_for_ai(noisy));
}

TEST(DarcsSampleTest, RealOutputThroughEntryPoints) {
  EXPECT_EQ(compact_darcs_status_for_ai(sample("whatsnew.txt")),
            "darcs whatsnew\naddfile ./src/lexer.c\nhunk ./src/lexer.c 1\n+new\nhunk ./src/parser.c 2\n-two\n+2\n"
            "hunk ./src/parser.c 4\n+four");
  const std::string diff = compact_darcs_diff_for_ai(sample("diff.txt"));
  EXPECT_TRUE(diff.starts_with("darcs diff -u\ndiff -rN -u old-repo/src/lexer.c new-repo/src/lexer.c\n--- old-repo"))
      << diff;
  EXPECT_NE(diff.find("\n one\n-two\n+2\n three\n+four"), std::string::npos) << diff;
  // Set only now, so the status and diff checks above run without a route and the log checks below
  // run with one.
  const auto scope = vcs_route("darcs");
  const std::string log = sample("log.txt");
  const std::string compact = compact_darcs_log_family_for_ai(log);
  EXPECT_LT(compact.size(), log.size());
  EXPECT_TRUE(compact.starts_with("darcs log -v --last 2\nOW:@Alice Example <alice@example.org>\nCR:")) << compact;
  // The row names no author because the line above the rows already gives it for the whole run.
  EXPECT_NE(compact.find("\nCR:Sat Dec 12 14:06:51 UTC 2026 @a2e9bde773b460e7c5e0c207ac52d3c98e381413 "
                         "CM:Fix parser crash addfile ./src/lexer.c"),
            std::string::npos)
      << compact;
  EXPECT_EQ(process_parser(DarcsRecordParser{}, sample("record.txt")), "Finished recording patch 'Fix parser crash'");
}

TEST(DarcsHostileTest, HugeBinaryAndTruncatedInputs) {
  const std::string huge = "darcs log\npatch " + std::string(1 << 20, 'a') + "\n* " + std::string(1 << 16, 'b');
  static const char kBinary[] = "darcs diff\n\0\xff\xfe\n+\x80\x81\nIndex: \xc3\npatch 2024\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\n";
  // The explicit length keeps the embedded zero byte and all that follows; building from the
  // pointer alone would stop at that zero.
  const std::string binary(kBinary, sizeof kBinary - 1);
  const std::string truncated = "darcs changes\npatch ab\nAuthor: Ja";
  const auto scope = vcs_route("darcs");
  // The first three calls have no expected value: they only have to return. The log result is also
  // bounded, at one byte more than the input.
  for (const std::string& input : {huge, binary, truncated}) {
    (void)compact_darcs_status_for_ai(input);
    (void)compact_darcs_diff_for_ai(input);
    (void)compact_darcs_other_for_ai(input);
    EXPECT_LE(compact_darcs_log_for_ai(input).size(), input.size() + 1);
  }
  // A 19-byte date cut never splits a character.
  const std::string euros = "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac";
  // The digits and dash take 15 bytes and each euro sign 3, so a cut at 19 would fall inside the
  // second sign. The cut moves back to 18 and keeps one.
  const auto dated = compact_darcs_log_structured("patch 20240305100000-" + euros + " rest\n");
  ASSERT_TRUE(dated);
  EXPECT_EQ(*dated, "patch 20240305100000-" + euros + " rest\nCR:20240305100000-\xe2\x82\xac");
}

}  // namespace
}  // namespace brevitron::vcs_darcs
