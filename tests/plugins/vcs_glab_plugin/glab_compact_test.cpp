/*
 * Checks how glab output is shortened, from single lines up to whole command output. The first
 * tests cover the line predicates and field readers, the digest table covers one function per
 * command, and the last tests enter through `compact_glab_other_for_ai` and
 * `compact_glab_log_for_ai`, which choose the digest themselves. Table rows carry the function to
 * run next to its input and wanted result, so one test body serves a whole table. The entry tests
 * also hold the output to a size limit: it must not be longer than the input.
 */
#include "plugins/vcs_glab_plugin/glab_compact.hpp"

#include "plugins/vcs_hosting_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron::vcs_glab {
namespace {

using testing::HostingRoute;
using testing::MaybeCase;
using testing::NoRoute;
using testing::padded;
using testing::read_test_data;
using testing::TextCase;

TEST(GlabLineTest, Tests) {
  // Letter case does not matter, but known column names are not enough by themselves: "ID Title
  // Author Date" is refused.
  EXPECT_TRUE(is_glab_table_header("ID TITLE STATE"));
  EXPECT_TRUE(is_glab_table_header("Name Status Title"));
  EXPECT_FALSE(is_glab_table_header("A B C D"));
  EXPECT_FALSE(is_glab_table_header("ID Title Author Date"));
  // Both lines have the same key, so the value has to be looked at too: a plain label is noise,
  // while one that mentions an error is kept.
  EXPECT_TRUE(is_glab_view_noise("labels: backend"));
  EXPECT_FALSE(is_glab_view_noise("labels: error-handling"));
  EXPECT_FALSE(line_has_preserved_keyword(""));
  // A boundary ends the description of a view. The bare heading counts, but "changes: 3 files"
  // does not, and "Expected: error shown" stays in the description, as the IssueView row below
  // also shows.
  EXPECT_TRUE(is_glab_desc_boundary("Changes:"));
  EXPECT_FALSE(is_glab_desc_boundary("changes: 3 files"));
  EXPECT_TRUE(is_glab_desc_boundary("Actual: crash"));
  EXPECT_FALSE(is_glab_desc_boundary("Expected: error shown"));
}

// Rows for both field readers share this suite; `std::nullopt` as the wanted value means the line
// is not taken as a field.
class GlabFieldTest : public testing::MaybeTableTest {};
TEST_P(GlabFieldTest, Reads) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// These two wrappers give the readers one common signature, so that either can stand in the `run`
// slot of a row.
std::optional<std::string> kv(std::string_view s) { return compact_glab_view_kv(s); }
std::optional<std::string> id(std::string_view s) { return parse_glab_mr_id(s); }

// An empty value gives no field, but an empty item inside a reviewer list is kept as "a,,b". The
// id must fit 32 unsigned bits: 4294967295 passes and 99999999999 does not. A plus sign is
// accepted and copied to the result, and the title after the id is left out.
INSTANTIATE_TEST_SUITE_P(
    Table, GlabFieldTest,
    ::testing::Values(MaybeCase{"SpaceBeforeColon", kv, "Status : open", "ST:open"},
                      MaybeCase{"UnknownKeys", kv, "title: Fix login", std::nullopt},
                      MaybeCase{"EmptyValue", kv, "status:", std::nullopt},
                      MaybeCase{"AuthorAddress", kv, "author: alice <alice@example.com>", "OW:@alice"},
                      MaybeCase{"Reviewers", kv, "reviewers: bob (approved), carol", "RV:bob(approved),carol"},
                      MaybeCase{"EmptyReviewer", kv, "reviewers: a,,b", "RV:a,,b"},
                      MaybeCase{"Source", kv, "source: feature -> main", "BR:feature->main"},
                      MaybeCase{"WebUrl", kv, "web url: https://gitlab.com/g/p/-/merge_requests/4",
                                "URL:gl:g/p/-/merge_requests/4"},
                      MaybeCase{"Assignee", kv, "Assignee: dave", "AS:@dave"},
                      MaybeCase{"IdNotNumber", id, "!x", std::nullopt},
                      MaybeCase{"IdOver32Bits", id, "!99999999999", std::nullopt},
                      MaybeCase{"IdPlus", id, "!+7 title", "!+7"},
                      MaybeCase{"IdMax", id, "!4294967295", "!4294967295"}),
    testing::maybe_case_name);

// Whole strings are compared, blank lines and double spaces included. "!9 ST:? OW:@alice
// 2024-03-01" has two spaces because its title is empty.
class GlabDigestTest : public testing::TextTableTest {};
TEST_P(GlabDigestTest, Digests) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// List rows are read from their last words: in "1 ui carol bob opened" these are state, owner,
// assignee and label. An assignee equal to the owner is left out, an unknown state becomes "?",
// and a row too short to split, such as "!3 fix", passes unchanged. In the merge request views the
// fields keep their input order and the title moves to the end. The filter puts "!" before failure
// lines but not before "!12 has conflicts", which already starts with one; of the two dash rules
// only the longer is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, GlabDigestTest,
    ::testing::Values(
        TextCase{"MrList", compact_glab_mr_list,
                   "glab mr list --state merged\nID TITLE STATE\n----------\n!12 Fix login [open] alice 2024-03-01\n"
                   "!7 Update docs bob\n!3 fix\n!9 alice 2024-03-01\nglab mr list --state merged\n",
                   "glab mr list --state merged\n!12 ST:open OW:@alice Fix login 2024-03-01\n"
                   "!7 ST:? OW:@bob Update docs\n!3 fix\n!9 ST:? OW:@alice  2024-03-01\nglab mr list --state merged"},
        TextCase{"IssueList", compact_glab_issue_list,
                   "glab issue list\n42 Crash on start ui - alice opened\n42 Crash ui alice alice opened\n"
                   "#42 Crash on start ui - alice opened\n1 ui carol bob opened\n",
                   "glab issue list\n#42 ST:opened OW:@alice Crash on start LB:ui\n#42 ST:opened OW:@alice Crash LB:ui\n"
                   "#42 Crash on start ui - alice opened\n#1 ST:opened OW:@bob  LB:ui AS:@carol"},
        TextCase{"MrCreate", compact_glab_mr_create,
                   "glab mr create --fill\nCreating merge request for feature into main\nMerge request created: !15\n"
                   "\u2713 Created merge request !15 (main)\n\u2713\nhttps://gitlab.com/g/p/-/merge_requests/15\n"
                   "error: could not create\n",
                   "glab mr create --fill\nA:!15\nA:!15 (main)\n\nURL:gl:g/p/-/merge_requests/15\nerror: could not create"},
        // The view printed without a terminal: "key:<tab>value" lines, "--" and the description.
        TextCase{"MrViewAsPrinted", compact_glab_mr_view,
                   "glab mr view 42\ntitle:\tAdd widget\nstate:\topen\nauthor:\talice\nlabels:\tfeature\n"
                   "assignees:\tbob\nreviewers:\tcarol\ncomments:\t2\nnumber:\t42\n"
                   "url:\thttps://gitlab.com/acme/widgets/-/merge_requests/42\n--\nAdds the widget.\n",
                   "glab mr view 42\nST:open OW:@alice AS:@bob RV:carol CM:2 !42 URL:gl:acme/widgets/-/merge_requests/42 Add widget\n"
                   "DESC: Adds the widget."},
        TextCase{"MrViewInATerminal", compact_glab_mr_view,
                   "glab mr view 42\nAdd widget !42\nOpen \u2022 opened by alice about 2 days ago\n\n"
                   "View this merge request on GitLab: https://gitlab.com/acme/widgets/-/merge_requests/42\n",
                   "glab mr view 42\n!42 ST:open OW:@alice URL:gl:acme/widgets/-/merge_requests/42 Add widget"},
        TextCase{"IssueCreate", compact_glab_issue_create,
                   "glab issue create\nCreated issue: #9\nCreated issue #9 Login fails\nURL: x\nother\n",
                   "glab issue create\nA:#9\nA:#9 Login fails\nother"},
        TextCase{"MrView", compact_glab_mr_view,
                   "glab mr view 42\n!42 Fix login\nstatus: merged\nsource: feature -> main\nlabels: ui\nDescription:\n"
                   "Fixes the login form.\n\n!5 is related\nExpected: works\nafter\n",
                   "glab mr view 42\n!42 ST:merged BR:feature->main !5 Fix login\nDESC: Fixes the login form."},
        TextCase{"IssueView", compact_glab_issue_view,
                   "glab issue view 7\npanic: nil pointer\nstatus: open\n!5 is related\nDescription:\n"
                   "Expected: error shown\n!5 is related\nchanges:\nchanges: 3 files\n",
                   "glab issue view 7\nST:open !5\nDESC: panic: nil pointer Expected: error shown !5 is related"},
        TextCase{"OnlyDescriptionHeading", compact_glab_mr_view, "Description:\n", ""},
        TextCase{"ShortUnchanged", compact_glab_dispatch, std::string(49, 'y'), std::string(49, 'y')},
        TextCase{"Filter", compact_glab_dispatch,
                   padded("glab ci status\nglab ci status\nError: push failed\n!12 has conflicts\nFailed to fetch\n"
                          "\u2713 Created merge request !4\n\u2713\nURL: https://gitlab.com/x\nurl: x\nhttp://x\n"
                          "HTTP/1.1 404\n---------\n----------\nlabels: ui\nName Status Title\n"),
                   "glab ci status\nglab ci status\n!Error: push failed\n!12 has conflicts\n!Failed to fetch\n\n"
                   "URL:gl:x\nURL:x\nhttp://x\nHTTP/1.1 404\n---------"}),
    testing::case_name);

// Pairs a sample file with the complete digest wanted for it.
struct SampleCase {
  const char* file;
  std::string want;
};
// GoogleTest finds this by argument lookup and prints the file name for a failing case in place of
// the raw bytes of the struct.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.file; }

class GlabSampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(GlabSampleTest, RoutedToItsDigest) {
  // A named local, so that it lasts until both entry points below have been called.
  const HostingRoute route;
  const std::string sample = read_test_data("vcs_glab", GetParam().file);
  const std::string got = compact_glab_other_for_ai(sample);
  EXPECT_EQ(got, GetParam().want);
  // Strictly smaller, so a sample that is handed back unshortened fails here.
  EXPECT_LT(got.size(), sample.size());
  // Both entry points must recognise the command and reach the same digest.
  EXPECT_EQ(compact_glab_log_for_ai(sample), got);
}

// The "Showing ..." line above each list is kept. Optional parts are left out when a row lacks
// them: !201 has no date, and only #805 has an assignee.
INSTANTIATE_TEST_SUITE_P(
    Samples, GlabSampleTest,
    ::testing::Values(
        SampleCase{"mr_list.txt",
                   "glab mr list --state opened\nShowing 3 open merge requests on platform/api. (Page 1)\n"
                   "!204 ST:opened OW:@alice Add rate limiting to the token endpoint 2024-03-01\n"
                   "!201 ST:opened OW:@bob Draft: migrate CI to the new runners\n"
                   "!198 ST:opened OW:@carol Fix pagination off-by-one 2024-02-27"},
        SampleCase{"mr_view.txt",
                   // The title, each reviewer's approval and the count of comments stay.
                   "glab mr view 204\n!204 ST:opened OW:@alice BR:feature/rate-limit->main RV:bob(approved),dave "
                   "AS:@alice URL:gl:platform/api/-/merge_requests/204 CM:4 Add rate limiting to the token endpoint\n"
                   "DESC: Adds a token bucket in front of /oauth/token. Requests over the limit get 429 with a "
                   "Retry-After header."},
        SampleCase{"issue_list.txt",
                   "glab issue list\nShowing 3 open issues in platform/api that match your search. (Page 1)\n"
                   "#812 ST:opened OW:@erin Token refresh fails after password change LB:auth,bug\n"
                   "#809 ST:opened OW:@alice Docs: document the 429 response LB:docs\n"
                   "#805 ST:opened OW:@grace Flaky test in the sessions suite LB:ci AS:@frank"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in a parameter name, so the
      // extension is cut off: "mr_list.txt" becomes "mr_list".
      const std::string file = info.param.file;
      return file.substr(0, file.find('.'));
    });

// As installed, with no route: the command is read by the tool's own word,
// so the list gets its digest.
TEST(GlabEntryTest, WithoutARouteTheToolWordIsRead) {
  const NoRoute no_route;
  const std::string sample = read_test_data("vcs_glab", "mr_list.txt");
  EXPECT_EQ(compact_glab_other_for_ai(sample),
            "glab mr list --state opened\nShowing 3 open merge requests on platform/api. (Page 1)\n"
            "!204 ST:opened OW:@alice Add rate limiting to the token endpoint 2024-03-01\n"
            "!201 ST:opened OW:@bob Draft: migrate CI to the new runners\n"
            "!198 ST:opened OW:@carol Fix pagination off-by-one 2024-02-27");
  // Every line marked: longer than the input, so the input comes back.
  const std::string marked = "push failed\nmerge conflict\npush rejected\nfetch failed\nerror: x\n";
  // Five lines would each gain a mark, so the text has to come back byte for byte, its final
  // newline included.
  EXPECT_EQ(compact_glab_log_for_ai(marked), marked);
  // Input made only of blank lines shrinks to nothing; the fallback to the input does not apply,
  // as the empty result is shorter.
  EXPECT_EQ(compact_glab_log_for_ai(padded("\n")), "");
}

TEST(GlabHostileTest, ReturnsAResult) {
  const HostingRoute route;
  // A line of 1 << 20 = 1048576 marks begins like a merge request id but never reaches a number.
  const std::string huge = "glab mr view 1\n" + std::string(1 << 20, '!') + "\n";
  // Equality is allowed, since returning the input unchanged is a valid result.
  EXPECT_LE(compact_glab_other_for_ai(huge).size(), huge.size());
  // The length is given because the text holds a zero byte, where a plain C string would end. It
  // is 16 + 4 + 10 + 1 + 2 = 33 and must follow each change to the literal. The last two bytes
  // begin a three-byte UTF-8 character that is never completed.
  const std::string binary("glab issue list\n\xff\xfe\x00\x01 2 3 4 5 6\n\xe2\x9c", 33);
  // The added newlines bring the input to 53 bytes, past the 49 that the ShortUnchanged row gets
  // back as they are.
  EXPECT_LE(compact_glab_log_for_ai(binary + std::string(20, '\n')).size(), binary.size() + 20);
  // The twenty-digit number does not fit even 64 bits, so a conversion that throws when out of
  // range would fail here. The long run of spaces before it must be skipped as well.
  EXPECT_NO_THROW(compact_glab_dispatch("glab issue list\n" + std::string(100000, ' ') + "99999999999999999999 a b c d"));
}

}  // namespace
}  // namespace brevitron::vcs_glab
