// Subversion compactors: the routing rows, the command-line guard, the merge,
// annotate and commit digests, real output through every route, and hostile input.

#include "plugins/vcs_svn_plugin/svn_compact.hpp"

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/vcs_svn_plugin/parser_test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

namespace brevitron::vcs_svn {
namespace {

using testing::sample;

// The subcommand tests read the command line through a "vcs" route.
ScopedRouteCapabilities vcs_route() {
  // Each caller keeps the returned object in a local of its own, because a discarded temporary
  // would be destroyed before the first compactor ran. A test that must see the behaviour without
  // a route has to make that call before this one, as RowsNeedTheCommandLine does.
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"svn"};
  return ScopedRouteCapabilities({route});
}

using Compactor = std::function<std::string(std::string_view)>;

// One table row. The std::function member lets rows for different functions share a table as long
// as they take a string_view and return a string, and input is an owned string so that the view
// handed to the compactor stays valid for the whole call.
struct CompactCase {
  const char* name;
  Compactor compactor;
  std::string input;
  std::string want;
};

// Compares the whole output, so a stray space or trailing newline fails a row as surely as a wrong
// word. The EXPECT form lets the remaining rows run after a mismatch, and the trace puts the row's
// name in the failure message.
void expect_compacted(const std::vector<CompactCase>& cases) {
  for (const CompactCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.compactor(c.input), c.want);
  }
}

// "svn blame" output: one line per (revision, author) pair and count.
std::string blame(const std::vector<std::tuple<int, std::string, int>>& rows) {
  // This header is 14 characters long with its newline, and the Annotate test cuts exactly that
  // many off to put another file name on top. A header of another length needs a new number there.
  std::string out = "svn blame a.c\n";
  for (const auto& [revision, author, count] : rows) {
    // One space separates the author from the code and belongs to neither: {3, "ann", 1} gives "
    // 3  ann code line", for which a digest prints "code line" without indentation.
    for (int i = 0; i < count; ++i) out += "  " + std::to_string(revision) + "  " + author + " code line\n";
  }
  return out;
}

TEST(SvnRoutesTest, RealOutputThroughEveryRoute) {
  const auto route = vcs_route();
  // The expected texts quote revisions, authors and dates from the samples literally, so a changed
  // sample needs its row changed with it. The status letters depend on the subcommand: an update's
  // "U    src/a.c" comes out as "M src/a.c", while the switch and merge rows print U. In the XML
  // info row, elements without a short label, such as schedule, stay as raw tags at the end.
  expect_compacted({
      {"StatusRow", compact_svn_status_route, sample("status.txt"), "? scratch.txt\nM src/main.c"},
      {"UpdateRow", compact_svn_status_route, "svn update\nUpdating '.':\nU    src/a.c\nUpdated to revision 9.\n",
       "M src/a.c\nr9"},
      {"SwitchRow", compact_svn_status_route, sample("switch.txt"), "U src/main.c\nr5"},
      {"LockRow", compact_svn_status_route, sample("lock.txt"), "svn lock --username ann src/main.c\n[lock(ann)] main.c"},
      {"UnlockRow", compact_svn_status_route, sample("unlock.txt"), "svn unlock src/main.c\n[unlock] main.c"},
      {"RevertRow", compact_svn_status_route, sample("revert.txt"), "svn revert -R .\nR .\nR src/main.c"},
      {"CleanupRowKeepsABareCommand", compact_svn_status_route, sample("cleanup.txt"), sample("cleanup.txt")},
      {"ExportRow", compact_svn_status_route, sample("export.txt"),
       "svn export file:///srv/repo/trunk /srv/export\nA /srv/export\nA /srv/export/README.md\nA /srv/export/docs\n"
       "A /srv/export/docs/notes.txt\nA /srv/export/src\nA /srv/export/src/main.c\nr5"},
      {"DiffRoute", compact_svn_diff_for_ai, sample("diff.txt"),
       "svn diff\nDIFF:src/main.c\n@@ -1 +1,2 @@\n int main(void) { return 1; }\n+int helper(void);"},
      {"LogRow", compact_svn_log_route, sample("log_plain.txt"),
       "svn log -l 3\nr3 | bob | 2026-12-12 14:18 | CM:Fix the exit code | CM:refactor the notes\n"
       "r2 | ann | 2026-12-12 14:18 | CM:Add the first sources\nr1 | ann | 2026-12-12 14:18 | CM:Create the layout"},
      {"CommitRow", compact_svn_log_route, sample("commit.txt"),
       "svn commit --username ann -m Declare the helper src/main.c\nM src/main.c\nr5"},
      {"MergeRow", compact_svn_log_route, sample("merge.txt"),
       "svn merge ^/branches/feature\n[MERGE] r4-r7: 3 updated, 0 conflicts\nU README.md\nU docs/notes.txt\nU ."},
      {"BlameRow", compact_svn_other_route, sample("blame.txt"),
       "svn blame docs/notes.txt\n[ANNOTATE] 30 lines (2 contributors: ann, bob)\nr2 @ann:\nline 1 of the notes\n"
       "line 2 of the notes\nr3 @bob:\nchanged line 3 of the notes\nr2 @ann:\nline 4 of the notes\nline 5 of the notes\n"
       "line 6 of the notes\nline 7 of the notes\nline 8 of the notes\nr3 @bob:\nchanged line 9 of the notes\nr2 @ann:\n"
       "line 10 of the notes\nline 11 of the notes\nline 12 of the notes\nline 13 of the notes\nline 14 of the notes\n"
       "r3 @bob:\nchanged line 15 of the notes\nr2 @ann:\nline 16 of the notes\nline 17 of the notes\n"
       "line 18 of the notes\nline 19 of the notes\nline 20 of the notes\nr3 @bob:\nchanged line 21 of the notes\n"
       "r2 @ann:\nline 22 of the notes\nline 23 of the notes\nline 24 of the notes\nline 25 of the notes\n"
       "line 26 of the notes\nr3 @bob:\nchanged line 27 of the notes\nr2 @ann:\nline 28 of the notes\n"
       "line 29 of the notes\nline 30 of the notes"},
      {"ListRow", compact_svn_other_route, sample("list_verbose.txt"),
       "svn list -v file:///srv/repo/trunk\n5 ann                   Dec 12 14:18 ./\n2 ann 10 Dec 12 14:18 README.md\n"
       "3 bob                   Dec 12 14:18 docs/\n5 ann                   Dec 12 14:18 src/"},
      {"PropRow", compact_svn_other_route, sample("proplist.txt"),
       "svn proplist -v src/main.c\nPROPS:src/main.c | svn:eol-style=native; svn:keywords=Id Rev"},
      {"InfoRow", compact_svn_other_route, sample("info.txt"),
       "svn info\n[Path] .\n[WCRoot] /srv/wc\nRelURL: ^/trunk | Repo: file:///srv/repo\n"
       "Rev: 5 | Kind: dir | Author: ann | LastRev: 5 | Date: 2026-12-12 14:18:46"},
      {"InfoXml", compact_svn_other_route, sample("info_xml.txt"),
       "svn info --xml\n[Path] .\nURL: file:///srv/repo/trunk | Repo: file:///srv/repo\n"
       "Rev: 5 | Kind: dir | Depth: infinity | UUID: 8560277d\n"
       "CommitRev: 5 | Author: ann | Date: 2026-12-12T14:18:46.845545Z\n"
       "<relative-url>^/trunk</relative-url> | <wcroot-abspath>/srv/wc</wcroot-abspath> | "
       "<schedule>normal</schedule>"},
      {"PropsetThroughOtherRouter", compact_svn_other_route, "Properties on 'a.c':\n  owner: ann\n",
       "Properties on 'a.c':\nPROPS:a.c | owner=ann"},
  });
}

TEST(SvnRoutesTest, RowsNeedTheCommandLine) {
  // The subcommand is read by the tool's own word: update output takes the
  // update reader with or without a "vcs" route.
  const std::string update = "svn update\nUpdating '.':\nU    src/a.c\nUpdated to revision 9.\n";
  // Has to run before the route below exists. With the two lines swapped, both sides of the
  // comparison would be made with the route in place and the test would prove nothing.
  const std::string without = compact_svn_status_route(update);
  const auto route = vcs_route();
  EXPECT_EQ(without, compact_svn_status_route(update));
  EXPECT_EQ(compact_svn_log_route("svn switch ^/b\nSwitched to new URL: ^/b\n"), "switched");
  // Switch and relocate output is digested even when it arrives through the log router. The
  // command line is dropped here, and the relocated path is taken from between the quotes, which
  // gives "a/b".
  EXPECT_EQ(compact_svn_log_route("svn relocate x\nRelocated 'a/b' to new URL x\n"), "relocated: a/b");
  // An abbreviated subcommand goes by the block tests, not straight to the list compactor.
  EXPECT_EQ(compact_svn_other_route("svn ls ^/trunk\nREADME.txt\ndocs/\n"), "svn ls ^/trunk\nREADME.txt\ndocs/");
  // File contents are no listing or report to shorten, so the block comes back byte for byte,
  // final newline included. The ls block above loses its final newline although its lines are
  // otherwise unchanged.
  EXPECT_EQ(compact_svn_other_route("svn cat a.c\nint x;\n"), "svn cat a.c\nint x;\n");
}

TEST(SvnAnchorGuardTest, NeverWritesTheCommandLineTwice) {
  // The command line has to appear once, on top, whether the reader kept it or not. In the commit
  // rows the progress lines ("Transmitting", "Committing transaction") vanish, Sending, Adding and
  // Deleting turn into M, A and D, and "Committed revision 42." shrinks to r42. A commit without
  // that last line simply ends after its files.
  expect_compacted({
      // Nothing recognised and the block starts with blank lines or indentation:
      // the block comes back as it is rather than under a second command line.
      {"UnchangedIndentedBlock", compact_svn_info_for_ai, "\n   svn info\n", "\n   svn info\n"},
      {"UnchangedCommitBlock", compact_svn_commit_for_ai, "  svn commit -m x\n  nothing to commit\n",
       "  svn commit -m x\n  nothing to commit\n"},
      {"CommandPutOnTop", compact_svn_info_for_ai, "svn info\nPath: .\n", "svn info\n[Path] ."},
      {"CommandAlreadyFirst", compact_svn_diff_for_ai, "svn diff\nIndex: a.c\n", "svn diff\nDIFF:a.c"},
      {"CommitExample", compact_svn_commit_for_ai,
       "svn commit -m x\nSending        src/a.c\nTransmitting file data .done\nCommitting transaction...\n"
       "Committed revision 42.\n",
       "svn commit -m x\nM src/a.c\nr42"},
      {"CommitAddsAndDeletes", compact_svn_commit_for_ai, "svn commit\nAdding         b.c\nDeleting       c.c\n",
       "svn commit\nA b.c\nD c.c"},
      // A log read without its command line opens with its rule, which is no line to keep on top.
      {"BareLogKeepsNoRule", compact_svn_log_for_ai,
       "------------------------------------------------------------------------\n"
       "r3 | bob | 2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026) | 1 line\n\nFix the exit code\n"
       "------------------------------------------------------------------------\n",
       "r3 | bob | 2026-12-12 14:18 | CM:Fix the exit code"},
  });
  // The guard itself, with stand-alone readers: the digest's leading blanks are trimmed before it
  // goes under the first input line, so "  out" becomes "cmd\nout".
  EXPECT_EQ(anchor_guard("cmd\nbody", [](std::string_view) { return std::string("  out"); }), "cmd\nout");
  // An empty digest stays empty. A lone command line would look like a result when the reader
  // produced none.
  EXPECT_EQ(anchor_guard("cmd\nbody", [](std::string_view) { return std::string(); }), "");
}

TEST(SvnDigestsTest, Merge) {
  // The label comes from the last range, but the counts cover the whole block: a.c from r5-r9
  // still counts as updated beside the conflict from r12-r14. Conflicts are listed ahead of
  // updates and keep their original spacing. A and G lines count as neither, so a block holding
  // just those is cut down to its command line. In the last row a digest would gain a [MERGE] line
  // and outgrow its input, which is therefore returned as it came.
  expect_compacted({
      {"TwoRangesKeepTheLast", compress_merge,
       "svn merge ^/b\n--- Merging r5 through r9 into '.':\nU    a.c\n--- Merging r12 through r14 into '.':\n"
       "C    src/x.c\nSummary of conflicts:\n  Text conflicts: 1\n",
       "svn merge ^/b\n[MERGE] r12-r14: 1 updated, 1 conflicts\nC    src/x.c\nU a.c"},
      {"SingleRevisionSetsNoLabel", compress_merge, "svn merge -c 5 ^/b\n--- Merging r5 into '.':\nU    a.c\n",
       "svn merge -c 5 ^/b\n[MERGE] merge: 1 updated, 0 conflicts\nU a.c"},
      {"AddsAndMergesOnly", compress_merge, "svn merge ^/b\nA    a.c\nG    b.c\n", "svn merge ^/b"},
      {"EnhancedNeverExpands", compact_svn_merge_enhanced, "svn merge ^/b\nU a\n", "svn merge ^/b\nU a\n"},
  });
  const auto route = vcs_route();
  // The log compactor recognises merge output and gives the merge digest for it, with both files
  // counted under the one range.
  EXPECT_EQ(compact_svn_log_for_ai("svn merge ^/b\n--- Merging r5 through r9 into '.':\nU    a.c\nU    b.c\n"),
            "svn merge ^/b\n[MERGE] r5-r9: 2 updated, 0 conflicts\nU a.c\nU b.c");
  // Past twenty files the merge says how many it left out.
  std::string many = "svn merge ^/b\n--- Merging r5 through r9 into '.':\n";
  // Files f0 to f22 make 23, three over the limit of twenty: f0 to f19 are listed, and f20, f21
  // and f22 are merely counted.
  for (int i = 0; i < 23; ++i) many += "U    src/f" + std::to_string(i) + ".c\n";
  const std::string digest = compress_merge(many);
  // The search text runs across the line break, so it also proves that the omission notice follows
  // directly on the twentieth file.
  EXPECT_NE(digest.find("\nU src/f19.c\n... (3 more files omitted)"), std::string::npos) << digest;
  EXPECT_EQ(digest.find("src/f20.c"), std::string::npos) << digest;
}

TEST(SvnDigestsTest, Annotate) {
  // Twenty annotated lines are still returned unchanged. The smallest block digested in this test
  // has 22.
  const std::string twenty = blame({{3, "ann", 20}});
  EXPECT_EQ(compress_annotate(twenty), twenty);
  // Every line's code stays, exactly as printed; each run of one revision and author is labelled once.
  std::string want = "svn blame a.c\n[ANNOTATE] 22 lines (2 contributors: ann, bob)\nr3 @ann:\n";
  for (int i = 0; i < 20; ++i) want += "code line\n";
  // A label marks a run, not an author: ann's last line comes after bob's, so r3 @ann is written a
  // second time. The header counts 20 + 1 + 1 = 22 lines but two distinct contributors. The digest
  // ends without a newline.
  want += "r4 @bob:\ncode line\nr3 @ann:\ncode line";
  EXPECT_EQ(compress_annotate(blame({{3, "ann", 20}, {4, "bob", 1}, {3, "ann", 1}})), want);
  // Replaces the generated header and adds two lines by ada. One space after the author is the
  // separator and the rest is code, so of the five spaces before "if x:" four survive, along with
  // the two trailing ones. The last line has no code and must still come out as an empty line.
  const std::string real =
      "svn blame a.py\n" + blame({{144, "chen.wei", 21}}).substr(14) + "   145   ada     if x:  \n   145   ada \n";
  const std::string digest = compact_svn_blame_for_ai(real);
  EXPECT_TRUE(digest.ends_with("\nr145 @ada:\n    if x:  \n")) << digest;
  // Code that reads like a label keeps the block as it was.
  const std::string tricky = blame({{3, "ann", 21}}) + "     4        bob r9 @x:\n";
  EXPECT_EQ(compress_annotate(tricky), tricky);
}

TEST(SvnHostileInputTest, EveryCompactorReturns) {
  const auto route = vcs_route();
  std::string binary = "svn log\n";
  // Sixteen rounds through the 256 byte values, which puts NUL bytes, control characters and
  // invalid UTF-8 into the input.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i % 256);
  std::string many_attributes = "svn info --xml\n<info>\n<entry\n";
  for (int i = 0; i < 200000; ++i) many_attributes += "   a" + std::to_string(i) + "=\"b\"\n";
  // The path comes after the 200000 other attributes, so a reader that gives up early would miss
  // it. The final checks expect exactly this path and nothing of the rest.
  many_attributes += "   path=\"x.c\">\n</entry>\n</info>\n";
  // Among these are a single line of 3 MiB, an attribute cut off inside its quotes, a declared
  // entity and an empty block. The last check of the test refers to the entity document as
  // inputs[3], so new entries belong after it.
  const std::vector<std::string> inputs = {
      "svn diff\n" + std::string(3 << 20, '+') + "\n",
      binary,
      "svn info --xml\n<?xml version=\"1.0\"?>\n<info>\n<entry\n   path=\"",
      "svn info --xml\n<!DOCTYPE x [<!ENTITY a \"aaaa\">]>\n<info><entry path=\"&a;\"></entry></info>\n",
      "svn blame a.c\n" + std::string(100000, '\n') + "1 a b\n",
      "r|||\n|\n'\n''\nProperties on '\n  \t\n",
      "",
      many_attributes,
  };
  const std::vector<Compactor> compactors = {
      compact_svn_status_route, compact_svn_log_route,     compact_svn_other_route,   compact_svn_diff_for_ai,
      compact_svn_info_for_ai,  compact_svn_list_for_ai,   compact_svn_prop_for_ai,   compact_svn_commit_for_ai,
      compact_svn_blame_for_ai, compact_svn_merge_enhanced, compact_svn_log_for_ai,
  };
  // The test owns these objects and frees them by hand further down, through the base pointer,
  // which requires a virtual destructor in VcsParser. An ASSERT or an early return between here
  // and the delete loop would leak them.
  const std::vector<const VcsParser*> parsers = {
      new SvnLogParser,    new SvnDiffParser,   new SvnStatusParser,  new SvnUpdateParser, new SvnSwitchParser,
      new SvnRelocateParser, new SvnInfoParser, new SvnListParser,    new SvnPropParser,   new SvnLockParser,
      new SvnUnlockParser, new SvnRevertParser, new SvnCleanupParser, new SvnResolveParser, new SvnExportParser,
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    // The results are thrown away on purpose: what counts in these two loops is that the call
    // comes back without a crash or an escaping exception. The trace gives the index of the input
    // at fault.
    for (const Compactor& compactor : compactors) (void)compactor(inputs[i]);
    for (const VcsParser* parser : parsers) (void)process_parser(*parser, inputs[i]);
  }
  for (const VcsParser* parser : parsers) delete parser;
  // Compared as a flag: a failure would otherwise print megabytes.
  EXPECT_TRUE(compact_svn_info_for_ai(many_attributes) == "svn info --xml\n[Path] x.c");
  // A document that declares entities is refused by the reader; the line reading takes over.
  EXPECT_EQ(compact_svn_info_for_ai(inputs[3]), "svn info --xml\n<!DOCTYPE x [<!ENTITY a \"aaaa\">]>");
}

}  // namespace
}  // namespace brevitron::vcs_svn
