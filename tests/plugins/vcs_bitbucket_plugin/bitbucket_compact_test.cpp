/*
 * Checks the digests that shorten Bitbucket command output to a few tagged lines. The table hands
 * raw text to a digest function and compares the whole result, so spacing and dropped lines count
 * too. The entry tests then send sample files through the two public functions while a
 * HostingRoute or NoRoute object is alive, which decides whether rows are rewritten or left in
 * their columns. The last test feeds oversized and malformed text and asks just that no exception
 * escapes.
 */
#include "plugins/vcs_bitbucket_plugin/bitbucket_compact.hpp"

#include "plugins/vcs_hosting_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron::vcs_bitbucket {
namespace {

using testing::HostingRoute;
using testing::NoRoute;
using testing::padded;
using testing::read_test_data;
using testing::TextCase;

class BbDigestTest : public testing::TextTableTest {};
TEST_P(BbDigestTest, Digests) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// Expected text is exact, down to the double space where issue 5 has no title and the space that
// ends DESC. In the list digests a row is rewritten if its parts can be told apart: "PR 7 Fix
// alice merged" becomes "#7 ST:MERGED OW:@alice Fix", while "PR x ..." has no number and stays
// raw. The long s in the state of issue 7 must still fold to CLOSED. A line that already starts
// with "!" gets no second mark.
INSTANTIATE_TEST_SUITE_P(
    Table, BbDigestTest,
    ::testing::Values(
        TextCase{"ShortAfterEscapesIsReturnedClean", compact_bitbucket_other_for_ai,
                   "\x1b[1m\x1b[0m\x1b[1m\x1b[0m\x1b[1m" + std::string(40, 'z'), std::string(40, 'z')},
        TextCase{"Filter", compact_bitbucket_other_for_ai,
                   padded("bitbucket pr list\nbitbucket pr list\nDescription: fixes login\nChanges: 3\n"
                          "Pull request #4 merged\ncreated: today\nUpdated: now\nhttps://bitbucket.org/x\nURL: x\n"
                          "ID TITLE AUTHOR\nId Title Author\nmerge conflict in a.txt\n!push failed\n\u2713 Done\n"
                          "==========\n"),
                   "bitbucket pr list\nbitbucket pr list\nId Title Author\n!merge conflict in a.txt\n!push failed\n"
                   "\u2713 Done"},
        TextCase{"PrList", compact_bb_pr_list,
                   "bitbucket pr list\nPR 42 Fix login alice open 2d\nPR 7 Fix alice merged\nPR 7 alice OPEN now\n"
                   "PR 7 alice merged\nPR x Fix login alice open\nPR 9 FIX API DOCS alice OPEN\n"
                   "bitbucket pr list\n----------\n",
                   "bitbucket pr list\n#42 ST:OPEN OW:@alice Fix login\n#7 ST:MERGED OW:@alice Fix\n"
                   "PR 7 alice OPEN now\nPR 7 alice merged\nPR x Fix login alice open\nbitbucket pr list"},
        TextCase{"IssueList", compact_bb_issue_list,
                   "bitbucket issue list\n12 Login fails open alice major\n5 resolved bob minor\n"
                   "6 Odd new carol minor\n7 Long s clo\u017Fed dan trivial\nbitbucket issue list\n",
                   "bitbucket issue list\n#12 ST:OPEN OW:@alice Login fails PRI:major\n#5 ST:RESOLVED OW:@bob  PRI:minor\n"
                   "6 Odd new carol minor\n#7 ST:CLOSED OW:@dan Long s PRI:trivial"},
        TextCase{"PrCreate", compact_bb_pr_create,
                   "bitbucket pr create --title x\nTitle: Fix login\nSource: feature -> main\n\u2713 Created PR #12\n"
                   "https://bitbucket.org/w/r/pull-requests/12\n",
                   "bitbucket pr create --title x\nSRC:feature->main\nCreated PR #12"},
        TextCase{"PrView", compact_bb_pr_view,
                   "bitbucket pr view 12\nPull request #12: Fix login\nState: open\nAuthor: Alice Smith\n"
                   "Source: feature -> main\nReviewers: bob (approved), carol\nCreated: 2024-01-01\nDescription:\n"
                   "Fixes the form.\nCreated: by the bot\n\nTasks\nComments: 2\nStatus: ignored\n",
                   "bitbucket pr view 12\nST:OPEN OW:@Alice Smith BR:feature->main RV:bob(approved),carol\nDESC: Fixes the form. "}),
    testing::case_name);

TEST(BbEntryTest, RoutedSamples) {
  // Must stay a named local: the route has to be in force for both calls below.
  const HostingRoute route;
  const std::string view = read_test_data("vcs_bitbucket", "pr_view.txt");
  EXPECT_EQ(compact_bitbucket_other_for_ai(view),
            "bitbucket pr view 57\nST:OPEN OW:@Priya Natarajan BR:feature/webhook-retry->main RV:tom(approved),ines(needs work),li\n"
            "DESC: Retries failed deliveries with exponential back-off. Gives up after five attempts and logs the "
            "payload id. ");
  const std::string list = read_test_data("vcs_bitbucket", "pr_list.txt");
  // The log entry point still yields the pull request list form, so the echoed command picks the
  // digest, not the function called.
  EXPECT_EQ(compact_bitbucket_log_for_ai(list),
            "bitbucket pr list --state OPEN\n#57 ST:OPEN OW:@priya Add retry to the webhook sender\n"
            "#55 ST:OPEN OW:@renovate Bump openssl\n#54 ST:OPEN OW:@dana Fix typo in readme");
}

TEST(BbEntryTest, UnroutedAndGrowing) {
  const NoRoute no_route;
  const std::string list = read_test_data("vcs_bitbucket", "pr_list.txt");
  // With no route the rows keep their wording and column gaps; the ruler and heading rules do not
  // depend on it.
  EXPECT_EQ(compact_bitbucket_log_for_ai(list),
            "bitbucket pr list --state OPEN\nPR  57  Add retry to the webhook sender  priya  OPEN  2h\n"
            "PR  55  Bump openssl  renovate  OPEN  1d\nPR  54  Fix typo in readme  dana  OPEN  3d");
  const std::string marked = "push failed\nmerge conflict\npush rejected\nfetch failed\nerror: x\n";
  // Failure marks add a byte per line, so this output may reach the input's length: the text is 63
  // bytes and the result must exceed 62.
  EXPECT_GT(compact_bitbucket_other_for_ai(marked).size(), marked.size() - 1);
  EXPECT_EQ(compact_bitbucket_other_for_ai(padded("\n")), "");
}

TEST(BbHostileTest, ReturnsAResult) {
  const HostingRoute route;
  // One unbroken word of 1,048,576 letters, followed by what could be the tail of a row.
  EXPECT_NO_THROW(compact_bitbucket_other_for_ai("bitbucket pr list\n" + std::string(1 << 20, 'A') + " 1 b c OPEN"));
  // The issue number does not fit in 64 bits, and the 0xff bytes are not valid UTF-8.
  EXPECT_NO_THROW(compact_bitbucket_other_for_ai("bitbucket issue list\n99999999999999999999999 a OPEN b c\n" +
                                      std::string(100, '\xff')));
  // The description is opened and then gets 100,000 empty lines with no field to close it.
  EXPECT_NO_THROW(compact_bitbucket_other_for_ai("bitbucket pr view 1\nDescription:\n" + std::string(100000, '\n')));
}

}  // namespace
}  // namespace brevitron::vcs_bitbucket
