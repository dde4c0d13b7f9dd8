/*
 * Feeds the output of single Mercurial commands to the parser of that command and checks the
 * records it yields, written one per line. Rows hold a label, a parser, the raw block and the
 * expected text, and a shared helper runs them. Working copy commands come first, then those about
 * the repository and its settings. Many rows end with a malformed or repeated line, which shows
 * when a parser rewrites a line, keeps it raw or drops it. A separate test looks at the document
 * kind and record types that the rendered text hides.
 */
#include "plugins/vcs_hg_plugin/parser.hpp"

#include "plugins/vcs_hg_plugin/parser_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_hg {
namespace {

using testing::expect_records;
using testing::ParserCase;
using testing::use;

TEST(HgWorkingCopyParsersTest, Forms) {
  const std::vector<ParserCase> cases = {
      {"StatusCommandOnly", use<HgStatusParser>(), "hg st\n\n  \n", "<none>"},
      {"Status", use<HgStatusParser>(),
       "hg status\n?  notes.txt\r\nM   src/lib.rs\nno changes found\nHG ST -m\nhg stat\nsrc/x.rs\n",
       "? notes.txt\nM src/lib.rs\nno changes found\nhg stat\nsrc/x.rs"},
      {"Commit", use<HgCommitParser>(),
       "hg commit\ncommitting files:\nsrc/a.rs\nsrc/b.rs:3\ncommitted changeset 2:00ff11aa22bb\n",
       "src/a.rs\nsrc/b.rs:3\nCH:2:00ff11aa22bb"},
      {"CommitOutsideList", use<HgCommitParser>(), "hg commit -m fix\nsrc/a.rs:12\nsrc/a.rs\n",
       "hg commit -m fix\nsrc/a.rs:12\nsrc/a.rs"},
      {"CommitChatterOnly", use<HgCommitParser>(), "hg commit\ncommitting files:\n", "<none>"},
      {"Merge", use<HgMergeParser>(),
       "hg merge\nmerging with 5:abc.\nAuto-merging   lib.c\nmerge completed\n"
       "2 files updated, 1 files merged, 0 files removed, 0 files unresolved\nmerging with ...\n",
       "merge 5:abc\nAuto-merging lib.c\n2 updated, 1 merged, 0 removed, 0 unresolved\nmerging with ..."},
      {"Update", use<HgUpdateParser>(),
       "hg update\nupdating to changeset 7.\nworking directory now at 1a2b3c\nsrc/a.rs\n"
       "1 files updated, 0 files merged, 1 files removed, 0 files unresolved\n",
       "update 7\nwd 1a2b3c\nsrc/a.rs\n1 updated, 0 merged, 1 removed, 0 unresolved"},
      {"UpdateAlone", use<HgUpdateParser>(), "hg update\n", "<none>"},
      {"Shelve", use<HgShelveParser>(), "hg shelve\nshelved as default\nsrc/a.rs\n", "shelved: default\nsrc/a.rs"},
      {"Backout", use<HgBackoutParser>(),
       "hg backout\nsummary: x\nbacking out changeset 3:cafe\nchangeset: 3:cafe\nsummary: fix it\nsummary: late\n"
       "changeset:\nsummary: again\nbacked out changeset 3:cafe\nChangeset Backed Out\n",
       "summary: x\nbackout target: 3:cafe\nCH:3:cafe\nCM:fix it\nsummary: late\nCM:again\nbacked out\nbacked out"},
      {"Rollback", use<HgRollbackParser>(), "hg rollback\nrolling back to revision 4.\nrollback completed\n",
       "rollback revision 4"},
      {"RollbackAlone", use<HgRollbackParser>(), "rollback completed\nrollback completed\nrolling back to .\n",
       "rollback\nrollback\nrolling back to ."},
      {"Copy", use<HgCopyParser>(), "hg copy\ncopying a b.txt to c.txt\ncopying x to y to z\ncopying a.txt\n",
       "copy a b.txt -> c.txt\ncopy x -> y to z\ncopying a.txt"},
      {"Move", use<HgMoveParser>(), "HG MOVE\nmoving notes.txt to NOTES.txt\n", "move notes.txt -> NOTES.txt"},
      {"Purge", use<HgPurgeParser>(), "hg purge\nremoved: build/tmp.o\nremoved: a=b\nremoved:\n",
       "D build/tmp.o\nremoved: a=b\nremoved:"},
  };
  expect_records(cases);
}

// Checks what rendering can't show. "src/b.rs" is a status record without a status letter, while
// "not a path" is a plain line; both would print as bare text.
TEST(HgWorkingCopyParsersTest, KindsAndVariants) {
  auto status = HgStatusParser{}.parse("M src/a.rs\nsrc/b.rs\nnot a path\n");
  // Stops the test here if there is no document, because the lines below dereference it. The size
  // check does the same for the indexing.
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, VcsDocKind::kStatus);
  ASSERT_EQ(status->records.size(), 3u);
  EXPECT_EQ(status->records[0], VcsRecord::status("M", "src/a.rs"));
  EXPECT_EQ(status->records[1], VcsRecord::status(std::nullopt, "src/b.rs"));
  EXPECT_EQ(status->records[2], VcsRecord::line("not a path"));
  // Even an unknown word such as "x" is kept as a line, so each of these parsers returns a
  // document and the arrow has something to point at. Merge files its records under the log kind,
  // purge and update under status.
  EXPECT_EQ(HgMergeParser{}.parse("x")->kind, VcsDocKind::kLog);
  EXPECT_EQ(HgPurgeParser{}.parse("x")->kind, VcsDocKind::kStatus);
  EXPECT_EQ(HgUpdateParser{}.parse("x")->kind, VcsDocKind::kStatus);
}

TEST(HgRepositoryParsersTest, Forms) {
  // Several parsers look beyond the single line. Pull drops "no changes found" once something was
  // added, even though that line came first. Push keeps only its first target, so "/elsewhere"
  // vanishes. For verify, the last "verified" line replaces everything, but without one the
  // progress lines stay. Columns split on runs of spaces: " * feature   4:ab12" becomes "*feature
  // 4:ab12", while the single-spaced form is left alone. Config keeps the two spaces inside "Ann
  // Lee" and allows an empty value; paths does not rewrite one. Summarize tells "Branch:" (BR:)
  // from "branch:" (branch=).
  const std::vector<ParserCase> cases = {
      {"Clone", use<HgCloneParser>(),
       "hg clone /srv/main work\ndestination directory: main\nrequesting all changes\nadding changesets\n"
       "adding manifests\nadding file changes\nadded 3 changesets with 7 changes to 5 files\n"
       "updating to branch default\n5 files updated, 0 files merged, 0 files removed, 0 files unresolved\n"
       "cloning from x\ndestination directory:\n",
       "dest: main\nadded 3 changesets with 7 changes to 5 files\nbranch: default\n"
       "5 updated, 0 merged, 0 removed, 0 unresolved"},
      {"CloneChatterOnly", use<HgCloneParser>(), "hg clone\nadding manifests\n", "<none>"},
      {"PullNothing", use<HgPullParser>(),
       "hg pull\npulling from /srv/repos/main\nsearching for changes\nno changes found\n",
       "pull: /srv/repos/main\nno changes"},
      {"PullAdded", use<HgPullParser>(),
       "hg pull -u\npulling from /srv/repos/main\nno changes found\nadded 1 changesets with 2 changes to 2 files\n"
       "updated to 4:abcd\n",
       "pull: /srv/repos/main\nadded 1 changesets with 2 changes to 2 files\nupdated: 4:abcd"},
      {"PullNoChangesAlone", use<HgPullParser>(), "hg pull\nno changes found\n", "no changes"},
      {"Push", use<HgPushParser>(),
       "hg push\npushing to /srv/repos/main\nsearching for changes\npushing to /elsewhere\nno changes found\n",
       "push: /srv/repos/main\nsearching for changes\nno changes found"},
      {"PushTargetOnly", use<HgPushParser>(), "hg push\npushing to /srv/repos/main\n", "push: /srv/repos/main"},
      {"Bookmarks", use<HgBookmarksParser>(),
       "hg bookmarks\n * feature   4:ab12\nmain    2:cd34\n* feature 4:ab12\nno bookmarks set\n",
       "*feature 4:ab12\nmain 2:cd34\n* feature 4:ab12\nno bookmarks"},
      {"Branches", use<HgBranchesParser>(),
       "hg branches\nold-feature      3:deadbeef0001 (inactive)\ndefault     7:1a2b3c4d5e6f\nlone (inactive)\n",
       "old-feature 3:deadbeef0001~\ndefault 7:1a2b3c4d5e6f\nlone~"},
      {"Phase", use<HgPhaseParser>(), "hg phase\n5:0a1b2c3d (public)\n3:  public\n()\n",
       "5:0a1b2c3d public\n3: public\n()"},
      {"Tag", use<HgTagParser>(), "hg tag\ntag 'rel-1.2' 5:abcd\ntag 'rel-1.2'\ntag 'rel-1.2\ntag '  ' x\n",
       "tag: rel-1.2 5:abcd\ntag: rel-1.2\ntag 'rel-1.2\ntag '  ' x"},
      {"Archive", use<HgArchiveParser>(),
       "hg archive\narchive created: /tmp/out.tar\nfiles: 12\nsize:  4  KB\narchive created:\n",
       "archive:/tmp/out.tar\nfiles:12\nsize:4 KB\narchive:"},
      {"VerifyLastWins", use<HgVerifyParser>(),
       "hg verify\nchecking changesets\nverified 8 changesets\nverified 9 changesets\n", "verified 9 changesets"},
      {"VerifyPlain", use<HgVerifyParser>(), "hg verify\nchecking changesets\nchecked 4 changesets\n",
       "checking changesets\nchecked 4 changesets"},
      {"IdentifyAlone", use<HgIdentifyParser>(), "hg identify\n", "<none>"},
      {"Paths", use<HgPathsParser>(), "hg paths\ndefault = /srv/repos/main\ndefault   =\n",
       "default=/srv/repos/main\ndefault ="},
      {"Config", use<HgConfigParser>(), "hg config\n[ui]\nui.merge =\nui.username = Ann  Lee\n= x\n",
       "[ui]\nui.merge=\nui.username=Ann  Lee\n= x"},
      {"Summarize", use<HgSummarizeParser>(),
       "hg summarize\nBranch: default\nParent:  4:0a1b   tip\ncommit: (clean)\nparent: 4:0a1b  tip\nbranch: default\n"
       ":x\n",
       "BR:default\nparent:4:0a1b tip\ncommit=(clean)\nparent=4:0a1b tip\nbranch=default\n:x"},
      // Each parent's subject, indented under it, is the user's text: no field to rewrite.
      {"SummaryParentSubjects", use<HgSummarizeParser>(),
       "hg summary\nparent: 7:fdb3684e9701 tip\n json: rework part 8\nparent: 6:0a1b2c3d4e5f\n fix: a=b\n"
       "branch: default\ncommit: 1 modified\n",
       "hg summary\nparent=7:fdb3684e9701 tip\njson: rework part 8\nparent=6:0a1b2c3d4e5f\nfix: a=b\nbranch=default\n"
       "commit=1 modified"},
      {"Transplant", use<HgTransplantParser>(),
       "hg transplant\ntransplanting 3:0a1b2c\ntransplanted   4 changesets\ntransplanting x\n",
       "transplant 3\ntransplanted 4 changesets\ntransplanting x"},
  };
  // The helper compares the rendered records, so a row can't tell two record types that print
  // alike. Type checks belong in a test like KindsAndVariants.
  expect_records(cases);
}

}  // namespace
}  // namespace brevitron::vcs_hg
