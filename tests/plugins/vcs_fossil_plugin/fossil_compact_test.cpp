// Fossil module: parsers, the dispatcher with its line tests and digests, the
// timeline digest and the entry points.

#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"

#include "plugins/vcs_parser_kit/tool_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brevitron::vcs_fossil {
namespace {

using vcs_kit::testing::padded;
using vcs_kit::testing::vcs_route;

std::string sample(std::string_view name) { return brevitron::testing::read_test_data("vcs_fossil", name); }

TEST(FossilParserTest, ProcessParser) {
  // Parsers are held by shared pointer so that rows of different classes fit one table and the
  // diff parser can serve several rows.
  struct Case {
    const char* name;
    std::shared_ptr<const VcsParser> parser;
    std::string input;
    std::string want;
  };
  const auto diff = std::make_shared<FossilDiffParser>();
  // This is 220 characters, 2 + 218. The row checks that such a line is still rendered unchanged.
  const std::string long_path = "a/" + std::string(218, 'b');
  const std::vector<Case> cases = {
      {"Diff", diff,
       "fossil diff\nIndex: src/main.c\n" + std::string(67, '=') +
           "\n--- src/main.c\n+++ src/main.c\n@@ -1,3 +1,3 @@\n context\n-old\n+new\n",
       "DIFF://src/main.c\n--- src/main.c\n+++ src/main.c\n@@ -1,3 +1,3 @@\n context\n-old\n+new"},
      {"IndexNone", diff, "Index: (none)\n", "Index: (none)"},
      {"ShortRuns", diff, "x/y\n--\n==\n", "x/y\n--\n=="},
      {"TabIndented", diff, "x/y\n\tREADME.md\n\tsrc/a.c:3\n", "x/y\nREADME.md\nsrc/a.c:3"},
      {"LongPath", diff, "x/y\n" + long_path + "\n", "x/y\n" + long_path},
      {"OnlyEchoDeclines", diff, "fossil gdiff\n\n=====\n", "fossil gdiff\n\n=====\n"},
      {"Changes", std::make_shared<FossilChangesParser>(), "fossil changes\nEDITED src/a.c\nM src/b.c\n",
       "EDITED src/a.c\nM src/b.c"},
      {"Sync", std::make_shared<FossilSyncParser>(), "fossil sync\nArtifacts sent: 0 received: 3\n",
       "Artifacts sent: 0 received: 3"},
      {"Timeline", std::make_shared<FossilTimelineParser>(), "fossil timeline\nuser: alice\n    Fix build\n",
       "OW:@user: alice\nFix build"},
      {"Undo", std::make_shared<FossilUndoParser>(), "fossil undo\nUNDO src/a.c\n", "UNDO src/a.c"},
      {"Stash", std::make_shared<FossilStashParser>(), "fossil stash\nsrc/a.c\n", "src/a.c"},
      {"Merge", std::make_shared<FossilMergeParser>(), "fossil merge trunk\nDate: Mon\n", "Date: Mon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_parser(*c.parser, c.input), c.want);
  }
}

// Fossil's own timeline: every entry keeps its time, id, comment and user; tags shared by
// every entry are said once, differing ones stay on their entries; a wrapped comment keeps its lines.
TEST(FossilParserTest, TimelineEntries) {
  // The lambda gives the parser the one-argument shape the table helper calls. Tags move to the
  // top line only when several entries agree on them; a lone entry, as in the wrapped row, keeps
  // its own. File words shorten to letters: EDITED to M, ADDED to A, DELETED to D. The brackets
  // around ids go, and the trailer naming the user becomes "@" and the name.
  vcs_kit::testing::expect_texts([](std::string_view t) { return process_parser(FossilTimelineParser{}, t); }, {
      {"SharedTags", sample("timeline.txt"),
       "tags of every entry: trunk\n=== 2026-12-12 ===\n14:06:52 8e5fcb1d8b *CURRENT* Count in digits @alice\n"
       "14:06:52 2c940991f5 Initial import @alice\n14:06:51 8c81900070 initial empty check-in @alice\n"
       "+++ no more data (3) +++"},
      {"TagsDiffer",
       "=== 2024-03-01 ===\n10:42:13 [a1b2c3d4e5] Fix (user: bob tags: trunk)\n"
       "10:40:00 [0f0f0f0f0f] Try (user: ann tags: trunk, wip)\n",
       "=== 2024-03-01 ===\n10:42:13 a1b2c3d4e5 Fix @bob tags: trunk\n10:40:00 0f0f0f0f0f Try @ann tags: trunk, wip"},
      {"WrappedAndFiles",
       "10:42:13 [a1b2c3d4e5] Fix the parser when the list is\n         empty (user: bob tags: trunk)\n"
       "   EDITED src/a.c\n   ADDED src/b.c\n   DELETED old.c\n",
       "10:42:13 a1b2c3d4e5 Fix the parser when the list is\nempty @bob tags: trunk\nM src/a.c\nA src/b.c\nD old.c"},
      // A comment that merely ends like a trailer keeps its words.
      {"NotATrailer", "10:42:13 [a1b2c3d4e5] see (user: the docs)\n", "10:42:13 a1b2c3d4e5 see (user: the docs)"},
      // The command line, also behind a shell prompt, is left to the route, which
      // puts it back on top once.
      {"PromptedCommand",
       "$ fossil timeline -n 2\n10:42:13 [a1b2c3d4e5] Fix (user: bob tags: trunk)\n"
       "10:40:00 [0f0f0f0f0f] Try (user: ann tags: trunk)\n",
       "tags of every entry: trunk\n10:42:13 a1b2c3d4e5 Fix @bob\n10:40:00 0f0f0f0f0f Try @ann"},
  });
}

TEST(FossilDispatchTest, GenericFilter) {
  // The lengths are 14 + 15 + 20 = 49, asserted next because the two checks after it sit on either
  // side of the limit: 49 characters come back untouched, 50 are rewritten.
  const std::string short_text = "fossil status\nEDITED src/a.c\n" + std::string(20, 'x');
  ASSERT_EQ(short_text.size(), 49u);
  EXPECT_EQ(compact_fossil_dispatch(short_text), short_text);
  EXPECT_EQ(compact_fossil_dispatch(short_text + "x"), "fossil status\nST:M src/a.c\n" + std::string(21, 'x'));
  // The status digest is chosen by the tool's own word, with or without a route.
  EXPECT_EQ(compact_fossil_dispatch("fossil status\nrepository: /r/x.fossil\nlocal-root: /r\nEDITED src/a.c\n"
                                    "CONFLICT src/b.c\nerror: merge failed\n! failed before\nDone.\nfossil info\n"),
            "fossil status\nST:M src/a.c\nST:! src/b.c\nerror: merge failed\n! failed before\nDone.");
}

TEST(FossilDispatchTest, LineTests) {
  // The run of spaces after the status word closes up to one.
  EXPECT_EQ(map_fossil_status("RENAMED  old.c -> new.c").value_or(""), "ST:R old.c -> new.c");
  // Status words are matched in capitals only, unlike the narrative and meta lines below, where
  // case does not matter.
  EXPECT_FALSE(map_fossil_status("added x"));
  EXPECT_TRUE(is_fossil_narrative("DONE."));
  // Text after "Done." makes the line more than a closing remark, so it is kept.
  EXPECT_FALSE(is_fossil_narrative("Done. more"));
  EXPECT_TRUE(is_fossil_narrative("Sync with remote done"));
  EXPECT_TRUE(is_fossil_meta_noise("Repository: /r/x.fossil"));
  // The check-in's comment holds its subject and author.
  EXPECT_FALSE(is_fossil_meta_noise("comment: Say why no job runs (user: alice)"));
}

TEST(FossilDispatchTest, Digests) {
  // Each row names the digest it calls, so no route is involved. The same line can fare
  // differently: "Done." survives the status digest and is dropped by the merge digest. Undo takes
  // what follows the last "version" on a line, so "version 1 then version 2" gives "@2", and it
  // keeps trailing words, as in "@1234 of the checkout". Sync drops the artifact totals but keeps
  // an empty "Push:" and a second command line. Blank input gives an empty string.
  vcs_kit::testing::expect_digests({
      {"Status", compact_fossil_status_cmd,
       "fossil changes\nfossil status\nCONFLICT src/b.c\nA  new.c\nDone.\nPulling from remote\nMISSING x\ntags: t\n",
       // A word that merely begins with a status letter is no status ("Done.", "MISSING"); the branch stays.
       "fossil changes\nST:! src/b.c\nA:new.c\nDone.\nPulling from remote\nST:MISSING x\nBR:t"},
      {"Undo", compact_fossil_undo,
       "fossil undo\nUNDO src/a.c\nReverted to version 1234 of the checkout\nversion 1 then version 2 \n",
       "fossil undo\nREVERT:@1234 of the checkout\nREVERT:@2"},
      {"Sync", compact_fossil_sync,
       "fossil sync\nPull: 12 artifacts\nArtifacts sent: 0 received: 3\nSync with remote done\nPush:\nfossil sync -u\n",
       "fossil sync\nPull: 12 artifacts\nPush:\nfossil sync -u"},
      {"Merge", compact_fossil_merge, "fossil merge trunk\nMERGE src/a.c\nDone.\n", "fossil merge trunk\nMERGE src/a.c"},
      {"Stash", compact_fossil_stash, "fossil stash\nstash changes: saved\nUPDATE a\n", "fossil stash\nUPDATE a"},
      {"Blank", compact_fossil_merge, "\n \n", ""},
  });
}

TEST(FossilTimelineTest, Entries) {
  // Two line shapes are rewritten to id, date, owner, text. In the bracketed shape the two words
  // after the id are taken as they come, so "[x] a b []" gives "@x a b"; with fewer words the line
  // stays as it is. The dated shape needs a date with dashes and four parts: "2024/03/01 ..." and
  // a line that stops after the id are left alone. Lines starting "user:" in either case are
  // dropped, but "username alice" is not. The first command line stays; later timeline and info
  // commands go.
  vcs_kit::testing::expect_texts(compact_fossil_timeline, {
      {"Bracketed", "fossil timeline -n 3\n[a1b2c3d4e5] 2024-03-01 10:42:13 [alice] Fix the build\n",
       "fossil timeline -n 3\n@a1b2c3d4e5 2024-03-01 10:42:13 OW:@alice Fix the build"},
      {"NoOwner", "[a1b2c3d4e5] 2024-03-01 10:42:13 Fix the build", "@a1b2c3d4e5 2024-03-01 10:42:13"},
      {"OwnerOnly", "[a1b2c3d4e5] 2024-03-01 10:42:13 [alice]", "@a1b2c3d4e5 2024-03-01 10:42:13 OW:@alice"},
      {"EmptyOwner", "[x] a b []", "@x a b"},
      {"OnePiece", "[abc] single\n[abc]", "[abc] single\n[abc]"},
      {"Dated", "2024-03-01 alice a1b2c3d4e5 Fix the build", "@a1b2c3d4e5 2024-03-01 OW:@alice Fix the build"},
      {"NotDated", "2024/03/01 alice a1b2 x\n2024-03-01 alice a1b2\n=== 2024-03-01 ===",
       "2024/03/01 alice a1b2 x\n2024-03-01 alice a1b2\n=== 2024-03-01 ==="},
      {"Users", "user: alice\nUser: alice\nusername alice", "username alice"},
      {"Headers", "fossil log\nfossil timeline\nfossil info\nx", "fossil log\nx"},
      {"Blank", "\n\n", ""},
  });
}

TEST(FossilDispatchTest, RouteChoosesDigest) {
  const auto scope = vcs_route("fossil");
  EXPECT_EQ(compact_fossil_dispatch(padded("fossil timeline -n 5\nuser: alice\n[ab] 2024-03-01 10:00:00 [bo] x\n")),
            "fossil timeline -n 5\n@ab 2024-03-01 10:00:00 OW:@bo x");
  EXPECT_EQ(compact_fossil_dispatch(padded("fossil log\n2024-03-01 alice a1b2 x\n")), "fossil log\n@a1b2 2024-03-01 OW:@alice x");
  // The "user:" line survives here, though the timeline digest above drops it: an annotate command
  // is not sent to that digest.
  EXPECT_EQ(compact_fossil_dispatch(padded("fossil annotate a.c\nuser: alice\n")), "fossil annotate a.c\nuser: alice");
  EXPECT_EQ(compact_fossil_dispatch(padded("fossil undo\nReverted to version 12\n")), "fossil undo\nREVERT:@12");
}

TEST(FossilEntryTest, AnchorRule) {
  const std::string meta = "repository:   /home/user/projects/repo.fossil\nEDITED src/a.c\n";
  // The repository line is noise in a digest, yet this entry point keeps it because it is the
  // first line. The general entry point below has no such rule and drops it.
  EXPECT_EQ(compact_fossil_status_for_ai(meta), "repository:   /home/user/projects/repo.fossil\nST:M src/a.c");
  EXPECT_EQ(compact_fossil_other_for_ai(meta), "ST:M src/a.c");
  // The command in the text decides, not the entry point: status output given to the log entry
  // still gets the status digest.
  EXPECT_EQ(compact_fossil_log_for_ai(padded("fossil status\nEDITED src/a.c\n")), "fossil status\nST:M src/a.c");
  // Filtering can leave nothing, and then the result is an empty string, not the input. The short
  // text below is returned untouched, indentation included.
  EXPECT_EQ(compact_fossil_status_for_ai(padded("Done.\n")), "");
  EXPECT_EQ(compact_fossil_status_for_ai("  Done.\nx\n"), "  Done.\nx\n");
  EXPECT_EQ(compact_fossil_log_family_for_ai(meta), compact_fossil_log_for_ai(meta));
  // Any status word sends the diff to the status digest, even inside a changed line.
  EXPECT_EQ(compact_fossil_diff_for_ai("fossil diff\n+ADDED here\n-x\n"), "fossil diff\n+ADDED here\n-x");
  EXPECT_EQ(compact_fossil_diff_for_ai("fossil diff\nIndex: a.c\n+x\n"), "fossil diff\nDIFF://a.c\n+x");
}

TEST(FossilSampleTest, RealOutputThroughEntryPoints) {
  // The length 14 covers "fossil status" and its newline.
  EXPECT_EQ(compact_fossil_status_for_ai(sample("status.txt")).substr(0, 14), "fossil status\n");
  const std::string status = compact_fossil_status_for_ai(sample("status.txt"));
  EXPECT_TRUE(status.ends_with("\nST:M src/main.c\nST:A src/util.c")) << status;
  EXPECT_EQ(status.find("repository:"), std::string::npos) << status;
  // The parser keeps the column spacing after the status word, where the digest above rewrites the
  // line with a single space.
  EXPECT_EQ(process_parser(FossilChangesParser{}, sample("changes.txt")), "EDITED     src/main.c\nADDED      src/util.c");
  // A diff that also adds a file is read as a diff: its context lines keep their leading space.
  EXPECT_EQ(compact_fossil_diff_for_ai(sample("diff.txt")),
            "fossil diff\nDIFF://src/main.c\n--- src/main.c\n+++ src/main.c\n@@ -1,3 +1,4 @@\n one\n-two\n+2\n three\n"
            "+four\nST:A src/util.c");
  // The route starts here, so the status and diff checks above show the behaviour without one.
  const auto scope = vcs_route("fossil");
  const std::string timeline = compact_fossil_log_family_for_ai(sample("timeline.txt"));
  EXPECT_TRUE(timeline.starts_with("fossil timeline -n 3\n=== ")) << timeline;
  // The line digest used on this path leaves the bracketed id and the user trailer in place.
  // FossilTimelineParser, given the same sample earlier, shortens them to a bare id and "@alice".
  EXPECT_NE(timeline.find("] Initial import (user: alice tags: trunk)"), std::string::npos) << timeline;
}

TEST(FossilHostileTest, HugeBinaryAndTruncatedInputs) {
  // The id is about a million characters long and the second bracket never closes, so a search for
  // its end runs through 65,536 characters in vain.
  const std::string huge = "fossil timeline\n[" + std::string(1 << 20, 'a') + "] x y [" + std::string(1 << 16, 'b');
  static const char kBinary[] = "fossil diff\n\0\xff\xfe\n+\x80\x81\nIndex: \xc3\n[\xc3] \xff \xfe [\n";
  // The length comes from the array, less its terminator, because the text contains a zero byte
  // that would otherwise end it.
  const std::string binary(kBinary, sizeof kBinary - 1);
  const std::string truncated = "fossil timeline\n[a1b2";
  const auto scope = vcs_route("fossil");
  // The results are ignored on purpose: these calls pass by returning at all.
  for (const std::string& input : {huge, binary, truncated}) {
    (void)compact_fossil_status_for_ai(input);
    (void)compact_fossil_diff_for_ai(input);
    (void)compact_fossil_other_for_ai(input);
    (void)compact_fossil_log_for_ai(input);
    (void)process_parser(FossilTimelineParser{}, input);
    (void)process_parser(FossilChangesParser{}, input);
  }
  // An id without its closing bracket is not an entry, so the line stays as it came.
  EXPECT_EQ(compact_fossil_timeline(truncated), "fossil timeline\n[a1b2");
}

}  // namespace
}  // namespace brevitron::vcs_fossil
