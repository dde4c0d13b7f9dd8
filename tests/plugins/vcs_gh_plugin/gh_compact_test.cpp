/*
 * Checks the digests that shorten gh output against exact expected text, mostly in tables whose
 * named rows hold a function, its input and the wanted result. The tables move from small to
 * large: single fields and listing rows, then one digest per command, then the dispatcher that
 * chooses a digest by the echoed command line or falls back to filtering, then two entry points on
 * sample files. Some tests build a route object first and keep it alive through the calls, though
 * it is passed to none of them. The last test feeds oversized and broken input and asks only for a
 * bounded result or no exception.
 */
#include "plugins/vcs_gh_plugin/gh_compact.hpp"

#include "plugins/vcs_hosting_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron::vcs_gh {
namespace {

using testing::HostingRoute;
using testing::MaybeCase;
using testing::NoRoute;
using testing::padded;
using testing::read_test_data;
using testing::TextCase;

// Rows of this table may want nullopt, which says that the text was refused. That differs from an
// empty string, so the comparison has to be made on the optional itself.
class FieldFunctionTest : public testing::MaybeTableTest {};
TEST_P(FieldFunctionTest, Rewrites) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// The four small wrappers here give functions with different jobs one shape, string_view in and
// optional string out, so that a single table can hold them side by side.
std::optional<std::string> kv(std::string_view s) { return compact_gh_kv(s); }
// One listing row read by the pull-request listing digest; nullopt when the digest drops it.
std::optional<std::string> row(std::string_view s) {
  // The listing digest expects the echoed command as the first line, so a lone row needs one put
  // before it. The same constant is used to cut it off again, so both ends must stay in step.
  constexpr std::string_view kHeader = "gh pr list\n";
  const std::string out = compact_gh_pr_list(std::string(kHeader) + std::string(s));
  // A kept row leaves the echo, its line break and the row. When the row is dropped the output no
  // longer has that line break after the echo, so the prefix test fails: "#5 only three" ends up
  // as nullopt here.
  if (!out.starts_with(kHeader)) return std::nullopt;
  // The rest is returned untrimmed on purpose of the table: a row with an empty title, such as "#3
  // [OPEN] [docs] dev3", is expected with the space that follows the owner still in place.
  return out.substr(kHeader.size());
}
std::optional<std::string> result(std::string_view s) { return compact_gh_result(s); }
std::optional<std::string> url(std::string_view s) { return abbreviate_gh_url(s); }

// An empty value refuses a key-value line, while an empty key does not: ": x" gives ":x". A
// listing row needs a leading '#' and more than three fields. It is read from its end: in "#12 Fix
// crash feature-x [OPEN] dev1 2024-01-15" the date becomes CR, the word before it OW, the
// bracketed word ST, and what remains is the title. Without a date the last word is the owner, and
// without a bracketed state the code is "ST:?". An owner/repo column is left out of the title.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldFunctionTest,
    ::testing::Values(
        MaybeCase{"KvDashStatus", kv, "- Status: open", "ST:open"},
        MaybeCase{"KvOnlyFirstColonSplits", kv, "Title: Fix: the crash", "title:Fix: the crash"},
        MaybeCase{"KvHtmlUrl", kv, "HTML_URL: https://github.com/o/r/pull/4", "URL:gh:o/r/pull/4"},
        MaybeCase{"KvEmptyValue", kv, "Name:", std::nullopt},
        MaybeCase{"KvNoColon", kv, "just words", std::nullopt},
        MaybeCase{"KvEmptyKey", kv, ": x", ":x"},
        MaybeCase{"KvTwoWordKey", kv, "Default branch: main", "DB:main"},
        MaybeCase{"UrlTwoPrefixes", url, "https://github.com/a and https://bitbucket.org/b", "gh:a and bb:b"},
        MaybeCase{"UrlGistAndApi", url, "https://gist.github.com/x https://api.github.com/repos/o/r",
                  "gist:x api:o/r"},
        MaybeCase{"RowDated", row, "#12 Fix crash feature-x [OPEN] dev1 2024-01-15",
                  "#12 ST:OPEN OW:@dev1 CR:2024-01-15 Fix crash feature-x"},
        MaybeCase{"RowRepoColumn", row, "#7 owner/repo [MERGED] Add docs dev2", "#7 ST:MERGED OW:@dev2 Add docs"},
        MaybeCase{"RowEmptyTitle", row, "#3 [OPEN] [docs] dev3", "#3 ST:OPEN OW:@dev3 "},
        MaybeCase{"RowNoState", row, "#9 Tidy the docs dev4", "#9 ST:? OW:@dev4 Tidy the docs"},
        MaybeCase{"RowThreeFields", row, "#5 only three", std::nullopt},
        MaybeCase{"RowNoHash", row, "12 a b c", std::nullopt},
        // The reference is the pull request's own number, not a '#' in its title.
        MaybeCase{"ResultTakesTheReference", result, "Merged pull request #12 (Fix #3)", "#12"},
        MaybeCase{"ResultQualifiedReference", result, "Merged pull request octo/widgets#12 (Fix)", "#12"},
        MaybeCase{"ResultAddress", result, "Created https://github.com/o/r/pull/42/", "#42"},
        MaybeCase{"ResultHashWithoutNumber", result, "tagged #wip", "#wip"},
        MaybeCase{"ResultUnchanged", result, "done", "done"}),
    testing::maybe_case_name);

// Rows name their digest directly, so a failure here lies in that digest or its helpers and not in
// the choice made by the dispatcher.
class GhDigestTest : public testing::TextTableTest {};
TEST_P(GhDigestTest, Digests) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// In the run table, cells are set apart by two or more spaces. The title "Fix  tests" holds two
// itself, which would make nine cells under eight headings, so that row is expected as it came
// instead of with shifted values. In the "Status:" form a new status line opens a new row, and
// "Commit:" without a value adds nothing. The api digest writes its fields in its own order, not
// the order of the JSON: "full_name" comes before "html_url" in the input, but DESC is put before
// URL. JSON that breaks off is filtered line by line.
INSTANTIATE_TEST_SUITE_P(
    Table, GhDigestTest,
    ::testing::Values(
        TextCase{"PrList", compact_gh_pr_list,
                   "gh pr list --state open\n#12 Fix crash feature-x [OPEN] dev1 2024-01-15\n"
                   "#7 owner/repo [MERGED] Add docs dev2\nShowing 2 of 2 pull requests\n",
                   "gh pr list --state open\n#12 ST:OPEN OW:@dev1 CR:2024-01-15 Fix crash feature-x\n"
                   "#7 ST:MERGED OW:@dev2 Add docs"},
        TextCase{"IssueListEchoEveryTime", compact_gh_issue_list,
                   "gh issue list\n#4 Crash on start [OPEN] ann\ngh issue list\n",
                   "gh issue list\n#4 ST:OPEN OW:@ann Crash on start\ngh issue list"},
        TextCase{"PrCreate", compact_gh_pr_create,
                   "gh pr create\n\u2713 Created pull request #42\nLabeled as ui\nLabeled as docs\nnoise\n",
                   "gh pr create\nA:#42\nLB:ui,docs"},
        TextCase{"PrCreateAddress", compact_gh_pr_create,
                   "gh pr create\nCreated pull request https://github.com/o/r/pull/43\n", "gh pr create\nA:#43"},
        // Without a terminal only the address is printed: it is the request's identity.
        TextCase{"PrCreateAsPrinted", compact_gh_pr_create,
                   "gh pr create\n\nCreating pull request for feature/x into main in octo/widgets\n\n"
                   "https://github.com/octo/widgets/pull/128\n",
                   "gh pr create\nBR:feature/x->main in octo/widgets\nA:#128 URL:gh:octo/widgets/pull/128"},
        TextCase{"PrCreateRefused", compact_gh_pr_create,
                   "gh pr create\npull request create failed: GraphQL: No commits between main and x\n",
                   "gh pr create\n!pull request create failed: GraphQL: No commits between main and x"},
        TextCase{"IssueCreate", compact_gh_issue_create, "gh issue create\n\u2713 Created issue #9\nLabeled as\n",
                   "gh issue create\nA:#9\nLB:"},
        TextCase{"PrMerge", compact_gh_pr_merge,
                   "gh pr merge 12\n\u2713 Merged pull request #12 (Fix crash)\n"
                   "\u2713 Deleted branch feature-x and switched to branch main\n",
                   "gh pr merge 12\nMRG:#12\nD:feature-x and switched to branch main"},
        TextCase{"PrMergeSquashed", compact_gh_pr_merge,
                   "gh pr merge 128 --squash\n\u2713 Squashed and merged pull request octo/widgets#128 (Add widget)\n"
                   "\u2713 Deleted local branch feature/widget and switched to branch main\n"
                   "\u2713 Deleted remote branch feature/widget\n",
                   "gh pr merge 128 --squash\nMRG:octo/widgets#128 (Add widget) (squash)\nD:local feature/widget and switched to branch main\n"
                   "D:remote feature/widget"},
        // The table a terminal shows, and the tab-separated rows printed without one.
        TextCase{"RunListTable", compact_gh_run_list,
                   "gh run list\nSTATUS  TITLE       WORKFLOW  BRANCH  EVENT  ID          ELAPSED  AGE\n"
                   "\u2713       Add widget  CI        main    push   7012345678  4m12s    about 1 hour ago\n"
                   "X       Fix  tests  CI        main    push   7012345001  2m3s     about 3 hours ago\n",
                   "gh run list\nRN:7012345678 ST:success WF:CI BR:main EV:push Add widget\n"
                   "X       Fix  tests  CI        main    push   7012345001  2m3s     about 3 hours ago"},
        TextCase{"RunListTabs", compact_gh_run_list,
                   "gh run list\ncompleted\tfailure\tFix tests\tCI\tmain\tpush\t7012345001\t2m3s\t2024-01-15T08:00:00Z\n",
                   "gh run list\nRN:7012345001 ST:completed CN:failure WF:CI BR:main EV:push Fix tests"},
        TextCase{"PrListAsPrinted", compact_gh_pr_list,
                   "gh pr list\n#128  Add widget  feature/widget  about 1 hour ago\n"
                   "127\tFix scheduler\tfix/scheduler\tDRAFT\t2024-01-15T08:00:00Z\n",
                   "gh pr list\n#128 BR:feature/widget Add widget\n#127 ST:DRAFT BR:fix/scheduler Fix scheduler"},
        TextCase{"RunList", compact_gh_run_list,
                   "gh run list\nStatus: completed\nConclusion: success\nWorkflow: CI\nDuration: 2m\nJobs: 2\n"
                   "noise\nCommit:\n\nStatus: queued\n",
                   "gh run list\nST:completed CN:success WF:CI DUR:2m jobs:2\nST:queued"},
        TextCase{"RunView", compact_gh_run_view,
                   "gh run view 7\nStatus: completed\n  Status: failed\nJobs: 2\nDuration: 1m\n",
                   // An indented line is a job's or step's own: it stays under the run.
                   "gh run view 7\nST:completed\n  Status: failed\nJB:2\nduration:1m"},
        TextCase{"ApiFieldOrder", compact_gh_api,
                   "gh api repos/o/r\n{\n  \"id\": 42,\n  \"name\": \"r\",\n  \"full_name\": \"o/r\",\n"
                   "  \"html_url\": \"https://github.com/o/r\",\n  \"description\": \"d\"\n}\n",
                   "gh api repos/o/r\nNM:r ID:42 FN:o/r DESC:d URL:gh:o/r"},
        TextCase{"ApiEmptyHeader", compact_gh_api, "\n{\"id\": 1}", "\nID:1"},
        TextCase{"ApiNoFields", compact_gh_api, "gh api user\n{\"login\": \"x\"}", "gh api user"},
        TextCase{"ApiMalformedFallsBackToTheFilter", compact_gh_api,
                   "gh api repos/o/r\n{\n  \"id\": 42,\n  \"name\": \"r\n", "gh api repos/o/r\n{\n\"id\":42,\n\"name\":\"r"},
        TextCase{"Auth", compact_gh_auth,
                   "gh auth status\nLogged in as @dev1)\n\u2713 Logged in to github.com\n- Active account: true\n"
                   "Current account: dev1\ngh auth status: ok\nother\n",
                   "gh auth status\nOW:@dev1\nactive account:true\nACC:dev1\ngh auth status:ok"}),
    testing::case_name);

// Rows here go through the dispatcher, so they also show which texts reach the line filter and
// which are taken by a digest first.
class GhFilterTest : public testing::TextTableTest {};
TEST_P(GhFilterTest, Filters) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// The 49-character text comes back untouched; the other rows pass their text through padded before
// the call. Limits are pinned from both sides: ten dashes are dropped and nine stay, "ID TITLE
// BRANCH" is dropped as a heading and "ID Title x" stays. The order of steps shows in the alert
// row: "Error: not found" is already a key with a value and gets no '!', "push failed" gets one,
// and "!push failed" does not get a second. A line made of symbols alone leaves an empty line
// behind.
INSTANTIATE_TEST_SUITE_P(
    Table, GhFilterTest,
    ::testing::Values(
        TextCase{"ShortUnchanged", compact_gh_dispatch, std::string(49, 'x'), std::string(49, 'x')},
        TextCase{"EchoOnlyOnce", compact_gh_dispatch, padded("gh repo list\ngh   second   line\n"),
                   "gh repo list\ngh second line"},
        TextCase{"Separators", compact_gh_dispatch, padded("gh x\n----------\n---------\n"), "gh x\n---------"},
        TextCase{"Headers", compact_gh_dispatch, padded("gh x\nID TITLE BRANCH\nName Status Updated\nID Title x\n"),
                   "gh x\nID Title x"},
        TextCase{"Noise", compact_gh_dispatch,
                   padded("gh x\n\u2713 Logged in to the account\nURL: https://github.com/o\n"
                          "Created issue with fatal warning\n"),
                   "gh x\nURL:gh:o\nCreated issue with fatal warning"},
        TextCase{"KeyCodesBeforeAlerts", compact_gh_dispatch,
                   padded("gh x\nError: not found\npush failed\n!push failed\n"),
                   "gh x\nerror:not found\n!push failed\n!push failed"},
        TextCase{"Cleanup", compact_gh_dispatch, padded("gh x\n\u2713\u2717\u25CB\na    b\tc\n\u2717 lint\n"),
                   "gh x\n\na b c\nlint"},
        // The tool's own word is read without a route: the list gets its digest.
        TextCase{"RowsWithoutARoute", compact_gh_dispatch,
                   padded("gh pr list\n#12 Fix crash feature-x [OPEN] dev1 2024-01-15\n"),
                   "gh pr list\n#12 ST:OPEN OW:@dev1 CR:2024-01-15 Fix crash feature-x"}),
    testing::case_name);

// The choice rests on the words of the first line, and options after them do not disturb it:
// "--paginate" stays in the echo while the JSON below still becomes codes.
TEST(GhDispatchTest, CommandWordsChooseTheDigest) {
  // No call takes this object. As a named local it lives to the end of the test and so spans all
  // four dispatches; an unnamed temporary would be gone before the first.
  const HostingRoute route;
  // "fork" is a field the digest has no code for, so it must vanish, and NM comes out before ID
  // although the id is first in the input.
  const std::string api = "gh api repos/o/r --paginate\n{\"id\": 1, \"name\": \"widgets\", \"fork\": false}\n";
  EXPECT_EQ(compact_gh_dispatch(api), "gh api repos/o/r --paginate\nNM:widgets ID:1");
  // Two words are enough for auth, which has no listing or action to tell apart. The account is
  // taken from the end of the login sentence.
  const std::string auth = "gh auth\n\u2713 Logged in to github.com as @mona\n- Token: gho_abc\n";
  EXPECT_EQ(compact_gh_dispatch(auth), "gh auth\nOW:@mona\ntoken:gho_abc");
  // "gh pr" alone does not say which pull-request digest applies, so the row keeps its words and
  // "[OPEN]" and "dev1" do not turn into ST and OW codes.
  const std::string pr_alone = "gh pr\n#12 Fix crash feature-x [OPEN] dev1 2024-01-15\n";
  EXPECT_EQ(compact_gh_dispatch(pr_alone), "gh pr\n#12 Fix crash feature-x [OPEN] dev1 2024-01-15");
  // Two traps in one text: the '#3' in the title must not replace the request's own number, and
  // "--squash" in the command adds no "(squash)" mark, because the result sentence itself only
  // says "Merged".
  const std::string merge = "gh pr merge 12 --squash\n\u2713 Merged pull request #12 (Fix #3)\n";
  EXPECT_EQ(compact_gh_dispatch(merge), "gh pr merge 12 --squash\nMRG:#12");
}

// Codes and marks can add characters to a short text, so the entry points are held to a size limit
// of their own, which the digests by themselves do not promise.
TEST(GhEntryTest, NeverLongerThanTheInput) {
  const HostingRoute route;
  // The digest adds "OW:" to a short account line; the entry point keeps the input.
  const std::string auth = "gh auth status --hostname github.example\nLogged in as @x\n";
  ASSERT_GT(compact_gh_dispatch(auth).size(), 0u);
  // Three one-letter values leave little to save, so only the length is checked. The exact text is
  // left open, and a change of codes does not break this line.
  const std::string grown = "gh run list --limit 1 --json status\nstatus: a\nconclusion: b\nworkflow: c\n";
  EXPECT_EQ(compact_gh_log_for_ai(auth), compact_gh_dispatch(auth));
  EXPECT_LE(compact_gh_other_for_ai(grown).size(), grown.size());
  // An empty result is a valid answer when the text held nothing but blank lines. It must not be
  // mistaken for a failed digest and replaced by the input.
  const std::string everything_dropped = padded("\n\n");
  EXPECT_EQ(compact_gh_other_for_ai(everything_dropped), "");
}

// One sample file with the route setting it is compacted under and the complete text expected from
// it.
struct SampleCase {
  // Also the source of the test name: the part before the first '.' is used, so it may hold only
  // letters, digits and underscores.
  const char* file;
  // Selects which of the two route objects exists during the calls, and adds "_routed" or
  // "_filtered" to the name. The same file can therefore appear once under each setting, but not
  // twice under one.
  bool routed;
  std::string want;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SampleCase. It prints the file and setting and leaves out the long expected text.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.file << (c.routed ? " routed" : " filtered"); }

class GhSampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(GhSampleTest, Compacts) {
  const std::string sample = read_test_data("vcs_gh", GetParam().file);
  // Both are declared outside the branch so that the one which gets filled lives until the test
  // ends. An object declared inside the branch would be destroyed before the first call below.
  std::optional<HostingRoute> route;
  std::optional<NoRoute> no_route;
  if (GetParam().routed) route.emplace();
  else no_route.emplace();
  // The comparisons follow from strong to general: exact text first, then a strict gain in size,
  // since a real sample that does not shrink would make the digest pointless, then agreement of
  // the log entry point with this one.
  const std::string got = compact_gh_other_for_ai(sample);
  EXPECT_EQ(got, GetParam().want);
  EXPECT_LT(got.size(), sample.size());
  EXPECT_EQ(compact_gh_log_for_ai(sample), got);
}

// Sample rows show where shortening stops. The api row turns the address into
// "gh:octo-org/widgets", but the closing lines of the run and pull-request views keep theirs in
// full. In the run view "JB:3" sits beside the three job lines it counts, and those keep their
// indentation. The name function at the end turns "pr_list.txt" with a route into
// "pr_list_routed"; GoogleTest requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(
    Samples, GhSampleTest,
    ::testing::Values(
        SampleCase{"pr_list.txt", true,
                   "gh pr list --state open\n#128 ST:OPEN OW:@mona CR:2024-05-02 Fix race in cache invalidation "
                   "fix/cache-race\n#127 ST:DRAFT OW:@hubot Add dark mode toggle feature/dark-mode\n"
                   "#125 ST:OPEN OW:@dependabot CR:2024-04-28 Bump lodash from 4.17.20 to 4.17.21 "
                   "dependabot/npm/lodash"},
        SampleCase{"api_repo.txt", true,
                   "gh api repos/octo-org/widgets\nNM:widgets ID:1296269 FN:octo-org/widgets "
                   "DESC:Widgets with \"quoted\" names, made in C++ URL:gh:octo-org/widgets"},
        SampleCase{"auth_status.txt", true,
                   "gh auth status\nactive account:true\ngit operations protocol:https\n"
                   "token:gho_************************************\ntoken scopes:'gist', 'read:org', 'repo', "
                   "'workflow'"},
        SampleCase{"run_view.txt", true,
                   // Every job with its result, and the step under the failed one.
                   "gh run view 9012345678\nST:completed\nCN:failure\nWF:CI\nBR:main\nEV:push\nJB:3\n"
                   "  \u2713 build in 2m11s (ID 24700001)\n  X test in 4m02s (ID 24700002)\n  Status: failed\n"
                   "  \u2713 lint in 31s (ID 24700003)\n"
                   "For more information about a job, try: gh run view --job=<job-id>\n"
                   "View this run on GitHub: https://github.com/octo-org/widgets/actions/runs/9012345678"},
        SampleCase{"pr_view.txt", false,
                   "gh pr view 128\nFix race in cache invalidation octo-org/widgets#128\n"
                   "Open \u2022 mona wants to merge 2 commits into main from fix/cache-race \u2022 about 1 day ago\n"
                   "+42 -7 \u2022 No checks\nreviewers:hubot (Requested), octocat (Approved)\nLB:bug, cache\nMS:v2.3\n"
                   "The invalidation path could run twice when two writers raced.\n"
                   "This takes the lock before reading the generation counter.\n"
                   "view this pull request on github:https://github.com/octo-org/widgets/pull/128"}),
    [](const auto& info) { return std::string(info.param.file).substr(0, std::string(info.param.file).find('.')) +
                                  (info.param.routed ? "_routed" : "_filtered"); });

// Exact text is not the point for input like this; the checks are that calls return, keep within
// the input's length, and do not throw.
TEST(GhHostileTest, ReturnsAResult) {
  const NoRoute no_route;
  // 1 << 20 is 1,048,576 opening braces, none of them closed. A parser that recursed once per
  // brace without a limit would run out of stack.
  const std::string huge = "gh api x\n" + std::string(1 << 20, '{') + "\n";
  EXPECT_LE(compact_gh_other_for_ai(huge).size(), huge.size());
  // The length is given because the text holds a zero byte, at which construction from a plain
  // pointer would stop. The 35 bytes are 11 for the command line, 4 raw bytes, 13 for the row, 5
  // for the colour sequence and 2 that begin a three-byte UTF-8 character and never finish it.
  // Edit the text and the number must follow.
  const std::string binary("gh pr list\n\xff\xfe\x00\x01#1 a b [c] d\n\x1b[31m\xe2\x9c", 35);
  // The 30 line breaks belong to the input, so the limit is 35 + 30 = 65 bytes.
  EXPECT_LE(compact_gh_log_for_ai(binary + std::string(30, '\n')).size(), binary.size() + 30);
  const HostingRoute route;
  // The same nesting danger with arrays, this time straight through the dispatcher, where no entry
  // point stands between an exception and the caller.
  EXPECT_NO_THROW(compact_gh_dispatch("gh api x\n" + std::string(100000, '[')));
  // A line of 100,000 colons aims at the splitting of keys from values: it has separators
  // everywhere and nothing between them.
  EXPECT_NO_THROW(compact_gh_dispatch("gh run view\n" + std::string(100000, ':')));
}

}  // namespace
}  // namespace brevitron::vcs_gh
