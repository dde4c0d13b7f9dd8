/*
 * Pins the exact text that the p4 digest functions return for p4 command output, so a change in
 * wording, spacing or line order shows up as a failed comparison. Most tests are tables of
 * DigestCase rows that run_cases passes through one digest each; helpers that return a bool or an
 * optional are compared in their own loops. The dispatchers, which pick a digest from the text or
 * the subcommand, run while a ScopedRouteCapabilities object is held in a local variable, because
 * the route matters only as long as that object lives. The closing tests use whole sample files
 * and oversized, binary or cut-off input, and check prefixes and sizes instead of full text.
 */
#include "plugins/vcs_p4_plugin/p4_compact.hpp"

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_p4 {
namespace {

using Fn = std::string (*)(std::string_view);

// Builds a scope whose "vcs" route has p4 as its single keyword. The caller must keep the result
// in a named variable: a discarded temporary would end at the semicolon, before the digest under
// test is called.
ScopedRouteCapabilities p4_route() {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"p4"};
  return ScopedRouteCapabilities({route});
}

std::string fixture(std::string_view name) { return testing::read_test_data("vcs_p4", name); }

// One table row. The digest is a plain function pointer taking a string_view and returning an
// owned string, so functions with another return type can't be listed here and have loops of their
// own.
struct DigestCase {
  const char* name;
  Fn digest;
  std::string text;
  std::string want;
};

// Digests put the block's first line back on top, so each case gets a command
// line in front (unless it has its own); an empty result stays empty.
void run_cases(const std::vector<DigestCase>& cases, bool with_command = true) {
  constexpr std::string_view kCommand = "p4 cmd\n";
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The blank after "p4" is part of the check: only a text that begins with a command line and
    // its arguments or subcommand counts as having its own. Text that starts with a newline would
    // still get the extra line.
    const bool add = with_command && !c.text.starts_with("p4 ");
    const std::string text = add ? std::string(kCommand) + c.text : c.text;
    // The added line goes on both sides, or the comparison would fail on the first line. For
    // example "Tag foo marked on 2 files" is run as "p4 cmd\nTag foo marked on 2 files" and must
    // give "p4 cmd\nTAG:foo N:2". An empty want is left empty, which demands that the digest drops
    // the command line too.
    const std::string want = add && !c.want.empty() ? std::string(kCommand) + c.want : c.want;
    EXPECT_EQ(c.digest(text), want);
  }
}

// The first argument is the original block, the second its digest. The guard takes the command
// from the block and puts it above the digest.
TEST(P4AnchorGuardTest, PutsTheCommandLineOnTopOnce) {
  EXPECT_EQ(anchor_guard("p4 changes -m 5\nx", "CH:1"), "p4 changes -m 5\nCH:1");
  // Blank lines and indentation at the start of the digest are trimmed before the command goes on
  // top, so no gap appears between them.
  EXPECT_EQ(anchor_guard("p4 changes -m 5\nx", "  \n CH:1"), "p4 changes -m 5\nCH:1");
  EXPECT_EQ(anchor_guard("p4 changes\nx", "p4 changes\nCH:1"), "p4 changes\nCH:1");
  // An empty digest stays empty even though the block has a command line; callers can still tell
  // that nothing was kept.
  EXPECT_EQ(anchor_guard("p4 changes\nx", ""), "");
  // A block of blanks has no first line to restore, so the digest comes back alone.
  EXPECT_EQ(anchor_guard(" \n", "CH:1"), "CH:1");
  // A digest that hands back its input with a leading blank line must not show the command twice.
  EXPECT_EQ(anchor_guard("\np4 opened\n", "\np4 opened\n"), "\np4 opened\n");
  // The same rule through complete digests: when the input is handed back, its leading blank lines
  // and the indentation of the command survive unchanged.
  EXPECT_EQ(compact_p4_opened_for_ai("\np4 opened\n"), "\np4 opened\n");
  EXPECT_EQ(compact_p4_sync_for_ai("\n\n  p4 sync\nAll 3 files updated.\n"), "\n\n  p4 sync\nAll 3 files updated.\n");
}

TEST(P4NoiseTest, Table) {
  // Near-identical lines are paired because small differences decide. "3 files resolved" is noise
  // but the form with a full stop is not, while for "reverted" it is the other way round. "Edit
  // default change" is noise, yet the same words after a depot path describe an opened file and
  // must be kept.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"Change 123 created.", true},
      // A submission is what the command did, not noise.
      {"change 123 submitted.", false},
      {"Change 123 by ann on 2024/01/01", false},
      {"Shelve change 5 created.", true},
      {"Shelving change 5", false},
      {"Unshelved change 5 restored", true},
      {"Sync completed.", true},
      {"//depot/a.c#1 - edit default change (text)", false},
      {"... default change", false},
      {"Edit default change", true},
      {"3 files resolved", true},
      {"3 files resolved.", false},
      {"3 files reverted.", true},
      {"3 files reverted", false},
      {"Differences ...", true},
      {"Affected files ...", true},
      {"1 conflict remaining", true},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(is_p4_narrative_noise(line), want);
  }
}

TEST(P4DigestTest, GenericAndDiffHead) {
  // Run without an added command, so a row whose single line is dropped shows up as an empty
  // string.
  run_cases({
      {"KeepsBothCommands", compact_p4_generic, "p4 sync\np4 info", "p4 sync\np4 info"},
      {"StripsTag", compact_p4_generic, "... depotFile //depot/a.c", "depotFile //depot/a.c"},
      {"DropsFileHeader", compact_p4_generic, "--- a/x", ""},
      {"DropsNoise", compact_p4_generic, "Change 7 created.", ""},
      {"DiffMarker", compact_p4_generic, "p4 diff\n==== //depot/a.c#3 - /home/u/a.c ====\n+x",
       "p4 diff\nDIFF://depot/a.c\n+x"},
  }, false);
  // The closing "====" selects the form. With it, the result is DIFF and the revision is cut:
  // "//depot/a.c#3" becomes "//depot/a.c". Without it, the result is DIFF2, the revision stays,
  // and the second path is added only if it is a depot path, so "/tmp/a.c" disappears. A head
  // whose first path is local, or that has no path, gives nullopt.
  const std::vector<std::pair<const char*, std::optional<std::string>>> heads = {
      {"==== //depot/a.c#3 - /home/u/ws/a.c ====", "DIFF://depot/a.c"},
      {"==== //depot/a.c#3 ====", "DIFF://depot/a.c"},
      {"==== /home/u/a.c - //depot/a.c#3 ====", std::nullopt},
      {"==== //depot/a.c#3 - //depot/b.c#4", "DIFF2://depot/a.c#3 - //depot/b.c#4"},
      {"==== //depot/a.c#3 - /tmp/a.c", "DIFF2://depot/a.c#3"},
      {"==== ====", std::nullopt},
      {"=== //depot/a.c ===", std::nullopt},
  };
  for (const auto& [line, want] : heads) {
    SCOPED_TRACE(line);
    EXPECT_EQ(compact_p4_diff_head(line), want);
  }
}

TEST(P4DigestTest, OpenedAndFiles) {
  run_cases({
      {"OpenedDefault", compact_p4_opened_for_ai, "//depot/main/a.c#3 - edit default change (text)", "M://depot/main/a.c"},
      {"OpenedDots", compact_p4_opened_for_ai, "... //depot/b.c#1 - add default change (text)", "A://depot/b.c"},
      {"OpenedChange", compact_p4_opened_for_ai, "//depot/main/a.c#3 - edit change 123 (text) by ann",
       "M://depot/main/a.c#3 CL:123"},
      {"OpenedDelete", compact_p4_opened_for_ai, "//depot/x.c#2 - delete change 9 (text)", "D://depot/x.c#2 CL:9"},
      // A move's two halves keep their action: a letter would read as a plain add or delete.
      {"OpenedMove", compact_p4_opened_for_ai, "//depot/old.c - move/delete default change",
       "move/delete://depot/old.c"},
      {"OpenedMoveAdd", compact_p4_opened_for_ai, "//depot/new.c#1 - move/add default change (text)",
       "move/add://depot/new.c"},
      {"OpenedCommand", compact_p4_opened_for_ai, "p4 opened\n//depot/a.c#1 - edit default change (text)",
       "p4 opened\nM://depot/a.c"},
      {"OpenedNotDepot", compact_p4_opened_for_ai, "File(s) not opened on this client.",
       "File(s) not opened on this client."},
      {"OpenedEllipsisOnly", compact_p4_opened_for_ai, "...", ""},
      {"OpenedUnicodeEllipsis", compact_p4_opened_for_ai, "\xE2\x80\xA6 //depot/c.c#4 - integrate change 5 (text)",
       "M://depot/c.c#4 CL:5"},
      {"OpenedTableEnding", compact_p4_opened_for_ai, "... //depot/c.c#4 integrate", "I://depot/c.c"},
      {"OpenedOnClause", compact_p4_opened_for_ai, "//depot/d.c#2 - add on 2024/01/01 by ann", "A://depot/d.c"},
      {"OpenedOnlyCommand", compact_p4_opened_for_ai, "p4 opened", "p4 opened"},
      {"FilesEdit", compact_p4_files_for_ai, "//depot/a.c#3 - edit", "M://depot/a.c"},
      {"FilesMoveDelete", compact_p4_files_for_ai, "//depot/a.c#3 - Move/Delete", "D://depot/a.c"},
      {"FilesWithChange", compact_p4_files_for_ai, "//depot/a.c#3 - edit change 12 (text)",
       "//depot/a.c#3 - edit change 12 (text)"},
      {"FilesDanglingDash", compact_p4_files_for_ai, "//depot/a.c#3 -", "//depot/a.c#3 -"},
  });
}

TEST(P4DigestTest, FileOperations) {
  // Each operation treats revisions in its own way: edit keeps "#1", copy drops both, and move
  // drops the new path's revision but keeps the one of the source. Sync rewrites a local path when
  // the line says "updated", but leaves "updating" alone there. If sync would be left with nothing
  // but the command, the whole input comes back, as SyncOnlyNoise shows.
  run_cases({
      {"Edit", compact_p4_edit_for_ai, "//depot/a.c#1 - opened for edit", "M://depot/a.c#1"},
      {"EditCase", compact_p4_edit_for_ai, "//depot/b.c#1 - Opened For Edit", "M://depot/b.c#1"},
      {"EditOpenedForAdd", compact_p4_add_for_ai, "//depot/c.c#1 - opened for add", "//depot/c.c#1 - opened for add"},
      {"EditCurrently", compact_p4_edit_for_ai, "//depot/d.c - currently opened for edit",
       "//depot/d.c - currently opened for edit"},
      {"EditCommand", compact_p4_edit_for_ai, "p4 edit a.c\n//depot/a.c#1 - opened for edit",
       "p4 edit a.c\nM://depot/a.c#1"},
      {"Copy", compact_p4_copy_for_ai, "//depot/dev/a.c#2 -> //depot/main/a.c#3",
       "C://depot/dev/a.c -> //depot/main/a.c"},
      {"CopyThreeParts", compact_p4_copy_for_ai, "//a -> //b -> //c", "//a -> //b -> //c"},
      {"Move", compact_p4_move_for_ai, "//depot/new.c#1 - moved from //depot/old.c#3",
       "R://depot/new.c <- //depot/old.c#3"},
      {"MoveAnyDash", compact_p4_move_for_ai, "//depot/x.c#1 - opened for edit", "R://depot/x.c <- opened for edit"},
      {"SyncUpdating", compact_p4_sync_for_ai, "//depot/a.c#3 - updating /ws/a.c", "M://depot/a.c"},
      {"SyncAdded", compact_p4_sync_for_ai, "//depot/b.c#1 - added as /ws/b.c", "A://depot/b.c"},
      {"SyncDeleted", compact_p4_sync_for_ai, "//depot/c.c#2 - deleted as /ws/c.c", "D://depot/c.c"},
      {"SyncRefreshing", compact_p4_sync_for_ai, "//depot/d.c#2 - refreshing /ws/d.c",
       "//depot/d.c#2 - refreshing /ws/d.c"},
      {"SyncLocalUpdating", compact_p4_sync_for_ai, "/ws/e.c - updating", "/ws/e.c - updating"},
      {"SyncLocalUpdated", compact_p4_sync_for_ai, "/ws/e.c - updated", "M:/ws/e.c"},
      {"SyncOnlyNoise", compact_p4_sync_for_ai, "p4 sync\nAll 3 files updated.", "p4 sync\nAll 3 files updated."},
  });
}

TEST(P4DigestTest, Fstat) {
  // A full tagged record, used with and without a command line above it. The clientFile tag has no
  // counterpart in the expected output.
  const std::string block =
      "... depotFile //depot/a.c\n... clientFile /ws/a.c\n... headAction edit\n... headType text\n... headRev 3\n"
      "... haveRev 3\n... action edit";
  // A blank line closes a record, and tags seen before depotFile still belong to it: headRev 1,
  // depotFile, headRev 2 gives one line with "REV:1 REV:2". A record without any kept tag shrinks
  // to its bare path. An untagged line is written at once while the open record waits for its end,
  // which is why "REV: 3" stands above the DF line that started earlier. If nothing is kept, the
  // input is returned.
  run_cases({
      {"Block", compact_p4_fstat_for_ai, block, "DF://depot/a.c ACT:edit TYPE:text REV:3 HAVE:3"},
      {"Anchored", compact_p4_fstat_for_ai, "p4 fstat //depot/a.c\n" + block,
       "p4 fstat //depot/a.c\nDF://depot/a.c ACT:edit TYPE:text REV:3 HAVE:3"},
      {"TwoBlocksAndBare", compact_p4_fstat_for_ai,
       "... headRev 1\n... depotFile //depot/a.c\n... headRev 2\n\n... depotFile //depot/b.c\n... isMapped",
       "DF://depot/a.c REV:1 REV:2\n//depot/b.c"},
      {"OneLineRecord", compact_p4_fstat_for_ai, "//depot/a.c ... headRev 3 headType text extra",
       "DF://depot/a.c REV:3 TYPE:text"},
      {"UntaggedBeforeOpenRecord", compact_p4_fstat_for_ai, "... depotFile //depot/a.c\n... headRev 3\nheadRev 3",
       "REV: 3\nDF://depot/a.c REV:3"},
      {"PlainLines", compact_p4_fstat_for_ai, "//depot/x.c#1 - edit change 5 (text)\n//depot/x.c#1\nclientFile /ws/x",
       "//depot/x.c#1: - edit change 5 (text)\n//depot/x.c#1"},
      {"NothingKept", compact_p4_fstat_for_ai, "p4 fstat x\n... isMapped", "p4 fstat x\n... isMapped"},
  });
}

TEST(P4DigestTest, TagBranchAndLabel) {
  // The tag summary is rewritten only with a capital "Tag", a label that isn't empty and a number
  // after "marked on"; the three rows in TagEmptyLabel each break one of these and stay. Dates
  // lose their slashes, so 2024/01/05 becomes 20240105. "Branch dev" is shortened, but the spec
  // field "Branch: dev" with its colon is not.
  run_cases({
      {"Tag", compact_p4_tag_for_ai, "p4 tag -l rel-1 //depot/...\n//depot/a.c#1 - added\nTag rel-1 marked on 1 file.",
       "p4 tag -l rel-1 //depot/...\n//depot/a.c#1 - added\nTAG:rel-1 N:1"},
      {"TagEmptyLabel", compact_p4_tag_for_ai, "Tag  marked on 3\nTag x marked on ...\ntag x marked on 3",
       "Tag  marked on 3\nTag x marked on ...\ntag x marked on 3"},
      {"Branch", compact_p4_branch_label_for_ai, "Branch dev 2024/01/05 'Created by ann.'",
       "BR:dev 20240105 'Created by ann.'"},
      {"Label", compact_p4_branch_label_for_ai, "Label rel-1 2023/12/31  'Release  one.'",
       "LB:rel-1 20231231 'Release one.'"},
      {"ShortAndView", compact_p4_branch_label_for_ai, "p4 branch -o dev\nBranch dev\nView:\nBranch: dev\nOwner: ann",
       "p4 branch -o dev\nBR:dev\nV:\nBranch: dev\nOwner: ann"},
  });
  // A directory is replaced by "$P1" when two paths share it; empty text and a lone path come back
  // unchanged.
  EXPECT_EQ(compress_depot_paths(""), "");
  EXPECT_EQ(compress_depot_paths("/one/path/only.c"), "/one/path/only.c");
  EXPECT_EQ(compress_depot_paths("/depot/main/src/a.c /depot/main/src/b.c"), "$P1/a.c $P1/b.c");
}

TEST(P4DigestTest, ChangesAndLogRoute) {
  // The owner is cut at the "@", and the status reads "submitted" unless a starred word such as
  // *pending* appears, before or after the description. Indented lines of a long listing are
  // joined with blanks into one CM field. Without quotes, the leftover text becomes the
  // description, so the time 1:23 lands in front of "Fix parser". Filelog lines keep the workspace
  // and write dates with dashes, but a line with "on" before its date passes through unchanged.
  // Shelve output made of noise alone gives an empty result, command included, whereas changes
  // returns its input.
  run_cases({
      {"Pending", compact_p4_changes_for_ai, "Change 12345 on 2024/01/15 by alice@ws1 *pending* 'Fix the parser '",
       "CH:12345 CR:20240115 OW:@alice ST:pending CM:Fix the parser"},
      {"Submitted", compact_p4_changes_for_ai, "Change 12344 on 2024/01/14 by bob@ws2 'Initial import '",
       "CH:12344 CR:20240114 OW:@bob ST:submitted CM:Initial import"},
      {"LongListing", compact_p4_changes_for_ai, "p4 changes -l\nChange 7 on 2024/02/01 by carol@ws\n\n\tAdd tests\n\tFix typo",
       "p4 changes -l\nCH:7 CR:20240201 OW:@carol ST:submitted CM:Add tests Fix typo"},
      {"StrayLinesBefore", compact_p4_changes_for_ai, "note\nchange 5 lower\nChange 8 on 2024/02/02 by d@w 'It''s done'",
       "note\nchange 5 lower\nCH:8 CR:20240202 OW:@d ST:submitted CM:It''s done"},
      {"StatusAfterComment", compact_p4_changes_for_ai, "Change 9 on 2024/02/03 12:34 by e@w 'text' *pending*",
       "CH:9 CR:20240203 OW:@e ST:pending CM:text"},
      {"NoQuotes", compact_p4_changes_for_ai, "Change 10 on 2024/02/04 1:23 by f@w Fix parser",
       "CH:10 CR:20240204 OW:@f ST:submitted CM:1:23 Fix parser"},
      {"OnlyCommand", compact_p4_changes_for_ai, "p4 changes\n\n", "p4 changes\n\n"},
      {"Filelog", compact_p4_filelog_for_ai,
       "p4 filelog //depot/a.c\n//depot/a.c\n... #3 change 12345 edit 2024/01/15 by alice@ws1 (text) 'Fix'\n"
       "... #2 change 12000 edit on 2024/01/10 by bob@ws (text) 'x'\n... #1 change 100 Move/Add 2024/01/01 by c@w (text)\n"
       "... #9 change 1 EDIT 2024/01/01 by c@w\n\tdescription line",
       "p4 filelog //depot/a.c\n//depot/a.c\n#3|CH:12345|M|2024-01-15|@alice@ws1\n"
       "... #2 change 12000 edit on 2024/01/10 by bob@ws (text) 'x'\n#1|CH:100|Move/Add|2024-01-01|@c@w\n"
       "#9|CH:1|M|2024-01-01|@c@w\ndescription line"},
      {"Submit", compact_p4_submit_cmd, "p4 submit -d x\nChange 12345 submitted.\nchange 12346 (2 files) submitted.\nkept",
       "SUB:12345\nSUB:12346\nkept"},
      {"SubmitAllNoise", compact_p4_shelve_for_ai, "p4 shelve\nShelve change 5 created.\n", ""},
      {"Unshelve", compact_p4_unshelve_for_ai, "p4 unshelve -s 42\nchange 42\n//depot/a.c#3 - unshelved",
       "p4 unshelve -s 42\ncommit 42\n//depot/a.c#3"},
  });
}

TEST(P4DigestTest, Labels) {
  const std::string text =
      "p4 labels -e rel*\nLabel rel-1.0 2024/01/15 'Release 1.0 '\nLabel nightly 2024/01/15 03:00:00 'Nightly build '\n"
      "Build 2024/01/15 03:00:00 done\n";
  // Label lines lose their quotes and the blank before the closing one, but keep the seconds of a
  // time. The "Build" line has its seconds cut: 03:00:00 becomes 03:00. The final newline
  // survives.
  EXPECT_EQ(compact_p4_labels_for_ai(text),
            "p4 labels -e rel*\nLabel rel-1.0 2024/01/15 Release 1.0\nLabel nightly 2024/01/15 03:00:00 Nightly build\n"
            "Build 2024/01/15 03:00 done\n");
  // Not shorter: the input stays.
  EXPECT_EQ(compact_p4_labels_for_ai("Label x"), "Label x");
  // With p4 as a route keyword, the log-family dispatcher must reach the labels digest and return
  // the same text as the direct call. The variable has to stay alive through that call.
  const ScopedRouteCapabilities route = p4_route();
  EXPECT_EQ(compact_p4_log_family_for_ai(text), compact_p4_labels_for_ai(text));
}

TEST(P4DigestTest, DescribeAndContextDiff) {
  // The header loses its time of day, the description moves into CM, and the "Affected files ..."
  // heading goes. Each file line becomes an action letter and a path without its revision:
  // "parser.c#3 edit" turns into M and "new.c#1 add" into A.
  EXPECT_EQ(compact_p4_describe_for_ai("p4 describe -s 12345\nChange 12345 by alice@ws1 on 2024/01/15 10:20:30\n\n"
                                       "\tFix the parser\n\nAffected files ...\n\n... //depot/main/parser.c#3 edit\n"
                                       "... //depot/main/new.c#1 add\n"),
            "p4 describe -s 12345\nCH:12345 CR:20240115 OW:@alice CM: Fix the parser\nM://depot/main/parser.c\n"
            "A://depot/main/new.c");
  // In the diff part, blank lines, the "---" and "+++" file headers and the malformed "==== bad
  // ====" head are dropped, while hunks are kept. Once a diff has begun, "... //depot/x.c" is
  // ordinary content and isn't turned into a file line.
  EXPECT_EQ(compact_p4_describe_for_ai("p4 describe 7\nChange 7 by a@w on 2024/01/15\n\n\tmsg\n\nDifferences ...\n\n"
                                       "==== //depot/a.c#3 (text) ====\n\n--- a.c\n+++ a.c\n@@ -1,2 +1,2 @@\n-old\n+new\n"
                                       "==== bad ====\n==== //depot/b.c#1 - /ws/b.c ====\nx\n... //depot/x.c\nafter\n"),
            "p4 describe 7\nCH:7 CR:20240115 OW:@a CM: msg\nDIFF://depot/a.c\n@@ -1,2 +1,2 @@\n-old\n+new\n"
            "DIFF://depot/b.c\nx\n... //depot/x.c\nafter");
  // Two signs mark a context diff: the -dc option, matched without regard to case, or a line of at
  // least five stars once its surrounding blanks are ignored. Four stars are too few.
  EXPECT_TRUE(is_p4_context_diff_block("P4 DIFF -DC a.c\n"));
  EXPECT_TRUE(is_p4_context_diff_block("x\n  *****  \n"));
  EXPECT_FALSE(is_p4_context_diff_block("x\n****\n"));
  // The long row of stars between hunks is dropped, but the hunk range and the short "****" line
  // remain.
  EXPECT_EQ(compact_p4_context_diff_for_ai("p4 diff -dc\n*** a.c\n--- a.c\n***************\n*** 1,5 ****\n****\n"),
            "p4 diff -dc\n*** a.c\n--- a.c\n*** 1,5 ****\n****");
}

TEST(P4DigestTest, ListingsAndDirs) {
  // In user lists, text from "@" up to the next blank is removed, so "@odd word" leaves " word"
  // with its blank. Workspace columns are squeezed to single blanks and the column header of a
  // depot list is dropped. A shared root is factored out when it helps: the three paths in
  // DirsFactored take 36 characters and their factored form 28. A bare "//" doesn't count as a
  // shared root.
  run_cases({
      {"Users", compact_p4_users_for_ai,
       "p4 users\nalice <alice@example.com> (Alice Smith) accessed 2024/01/15\n@odd word",
       "p4 users\nalice <alice (Alice Smith) accessed 2024/01/15\n word"},
      {"Workspaces", compact_p4_workspaces_for_ai, "p4 workspaces\nClient ws1   2024/01/15   root /home/u/ws1  'Created '",
       "p4 workspaces\nClient ws1 2024/01/15 root /home/u/ws1 'Created '"},
      {"Depots", compact_p4_depot_for_ai, "p4 depots\nDepot   depottype   description\nDepot depot  2024/01/01 local",
       "p4 depots\nDepot depot 2024/01/01 local"},
      {"DirsFactored", compact_p4_dirs_for_ai, "p4 dirs //depot/*\n//depot/main\n//depot/dev\n//depot/rel",
       "p4 dirs //depot/*\nroot: //depot/\nmain\ndev\nrel\n"},
      {"DirsSingle", compact_p4_dirs_for_ai, "p4 dirs //depot/*\n//depot/main", "p4 dirs //depot/*\n//depot/main"},
      {"DirsOnlySlashes", compact_p4_dirs_for_ai, "//a/x/long/path\n//b/x/long/path", "//a/x/long/path\n//b/x/long/path"},
  });
  // The root itself is listed as ".", and a quoted path stays whole because it begins with the
  // quote and not with the root.
  EXPECT_EQ(maybe_factor_p4_dirs_root("//depot/proj/\n//depot/proj/x\n\"//depot/proj/a b\"\n//depot/proj/long-name"),
            "root: //depot/proj/\n.\nx\n\"//depot/proj/a b\"\nlong-name\n");
  // Factoring would make this longer, 15 characters instead of 11, and the list is expected back
  // unchanged.
  EXPECT_EQ(maybe_factor_p4_dirs_root("//d/a\n//d/b"), "//d/a\n//d/b");
  EXPECT_EQ(compact_p4_info_for_ai("p4 info\nUser name: alice\nServer uptime: 1:00:00"), "p4 info\nUser: alice");
  // Labelling the three columns would lengthen the mapping: it stays as written.
  EXPECT_EQ(compact_p4_where_for_ai("p4 where a.c\n//depot/a.c //ws/a.c /home/u/a.c"),
            "p4 where a.c\n//depot/a.c //ws/a.c /home/u/a.c");
  // The way of resolving moves to the front, so the path is the end of the line.
  EXPECT_EQ(compact_p4_resolve_for_ai("p4 resolve -am\n//depot/a.c - resolved using merge"),
            "p4 resolve -am\nmerge: //depot/a.c");
  EXPECT_EQ(compact_p4_revert_for_ai("p4 revert\n//depot/a.c#1 - reverted"), "p4 revert\nR //depot/a.c#1");
}

TEST(P4RouterTest, ChoosesDigestsByContent) {
  // p4_route is not installed here, so these rows check the choice a dispatcher makes from the
  // text itself.
  const ScopedRouteCapabilities builtin(builtin_run_route_capabilities());
  // One dispatcher must tell similar lines apart: "edit default change" goes to the opened digest
  // and loses "#1", while "opened for edit" goes to the edit digest and keeps it. A moved line
  // sent through the "other" dispatcher stays as it is, although the move digest called directly
  // would write an R line. "Unshelved change 5 restored" counts as noise elsewhere but becomes
  // "commit 5" here, since the unshelve digest needs the number.
  run_cases({
      {"StatusOpened", compact_p4_status_for_ai, "//depot/a.c#1 - edit default change (text)", "M://depot/a.c"},
      {"StatusEdit", compact_p4_status_for_ai, "//depot/a.c#1 - opened for edit", "M://depot/a.c#1"},
      {"StatusSyncUpdated", compact_p4_status_for_ai, "//depot/a.c#2 - updated", "M://depot/a.c"},
      {"StatusSyncAdded", compact_p4_status_for_ai, "//depot/a.c#2 - added", "A://depot/a.c"},
      {"StatusGeneric", compact_p4_status_for_ai, "p4 status\n... x\nChange 1 created.", "p4 status\nx"},
      {"OtherFilesBeforeMove", compact_p4_other_for_ai, "//depot/b.c#1 - moved from //depot/a.c#1",
       "//depot/b.c#1 - moved from //depot/a.c#1"},
      {"OtherTag", compact_p4_other_for_ai, "Tag foo marked on 2 files", "TAG:foo N:2"},
      {"OtherTagLower", compact_p4_other_for_ai, "tag foo marked on", "tag foo marked on"},
      {"OtherWhereWithoutRoute", compact_p4_other_for_ai, "p4 where\n//depot/a.c //ws/a.c /ws/a.c",
       "p4 where\n//depot/a.c //ws/a.c /ws/a.c"},
      {"OtherFstat", compact_p4_other_for_ai, "... depotFile //depot/a.c\n... headRev 2", "DF://depot/a.c REV:2"},
      {"OtherInfo", compact_p4_other_for_ai, "p4 info\nClient name: ws\nClient root: /ws", "p4 info\nClient: ws\nRoot: /ws"},
      {"OtherResolve", compact_p4_other_for_ai, "//depot/a.c - resolved using theirs", "theirs: //depot/a.c"},
      {"OtherRevert", compact_p4_other_for_ai, "/ws/a.c - reverted", "R /ws/a.c"},
      {"LogShelve", compact_p4_log_family_for_ai, "p4 shelve -c 5\nShelving files for change 5.\nShelve change 5 created.",
       "p4 shelve -c 5\nShelving files for change 5."},
      {"LogUnshelve", compact_p4_log_family_for_ai, "Unshelved change 5 restored\n//depot/a.c#1 - unshelved, opened",
       "commit 5\n//depot/a.c#1"},
      {"LogFilelog", compact_p4_log_family_for_ai, "... #3 change 1234 edit on 2024/01/01 by ann (text)",
       "... #3 change 1234 edit on 2024/01/01 by ann (text)"},
      {"LogChanges", compact_p4_log_family_for_ai, "Change 3 on 2024/01/01 by ann@w 'x'",
       "CH:3 CR:20240101 OW:@ann ST:submitted CM:x"},
  });
  EXPECT_EQ(compact_p4_other_for_ai(""), "");
  // The same line comes back unchanged in the LogFilelog row above. Recognising a block as filelog
  // therefore doesn't mean that each of its lines can be rewritten.
  EXPECT_TRUE(is_p4_filelog_block("... #3 change 1234 edit on 2024/01/01 by ann (text)"));
  EXPECT_TRUE(is_p4_resolve_block("//depot/a.c - skipped because"));
  // The resolve detector wants a depot path: the relative "a.c" is refused even though the wording
  // after the dash fits.
  EXPECT_FALSE(is_p4_resolve_block("a.c - resolved using theirs"));
}

TEST(P4RouterTest, SubcommandsThroughAVcsRoute) {
  // Now the subcommand on the first line can steer the choice. The users and branch rows get the
  // output of their own digests, while where and integrate must come back unchanged.
  const ScopedRouteCapabilities route = p4_route();
  EXPECT_EQ(compact_p4_other_for_ai("p4 where a.c\n//depot/a.c //ws/a.c /ws/a.c"),
            "p4 where a.c\n//depot/a.c //ws/a.c /ws/a.c");
  EXPECT_EQ(compact_p4_other_for_ai("p4 users\nann <ann@x.org> (Ann) accessed 2024/01/01"),
            "p4 users\nann <ann (Ann) accessed 2024/01/01");
  EXPECT_EQ(compact_p4_other_for_ai("p4 branch -o dev\nBranch dev 2024/01/05 'x'"), "p4 branch -o dev\nBR:dev 20240105 'x'");
  EXPECT_EQ(compact_p4_log_family_for_ai("p4 submit -d fix\nChange 12 submitted."), "p4 submit -d fix\nSUB:12");
  EXPECT_EQ(compact_p4_status_for_ai("p4 integrate //a/... //b/...\n//b/x.c#1 - branch/sync from //a/x.c#1"),
            "p4 integrate //a/... //b/...\n//b/x.c#1 - branch/sync from //a/x.c#1");
}

TEST(P4EntryTest, RealisticSamples) {
  const ScopedRouteCapabilities builtin(builtin_run_route_capabilities());
  // The expected text is only a prefix of the result and may stop in the middle of a line, so the
  // sample files can hold more than the test spells out.
  struct Sample {
    const char* file;
    Fn entry;
    const char* first_lines;
  };
  const std::vector<Sample> samples = {
      {"opened.txt", compact_p4_status_for_ai, "p4 opened\nM://depot/proj/main/src/lexer.c\nA://depot/proj/main/src/token.h"},
      {"changes.txt", compact_p4_log_family_for_ai, "p4 changes -l -m 3 //depot/proj/...\nCH:48213 CR:20240304 OW:@alice"},
      {"describe.txt", compact_p4_describe_for_ai, "p4 describe -du 48213\nCH:48213 CR:20240304 OW:@alice CM: Recognise"},
      {"fstat.txt", compact_p4_other_for_ai, "p4 fstat //depot/proj/main/src/...\nDF://depot/proj/main/src/lexer.c "},
      {"info.txt", compact_p4_other_for_ai, "p4 info\nUser: alice | Client: alice-laptop | Host: laptop-01\nRoot: "},
      {"sync.txt", compact_p4_sync_for_ai, "p4 sync //depot/proj/main/...\nM://depot/proj/main/src/lexer.c\n"},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.file);
    const std::string text = fixture(s.file);
    const std::string out = s.entry(text);
    EXPECT_TRUE(out.starts_with(s.first_lines)) << out;
    // Strictly smaller: a dispatcher that fell back to returning the sample unchanged would fail
    // here.
    EXPECT_LT(out.size(), text.size());
  }
}

TEST(P4EntryTest, HostileInputReturns) {
  // One path of 1,048,576 slashes, which shows up deep recursion or repeated rescanning of a
  // single line.
  std::string huge = "p4 opened\n" + std::string(1 << 20, '/') + " - edit default change\n";
  std::string binary = "p4 fstat\n... depotFile ";
  // 4096 bytes are sixteen rounds of the values 0 to 255, so the record contains NUL bytes,
  // newlines and invalid UTF-8.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i % 256);
  // The diff head stops right after its dash, with neither a second path nor closing equals signs.
  const std::string truncated = "p4 describe 1\nChange 1 by a@w on 2024/01/15\n==== //depot/a.c#1 -";
  const std::string stars = "Change " + std::string(100000, '*') + "\n" + std::string(100000, '\'');
  for (const std::string& text : {huge, binary, truncated, stars}) {
    for (Fn entry : {compact_p4_status_for_ai, compact_p4_other_for_ai, compact_p4_log_family_for_ai,
                     compact_p4_describe_for_ai}) {
      // Output may exceed the input, since labels can be longer than what they replace, but only
      // within a linear bound. The constant gives short texts some room: the truncated sample has
      // 64 bytes and may yield up to 192.
      EXPECT_LE(entry(text).size(), 2 * text.size() + 64);
    }
  }
}

}  // namespace
}  // namespace brevitron::vcs_p4
