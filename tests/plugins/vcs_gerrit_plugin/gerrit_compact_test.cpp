/*
 * Checks how Gerrit and git push output is condensed. A table pairs a digest or entry point with
 * an input and the exact text it must return, which covers the line rules one at a time. The later
 * tests send whole sample files through the entry points with and without a route, since the route
 * decides whether a command reaches its own digest or the general filter. The last test feeds very
 * long, unbalanced lines and only asks that the calls return.
 */
#include "plugins/vcs_gerrit_plugin/gerrit_compact.hpp"

#include "plugins/vcs_hosting_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron::vcs_gerrit {
namespace {

using testing::HostingRoute;
using testing::NoRoute;
using testing::padded;
using testing::read_test_data;
using testing::TextCase;

// Inside this namespace "testing" finds the project's own helpers first, so GoogleTest's names
// need the leading "::", as in ::testing::Values below.
class GerritDigestTest : public testing::TextTableTest {};
// The query rows start a new line at each "change" followed by an id beginning with "I"; "Change
// 12" does not count. Fields seen before the first change form a line of their own, and the
// command moves above them. A value runs from the first colon, so a time such as 10:42:13 stays
// whole.
TEST_P(GerritDigestTest, Digests) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// Quotes and parentheses are matched from the first opening to the last closing mark, so "(a (b)
// c)" gives "a (b) c" and 'main' (from 'dev') gives "main' (from 'dev". Review and checkout
// results follow the command after a colon; without a command, a review still lists its votes but
// a checkout returns nothing. A push joins its refs with commas, shortens refs/changes/45/12345/2
// to "@45/12345/2" and skips a line with two arrows. In the filter row "Resolving deltas..." is
// dropped as progress, while a 40-character line ending in dots is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, GerritDigestTest,
    ::testing::Values(
        TextCase{"ShortAfterEscapes", compact_gerrit_log_for_ai, "\x1b[31m" + std::string(45, 'g'),
                   std::string(45, 'g')},
        TextCase{"Filter", compact_gerrit_log_for_ai,
                   "gerrit ls-projects\ngerrit version\nremote: Processing changes: refs: 1\n"
                   "remote: error: branch is locked\nCounting objects: 5\nResolving deltas...\nfatal: could not read\n"
                   "...\n" + std::string(37, 'w') + "...\n",
                   "gerrit ls-projects\n!remote: error: branch is locked\nfatal: could not read\n" +
                       std::string(37, 'w') + "..."},
        // A line already labelled "URL:" keeps a single label.
        TextCase{"Addresses", compact_gerrit_other_for_ai,
                   padded("gerrit x\nhttps://github.com/org/repo/pull/1\nhttps\nURL: https://review.example.com/c/12345\n"
                          "URL: ssh://review.example.com:29418/tools/build\nssh://review.example.com:29418/x\n"),
                   "gerrit x\nURL:gh:org/repo/pull/1\nURL:https\nURL:gr:c/12345\nURL:ssh:gr:tools/build\n"
                   "ssh://review.example.com:29418/x"},
        TextCase{"Query", compact_gerrit_query,
                   "gerrit query --format text status:open\nchange I8473b95934b5732ac55d2631\n  project: tools/build\n"
                   "  branch: main\n  subject: Fix the parser\n  status: NEW\n  reviewers: alice, bob\nchange Ia1b2c3\n"
                   "  project: web\n  owner:\n    name: Carol\n",
                   "gerrit query --format text status:open\n"
                   "CHG @I8473b95934b5732ac55d2631 PRJ:tools/build BR:main SJ:Fix the parser ST:NEW RV:alice,bob\n"
                   "CHG @Ia1b2c3 PRJ:web name:Carol"},
        TextCase{"QueryFieldsBeforeAChange", compact_gerrit_query,
                   "Subject: X\ngerrit query a\n  updated: 2024-03-01 10:42:13\nRV: a,,b\ngerrit query b\nChange 12\n"
                   "change I1\n",
                   "gerrit query a\nSJ:X UP:2024-03-01 10:42:13 RV:a,,b\nCHG @I1"},
        TextCase{"Review", compact_gerrit_review,
                   "gerrit review 12345,2 --code-review +2\nCode-Review+2 (Alice Example)\nVerified+1 (CI Bot)\n"
                   "description: fix\nLabel (a (b) c)\na) b (c\n",
                   "gerrit review 12345,2 --code-review +2: CR+2@Alice Example, V+1@CI Bot, Label@a (b) c"},
        TextCase{"ReviewWithoutEcho", compact_gerrit_review, "Verified-1 (CI)\n", "V-1@CI"},
        TextCase{"ReviewNothing", compact_gerrit_review, "nothing here\n", ""},
        TextCase{"Checkout", compact_gerrit_checkout,
                   "gerrit checkout 12345\nSwitched to branch 'review/alice/fix'\n"
                   "Your branch is up to date with 'origin/main'.\n",
                   "gerrit checkout 12345: *review/alice/fix (up-to-date)"},
        TextCase{"CheckoutQuotes", compact_gerrit_checkout,
                   "gerrit checkout 1\nSwitched to branch \"dq\"\nSwitched to branch 'main' (from 'dev')\n",
                   "gerrit checkout 1: *main' (from 'dev"},
        TextCase{"CheckoutBracketed", compact_gerrit_checkout,
                   "gerrit checkout 2\nSwitched to branch '[detached]'\nYour branch is ahead of 'x' by 1\n",
                   "gerrit checkout 2: *[detached] (ahead)"},
        TextCase{"CheckoutWithoutBranch", compact_gerrit_checkout, "gerrit checkout 12345\n", "gerrit checkout 12345"},
        TextCase{"CheckoutWithoutEcho", compact_gerrit_checkout, "Switched to branch 'x'\n", ""},
        TextCase{"Push", compact_gerrit_push,
                   "git push origin HEAD:refs/for/main\nEnumerating objects: 5, done.\n"
                   "remote: Processing changes: new: 1\nTo ssh://review.example.com:29418/tools/build\n"
                   " * [new reference]   HEAD -> refs/for/main\nrefs/changes/45/12345/2 -> refs/changes/45/12345/2\n"
                   "refs/heads/main -> refs/heads/main\na -> b -> c\nPushed to review\nPushed again\n",
                   "git push origin HEAD:refs/for/main\n* [new reference]   HEAD->refs/for/main, @45/12345/2, main\n"
                   "Pushed again"}),
    testing::case_name);

TEST(GerritEntryTest, RoutedSamples) {
  // The object must stay alive for the whole test, as the checks below depend on the route it sets
  // up.
  const HostingRoute route;
  // Fields without a short label keep their own name, as in "number:12345". The closing statistics
  // join the same row because no new change begins before them.
  EXPECT_EQ(compact_gerrit_other_for_ai(read_test_data("vcs_gerrit", "query.txt")),
            "gerrit query --format text status:open project:tools/build\n"
            "CHG @I8473b95934b5732ac55d2631a1b2c3d4e5f60718 PRJ:tools/build BR:main "
            "ID:I8473b95934b5732ac55d2631a1b2c3d4e5f60718 number:12345 SJ:Fix the parser for quoted include paths "
            "name:Alice Example email:alice@example.com url:https://review.example.com/c/tools/build/+/12345 "
            "createdOn:2024-03-01 10:42:13 UTC lastUpdated:2024-03-02 08:01:55 UTC open:true ST:NEW type:stats "
            "rowCount:1 runTimeMilliseconds:14");
  // The same sample is used without a route in the next test, so the two expected texts show what
  // the push digest adds: progress lines go and the spaces around the arrow close up.
  EXPECT_EQ(compact_gerrit_log_for_ai(read_test_data("vcs_gerrit", "push.txt")),
            "git push origin HEAD:refs/for/main\nURL:gr:c/tools/build/+/12346 Add retries to the fetch step [NEW]\n"
            "* [new reference]   HEAD->refs/for/main");
  // Another first word leaves the block to the filter.
  EXPECT_EQ(compact_gerrit_log_for_ai(padded("git fetch origin\nremote: Counting\n")), "git fetch origin");
}

TEST(GerritEntryTest, UnroutedPush) {
  const NoRoute no_route;
  // Without a route the general filter handles the push: the address is still shortened, but
  // object counts, the "To" line and the spaced arrow remain.
  EXPECT_EQ(compact_gerrit_other_for_ai(read_test_data("vcs_gerrit", "push.txt")),
            "git push origin HEAD:refs/for/main\nEnumerating objects: 7, done.\nDelta compression using up to 8 threads\n"
            "Compressing objects: 100% (4/4), done.\nTotal 4 (delta 3), reused 0 (delta 0), pack-reused 0\n"
            "URL:gr:c/tools/build/+/12346 Add retries to the fetch step [NEW]\n"
            "To ssh://review.example.com:29418/tools/build\n* [new reference]   HEAD -> refs/for/main");
}

TEST(GerritHostileTest, ReturnsAResult) {
  // With the route in place these inputs are handled by the checkout, review and push digests, not
  // just the filter.
  const HostingRoute route;
  // The opening quote is followed by about a million brackets and never closed, so the search for
  // a branch name must give up cleanly at the end.
  EXPECT_NO_THROW(compact_gerrit_log_for_ai("gerrit checkout 1\nSwitched to branch '" + std::string(1 << 20, '[')));
  // All the closing parentheses come before the single opening one, so no pair exists however far
  // the search goes.
  EXPECT_NO_THROW(compact_gerrit_log_for_ai("gerrit review 1\n" + std::string(100000, ')') + "(" + "\xff\xfe"));
  EXPECT_NO_THROW(compact_gerrit_log_for_ai("git push x\n" + std::string(100000, '-') + " -> " + "\x00\x01"));
  EXPECT_FALSE(extract_quoted_re().pattern().empty());
}

}  // namespace
}  // namespace brevitron::vcs_gerrit
