/*
 * Pins the exact text that the compactors for `az repos` output return, from single-line helpers
 * up to the two public entries. The table pairs a function with an input and the full expected
 * result, so one test body serves different compactors. The other tests call the entries with a
 * route object alive, where the command words choose the compactor, or with NoRoute, where a
 * line-by-line filter takes over. A route object has to be constructed before the call it should
 * affect and must outlive it.
 */
#include "plugins/vcs_az_plugin/az_compact.hpp"

#include "plugins/vcs_hosting_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron::vcs_az {
namespace {

using testing::HostingRoute;
using testing::NoRoute;
using testing::padded;
using testing::read_test_data;
using testing::TextCase;

// The routing's entry under a route that reads the az command words.
std::string routed(std::string_view text) {
  // Must stay a named local: it lives until the return value has been computed, so the call below
  // runs while the route is in place.
  const HostingRoute route;
  return compact_az_other_for_ai(text);
}

class AzDigestTest : public testing::TextTableTest {};
TEST_P(AzDigestTest, Digests) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// In the Filter row the error line moves up directly under the command and gains a `!`, lines
// holding only a bracket vanish, and a lone check mark leaves an empty line behind. A pull request
// prints just the fields it has, so an entry with nothing but id 58 becomes `#58`. JSON cut off in
// the middle is not read as a list: its lines go through the filter, which keeps quotes and
// trailing commas and closes up the space after the colon.
INSTANTIATE_TEST_SUITE_P(
    Table, AzDigestTest,
    ::testing::Values(
        TextCase{"ShortAfterEscapesIsReturnedClean", compact_az_other_for_ai,
                   "\x1b[31m\x1b[1maz x\x1b[0m" + std::string(40, 'y'), "az x" + std::string(40, 'y')},
        TextCase{"Filter", compact_az_other_for_ai,
                   padded("az devops project list\n[\n{\nError: push rejected\n"
                          "webUrl: https://dev.azure.com/org/proj/_git/repo\ndefaultBranch: refs/heads/main\n"
                          "Size: 0\nname:\nplain line\n\"name\": \"x\"\n\u2713 Repository created successfully\n"
                          "\u2713\naz again\n}\n]\n"),
                   "az devops project list\n!Error: push rejected\nURL:az:org/proj/_git/repo\nBR:refs/heads/main\n"
                   "size:0\nname:\nplain line\n\"name\":\"x\"\n\naz again"},
        // Every repository of the list has its line.
        TextCase{"ListEveryRepository", compact_az_list,
                   "az repos list\n[\n{\"project\": {\"name\": \"P\", \"id\": \"p1\"}, \"name\": \"r1\", \"id\": \"1\","
                   " \"defaultBranch\": \"refs/heads/main\"},\n{\"name\": \"r2\", \"id\": \"2\"}\n]\n",
                   "az repos list\nPRJ:P REPO:r1 ID:1 BR:refs/heads/main\nREPO:r2 ID:2"},
        TextCase{"PullRequests", routed,
                   "az repos pr list\n[{\"pullRequestId\": 57, \"status\": \"active\", \"isDraft\": true,"
                   " \"repository\": {\"name\": \"web\"}, \"sourceRefName\": \"refs/heads/f/x\","
                   " \"targetRefName\": \"refs/heads/main\", \"title\": \"Add x\"}, {\"pullRequestId\": 58}]\n",
                   "az repos pr list\n#57 ST:active (draft) REPO:web BR:f/x->main Add x\n#58"},
        TextCase{"ListSpaceAroundColon", compact_az_list, "az repos list\n[{\"project\" : {\"name\" : \"P\"}, \"name\" : \"r\"}]",
                   "az repos list\nPRJ:P REPO:r"},
        TextCase{"ListNoFields", compact_az_list, "az repos list\n[]\n", "az repos list"},
        TextCase{"ListMalformedFallsBackToTheFilter", compact_az_list,
                   "az repos list\n[\n  {\n    \"name\": \"r1\",\n    \"id\": ", "az repos list\n\"name\":\"r1\",\n\"id\":"},
        TextCase{"Show", compact_az_show,
                   "az repos show -r demo\nRepository details\nsyncStatus:\nremoteUrl: https://dev.azure.com/o/p/_git/demo\n"
                   "defaultBranch: main\nsize: 3\nerror: denied\n",
                   "az repos show -r demo\n!error: denied\nPRJ:Repository details SS: URL:az:o/p/_git/demo BR:main"},
        TextCase{"Create", compact_az_create,
                   "az repos create --name demo\n\u2713 Repository created: https://dev.azure.com/o/p/_git/demo\n"
                   "Repository created: demo2\n\u2713\nother\n",
                   "az repos create --name demo\nA:demo URL:az:o/p/_git/demo\nA:demo2\n\nother"},
        TextCase{"Delete", compact_az_delete, "az repos delete --id 1\n\u2713 Repository deleted: demo\n\u2713\n",
                   "az repos delete --id 1\nD:demo\n"}),
    testing::case_name);

TEST(AzLineTest, AlertAndAddresses) {
  // A mark already present is not doubled, and the indentation is dropped; the next case has no
  // mark and gains one.
  EXPECT_EQ(map_az_alert("  !merge failed"), "!merge failed");
  EXPECT_EQ(map_az_alert("Conflict in x"), "!Conflict in x");
  EXPECT_EQ(map_az_alert("all good"), std::nullopt);
  // Each host prefix is replaced wherever it stands in the text, here four times in one string.
  EXPECT_EQ(abbreviate_az_url("https://dev.azure.com/a https://github.com/b https://gitlab.com/c https://bitbucket.org/d"),
            "az:a gh:b gl:c bb:d");
  // The space before the colon is accepted, and the escaped quote neither ends the value nor keeps
  // its backslash.
  EXPECT_EQ(extract_az_json_string(R"({"id" : "x\"y"})", "id"), "x\"y");
}

TEST(AzEntryTest, MayGrowAndIsRoutedByCommandWords) {
  const HostingRoute route;
  const std::string show = "az repos show --repository demo --org contoso\nab\ncd\nef\n";
  // Under the show command each bare line is taken as a project and labelled. The 10 characters
  // after the command line become 21, so the result is longer than the input and callers must not
  // size a buffer by the input.
  EXPECT_EQ(compact_az_other_for_ai(show), "az repos show --repository demo --org contoso\nPRJ:ab PRJ:cd PRJ:ef");
  EXPECT_GT(compact_az_log_for_ai(show).size(), show.size());
  const std::string list = read_test_data("vcs_az", "repos_list.txt");
  // Each repository gets one line, while the address inside the command line itself stays
  // unabbreviated.
  EXPECT_EQ(compact_az_log_for_ai(list),
            "az repos list --organization https://dev.azure.com/contoso --project Fabrikam\n"
            "PRJ:Fabrikam REPO:fabrikam-web ID:3c7b5e2a-8f1d-4e0a-9b77-2d5a1c6e4f10 BR:refs/heads/main\n"
            "PRJ:Fabrikam REPO:fabrikam-api ID:9a0c1d3e-5b7f-4a2c-8e6d-0f1b3c5d7e9a BR:refs/heads/develop");
  const std::string yaml = read_test_data("vcs_az", "repos_show.txt");
  // Routed as a show command, the YAML is cut down to branch and address; the test below runs the
  // same data without a route.
  EXPECT_EQ(compact_az_other_for_ai(yaml),
            "az repos show --repository fabrikam-web -o yaml\n"
            "BR:refs/heads/main URL:az:contoso/Fabrikam/_git/fabrikam-web");
}

TEST(AzEntryTest, WithoutARouteTheFilterRuns) {
  const NoRoute no_route;
  const std::string yaml = read_test_data("vcs_az", "repos_show.txt");
  // The filter knows no command, so it also keeps the id, the name, the size and a second address
  // line, which the show compactor left out above.
  EXPECT_EQ(compact_az_other_for_ai(yaml),
            "az repos show --repository fabrikam-web -o yaml\nBR:refs/heads/main\n"
            "ID:3c7b5e2a-8f1d-4e0a-9b77-2d5a1c6e4f10\nisdisabled:false\nREPO:fabrikam-web\n"
            "URL:az:contoso/Fabrikam/_git/fabrikam-web\nsize:1048576\nURL:az:contoso/Fabrikam/_git/fabrikam-web");
}

TEST(AzHostileTest, ReturnsAResult) {
  const HostingRoute route;
  // 1 << 20 is 1,048,576 opening brackets without one closing; a parser that recursed once per
  // bracket without a depth limit would exhaust the stack.
  EXPECT_NO_THROW(compact_az_other_for_ai("az repos list\n" + std::string(1 << 20, '[')));
  EXPECT_NO_THROW(compact_az_other_for_ai("az repos create\nRepository created: " + std::string(100000, '/')));
  // The length 18 is passed because the literal contains a NUL byte, at which a plain C string
  // would end after seven bytes. It must be recounted when the literal changes. The last two bytes
  // begin a three-byte UTF-8 character, so the newline appended below stands where the third byte
  // is due.
  const std::string binary("az x\n\xff\xfe\x00\x01: \x1b[31m\xe2\x9c", 18);
  EXPECT_NO_THROW(compact_az_other_for_ai(binary + std::string(60, '\n')));
}

}  // namespace
}  // namespace brevitron::vcs_az
