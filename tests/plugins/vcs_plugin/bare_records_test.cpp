// Outputs read without their command line that reach their tool's digest with
// the switch on, known by their shape: an svn info, a darcs log, an hg summary.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"
#include "support/plugin_harness.hpp"

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::joined;
using testing_support::make_slice;

constexpr std::string_view kSvnInfo =
    "Path: .\nWorking Copy Root Path: /srv/wc\nURL: file:///srv/repo/trunk\nRelative URL: ^/trunk\n"
    "Repository Root: file:///srv/repo\nRepository UUID: 352389ae-5f64-4a13-b530-586dcdc31ca2\nRevision: 7\n"
    "Node Kind: directory\nSchedule: normal\nLast Changed Author: lena\nLast Changed Rev: 6\n"
    "Last Changed Date: 2026-12-17 05:41:30 +0000 (Thu, 17 Dec 2026)\n";

constexpr std::string_view kDarcsLog =
    "patch e142b19a313a5b148131494502660d8c78f082c3\nAuthor: nora <nora@example.org>\n"
    "Date:   Thu Dec 17 05:37:41 UTC 2026\n  * json: rework part 4\n\n"
    "patch 1f0d3fd9fa747e7da06ff23c467aaf7facc7598d\nAuthor: omar <omar@example.org>\n"
    "Date:   Thu Dec 17 05:37:40 UTC 2026\n  * json: rework part 3\n";

// Its subject quotes what hg prints after a merge; it is the author's text.
constexpr std::string_view kHgSummary =
    "parent: 4:d899d200ef05 tip\n Merge completed: json key = value\nbranch: default\ncommit: 2 modified\n"
    "update: (current)\nphases: 5 draft\n";

TEST(BareRecordsTest, ReachTheirDigestWithTheSwitchOn) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> facts;
    std::size_t most_lines;  // the digest's: a record per line
  };
  const Case cases[] = {
      {kSvnInfo, {"/srv/wc", "^/trunk", "file:///srv/repo", "Rev: 7", "lena", "LastRev: 6", "20261217"}, 4},
      {kDarcsLog,
       {"e142b19a313a5b148131494502660d8c78f082c3", "nora <nora@example.org>", "Thu Dec 17 05:37:41 UTC 2026",
        "json: rework part 4", "1f0d3fd9fa747e7da06ff23c467aaf7facc7598d", "omar <omar@example.org>",
        "json: rework part 3"},
       2},
      {kHgSummary,
       {"4:d899d200ef05 tip", "Merge completed: json key = value", "default", "2 modified", "(current)", "5 draft"},
       6},
  };
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.substr(0, c.text.find('\n'))));
    {
      const vcs::ScopedAiCompact on(true, 0);
      EXPECT_TRUE(plugin.detect(make_slice(std::string(c.text))).matched);
      const std::string out = joined(compress_once(plugin, c.text, std::make_shared<DictionaryManager>()));
      EXPECT_LE(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), c.most_lines) << out;
      for (std::string_view fact : c.facts) EXPECT_NE(out.find(fact), std::string::npos) << fact << "\n" << out;
    }
  }
  // With the switch off an svn info stays with the plugins that read it as fields.
  const vcs::ScopedAiCompact off(false, 0);
  EXPECT_FALSE(plugin.detect(make_slice(std::string(kSvnInfo))).matched);
}

// The command line behind a shell prompt heads the info digest once.
TEST(BareRecordsTest, SvnInfoCommandLineStandsOnce) {
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  const vcs::ScopedAiCompact on(true, 0);
  const std::string input = "$ svn info\n" + std::string(kSvnInfo);
  const std::string out = joined(compress_once(plugin, input, std::make_shared<DictionaryManager>()));
  EXPECT_TRUE(out.starts_with("$ svn info\n")) << out;
  EXPECT_EQ(out.find("svn info", 3), std::string::npos) << out;
}

}  // namespace
}  // namespace brevitron
