/*
 * Checks the condensed form of `repo` command output by exact text comparison. A table pairs
 * literal inputs with the function to run, and a second test puts stored sample output through the
 * entry points while a HostingRoute or a NoRoute object is in scope. The route matters to the
 * result, so each call there belongs to the route object alive around it. A last test feeds very
 * long malformed input and asks only that the calls do not throw.
 */
#include "plugins/vcs_repo_plugin/repo_compact.hpp"

#include "plugins/vcs_hosting_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron::vcs_repo {
namespace {

using testing::HostingRoute;
using testing::NoRoute;
using testing::read_test_data;
using testing::TextCase;

// The function under test travels in each case's `run` member, so a single test body serves all
// the compactors and a new case needs only a table row.
class RepoDigestTest : public testing::TextTableTest {};
TEST_P(RepoDigestTest, Digests) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

// In Sync, "project build/make/: HEAD is now at 1a2b3c4 Update" becomes "PRJ:build/make @1a2b3c4
// Update", while "project other" has no HEAD part and stays. In Upload, a project line is joined
// with the ref line after it, but a ref line seen before any project stands alone. A repeated
// command line is dropped. FilterChatter puts "!" before error and conflict lines and does not
// double a mark that is already there.
INSTANTIATE_TEST_SUITE_P(
    Table, RepoDigestTest,
    ::testing::Values(
        TextCase{"Sync", compact_repo_sync,
                   "repo sync -j8\nFetching projects: 100% (5/5)\nSyncing: 100% (5/5), done.\n"
                   "project build/make/: HEAD is now at 1a2b3c4 Update\nSyncing done.\nrepo sync -j8\n"
                   "Downloading x\nproject other\n",
                   "repo sync -j8\nFetching projects: 100% (5/5)\nPRJ:build/make @1a2b3c4 Update\nproject other"},
        TextCase{"Upload", compact_repo_upload,
                   "repo upload .\n * [new branch]      HEAD -> refs/for/main\nUpload project: platform/build/\n"
                   " * [new branch]      HEAD -> refs/for/main   \nTo ssh://review.example.com:29418/platform/build\n"
                   "1 project uploaded.\n3 projects uploaded.\nUpload project: a/b/ to remote branch main:\n"
                   "x HEAD -> refs/for/dev HEAD -> y\n",
                   "repo upload .\n* [new branch]      HEAD -> refs/for/main\nPRJ:platform/build: HEAD -> refs/for/main\n"
                   "PRJ:a/b/ to remote branch main:: HEAD -> refs/for/dev"},
        TextCase{"Status", compact_repo_status_cmd,
                   "repo status\nproject frameworks/base/   branch main (2 commits ahead)\nproject tools/   branch dev\n"
                   "- Modified: a.c\n- Added: b.c\n- - Deleted: c.c\n- renamed x\n- x\n--Added: b.c\nproject lone\n"
                   "repo status\n",
                   "repo status\nPRJ:frameworks/base BR:main (2 commits ahead)\nPRJ:tools BR:dev\nM:a.c\nA:b.c\nD:c.c\n"
                   "--Added: b.c\nproject lone"},
        TextCase{"Blank", compact_repo_status_cmd, "\n  \n", ""},
        TextCase{"ShortUnchanged", compact_repo_other_for_ai, std::string(49, 'r'), std::string(49, 'r')},
        TextCase{"FilterDiff", compact_repo_other_for_ai,
                   "repo diff\ndiff --git a/src/x.c b/src/x.c\nindex 1a2b..3c4d 100644\n--- a/src/x.c\n+++ b/src/x.c\n"
                   "@@ -10,6 +10,8 @@ int main()\n+  int y;\n-int x;\n  ctx\n@@ -1 +1\n@@ @@\n+\n-\n",
                   // A hunk the counts describe passes whole; broken headers are still folded.
                   "repo diff\nD:src/x.c\n@@ -10,6 +10,8 @@ int main()\n+  int y;\n-int x;\n  ctx\n@@-1->+1@@\n@@@@\n+\n-"},
        TextCase{"FilterChatter", compact_repo_status_for_ai,
                   "repo init -u https://android.googlesource.com/platform/manifest\nrepo init -b main\n"
                   "Your identity is: A <a@b>\nREPO: reusing existing repo client checkout\nListing projects ...\n"
                   "https://x\nsee https://x\nerror: could not fetch\nMerge CONFLICT in a.c\n!already marked failed\n",
                   "repo init -u https://android.googlesource.com/platform/manifest\nrepo init -b main\nsee https://x\n"
                   "!error: could not fetch\n!Merge CONFLICT in a.c\n!already marked failed"}),
    testing::case_name);

TEST(RepoEntryTest, Samples) {
  const std::string sync = read_test_data("vcs_repo", "sync.txt");
  {
    // The inner block destroys this route before NoRoute is constructed below, so the two never
    // overlap.
    const HostingRoute route;
    // Project lines fold to PRJ: here and the error line carries no "!". The same function, called
    // without a route object in FilterChatter above, does mark its error line.
    EXPECT_EQ(compact_repo_status_for_ai(sync),
              "repo sync -j8 -c\nFetching: 100% (412/412), done in 2m31.604s\n"
              "PRJ:build/make @1a2b3c4d Update the release config\n"
              "PRJ:frameworks/base @9f8e7d6c Merge \"Fix crash in ActivityManager\"\n"
              "error: Cannot checkout platform/external/libfoo: ManifestInvalidRevisionError: revision refs/heads/main "
              "in platform/external/libfoo not found\nrepo sync has finished with errors.");
  }
  const NoRoute no_route;
  // The same sample now keeps its project lines word for word, and the error line gains the "!"
  // mark.
  EXPECT_EQ(compact_repo_other_for_ai(sync),
            "repo sync -j8 -c\nFetching: 100% (412/412), done in 2m31.604s\n"
            "project build/make/: HEAD is now at 1a2b3c4d Update the release config\n"
            "project frameworks/base/: HEAD is now at 9f8e7d6c Merge \"Fix crash in ActivityManager\"\n"
            "!error: Cannot checkout platform/external/libfoo: ManifestInvalidRevisionError: revision refs/heads/main "
            "in platform/external/libfoo not found\nrepo sync has finished with errors.");
  const std::string diff = read_test_data("vcs_repo", "diff.txt");
  // The NoRoute object is still in scope. The file header lines shrink to one D: line, but the
  // project line stays.
  EXPECT_EQ(compact_repo_other_for_ai(diff),
            "repo diff\nproject frameworks/base/\nD:core/java/android/app/Activity.java\n"
            // The hunk is code: it comes back exactly as printed.
            "@@ -1021,7 +1021,8 @@ public class Activity extends ContextThemeWrapper\n     @Override\n"
            "     protected void onResume() {\n-        super.onResume();\n+        super.onResume();\n"
            "+        mResumed = true;\n         dispatchActivityResumed();\n     }");
}

TEST(RepoHostileTest, ReturnsAResult) {
  const NoRoute no_route;
  // 1 << 20 puts 1,048,576 spaces between the two markers, a long stretch for any scan looking for
  // the closing one.
  EXPECT_NO_THROW(compact_repo_other_for_ai("repo diff\n@@ " + std::string(1 << 20, ' ') + " @@\n"));
  // The byte 0xff never occurs in valid UTF-8, and this header also lacks its b/ half.
  EXPECT_NO_THROW(compact_repo_other_for_ai("repo diff\ndiff --git a/" + std::string(100000, '\xff') + "\n"));
  const HostingRoute route;
  EXPECT_NO_THROW(compact_repo_status_for_ai("repo upload\nUpload project: x\nHEAD -> refs/" + std::string(100000, 'a')));
  // None of the 100,000 opening brackets is closed, so a search for a matching bracket runs to the
  // end of the text.
  EXPECT_NO_THROW(compact_repo_status_for_ai("repo status\nproject " + std::string(100000, '(') + "branch ((("));
}

}  // namespace
}  // namespace brevitron::vcs_repo
