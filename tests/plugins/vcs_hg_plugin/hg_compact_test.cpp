/*
 * Runs whole command blocks, a command line plus its output, through the Mercurial compactors and
 * compares what comes back character for character. Table rows pair a compactor with a block and
 * the expected text, and one shared loop checks them; a second kind of table reads recorded output
 * by file name and sends it through the route functions. The fixture holds a route capability for
 * hg while each test body runs, since command lines are read through it. Content detectors are
 * checked with direct expectations, and very long, cut-off or binary blocks are checked only for
 * returning something.
 */
#include "plugins/vcs_hg_plugin/hg_compact.hpp"

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/vcs_hg_plugin/parser_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_hg {
namespace {

using testing::sample;

using Compactor = std::string (*)(std::string_view);

// One table row: compact(input) must equal want exactly, and name only labels a failure. Final
// newlines matter in want. In these tables a rewritten block has lost its last newline, while a
// block handed back as it was still has it, so a want ending in a newline says that nothing was
// compacted.
struct CompactCase {
  const char* name;
  // A plain function pointer lets entry points, digests and routes share one table. It takes a
  // view, so the row's input string must outlive the call, which it does because the table is a
  // local of the test.
  Compactor compact;
  std::string input;
  std::string want;
};

// Command lines are read through a "vcs" route that serves hg, as a run with one installed reads them.
RunRouteCapabilities hg_route() {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"hg"};
  return {route};
}

class HgMethodsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this member is set up before the body
  // starts and destroyed after it ends. A new test that feeds command lines to a compactor should
  // use TEST_F with this fixture, or it runs without the hg route.
  const ScopedRouteCapabilities installed_{hg_route()};
};

void expect_compacted(const std::vector<CompactCase>& cases) {
  for (const CompactCase& c : cases) {
    // Every row fails at the same source line, so the trace is what tells which row it was.
    // EXPECT_EQ rather than an ASSERT lets the remaining rows run after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.compact(c.input), c.want);
  }
}

// Pins how the first line and the parsed records are joined: one newline between them and none at
// the end. In the second case the blank line before the header goes, but the header keeps its two
// leading spaces. In the identify case the only record equals the header, so a single line is
// left.
TEST_F(HgMethodsTest, HgProcessParserHeaderRule) {
  const HgStatusParser status;
  // The parser drops the command line; the driver puts it back on top.
  EXPECT_EQ(process_parser(status, "hg status\nM  src/a.rs\n"), "hg status\nM src/a.rs");
  // The first non-blank line is the header, untrimmed.
  EXPECT_EQ(process_parser(status, "\n  hg st -m\nM src/a.rs\n"), "  hg st -m\nM src/a.rs");
  // Records that already begin with the header are not given it twice.
  EXPECT_EQ(process_parser(HgIdentifyParser{}, "d23c6a5e54ac tip\n"), "d23c6a5e54ac tip");
  // Nothing recognised: the block comes back as it was.
  EXPECT_EQ(process_parser(status, "hg st\n\n"), "hg st\n\n");
}

TEST_F(HgMethodsTest, HgEntryPointsForms) {
  // The entry points choose a parser by content as well as by command. In FamilyMergeBeforeLog the
  // command is hg log, yet the "merging with" line wins: it becomes "merge 5:abc", and the
  // changeset line stays raw instead of turning into CH:1:ab. Checking for a log first would
  // change that row. In FamilyBareChangesetIsHeads the first line serves as header and as data, so
  // it shows up raw and again inside the CH: record. An unknown subcommand keeps even its run of
  // three spaces.
  const std::vector<CompactCase> cases = {
      {"OtherBySubcommand", compact_hg_other_for_ai, "hg paths\ndefault = /srv/main\n", "hg paths\ndefault=/srv/main"},
      {"OtherUnknownSubcommand", compact_hg_other_for_ai, "hg frob\nx   y\n", "hg frob\nx   y\n"},
      {"OtherNoCommand", compact_hg_other_for_ai, "default = x\n", "default = x\n"},
      {"FamilyMergeBeforeLog", compact_hg_log_family_for_ai,
       "hg log\nmerging with 5:abc.\nchangeset: 1:ab\n", "hg log\nmerge 5:abc\nchangeset: 1:ab"},
            // The header rule keeps the block's first line on top, even when it is not a command line.
      {"FamilyBareChangesetIsHeads", compact_hg_log_family_for_ai, "changeset: 3:ab\nsummary: x\n",
       "changeset: 3:ab\nCH:3:ab CM:x"},
      {"FamilyPlainLog", compact_hg_log_family_for_ai, "hg log\nchangeset: 3:ab\nuser: ann\n",
       "hg log\nCH:3:ab OW:ann"},
      {"FamilyBookmarks", compact_hg_log_family_for_ai, "hg book\n * main    2:ab\n", "hg book\n*main 2:ab"},
      {"FamilyOther", compact_hg_log_family_for_ai, "hg verify\nverified 3 changesets\n",
       "hg verify\nverified 3 changesets"},
      {"Diff", compact_hg_diff_for_ai, "hg diff -r 1\ndiff -r 1a2b src/a.rs\n@@ -1 +1 @@\n-a\n+b\n",
       "hg diff -r 1\nDIFF://src/a.rs (1a2b)\n@@ -1 +1 @@\n-a\n+b"},
  };
  expect_compacted(cases);
}

// The detectors search a block's text for marker phrases. The tag, phase, backout and merge
// samples contain capitals, so a change to the matching has to keep accepting them.
TEST_F(HgMethodsTest, HgDetectorsContent) {
  // A phase counts when a space stands before the parenthesis, as in "3:ab (Draft)"; with the
  // parenthesis directly after the node, the next line expects a refusal.
  EXPECT_TRUE(is_hg_phase_like_block("3:ab (Draft)"));
  EXPECT_FALSE(is_hg_phase_like_block("3:ab(draft)"));
  EXPECT_TRUE(is_hg_tag_like_block("TAG 'x'"));
  EXPECT_TRUE(is_hg_merge_like_block("Auto-merging a.c"));
  EXPECT_TRUE(is_hg_shelve_like_block("shelved as x"));
  EXPECT_TRUE(is_hg_backout_like_block("Backed out changeset 3"));
  EXPECT_TRUE(is_hg_rollback_like_block("rolling back to 4"));
  // A star marks a bookmark when it leads its line, indented or not, and an @ counts when spaces
  // surround it. The refused sample has both characters inside words, "a*b" and "x@y", so a plain
  // search for either one would be too broad.
  EXPECT_TRUE(is_hg_bookmarks_like_block("a\n  * main 2:ab"));
  EXPECT_TRUE(is_hg_bookmarks_like_block("x @ y"));
  EXPECT_FALSE(is_hg_bookmarks_like_block("a*b\nx@y"));
  // The detector for other commands takes transplant and must refuse log, which has its own family
  // of parsers.
  EXPECT_TRUE(is_hg_other_like_block("hg transplant 3"));
  EXPECT_FALSE(is_hg_other_like_block("hg log"));
}

TEST_F(HgMethodsTest, HgDigestsForms) {
  // The command line and exactly five rows, the longest list that comes back unchanged. The
  // command line is 13 characters with its newline, and ShelveEnhancedList relies on that when it
  // swaps the line by substr(13), so the two must change together. Row b has the singular "1 file,
  // 1 change", which must count as a shelf too.
  const std::string shelves = "hg shelve -l\n"
                              "a (1m ago)  1 files, 2 changes\n"
                              "b (2m ago)  1 file, 1 change\n"
                              "c (3m ago)  2 files, 2 changes\n"
                              "d (4m ago)  1 files, 2 changes\n"
                              "e (5m ago)  1 files, 2 changes\n";
  // A digest adds a bracketed count and drops noise. With six shelves the first five stay and 1 is
  // omitted; with seven, 2 are. Histedit prints its count only when the "# Edit history" help is
  // present and there is at least one action; otherwise it just removes comments and blank lines.
  // Graft counts the "grafting" lines and drops "merging a.txt"; with none to count, the block is
  // returned untouched. In GraftEnhancedNeverLonger the count line alone, 28 characters, exceeds
  // the 12 of "grafting 1:a", so the block stays.
  const std::vector<CompactCase> cases = {
      {"Graft", compress_graft, "hg graft 3 4\ngrafting 3:aaa\nmerging a.txt\n  grafting 4:bbb\n",
       "hg graft 3 4\n[GRAFT] 2 changesets grafted\n3:aaa\n4:bbb"},
      {"GraftNothing", compress_graft, "hg graft 3\nabort: nothing\n", "hg graft 3\nabort: nothing\n"},
      {"HistEditWithHelp", compress_histedit,
       "hg histedit\npick 1a2b 1 first\n  e 3c4d 2 second\n\n# Edit history between 1a2b and 3c4d\n#\n"
       "# p, pick = use\n",
       "hg histedit\n[HISTEDIT] 2 changesets (interactive mode, help suppressed)\npick 1a2b 1 first\n"
       "  e 3c4d 2 second"},
      {"HistEditWithoutHelp", compress_histedit, "hg histedit\npick 1a2b 1 first\n# note\n\n",
       "hg histedit\npick 1a2b 1 first"},
      {"HistEditHelpNoActions", compress_histedit, "hg histedit\n# Edit history between a and b\nkeep\n",
       "hg histedit\nkeep"},
      {"ShelveFiveUnchanged", compress_shelve_list, shelves, shelves},
      {"ShelveSix", compress_shelve_list, shelves + "f (6m ago)  1 files, 2 changes\n",
       "hg shelve -l\n[SHELVE] 6 shelves (first 5 shown, 1 omitted)\na (1m ago)  1 files, 2 changes\n"
       "b (2m ago)  1 file, 1 change\nc (3m ago)  2 files, 2 changes\nd (4m ago)  1 files, 2 changes\n"
       "e (5m ago)  1 files, 2 changes"},
      {"ShelveEnhancedList", compact_hg_shelve_enhanced,
       "HG SHELVE --LIST\n" + shelves.substr(13) + "f (6m ago)  1 files, 2 changes\ng (7m ago)  1 files, 2 changes\n",
       "HG SHELVE --LIST\n[SHELVE] 7 shelves (first 5 shown, 2 omitted)\na (1m ago)  1 files, 2 changes\n"
       "b (2m ago)  1 file, 1 change\nc (3m ago)  2 files, 2 changes\nd (4m ago)  1 files, 2 changes\n"
       "e (5m ago)  1 files, 2 changes"},
      {"ShelveEnhancedParser", compact_hg_shelve_enhanced, "hg shelve\nshelved as default\n",
       "hg shelve\nshelved: default"},
      // "-l" anywhere on the first line picks the list digest, which leaves this block unchanged.
      {"ShelveEnhancedNameOption", compact_hg_shelve_enhanced, "hg shelve --name fix-login\nshelved as fix-login\n",
       "hg shelve --name fix-login\nshelved as fix-login\n"},
      {"GraftEnhancedNeverLonger", compact_hg_graft_enhanced,
       "hg graft --log --tool internal:merge 123456\ngrafting 1:a\n",
       "hg graft --log --tool internal:merge 123456\ngrafting 1:a\n"},
      {"HistEditEnhanced", compact_hg_histedit_enhanced, "hg histedit\npick 1 a\n# x\n", "hg histedit\npick 1 a"},
  };
  expect_compacted(cases);
}

TEST_F(HgMethodsTest, HgRoutesRowsPickTheCommandsParser) {
  const std::vector<CompactCase> cases = {
      {"StatusRowClone", route_hg_status_for_ai, "hg clone a b\nupdating to branch default\n",
       "hg clone a b\nbranch: default"},
      {"StatusFallback", route_hg_status_for_ai, "hg status\nM  a.rs\n", "hg status\nM a.rs"},
      {"StatusRowTag", route_hg_status_for_ai, "hg tag\ntag 'v1' 3:ab\n", "hg tag\ntag: v1 3:ab"},
      {"LogRowCommit", route_hg_log_for_ai, "hg commit -v\ncommitting files:\na.rs\ncommitted changeset 2:ab\n",
       "hg commit -v\na.rs\nCH:2:ab"},
      {"LogRowGraft", route_hg_log_for_ai,
       "hg graft -r 1:4\ngrafting 1:aa \"w\"\ngrafting 2:bb \"x\"\ngrafting 3:cc \"y\"\ngrafting 4:dd \"z\"\n",
       "hg graft -r 1:4\n[GRAFT] 4 changesets grafted\n1:aa \"w\"\n2:bb \"x\"\n3:cc \"y\"\n4:dd \"z\""},
      {"LogRowBranches", route_hg_log_for_ai, "hg branches\ndefault     7:1a2b (inactive)\n",
       "hg branches\ndefault 7:1a2b~"},
      {"LogFallbackFamily", route_hg_log_for_ai, "hg log\nchangeset: 3:ab\nsummary: x\n", "hg log\nCH:3:ab CM:x"},
      {"Diff", route_hg_diff_for_ai, "diff --git a/x.rs b/x.rs\n", "diff --git a/x.rs b/x.rs\nDIFF://x.rs"},
      {"OtherRowPurge", route_hg_other_for_ai, "hg purge\nremoved: build/a.o\n", "hg purge\nD build/a.o"},
      {"OtherFallbackUnchanged", route_hg_other_for_ai, "hg frob\n", "hg frob\n"},
  };
  expect_compacted(cases);
}

// Real hg output from tests/data/vcs_hg/make_fixtures.sh, through the row of its route.
TEST_F(HgMethodsTest, HgRoutesRealOutput) {
  struct SampleCase {
    // Both the trace label and the file name handed to sample(), so it has to match a recorded
    // file exactly.
    const char* name;
    Compactor route;
    std::string want;
  };
  // Some commands that look alike are treated differently here. Push keeps "searching for changes"
  // and the "adding" lines, while pull reduces an empty result to "no changes". Log and heads
  // dates lose their zone offset without being shifted. The shelve list row expects the sample
  // itself, so it holds however the recording's text changes, as long as the digest leaves it
  // alone.
  const std::vector<SampleCase> cases = {
      {"status.txt", route_hg_status_for_ai, "hg status\nM src/main.rs\n? notes.txt"},
      {"diff.txt", route_hg_diff_for_ai,
       "hg diff\nDIFF://src/main.rs (3d48f7c1522e)\n@@ -1,3 +1,3 @@\n"
       " fn main() {\n-    println!(\"hi\");\n+    println!(\"hello\");\n }"},
      {"log.txt", route_hg_log_for_ai,
       "hg log\nCH:2:40e344b027f6 BR:stable bookmark:main tag:tip OW:@Ann Lee DT:2024-01-17 12:00:00 CM:stable fix\n"
       "CH:1:269b868f01a3 OW:@Ann Lee DT:2024-01-16 09:00:00 CM:greet properly\n"
       "CH:0:3d48f7c1522e OW:@Ann Lee DT:2024-01-15 10:30:00 CM:initial import"},
      {"heads.txt", route_hg_log_for_ai,
       "hg heads\nCH:2:40e344b027f6 BR:stable bookmark:main tag:tip OW:@Ann Lee DT:2024-01-17 12:00:00 CM:stable fix\n"
       "CH:1:269b868f01a3 OW:@Ann Lee DT:2024-01-16 09:00:00 CM:greet properly"},
      {"outgoing.txt", route_hg_log_for_ai,
       "hg outgoing\nCH:8:1571207317a1 tag:tip OW:@Ann Lee DT:2024-01-20 10:00:00 CM:late change"},
      {"incoming.txt", route_hg_log_for_ai, "hg incoming\nno changes found"},
      {"parents.txt", route_hg_log_for_ai,
       "hg parents\nCH:8:1571207317a1 tag:tip OW:@Ann Lee DT:2024-01-20 10:00:00 CM:late change"},
      {"commit_verbose.txt", route_hg_log_for_ai,
       "hg commit -v -m \"greet properly\" -d \"2024-01-16 09:00:00 +0100\"\nnotes.txt\nsrc/main.rs\n"
       "committing manifest\ncommitting changelog\nCH:1:269b868f01a3"},
      {"clone.txt", route_hg_log_for_ai,
       "hg clone main copy\nbranch: default\n3 updated, 0 merged, 0 removed, 0 unresolved"},
      {"pull.txt", route_hg_log_for_ai, "hg pull\npull: /srv/hg/main\nno changes"},
      {"push.txt", route_hg_log_for_ai,
       "hg push\npush: /srv/hg/main\nsearching for changes\nadding changesets\nadding manifests\nadding file changes\n"
       "added 1 changesets with 1 changes to 1 files"},
      {"merge.txt", route_hg_log_for_ai,
       "hg merge stable\nmerging DOC.md and README.md to DOC.md\n2 updated, 1 merged, 0 removed, 0 unresolved\n"
       "(branch merge, don't forget to commit)"},
      // Two grafts: the digest would be longer than the output, which therefore stays as it was.
      {"graft.txt", route_hg_log_for_ai,
       "hg graft -r 1 -r 2\ngrafting 1:269b868f01a3 \"greet properly\"\n"
       "grafting 2:40e344b027f6 \"stable fix\" (rel-1.0)\n"},
      {"histedit.txt", route_hg_log_for_ai,
       "hg histedit -r 6\n[HISTEDIT] 3 changesets (interactive mode, help suppressed)\n"
       "pick fcef2c6c519c 6 greet properly\npick fd5672a395e3 7 stable fix\npick 1571207317a1 8 late change"},
      // hg 6 lists shelves without file counts, so the list digest has nothing to count.
      {"shelve_list.txt", route_hg_log_for_ai, sample("shelve_list.txt")},
      {"config.txt", route_hg_other_for_ai,
       "hg config extensions\nextensions.shelve=\nextensions.purge=\nextensions.transplant=\nextensions.histedit="},
      {"bookmarks.txt", route_hg_log_for_ai, "hg bookmarks\n*main 2:40e344b027f6"},
      {"branches.txt", route_hg_log_for_ai, "hg branches\nstable 2:40e344b027f6\ndefault 1:269b868f01a3~"},
      {"phase.txt", route_hg_log_for_ai, "hg phase -r 0:2\n0: draft\n1: draft\n2: draft"},
      {"update.txt", route_hg_status_for_ai,
       "hg update default\n1 updated, 0 merged, 1 removed, 0 unresolved\n(leaving bookmark main)"},
      {"shelve.txt", route_hg_status_for_ai, "hg shelve -n later\nshelved: later\n1 files updated, 0 files merged, 0 "
                                             "files removed, 0 files unresolved"},
      {"rollback.txt", route_hg_log_for_ai,
       "hg rollback\nrepository tip rolled back to revision 4 (undo commit)\n"
       "working directory now based on revision 4"},
      {"backout.txt", route_hg_log_for_ai,
       "hg backout -r 4 -m \"undo rename\" -d \"2024-01-18 10:00:00 +0000\"\nremoving DOC.md\nremoving NOTES.txt\n"
       "adding notes.txt\nchangeset 5:ee7ed1f8d9b3 backs out changeset 4:b32a29d14696"},
      {"copy.txt", route_hg_other_for_ai, "hg copy -v README.md DOC.md\ncopy README.md -> DOC.md"},
      {"move.txt", route_hg_other_for_ai, "hg move -v notes.txt NOTES.txt\nmove notes.txt -> NOTES.txt"},
      {"purge.txt", route_hg_other_for_ai, "hg purge -v --all\nremoving file build.o\nremoving file notes.txt"},
      {"paths.txt", route_hg_other_for_ai, "hg paths\ndefault=/srv/hg/main"},
      {"verify.txt", route_hg_other_for_ai,
       "hg verify\nchecking changesets\nchecking manifests\ncrosschecking files in changesets and manifests\n"
       "checking files\nchecked 4 changesets with 6 changes to 4 files"},
      {"identify.txt", route_hg_other_for_ai, "hg identify\nd23c6a5e54ac (stable) tip main"},
  };
  // This table needs its own loop because the input comes from a file and not from the row. The
  // sample's text stays alive until the whole expression has been evaluated, so the view passed to
  // the route is valid during the call.
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.route(sample(c.name)), c.want);
  }
}

// No compacted text is compared here. The point is that the calls return at all, that none gives
// an empty result, and that no boundary is found where there is none.
TEST_F(HgMethodsTest, HgRoutesHostileInputReturns) {
  // 1,048,576 characters without a space or newline, so a scan for either has to run to the end of
  // one line.
  std::string huge(1 << 20, 'a');
  std::string markers;
  // 50,000 copies of a 10-character marker make 500,000 characters. No marker is followed by a
  // revision number, so each one is a candidate that must be turned down.
  for (int i = 0; i < 50000; ++i) markers += "changeset:";
  std::string binary = "hg log\n";
  // Runs through the 256 byte values 16 times, including NUL and newline. Appending one character
  // at a time keeps the NULs as data, where a C string would end at the first.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i % 256);
  // The long gap row does hold a real changeset, "1:ab", but behind a million spaces. The short
  // rows stop in the middle of something: an open "<", a diff header without revision or file, an
  // open parenthesis. The last row has bytes that are not valid UTF-8; the space after \xfe also
  // ends that escape, which would otherwise swallow a following hex digit.
  const std::vector<std::string> inputs = {
      "hg log\n" + huge,
      "x" + markers,
      "x changeset:" + std::string(1 << 20, ' ') + "1:ab",
      binary,
      "hg log\nchangeset: 3:ab\nuser: Ann <ann@ex",
      "hg diff\ndiff -r",
      "hg log --style x\n1 (",
      "hg shelve -l\n\xff\xfe files, ",
  };
  // Each of the six functions gets each of the eight inputs, 48 calls, whether or not the block
  // belongs to that command.
  for (Compactor route : {route_hg_status_for_ai, route_hg_diff_for_ai, route_hg_log_for_ai, route_hg_other_for_ai,
                          compact_hg_log_family_for_ai, compact_hg_status_for_ai}) {
    for (const std::string& input : inputs) {
      const std::string out = route(input);
      // None of the inputs is empty, so this demands a non-empty result each time. The second half
      // of the condition matters only if an empty row is added.
      EXPECT_FALSE(out.empty() && !input.empty());
    }
  }
  // The input is 500,001 characters long. An unchanged size shows that no newline was put in front
  // of any marker.
  EXPECT_EQ(enforce_hg_changeset_boundaries("x" + markers).size(), markers.size() + 1);
}

}  // namespace
}  // namespace brevitron::vcs_hg
