/*
 * Covers the shortening of cvs output from single lines up to the public entry points. Line rules
 * decide what is noise or a status row, digests apply them to one command's text, and the entry
 * points choose a digest and guard its result. The choice depends on the route capabilities in
 * force, so tests hold a scoped object for either the built-in set or one route keyed on the word
 * cvs. Later tests replay captured files, check that log messages survive, and bound the output
 * size on hostile input.
 */
#include "plugins/vcs_cvs_plugin/cvs_compact.hpp"

#include "plugins/vcs_cvs_plugin/parser.hpp"

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_cvs {
namespace {

using Fn = std::string (*)(std::string_view);

// Builds the capability set with a single route named "vcs" that reacts to the word cvs. The
// caller must keep the returned object in a named variable for as long as the route is needed.
ScopedRouteCapabilities cvs_route() {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"cvs"};
  return ScopedRouteCapabilities({route});
}

std::string fixture(std::string_view name) { return testing::read_test_data("vcs_cvs", name); }

// Matching ignores case. "done" counts as noise just as a whole line, so "done." is kept, since it
// could be someone's sentence.
TEST(CvsLineTest, Noise) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"cvs update: Updating src", true}, {"CVS UPDATE: UPDATING SRC", true}, {"done", true},
      {"DONE", true},                     {"done.", false},                   {"12 files updated", true},
      {"Checking in a.c;", true},         {"cvs tag: Tagging .", true},       {"New directory `x' -- ignored", true},
      {"Annotations for a.c", true},      {"You have no outstanding edits", true},
      {"M src/a.c", false},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(is_cvs_noise(line), want);
  }
}

// A status row needs a known letter, a space and a path, once the ends are trimmed; "M" alone or
// "Mx a.c" yields nothing. T is refused here although the tag digest accepts it. The boilerplate
// rule must tell "Branch:" from "branches:", because the latter belongs to a revision and is kept.
TEST(CvsLineTest, StatusMapAndBoilerplate) {
  EXPECT_EQ(map_cvs_status("  M src/a.c "), "ST:M src/a.c");
  EXPECT_EQ(map_cvs_status("? notes.txt"), "ST:? notes.txt");
  for (const char* line : {"D src/a.c", "M", "M ", "Mx a.c", "T a.c"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(map_cvs_status(line), std::nullopt);
  }
  EXPECT_TRUE(is_cvs_log_boilerplate("Branch:"));
  EXPECT_TRUE(is_cvs_log_boilerplate("keyword substitution: kv"));
  EXPECT_FALSE(is_cvs_log_boilerplate("branches:  1.1.2;"));
  EXPECT_EQ(collapse_ws("\t a  \t b  "), "a b");
}

// One row of the digest table: a plain function, the text it gets and the exact result.
struct DigestCase {
  const char* name;
  Fn digest;
  std::string text;
  std::string want;
};

TEST(CvsDigestTest, Table) {
  const std::vector<DigestCase> cases = {
      {"Tag", compact_cvs_tag, "cvs tag REL_1\ncvs tag: Tagging .\nT a.c\nT  src/b.c\nM x.c\nnoise\n",
       "cvs tag REL_1\nST:T a.c\nST:T src/b.c\nST:M x.c"},
      {"CommitClassic", compact_cvs_commit,
       "cvs commit -m fix\nChecking in a.c;\n/cvsroot/proj/a.c,v  <--  a.c\nnew revision: 1.2; previous revision: "
       "1.1\ndone\n",
       "cvs commit -m fix\nCM:a.c@? /cvsroot/proj/a.c,v  <--  a.c"},
      {"CommitRevision", compact_cvs_commit, "Checking in a.c;\n1.2\n/cvsroot/proj/a.c,v  <--  a.c\n",
       "CM:a.c@1.2 /cvsroot/proj/a.c,v  <--  a.c"},
      {"CommitPendingWithoutLine", compact_cvs_commit, "Checking in a.c;\n", ""},
      {"Unedit", compact_cvs_unedit, "cvs unedit a.c\nYou have no outstanding edits to  a.c \ncvs unedit: x\ndone\n",
       "cvs unedit a.c\nNo edits: a.c\ncvs unedit: x"},
      {"StatusBlock", compact_cvs_status,
       "cvs status a.c\n==========\nFile: a.c   \tStatus: Up-to-date\n   Working revision:\t1.2\n"
       "   Sticky Options:\t(none)\nv1   beta\nplain   line\n",
       "cvs status a.c\nFile: a.c Status: OK\nWR: 1.2\nOpts: (none)\nv1 beta\nplain   line"},
      {"LogCmd", compact_cvs_log_cmd,
       "cvs log a.c\nhead: 1.2\nbranch:\n--------\nrevision 1.2\ndate: 1;  author: al;\nmsg   kept\nbranches:  1.2.2;\n",
       "cvs log a.c\nrevision 1.2\ndate: 1; author: al;\nmsg   kept\nbranches: 1.2.2;"},
      {"BlankOnly", compact_cvs_log_cmd, "\n \n\t\n", ""},
  };
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.digest(c.text), c.want);
  }
  // Blank input must give an empty string in each of these digests, without a leftover newline.
  for (Fn digest : {compact_cvs_tag, compact_cvs_commit, compact_cvs_status, compact_cvs_unedit, compact_cvs_log_cmd}) {
    EXPECT_EQ(digest("\n  \n"), "");
  }
}

// The text is 17 bytes and would otherwise become "ST:M a.c"; below the length cutoff even the
// spacing and the final newline stay.
TEST(CvsEntryTest, ShortBlocksComeBackUnchanged) {
  const std::string text = "cvs up\nM     a.c\n";
  for (Fn entry : {compact_cvs_dispatch, compact_cvs_log_for_ai, compact_cvs_status_for_ai,
                   compact_cvs_log_family_for_ai, compact_cvs_other_for_ai, compact_cvs_history_lines}) {
    EXPECT_EQ(entry(text), text);
  }
}

TEST(CvsEntryTest, GenericFilterWithoutRoute) {
  // The built-in routes do not select a cvs digest, so a general line filter does the work: it
  // maps status letters and puts "!" before conflict lines.
  const ScopedRouteCapabilities builtin(builtin_run_route_capabilities());
  EXPECT_EQ(compact_cvs_status_for_ai(fixture("update.txt")),
            "cvs -q update -d\nST:U src/lexer.c\nST:P src/parser.c\nST:M src/main.c\n"
            "RCS file: /var/cvsroot/proj/src/util.c,v\nretrieving revision 1.7\nretrieving revision 1.8\n"
            "Merging differences between 1.7 and 1.8 into util.c\n!rcsmerge: warning: conflicts during merge\n"
            "!cvs update: conflicts found in src/util.c\nST:C src/util.c\nST:? src/scratch.o\nST:U doc/manual.txt");
  // A line that already starts with "!" is neither marked again nor has its spaces folded, unlike
  // the plain line after it.
  EXPECT_EQ(compact_cvs_dispatch("cvs commit\n! commit error: aborted   now\nplain\t\ttext\n"),
            "cvs commit\n! commit error: aborted   now\nplain text");
}

TEST(CvsEntryTest, AnchorRule) {
  const ScopedRouteCapabilities builtin(builtin_run_route_capabilities());
  // Opens with a noise line instead of a command, which shows which entry points restore the first
  // line.
  const std::string text = "Updating src\nM      src/a.c\nM      src/b.c\n";
  EXPECT_EQ(compact_cvs_status_for_ai(text), "Updating src\nST:M src/a.c\nST:M src/b.c");
  EXPECT_EQ(compact_cvs_log_family_for_ai(text), "Updating src\nST:M src/a.c\nST:M src/b.c");
  // The general entry point does not restore the first line, so it starts with the first status
  // row.
  EXPECT_EQ(compact_cvs_other_for_ai(text), "ST:M src/a.c\nST:M src/b.c");
  // Every line dropped: the empty body stays empty.
  EXPECT_EQ(compact_cvs_status_for_ai("Updating src\nUpdating lib\nUpdating doc\n"), "");
  // Never longer than the input, even with the anchor put back.
  const std::string tight = "updating a long directory name here\nM a\n";
  EXPECT_EQ(compact_cvs_status_for_ai(tight), tight);
}

TEST(CvsEntryTest, DigestsChosenByCommandWords) {
  // With this route the command word after cvs selects the digest: status, log, update and unedit
  // below.
  const ScopedRouteCapabilities route = cvs_route();
  EXPECT_EQ(compact_cvs_status_for_ai(fixture("status.txt")),
            "cvs status src/main.c src/lexer.c\nFile: main.c Status: M\nWR: 1.12 2024-03-02 09:14:55 -0000\n"
            "RR: 1.12 /var/cvsroot/proj/src/main.c,v\nCommit Identifier: UrYq9QfR4kB2xYzE\nTag: (none)\n"
            "Date: (none)\nOpts: (none)\nFile: lexer.c Status: NP\nWR: 1.4\nRR: 1.5 /var/cvsroot/proj/src/lexer.c,v\n"
            "Commit Identifier: 7c2PqL0aZ1mNoXy\nTag: (none)\nDate: (none)\nOpts: (none)");
  // The header of the file is gathered into one line with its head and revision counts, while
  // symbolic names with their revisions are kept above it.
  EXPECT_EQ(compact_cvs_log_family_for_ai(fixture("log.txt")),
            "cvs log src/lexer.c\nRCS file: /var/cvsroot/proj/src/lexer.c,v\nREL_1_0: 1.3\n"
            "head: 1.5; total revisions: 5; selected revisions: 5\nrevision 1.5\n"
            "date: 2024/03/04 16:20:01; author: alice; state: Exp; lines: +12 -3; commitid: 7c2PqL0aZ1mNoXy;\n"
            "Recognise hexadecimal literals.\nrevision 1.4\n"
            "date: 2024/02/27 11:02:40; author: bob; state: Exp; lines: +1 -1; commitid: a9PfQ2w1ZkL0;\n"
            "Fix an off-by-one in the token buffer.");
  // The update digest neither collapses nor marks failures.
  EXPECT_EQ(compact_cvs_dispatch("cvs update -d\ncvs update: Updating .\nM src/a.c\nmerge   failed\n"),
            "cvs update -d\nST:M src/a.c\nmerge   failed");
  EXPECT_EQ(compact_cvs_dispatch("cvs unedit a.c\nYou have no outstanding edits to a.c\n"),
            "cvs unedit a.c\nNo edits: a.c");
}

// Each file's head, default branch, non-default keyword expansion and revision counts are
// kept once, and message lines come back as written whatever word they open with, with or
// without the command words read through a route.
TEST(CvsEntryTest, LogKeepsHeadCountsAndMessages) {
  const std::string text = fixture("real_log_messages.txt");
  // Used in the expected text as a complete revision. Its message has lines that resemble noise, a
  // status row and header fields, which the line rules would drop or rewrite if they were applied
  // inside a message.
  const std::string revision_9 =
      "revision 1.9\ndate: 2026-12-17 06:37:51 +0000; author: root; state: Exp; lines: +1 -0; "
      "commitid: 1006B23833F10F4DB79;\nroot: root round 2\nUpdating docs and A new parser (done)\n"
      "M branch: head: total revisions: 2\n";
  // The second file has no selected revision but still gets its header, otherwise a reader could
  // not tell that it was looked at. Its keyword mode "b" is written out; a mode of kv, as in the
  // cases below, is left out.
  const std::string want =
      "cvs log -r1.8: f1.c img.bin\nRCS file: /var/cvsroot/proj/f1.c,v\nBR_1: 1.5.0.2\nREL_1: 1.5\n"
      "start: 1.1.1.1\nvendor: 1.1.1\nhead: 1.9; total revisions: 11; selected revisions: 2\n" +
      revision_9 +
      "revision 1.8\ndate: 2026-12-17 06:37:50 +0000; author: root; state: Exp; lines: +1 -0; "
      "commitid: 1006B23833E10EC46F0;\nroot: root round 1\nUpdating docs and A new parser (done)\n"
      "M branch: head: total revisions: 2\nRCS file: /var/cvsroot/proj/img.bin,v\n"
      "keyword substitution: b\nhead: 1.1; total revisions: 1; selected revisions: 0";
  {
    const ScopedRouteCapabilities builtin(builtin_run_route_capabilities());
    EXPECT_EQ(compact_cvs_log_family_for_ai(text), want);
  }
  const ScopedRouteCapabilities route = cvs_route();
  EXPECT_EQ(compact_cvs_log_family_for_ai(text), want);
  // These rows run under the cvs route set above. In the second one the message is the single word
  // "done", which is noise elsewhere but has to survive as the text of a revision.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // rlog names no working file; a default branch is written with the head.
      {"cvs rlog proj\nRCS file: /r/proj/a.c,v\nhead: 1.1\nbranch: 1.1.1\nlocks: strict\naccess list:\n"
       "symbolic names:\nkeyword substitution: kv\ntotal revisions: 2;\tselected revisions: 2\ndescription:\n"
       "----------------------------\nrevision 1.1\ndate: 1;  author: al;\nA new file\n"
       "=============================================================================\n",
       "cvs rlog proj\nRCS file: /r/proj/a.c,v\nhead: 1.1; branch: 1.1.1; total revisions: 2; selected revisions: 2\n"
       "revision 1.1\ndate: 1; author: al;\nA new file"},
      // A record cut above its RCS file line, read without its command line.
      {"Working file: a.c\nhead: 1.3\nbranch:\nlocks: strict\naccess list:\nsymbolic names:\n"
       "keyword substitution: kv\ntotal revisions: 3;\tselected revisions: 1\ndescription:\n"
       "----------------------------\nrevision 1.3\ndate: 1;  author: al;\ndone\n",
       "Working file: a.c\nhead: 1.3; total revisions: 3; selected revisions: 1\nrevision 1.3\n"
       "date: 1; author: al;\ndone"},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(compact_cvs_log_family_for_ai(input), output);
  }
}

// The hunk's context lines keep their leading space: code comes back as printed.
TEST(CvsEntryTest, DiffDropsRulerAndOneFileHeader) {
  // Of the two file header lines the "+++" one is kept, with its tab and time, and the hunk header
  // follows it directly.
  EXPECT_EQ(compact_cvs_diff_for_ai(fixture("diff.txt")),
            "cvs diff -u src/main.c\nIndex: src/main.c\nRCS file: /var/cvsroot/proj/src/main.c,v\n"
            "retrieving revision 1.12\ndiff -u -r1.12 main.c\n+++ src/main.c\t4 Mar 2024 16:20:01 -0000\n"
            "@@ -10,7 +10,8 @@\n int main(int argc, char **argv)\n {\n-    int rc = run(argc, argv);\n"
            "+    int rc;\n+    rc = run(argc, argv);\n     return rc;\n }");
  // History output has its own columns and is handed back byte for byte, final newline included,
  // although it is longer than the short blocks tested above.
  const std::string history = "cvs history -c -a\nM 2024-03-04 16:20 +0000 alice 1.5 lexer.c proj/src ==\n";
  EXPECT_EQ(compact_cvs_history_lines(history), history);
}

// Output of a real cvs (tests/data/vcs_cvs/generate_real.sh).
TEST(CvsEntryTest, RealToolOutput) {
  {
    const ScopedRouteCapabilities builtin(builtin_run_route_capabilities());
    EXPECT_EQ(compact_cvs_status_for_ai(fixture("real_update.txt")), "cvs update\nST:? TODO\nST:M src/lexer.c");
  }
  const ScopedRouteCapabilities route = cvs_route();
  EXPECT_EQ(compact_cvs_log_family_for_ai(fixture("real_tag.txt")),
            "cvs tag -F REL_1_1\nST:T src/lexer.c\nST:T src/main.c");
  // The parsers render differently from the digests: the update parser omits the command line and
  // the ST: prefix, and the tag parser lifts REL_1_1 out of the echoed command, passing over the
  // -F option.
  EXPECT_EQ(process_parser(CvsUpdateParser{}, fixture("real_update.txt")), "? TODO\nM src/lexer.c");
  EXPECT_EQ(process_parser(CvsTagParser{}, fixture("real_tag.txt")),
            "ST:tag(REL_1_1) src/lexer.c\nST:tag(REL_1_1) src/main.c");
  for (const char* name : {"real_commit.txt", "real_diff.txt", "real_log.txt", "real_status.txt", "real_tag.txt",
                           "real_update.txt"}) {
    SCOPED_TRACE(name);
    const std::string text = fixture(name);
    // The first line is the command; without any newline, substr would take the whole text.
    const std::string command(text.substr(0, text.find('\n')));
    for (Fn entry : {compact_cvs_log_family_for_ai, compact_cvs_status_for_ai, compact_cvs_diff_for_ai}) {
      const std::string out = entry(text);
      EXPECT_LE(out.size(), text.size());
      // These three entry points must keep the command on top whichever command produced the text,
      // even when it does not match their name.
      EXPECT_TRUE(out.starts_with(command)) << out;
    }
    // The general entry point may drop the first line, so just its size is bounded.
    EXPECT_LE(compact_cvs_other_for_ai(text).size(), text.size());
  }
  // Asks for a saving of more than a quarter, so a change that quietly falls back to the
  // unshortened text fails here.
  EXPECT_LT(compact_cvs_status_for_ai(fixture("real_status.txt")).size(), fixture("real_status.txt").size() * 3 / 4);
  EXPECT_LT(compact_cvs_log_family_for_ai(fixture("real_log.txt")).size(), fixture("real_log.txt").size() * 3 / 4);
}

TEST(CvsEntryTest, HostileInputNeverGrowsOrHangs) {
  // A status letter repeated 1,048,576 times with no space or path, so it must not be taken for a
  // status row.
  std::string huge = "cvs update\n" + std::string(1 << 20, 'M') + "\n";
  std::string binary = "cvs status\n";
  // Goes through all 256 byte values 16 times, which brings in zero bytes, line breaks and invalid
  // UTF-8.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i % 256);
  // Ends inside a revision number, with the commit digest still waiting for its arrow line.
  const std::string truncated = "cvs commit\nChecking in a.c;\n1.";
  for (const std::string& text : {huge, binary, truncated}) {
    for (Fn entry : {compact_cvs_log_for_ai, compact_cvs_status_for_ai, compact_cvs_other_for_ai,
                     compact_cvs_diff_for_ai}) {
      EXPECT_LE(entry(text).size(), text.size());
    }
  }
}

}  // namespace
}  // namespace brevitron::vcs_cvs
