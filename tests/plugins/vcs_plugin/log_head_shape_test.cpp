// The log-head detectors that route a bare log to its tool: each knows its
// tool's head, wherever blank lines or (for svn) its rule put it, and rejects
// a head whose fixed words differ or a text of another kind. A head after
// white space wider than ASCII's is still a head.

#include "core/content_analyzer/run_ends.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_bzr_plugin/bzr_compact.hpp"
#include "plugins/vcs_cvs_plugin/cvs_compact.hpp"
#include "plugins/vcs_darcs_plugin/darcs_compact.hpp"
#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"
#include "plugins/vcs_hg_plugin/hg_compact.hpp"
#include "plugins/vcs_p4_plugin/p4_compact.hpp"
#include "plugins/vcs_svn_plugin/svn_compact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

using Detector = bool (*)(std::string_view);

// One row: a detector, the text it gets and the answer it must give. A plain function pointer lets
// the detectors of several plugins share one table, provided they keep the same signature.
struct HeadCase {
  // Printed on failure. The rows run in one loop, so this is what tells which of them failed.
  const char* label;
  Detector detect;
  // Doesn't own its text. It points at a literal or at one of the strings built ahead of the
  // table, which must outlive the loop.
  std::string_view text;
  bool expected;
};

// The newline must stay the last character and dashes must fill the rest, since the test below
// cuts the rule at both ends to make its variants.
constexpr std::string_view kSvnRule = "------------------------------------------------------------------------\n";

// Accepted heads stand next to near misses that differ in one detail, so a pattern loosened or
// tightened by accident shows up in a named row. For svn these are tabs in place of the spaces
// around the bars, words ahead of the revision, and a rule of the wrong length. Blank lines, a
// no-break space, a vertical tab or a form feed ahead of the head must not hide it.
TEST(LogHeadShape, EachToolKnowsItsHeadAndNothingElse) {
  // Puts a command line and a full rule above the record, as svn prints them. It is a named string
  // because the row keeps just a view of it.
  const std::string svn_after_rule =
      std::string("svn log -v\n") + std::string(kSvnRule) +
      "r3 | bob | 2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026) | 2 lines\n";
  // Cuts the newline off the rule so that a carriage return can go in front of a new one. The
  // command line, the rule and the record then all end in CRLF, and the rule must still be
  // recognised.
  const std::string svn_after_crlf_rule =
      "svn log\r\n" + std::string(kSvnRule.substr(0, kSvnRule.size() - 1)) +
      "\r\nr3 | bob | 2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026) | 2 lines\r\n";
  // Drops the first dash and keeps the record unchanged, so the length of the rule alone explains
  // why this text is refused.
  const std::string svn_after_short_rule = "svn log\n" + std::string(kSvnRule.substr(1)) +
                                           "r3 | bob | 2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026) | 2 lines\n";
  // Tools differ in what may stand above the head. Fossil, hg and bzr accept their own log command
  // there but not another one; p4 and cvs refuse a command line even of their own. Hashes count by
  // length: darcs takes 40 hex digits and refuses 8, and hg refuses "3:ab". A fossil day line
  // needs a timeline row beneath it, so one followed by "[INFO]" fails. Short bzr rows need a tab
  // before the date and an indented message below, and the one-line form is refused because
  // annotations print the same rows.
  const HeadCase cases[] = {
      {"svn head", vcs_svn::begins_as_svn_log,
       "\n  r3 | bob | 2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026) | 2 lines\n", true},
      {"svn head after its rule", vcs_svn::begins_as_svn_log, svn_after_rule, true},
      {"svn head, one line, no newline", vcs_svn::begins_as_svn_log,
       "r12 | ann | 2026-01-02 03:04:05 -0130 (Fri, 02 Jan 2026) | 1 line", true},
      {"svn head with tabs for bars", vcs_svn::begins_as_svn_log,
       "r3\t|\tbob\t|\t2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026)\t|\t2 lines\n", false},
      {"svn head not at a line start", vcs_svn::begins_as_svn_log,
       "see r3 | bob | 2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026) | 2 lines\n", false},
      {"pytest line", vcs_svn::begins_as_svn_log, "tests/test_a.py::test_x PASSED [ 50%]\n", false},
      {"svn head after a rule with a carriage return", vcs_svn::begins_as_svn_log, svn_after_crlf_rule, true},
      {"svn head after a no-break space", vcs_svn::begins_as_svn_log,
       "\u00a0r3 | bob | 2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026) | 2 lines\n", true},
      {"svn head after a vertical tab and a form feed", vcs_svn::begins_as_svn_log,
       "\v\fr3 | bob | 2026-12-12 14:18:46 +0000 (Sat, 12 Dec 2026) | 2 lines\n", true},
      {"svn head after a rule one dash short", vcs_svn::begins_as_svn_log, svn_after_short_rule, false},

      {"p4 change", vcs_p4::begins_as_p4_changes, "\nChange 48213 on 2024/03/04 by alice@alice-laptop\n", true},
      {"p4 change with time", vcs_p4::begins_as_p4_changes,
       "Change 7 on 2024/03/04 10:11:12 by bob@ws 'fix'\n", true},
      {"p4 change in lower case", vcs_p4::begins_as_p4_changes, "change 48213 on 2024/03/04 by alice@ws\n", false},
      {"p4 change after a command line", vcs_p4::begins_as_p4_changes,
       "p4 changes\nChange 48213 on 2024/03/04 by alice@ws\n", false},
      {"p4 change after a no-break space", vcs_p4::begins_as_p4_changes,
       "\u00a0Change 48213 on 2024/03/04 by alice@ws\n", true},
      {"p4 change after tabs and carriage returns", vcs_p4::begins_as_p4_changes,
       "\r\n\t\r\nChange 48213 on 2024/03/04 by alice@ws\n", true},

      {"cvs log", vcs_cvs::begins_as_cvs_log,
       "\nRCS file: /root/proj/src/main.c,v\nWorking file: src/main.c\nhead: 1.2\n", true},
      {"cvs log from the working file", vcs_cvs::begins_as_cvs_log, "Working file: src/main.c\nhead: 1.2\n", true},
      {"cvs log without its head line", vcs_cvs::begins_as_cvs_log,
       "RCS file: /root/proj/src/main.c,v\nWorking file: src/main.c\nbranch:\n", false},
      {"cvs log after a no-break space", vcs_cvs::begins_as_cvs_log, "\u00a0Working file: src/main.c\nhead: 1.2\n",
       true},
      {"cvs log after a command line", vcs_cvs::begins_as_cvs_log,
       "cvs log src/main.c\nRCS file: /root/proj/src/main.c,v\nhead: 1.2\n", false},

      {"darcs patch", vcs_darcs::begins_as_darcs_log,
       "patch a60501af283147c5dd9a1f32af3874cf450e7ebf\nAuthor: Alice <alice@example.org>\n", true},
      {"darcs patch with a short hash", vcs_darcs::begins_as_darcs_log,
       "patch a60501af\nAuthor: Alice <alice@example.org>\n", false},
      {"darcs patch after a no-break space", vcs_darcs::begins_as_darcs_log,
       "\u00a0patch a60501af283147c5dd9a1f32af3874cf450e7ebf\nAuthor: Alice <alice@example.org>\n", true},
      {"darcs word elsewhere", vcs_darcs::begins_as_darcs_log, "apply the patch a60501af283147c5dd9a1f32af3874cf450e7ebf\n",
       false},

      {"fossil timeline", vcs_fossil::begins_as_fossil_timeline,
       "\n=== 2026-12-15 ===\n22:58:38 [bc4681bd76] *CURRENT* change 40 (user: frank tags: trunk)\n", true},
      {"fossil timeline under its command line", vcs_fossil::begins_as_fossil_timeline,
       "fossil timeline -n 0\n=== 2026-12-15 ===\n22:58:38 [bc4681bd76] change 40 (user: frank)\n", true},
      {"fossil timeline under another command line", vcs_fossil::begins_as_fossil_timeline,
       "fossil status\n=== 2026-12-15 ===\n22:58:38 [bc4681bd76] change 40 (user: frank)\n", false},
      {"day line over a log line", vcs_fossil::begins_as_fossil_timeline,
       "=== 2026-12-15 ===\n22:58:38 [INFO] server started\n", false},
      {"day line alone", vcs_fossil::begins_as_fossil_timeline, "=== 2026-12-15 ===\n", false},

      {"hg log", vcs_hg::begins_as_hg_log,
       "\nchangeset:   36:dd46f339c82a\ntag:         tip\nuser:        Bob Jones <bob@example.net>\n", true},
      {"hg log under its command line", vcs_hg::begins_as_hg_log,
       "hg log -l 3\nchangeset:   36:dd46f339c82a\nuser:        Bob Jones <bob@example.net>\n", true},
      {"hg log under another command line", vcs_hg::begins_as_hg_log,
       "hg status\nchangeset:   36:dd46f339c82a\nuser:        Bob\n", false},
      {"changeset word with a short hash", vcs_hg::begins_as_hg_log, "changeset: 3:ab\nuser: ann\n", false},
      {"changeset line over prose", vcs_hg::begins_as_hg_log,
       "changeset:   36:dd46f339c82a\nthe build broke here\n", false},

      {"bzr log", vcs_bzr::begins_as_bzr_log,
       "------------------------------------------------------------\nrevno: 41\ncommitter: Bob Jones <b@x>\n", true},
      {"bzr merged revision", vcs_bzr::begins_as_bzr_log, "revno: 5 [merge]\ncommitter: Bob Jones <b@x>\n", true},
      {"brz log under its command line", vcs_bzr::begins_as_bzr_log,
       "brz log -l 2\n------------------------------------------------------------\nrevno: 41\ntags: 1.0\n", true},
      {"revno word in prose", vcs_bzr::begins_as_bzr_log, "revno: 41 is where it broke\nthen we moved on\n", false},
      {"rule over a table", vcs_bzr::begins_as_bzr_log, "------------\nname   size\n", false},
      {"brz log --short", vcs_bzr::begins_as_bzr_log,
       "   12 Bob Jones\t2026-12-17\n      Syslog and NDJSON plugins\n\n   11 Ann\t2026-12-16 [merge]\n", true},
      {"brz log --short with tags", vcs_bzr::begins_as_bzr_log,
       "    3 Bob Jones\t2026-12-17 {1.0, stable}\n      Release\n", true},
      {"brz log --line rows, which an annotation with revision numbers also prints", vcs_bzr::begins_as_bzr_log,
       "160: Bob Jones 2026-12-17 Merge branch 'perf8'\n159: Bob Jones 2026-12-17 Redaction: regions\n"
       "158: Ann 2026-12-16 {1.0} Release\n",
       false},
      {"numbered row with a tab and a date", vcs_bzr::begins_as_bzr_log, "12 apples\t2026-12-17\nnext row\n", false},
      {"numbered table row", vcs_bzr::begins_as_bzr_log, "1 Bob Jones 2026-12-17\n      indented\n", false},

      {"git log", opens_as_git_log,
       "commit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80 (HEAD -> main)\nAuthor: Ada Lovelace <ada@example.org>\n"
       "Date:   Wed Dec 16 10:18:31 2026 +0000\n\n    Run pytest on every push\n",
       true},
      {"git log of a merge", opens_as_git_log,
       "commit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nMerge: 1a2b3c4 5d6e7f8\nAuthor: A <a@b>\n", true},
      {"commit word in prose", opens_as_git_log, "commit 3f1c2d0 fixed it\nthen we moved on\n", false},
      {"git log --graph", opens_as_git_log,
       "*   2c39ed1 Merge branch 'feature/parser'\n|\\  \n| * d5c57ed Parser part 3\n", true},
      {"git log --oneline", opens_as_git_log,
       "2c39ed1 (HEAD -> main) Merge branch 'x'\nd5c57ed Parser part 3\n84f4cf2 Parser part 2\n", true},
      {"git reflog", opens_as_git_log,
       "2c39ed1 HEAD@{0}: commit: step\nd5c57ed HEAD@{1}: checkout: moving from a to b\n84f4cf2 HEAD@{2}: x\n", true},
      {"checksum list", opens_as_git_log,
       "d5c57edd1d1f1a5b2e0b9c3d2f1e0a9b8c7d6e5f  a.txt\n84f4cf2e1d1f1a5b2e0b9c3d2f1e0a9b8c7d6e5f  b.txt\n"
       "2c39ed1e1d1f1a5b2e0b9c3d2f1e0a9b8c7d6e5f  c.txt\n",
       false},
      {"numbered rows", opens_as_git_log, "1234567 apples\n2345678 pears\n3456789 plums\n", false},
      {"git blame", opens_as_git_blame,
       "^3f1c2d0 (Ada Lovelace 2026-12-16 10:18:31 +0000 1) def foo(x):\n"
       "a1b2c3d4 (Grace Hopper 2026-12-16 10:18:32 +0000 2)     return x + 2\n",
       true},
      {"git blame with file names and a blank line", opens_as_git_blame,
       "32fd7edec src/a.cpp (Seed maintainers 2026-12-15 00:20:46 +0000   1) #include \"a.hpp\"\n"
       "5aedaf9a4 src/b.cpp (Seed maintainers 2026-12-12 13:41:34 +0000   2) \n",
       true},
      {"git log under its command line", opens_as_git_history,
       "git log -n 40\ncommit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nAuthor: A <a@b>\n\n    Run pytest\n", true},
      {"git blame under a prompt", opens_as_git_history,
       "$ git blame a.py\n^3f1c2d0 (Ada Lovelace 2026-12-16 10:18:31 +0000 1) import pytest\n", true},
      {"git log alone", opens_as_git_history,
       "commit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nAuthor: A <a@b>\n", true},
      {"another command over a log", opens_as_git_history,
       "pytest -q\ncommit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nAuthor: A <a@b>\n", false},
      {"git log command over no log", opens_as_git_history, "git log -n 1\nfatal: not a git repository\n", false},
      {"stack frame", opens_as_git_blame, "    at run (/srv/app/index.js:10:5)\n    at next (/srv/app/x.js:1:1)\n",
       false},
  };
  // The git rows near the table's end use three detectors. The log and blame ones look at the head
  // itself, while opens_as_git_history also takes it under a matching git command, with or without
  // a prompt. The command alone proves nothing: "git log -n 1" over a fatal error is refused, and
  // so is a real log under pytest. Abbreviated hashes are told from lookalikes: rows that start
  // with digits only, such as "1234567 apples", and full checksums followed by file names are
  // refused.
  for (const HeadCase& c : cases) {
    // A failed row doesn't stop the loop, so one run shows which of the tools' rows a change has
    // affected.
    EXPECT_EQ(c.detect(c.text), c.expected) << c.label;
  }
}

// A slice cut from the middle of a long log or diff: every line is one such
// output prints. A CI job or build log that shows a diff among its own lines
// is no piece of one.
TEST(LogHeadShape, PieceOfALogOrDiffIsKnownByEveryLine) {
  // Two conditions meet in these rows. No line may be foreign: the same small diff is accepted
  // under a "git diff" prompt and refused between a CI job's group and error lines. And something
  // must identify the output, such as a hunk header, a commit or a changeset, so plus and minus
  // lines alone are refused. What a diff line contains doesn't count against it, which is why
  // "##[error]" inside an added line is accepted in the first row.
  const struct {
    const char* label;
    // The slices begin where a cut could fall: inside a hunk, inside a commit message, or at the
    // end of one changeset's diff with the next header following.
    std::string_view text;
    // False covers lookalikes as well: "user:" and "date:" fields without a changeset line, a
    // changeset line without hg's column padding, and a test run that happens to hold one hunk
    // header.
    bool expected;
  } cases[] = {
      {"inside a hunk, then the next file",
       "   }\n+  if (t.contains(\"##[error]\")) return;\n-  return;\n \ndiff --git a/b.c b/b.c\nindex 1..2 100644\n"
       "--- a/b.c\n+++ b/b.c\n@@ -3,2 +3,2 @@ int f()\n-x\n+y\n",
       true},
      {"a commit of a plain log", "\n    fix the parser\n\ncommit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nAuthor: A <a@b>\n"
       "Date:   Wed Dec 16 10:18:31 2026 +0000\n\n    Run pytest on push\n", true},
      {"under a prompt", "$ git diff\ndiff --git a/a b/a\n@@ -1 +1 @@\n-a\n+b\n", true},
      {"hg log -p: the end of a hunk, then the next changeset",
       "+  }\n+}\n\nchangeset:   17:d42fd6e14f14\nuser:        Ann <ann@example.org>\n"
       "date:        Sat Dec 12 12:39:57 2026 +0000\nsummary:     Vite build: ready in 2 s\n\n"
       "diff -r 7a699b3c340a -r d42fd6e14f14 src/dist/app.js\n--- a/src/dist/app.js\tSat Dec 12 12:39:57 2026 +0000\n"
       "+++ b/src/dist/app.js\tSat Dec 12 12:39:57 2026 +0000\n@@ -1,1 +1,1 @@\n-a\n+b\n",
       true},
      {"changeset headers alone", "changeset:   17:d42fd6e14f14\nuser:        Ann\nsummary:     x\n", true},
      {"fields of a record that are no changeset", "user:        ann\ndate:        today\n+ one\n- two\n", false},
      {"changeset word unpadded", "changeset: 17:d42fd6e14f14\nuser: Ann\n", false},
      {"hunk lines without a hunk header or commit", "+ make all\n+ make test\n- old\n", false},
      {"a CI job that prints a diff", "##[group]Run git diff\ndiff --git a/a b/a\n@@ -1 +1 @@\n-a\n+b\n"
       "##[error]Process completed with exit code 1.\n", false},
      {"a test run", "collected 2 items\ntests/a.py::t PASSED\n@@ -1 +1 @@\n", false},
  };
  // No detector column is needed here, because the rows all go to the same function.
  for (const auto& c : cases) {
    EXPECT_EQ(is_version_control_piece(c.text), c.expected) << c.label;
  }
}

// Git's history is known by a commit header inside a piece as well as by its head.
TEST(LogHeadShape, GitHistoryIsKnownInsideAPiece) {
  // The commit header may come after the tail of an earlier message, and either "Author:" or
  // "Merge:" may follow it. A hunk without such a header is refused, since other tools print the
  // same hunks and nothing in it points to git. The command above a log must be git itself: "mygit
  // log" merely ends in the same letters. In the last row a genuine commit header doesn't help,
  // because the lines around it belong to a CI job.
  const struct {
    const char* label;
    // The first two texts start with an indented message line, so a detector that looks at the
    // head alone would not find the commit header in them.
    std::string_view text;
    // True needs a commit header and no line from elsewhere. The refused rows each break one of
    // these: the hunk has no header, and the other two have a foreign line above or around it.
    bool expected;
  } cases[] = {
      {"cut inside a message", "    then the rest\n\ncommit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nAuthor: A <a@b>\n", true},
      {"a merge", "\n    x\ncommit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nMerge: 1a2b3c4 5d6e7f8\n", true},
      {"a hunk piece alone", "+a\n-b\n@@ -1 +1 @@\n", false},
      {"under another command's line", "mygit log\ncommit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nAuthor: A <a@b>\n", false},
      {"a commit header in a CI log", "Run git log -1\ncommit 3f1c2d0e9a8b7c6d5e4f30211a2b3c4d5e6f7a80\nAuthor: A\n"
       "##[error]Process completed with exit code 1.\n", false},
  };
  for (const auto& c : cases) {
    // The answer has to hold for a cut piece, which makes this check wider than
    // opens_as_git_history in the first test; a change to how a commit header is recognised should
    // be checked against both tables.
    EXPECT_EQ(vcs::reads_as_git_history(c.text), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace brevitron
