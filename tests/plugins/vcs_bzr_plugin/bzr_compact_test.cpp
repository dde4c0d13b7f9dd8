// Bazaar module: parsers, line rules, digests, the log digest, the dispatcher
// and the entry points, with and without a "vcs" route that reads the command.

#include "plugins/vcs_bzr_plugin/bzr_compact.hpp"

#include "plugins/vcs_parser_kit/tool_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brevitron::vcs_bzr {
namespace {

using vcs_kit::testing::vcs_route;

std::string sample(std::string_view name) { return brevitron::testing::read_test_data("vcs_bzr", name); }

// One row of the parser table: the text goes through process_parser with the given parser, and the
// whole rendering must equal want.
struct ParserCase {
  const char* name;
  // Shared, because several rows use the same parser object; const, because parsing must not leave
  // state behind that a later row could see.
  std::shared_ptr<const VcsParser> parser;
  std::string input;
  std::string want;
};

// Runs each parser from raw text to rendered text. Most rows lose the final newline and have runs
// of spaces folded; a parser that declines hands the text back untouched, as PullEchoOnlyDeclines
// shows with its newline still in place.
TEST(BzrParserTest, ProcessParser) {
  const auto diff = std::make_shared<BzrDiffParser>();
  // The pulled count and the total merge into one line when both are present: 3 and 12 give "pull
  // 3/12 revs". A leading plus is accepted, but a word or a 20-digit number too large for 64 bits
  // is not a count, so that line is kept as text.
  const auto pull = std::make_shared<BzrPullParser>();
  // The target comes from the echoed command, not from the lines bzr prints after it, so a push
  // without an echo can say just "push: no remote".
  const auto push = std::make_shared<BzrPushParser>();
  const auto merge = std::make_shared<BzrMergeParser>();
  // The heading marks the paths below it as resolved until a line that is no path appears.
  // "Nothing more  to do" ends that run, which is why docs/c.txt after it gets no ST:resolved.
  const auto resolve = std::make_shared<BzrResolveParser>();
  // The source and destination are copied from the echo, and the sentence about revisions shrinks
  // to its count.
  const auto branch = std::make_shared<BzrBranchParser>();
  const std::vector<ParserCase> cases = {
      {"PullBoth", pull, "bzr pull\nPulled 3 revisions.\nNow on revision 12.\nTotal 12 revisions\n",
       "pull 3/12 revs\nNow on revision 12."},
      {"PullOnly", pull, "Pulled 3 revisions.\nNow   on revision 12.\n", "pull 3 revs\nNow on revision 12."},
      {"TotalOnly", pull, "Total 12 revisions\n", "total 12 revs"},
      {"PullPlusSign", pull, "Pulled +4 revisions\n", "pull 4 revs"},
      {"PullNotANumber", pull, "Pulled  x   revisions\n", "Pulled x revisions"},
      {"PullOverflow", pull, "Pulled 99999999999999999999 revisions\n", "Pulled 99999999999999999999 revisions"},
      {"PullEchoOnlyDeclines", pull, "bzr pull\n", "bzr pull\n"},
      {"PushNoRemoteTarget", push,
       "bzr push /srv/bzr/proj\nNo remote branch to push to.\nTo push to a branch, use:\n",
       "push: no remote -> /srv/bzr/proj"},
      {"PushNoRemote", push, "No remote branch to push to.\n", "push: no remote"},
      {"PushTarget", push, "bzr push /srv/bzr/proj\nPushed up to revision 5.\n",
       "push /srv/bzr/proj\nPushed up to revision 5."},
      {"Merge", merge, "Merging from: /srv/trunk\nsrc/a.c\nAll changes applied successfully.\n",
       "merge /srv/trunk\nsrc/a.c\napplied"},
      // Trimmed, the bare "Merging from:" is too short to name a source; paths keep their spacing.
      {"MergeNoSource", merge, "Merging from:   \n M  README.md\n", "Merging from:\nM  README.md"},
      {"Resolve", resolve,
       "bzr resolve\nResolved conflicts in:\nsrc/a.c\nsrc/b.c\nNothing more  to do\ndocs/c.txt\n",
       "ST:resolved src/a.c\nST:resolved src/b.c\nNothing more to do\ndocs/c.txt"},
      {"Branch", branch, "bzr branch /srv/bzr/proj work\nBranched 42 revisions.\n",
       "branch /srv/bzr/proj work\n42 revs"},
      {"Diff", diff,
       "bzr diff\n=== modified file 'src/x.py'\n=== added file 'y'\n" + std::string(60, '=') +
           "\n==\n--- a/x\n+++ b/x\n@@ -1,2 +1,3 @@\n context\n-old\n+new\n",
       "DIFF://src/x.py\n=== added file 'y'\n==\n--- a/x\n+++ b/x\n@@ -1,2 +1,3 @@\n context\n-old\n+new"},
      {"DiffCrLf", diff, "=== modified file 'a/b.c'\r\r\n+x \r\n y\r\n", "DIFF://a/b.c\n+x \n y"},
  };
  for (const ParserCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole-string comparison, so a stray newline or an extra line fails the row.
    EXPECT_EQ(process_parser(*c.parser, c.input), c.want);
  }
}

// When a parser succeeds but its records leave nothing to print, the result must still say
// something: the first non-blank input line, trimmed, followed by the clean marker.
TEST(BzrParserTest, CleanMarkerWhenRecordsRenderToNothing) {
  // A stub that ignores its input and returns one record holding a single space, which forces the
  // empty rendering without depending on a real parser.
  struct Blank final : VcsParser {
    std::optional<VcsDocument> parse(std::string_view) const override {
      return VcsDocument{{vcs_kit::ToolRecordData::of(vcs_kit::RecordKind::kRawLine, " ")}, vcs_kit::VcsDocKind::kStatus};
    }
  };
  // The input opens with an empty line and pads the command with spaces, so both the search for
  // the command line and its trimming are exercised.
  EXPECT_EQ(process_parser(Blank{}, "\n  bzr resolve --all \n"), "bzr resolve --all\nST:[CLEAN]");
}

TEST(BzrLineRulesTest, Noise) {
  // Letter case does not matter, as "COMMITTED revision 7." shows. An echoed command is noise to
  // this rule as well, so a digest that wants to keep the echo has to test for it separately.
  for (const char* line : {"Committing to: /srv/repo/", "COMMITTED revision 7.", "All changes applied successfully.",
                           "bzr push :parent", "Pulled 3 revisions.", "Branched 5 revisions.",
                           "You are missing 2 revisions:", "These commits are missing from the other branch:"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(is_bzr_noise(line));
  }
  // Near misses: a revision report that carries information, a status row, a bare verb with
  // nothing after it, and an empty line, which callers must therefore drop by themselves.
  for (const char* line : {"Now on revision 7.", "modified foo.c", "pulled", ""}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(is_bzr_noise(line));
  }
}

// The status word is matched in either case while the path keeps its own. The colon is optional
// for added but required for unknown, so "unknown tmp" maps to nothing. "added:" yields a status
// with an empty path, trailing space included, because it is a heading whose paths may follow.
TEST(BzrLineRulesTest, LongStatus) {
  struct Case {
    const char* line;
    const char* want;  // nullptr: nothing
  };
  const std::vector<Case> cases = {
      {"Modified: src/a.c", "ST:M src/a.c"}, {"ADDED  docs/x.md", "ST:A docs/x.md"},
      {"renamed old => new", "ST:R old => new"}, {"unknown: tmp", "ST:? tmp"}, {"unknown tmp", nullptr},
      {"Reverted: a", "ST:R a"}, {"added", nullptr}, {"added:", "ST:A "}, {"Modified: Src/A.c", "ST:M Src/A.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = map_bzr_long_status(c.line);
    if (c.want == nullptr) {
      EXPECT_FALSE(got);
    } else {
      // The fallback text turns a missing result into a readable mismatch instead of reading an
      // empty optional.
      EXPECT_EQ(got.value_or("<none>"), c.want);
    }
  }
}

// Calls the per-command digests directly, with no dispatcher. They differ in how they treat a
// repeated echo: push keeps the first one, pull keeps both. Sentences on the noise list vanish,
// but "Pushed up to revision 2." is not on it and stays. Input made of blank lines gives an empty
// string.
TEST(BzrDigestTest, Digests) {
  vcs_kit::testing::expect_digests({
      {"Commit", compact_bzr_commit,
       "bzr commit -m x\nCommitting to: /srv/r/\nmodified src/a.c\nadded src/b.c\nCommitted revision 8.\n",
       "bzr commit -m x\nST:M src/a.c\nST:A src/b.c"},
      {"PushKeepsFirstEcho", compact_bzr_push, "bzr push a\nbzr push b\nPushed up to revision 2.\n",
       "bzr push a\nPushed up to revision 2."},
      {"PullKeepsEveryEcho", compact_bzr_pull, "bzr pull a\nbzr pull b\nPulled 2 revisions.\n", "bzr pull a\nbzr pull b"},
      {"Merge", compact_bzr_merge, "bzr merge ../t\n M  README.md\nAll changes applied successfully.\n",
       "bzr merge ../t\nM  README.md"},
      {"Revert", compact_bzr_revert, "bzr revert\nreverted foo\nreverted:foo\n", "bzr revert\nST:R foo\nST:R :foo"},
      {"Blank", compact_bzr_commit, "\n  \n\r\n", ""},
  });
}

// A revno line opens a record, and its fields come out in a fixed order: revision, time, owner,
// message. That is why the time precedes the owner although bzr prints the committer first.
// Message lines are joined with single spaces; indentation tells them from fields, so an indented
// "timestamp:" is message text while an unindented "tags:" ends the message. A merged revision
// sits deeper yet still opens its own record. Text without a revno falls back to filtering line by
// line.
TEST(BzrLogTest, LogDigest) {
  vcs_kit::testing::expect_texts(compact_bzr_log_cmd, {
      {"Standard",
       "bzr log -l 2\n------------------------------------------------------------\nrevno: 12\n"
       "committer: Jane Roe <jane@example.org>\nbranch nick: trunk\ntimestamp: Mon 2024-01-15 10:20:30 +0000\n"
       "message:\n  Fix the parser\n  and its tests\n",
       "bzr log -l 2\nr12 Mon 2024-01-15 10:20:30 +0000 OW:@Jane Roe CM:Fix the parser and its tests"},
      // A verbose log's files keep their status and stay out of the message.
      {"VerboseFiles",
       "------------------------------------------------------------\nrevno: 9\ncommitter: Ann Lee <ann@x.org>\n"
       "timestamp: Wed 2026-12-16 17:40:13 +0000\nmessage:\n  Tune the reader\nadded:\n  sort/new.go\n"
       "modified:\n  sort/a.go\n  sort/b.go\nrenamed:\n  x.go => y.go\n",
       "r9 Wed 2026-12-16 17:40:13 +0000 OW:@Ann Lee CM:Tune the reader\nST:A sort/new.go\nST:M sort/a.go\n"
       "ST:M sort/b.go\nST:R x.go => y.go"},
      {"BackToBack", "revno: 5\nrevno: 4\ncommitter: bob\n", "r5\nr4 OW:@bob"},
      {"NonIndentedLines", "revno: 3\nmessage:\nno colon first\n  real\nthen more\ntags: x\n",
       "r3 CM:real then more"},
      {"Merged", "revno: 4\nmessage:\n  m\n    ------------\n    revno: 3.1.2\n    committer: a\n",
       "r4 CM:m\nr3.1.2 OW:@a"},
      // The message's paragraphs and its lines that read like fields are the author's.
      {"MessageParagraphs",
       "revno: 7\ncommitter: a\nmessage:\n  Fix the reader\n  \n  timestamp: kept as written\n\n  Merging r5\n",
       "r7 OW:@a CM:Fix the reader timestamp: kept as written Merging r5"},
      {"Fallback", "bzr log --line\n-----\n5: Jane 2024-01-15 fix\nbzr log again\nPulled 2 revisions.\n",
       "bzr log --line\n5: Jane 2024-01-15 fix\nbzr log again"},
      {"Empty", "", ""},
  });
}

// The command is read by the tool's own word, so a block without a "vcs"
// route gets the same digest as with one.
TEST(BzrDispatchTest, WithoutRouteReadsTheToolWord) {
  // Both inputs are alike but for the last line: 28 bytes come back untouched, and 30 bytes are
  // digested, so the cutoff for short blocks lies between them.
  EXPECT_EQ(compact_bzr_dispatch("bzr status\nmodified: a.c\n 12"), "bzr status\nmodified: a.c\n 12");
  EXPECT_EQ(compact_bzr_dispatch("bzr status\nmodified: a.c\n 1234"), "bzr status\nST:M a.c\n1234");
  // Mixes a heading with its path, a repeated echo, a conflict and a line already marked as an
  // error, so that the two runs have several places where they could differ.
  const std::string text = "bzr status\nmodified:\n  src/a.c\nbzr status\nText Conflict in b\n!error: x\n";
  // Has to be computed before the route below is installed, or both sides would be measured under
  // the same conditions.
  const std::string without = compact_bzr_dispatch(text);
  const auto scope = vcs_route("bzr");
  EXPECT_EQ(without, compact_bzr_dispatch(text));
  // Equality alone would also hold if both runs lost the conflict, so its presence is checked as
  // well.
  EXPECT_NE(without.find("Text Conflict in b"), std::string::npos);
}

// A name in capitals under a heading is the heading's path, not a short
// status whose letters ate the start of the name.
TEST(BzrDispatchTest, NamesInCapitalsStayWhole) {
  // README starts with R and MD5SUMS with M, both of which are short status letters. Under a
  // heading the rest of the line is the path, and for a rename that includes the arrow and both
  // names.
  EXPECT_EQ(compact_bzr_dispatch("bzr status\nrenamed:\n  README.txt => README.md\nmodified:\n  MD5SUMS\n"),
            "bzr status\nST:R README.txt => README.md\nST:M MD5SUMS");
}

TEST(BzrDispatchTest, WithRouteChoosesDigest) {
  const auto scope = vcs_route("bzr");
  // Short codes are normalised to one letter: " M" gives M and "+N" gives A. "-D" has no mapping
  // and passes through as it is, so a deletion is never silently dropped. The second echo
  // disappears.
  EXPECT_EQ(compact_bzr_dispatch("bzr status\n M  src/a.c\n+N  src/new.c\n?   notes.txt\nR   old.c => new.c\n"
                                 "-D  gone.c\nbzr status\n"),
            "bzr status\nST:M src/a.c\nST:A src/new.c\nST:? notes.txt\nST:R old.c => new.c\n-D  gone.c");
  EXPECT_EQ(compact_bzr_dispatch("bzr commit -m x\nCommitting to: /srv/r/\nmodified src/a.c\n"),
            "bzr commit -m x\nST:M src/a.c");
  // The abbreviated command "st" is recognised too, and the conflict line gains a "!" so that it
  // stands out.
  EXPECT_EQ(compact_bzr_dispatch("bzr st --short something longer\nText conflict\n"),
            "bzr st --short something longer\n!Text conflict");
}

TEST(BzrEntryTest, AnchorGuardAndCleanMarker) {
  // The command line plus one line of noise: after filtering nothing is left to report.
  const std::string clean = "bzr status\nCommitting to: /srv/somewhere/long/\n";
  // The tool's own word is read with no route: a clean tree says so.
  EXPECT_EQ(compact_bzr_status_for_ai(clean), "bzr status\nST:[CLEAN]");
  {
    const auto scope = vcs_route("bzr");
    EXPECT_EQ(compact_bzr_status_for_ai(clean), "bzr status\nST:[CLEAN]");
    // The marker belongs to the status entry point; the general one returns just the command for
    // the same text.
    EXPECT_EQ(compact_bzr_other_for_ai(clean), "bzr status");
  }
  // The dispatcher lost the command line: it goes back on top.
  const std::string lost = "  Committing to: /srv/r/\nbzr commit -m x\nmodified src/a.c\n";
  {
    const auto scope = vcs_route("bzr");
    EXPECT_EQ(compact_bzr_log_for_ai(lost), "Committing to: /srv/r/\nbzr commit -m x\nST:M src/a.c");
    EXPECT_EQ(compact_bzr_log_family_for_ai(lost), compact_bzr_log_for_ai(lost));
  }
  EXPECT_EQ(compact_bzr_other_for_ai("short"), "short");
  EXPECT_EQ(compact_bzr_diff_for_ai("bzr diff\n=== modified file 'src/a.c'\n+x\n"), "bzr diff\nDIFF://src/a.c\n+x");
}

TEST(BzrEntryTest, NeverLongerThanInput) {
  // Unrecognised lines pass through; the anchor would make the result longer.
  const std::string text = "\n\nplain line one that is long\n";
  EXPECT_LE(compact_bzr_diff_for_ai(text).size(), text.size());
  EXPECT_LE(compact_bzr_status_for_ai(text).size(), text.size());
}

TEST(BzrSampleTest, RealOutputThroughEntryPoints) {
  const auto scope = vcs_route("bzr");
  const std::string status = sample("status.txt");
  EXPECT_EQ(compact_bzr_status_for_ai(status), "bzr status\nST:A src/b.c\nST:M src/a.c\nST:? scratch.tmp");
  // The sample is checked by its opening and by one fragment, which leaves the time stamp out of
  // the expectation. The merge tag must come right after the revision number.
  const std::string log = compact_bzr_log_family_for_ai(sample("log.txt"));
  EXPECT_TRUE(log.starts_with("bzr log -l 3\nr3 [merge] ")) << log;
  EXPECT_NE(log.find("OW:@Alice Example CM:Count in digits and add b"), std::string::npos) << log;
  const std::string diff = compact_bzr_diff_for_ai(sample("diff.txt"));
  EXPECT_TRUE(diff.starts_with("bzr diff\nDIFF://src/a.c\n--- old/src/a.c")) << diff;
  // Ties a context line, an added line and the next file heading together, so a lost leading space
  // or a dropped heading fails here.
  EXPECT_NE(diff.find("\n three\n+four\n=== added file 'src/b.c'"), std::string::npos) << diff;
  // A commit transcript sent to the log entry point still gets the commit digest, because the
  // command decides.
  EXPECT_EQ(compact_bzr_log_for_ai(sample("commit.txt")),
            "bzr commit -m Count in digits and add b\nST:M src/a.c\nST:A src/b.c");
  // The echoed command holds a path, so the merge parser keeps it as one.
  EXPECT_EQ(process_parser(BzrMergeParser{}, sample("merge.txt")), "bzr merge ../trunk\nM  README.md\napplied");
  EXPECT_EQ(process_parser(BzrBranchParser{}, sample("branch.txt")), "branch trunk copy\n2 revs");
  // This pull prints no "Pulled N revisions" line, so there is no count to fold the echo into and
  // it stays as a line of its own.
  EXPECT_EQ(process_parser(BzrPullParser{}, sample("pull.txt")),
            "bzr pull ../work\nM src/a.c\n+N src/b.c\nAll changes applied successfully.\nNow on revision 3.");
}

TEST(BzrHostileTest, HugeBinaryAndTruncatedInputs) {
  // A message of 1 MiB on one line, to catch work that grows faster than the input.
  const std::string huge = "bzr log\nrevno: 1\nmessage:\n  " + std::string(1 << 20, 'x') + "\n";
  static const char kBinary[] = "bzr diff\n\0\xff\xfe\n+\x80\x81\n=== modified file '\xc3'\n";
  // The length is passed explicitly because the array holds a zero byte: built from the pointer
  // alone, the string would end after "bzr diff". Subtracting one leaves out the terminator.
  const std::string binary(kBinary, sizeof kBinary - 1);
  // Cut in the middle of the address, so the closing bracket never arrives.
  const std::string truncated = "revno: 7\ncommitter: Jane <jane@exa";
  const auto scope = vcs_route("bzr");
  for (const std::string& input : {huge, binary, truncated}) {
    // The entry points promise never to return more than they were given. The parsers below make
    // no such promise here; they are called just to see that they return.
    EXPECT_LE(compact_bzr_log_for_ai(input).size(), input.size());
    EXPECT_LE(compact_bzr_diff_for_ai(input).size(), input.size());
    EXPECT_LE(compact_bzr_status_for_ai(input).size(), input.size());
    EXPECT_LE(compact_bzr_other_for_ai(input).size(), input.size());
    (void)process_parser(BzrPullParser{}, input);
    (void)process_parser(BzrPushParser{}, input);
    (void)process_parser(BzrMergeParser{}, input);
    (void)process_parser(BzrResolveParser{}, input);
    (void)process_parser(BzrBranchParser{}, input);
  }
  // An address without its closing bracket is still removed from the name.
  EXPECT_EQ(compact_bzr_log_cmd(truncated), "r7 OW:@Jane");
}

}  // namespace
}  // namespace brevitron::vcs_bzr

namespace brevitron::vcs_bzr {
namespace {

// log --line under its command line: what a run of rows shares (the author,
// the day) is written once above it where that saves lines; every revision
// and message stays as bzr wrote it, and the rows below a line are the ones
// it holds for.
TEST(BzrLineLogTest, SharedAuthorsAndDaysAreWrittenOnceAboveTheirRows) {
  const struct {
    const char* label;
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"one author, two days",
       "$ brz log --line\n160: Bob Jones 2026-12-17 Merge branch 'perf8'\n159: Bob Jones 2026-12-17 Redaction: x\n"
       "158: Bob Jones 2026-12-16 {1.0} Release\n157: Bob Jones 2026-12-16 Fix the 2026-01-01 parse\n",
       "$ brz log --line\nOW:@Bob Jones\n[2026-12-17]\n160: Merge branch 'perf8'\n159: Redaction: x\n[2026-12-16]\n"
       "158: {1.0} Release\n157: Fix the 2026-01-01 parse"},
      {"authors alternate within a day",
       "bzr log --line -r 1..4\n4: Ann 2026-12-17 four\n3: Bob 2026-12-17 three\n2: Ann 2026-12-17 two\n"
       "1: Bob 2026-12-17 one\n",
       "bzr log --line -r 1..4\n[2026-12-17]\n4: Ann four\n3: Bob three\n2: Ann two\n1: Bob one"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact_bzr_log_for_ai(c.input), c.expected) << c.label;
  }
  // Nothing shared, another line among the rows, or no command line to tell
  // the rows from an annotation's: the text stays as it came.
  for (std::string_view kept : {
           // The first block has three authors on three days. The other two share author and day
           // throughout, so folding there is held back by the foreign line and by the absent
           // command line alone.
           std::string_view("bzr log --line\n3: Ann 2026-12-17 a\n2: Bob 2026-12-16 b\n1: Cy 2026-12-15 c\n"),
           std::string_view("bzr log --line\n3: Ann 2026-12-17 a\nnot a row\n2: Ann 2026-12-17 b\n1: Ann 2026-12-17 c\n"),
           std::string_view("3: Ann 2026-12-17 a\n2: Ann 2026-12-17 b\n1: Ann 2026-12-17 c\n"),
       }) {
    const std::string out = compact_bzr_log_for_ai(kept);
    // Neither an owner line nor a day heading may appear; other small changes to the text are not
    // checked.
    EXPECT_EQ(out.find("OW:@"), std::string::npos) << out;
    EXPECT_EQ(out.find("[2026"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace brevitron::vcs_bzr
