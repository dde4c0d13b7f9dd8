#include "plugins/vcs_plugin/ai_routing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/compression_pipeline/types.hpp"
#include "core/plugin_config_loader/mod.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/vcs_plugin/types.hpp"
#include "support/plugin_harness.hpp"

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::joined;

// A "vcs" command route naming every tool word the routing tells apart.
RunRouteCapability vcs_route() {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"git",   "svn", "hg",   "p4", "cvs",       "bzr",    "fossil",
                                  "darcs", "gh",  "glab", "az", "bitbucket", "gerrit", "repo"};
  return route;
}

std::string git_sample(std::string_view name) { return testing::read_test_data("vcs_git", name); }

struct Routed {
  std::string text;
  std::string mode;
  std::string tool;
};

Routed route_once(const VcsPlugin& plugin, std::string_view text, std::uint8_t profile = 0) {
  const vcs::ScopedAiCompact on(true, profile);
  const CompressResult result = compress_once(plugin, text, std::make_shared<DictionaryManager>());
  Routed out{joined(result), {}, {}};
  EXPECT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.plugin, "vcs");
  if (result.metadata) {
    if (const std::string* mode = result.metadata->find("mode")) out.mode = *mode;
    if (const std::string* tool = result.metadata->find("tool")) out.tool = *tool;
  }
  return out;
}

class AiRoutingTest : public ::testing::Test {
 protected:
  const VcsPlugin plugin_ = VcsPlugin::with_defaults();
};

TEST_F(AiRoutingTest, CommandTests) {
  const ScopedRouteCapabilities scope({vcs_route()});
  EXPECT_TRUE(vcs::command_tool_is("gh pr list\n#1 x", "gh"));
  EXPECT_FALSE(vcs::command_tool_is("gh pr list", "git"));
  EXPECT_TRUE(vcs::command_first_arg_is("git rebase -i main\n", "rebase", "-i"));
  EXPECT_FALSE(vcs::command_first_arg_is("git rebase main -i\n", "rebase", "-i"));
  EXPECT_FALSE(vcs::command_first_arg_is("git rebase\n", "rebase", "-i"));
  EXPECT_FALSE(vcs::command_first_arg_is("hg rebase -i\n", "rebase", "-i"));
  const ScopedRouteCapabilities none({});
  EXPECT_FALSE(vcs::command_tool_is("gh pr list", "gh"));
}

TEST_F(AiRoutingTest, SwitchOffKeepsTheLosslessForm) {
  const std::string raw = git_sample("status_long.txt");
  const vcs::ScopedAiCompact off(false, 1);
  const CompressResult result = compress_once(plugin_, raw);
  EXPECT_EQ(joined(result), raw);
  ASSERT_TRUE(result.metadata.has_value());
  EXPECT_EQ(*result.metadata->find("mode"), "lossless");
}

TEST_F(AiRoutingTest, EachThreadReadsItsOwnSwitch) {
  const std::string raw = git_sample("status_long.txt");
  Routed on;
  Routed off;
  std::thread first([&] { on = route_once(plugin_, raw, 1); });
  std::thread second([&] {
    const vcs::ScopedAiCompact lossless(false, 1);
    const CompressResult result = compress_once(plugin_, raw);
    off = Routed{joined(result), *result.metadata->find("mode"), *result.metadata->find("tool")};
  });
  first.join();
  second.join();
  EXPECT_EQ(on.mode, "ai-compact");
  EXPECT_EQ(off.mode, "lossless");
  EXPECT_EQ(off.text, raw);
  EXPECT_LT(on.text.size(), raw.size());
  EXPECT_FALSE(vcs::ai_compact_mode());
}

// Status blocks as `git status` prints them, one paragraph each.
std::string many_git_status_blocks(std::size_t blocks) {
  std::string text;
  for (std::size_t i = 0; i < blocks; ++i) {
    text += fmt::format(
        "git status\nOn branch topic-{}\nChanges not staged for commit:\n"
        "  (use \"git add <file>...\" to update what will be committed)\n"
        "\tmodified:   src/engine/part_{}.rs\n\n",
        i, i);
  }
  return text;
}

std::string compress_with_pipeline(std::string_view input) {
  PluginList plugins;
  plugins.push_back(std::make_unique<VcsPlugin>(VcsPlugin::with_defaults()));
  PipelineConfig config = PipelineConfig::built_in();
  config.parallel_workers = 3;
  CompressionPipeline pipeline(config, std::move(plugins));
  auto out = pipeline.compress_str(input);
  EXPECT_TRUE(out.has_value());
  std::string text;
  if (out) {
    for (const Token& token : out->tokens) text += token.text;
  }
  return text;
}

// Inputs of a mebibyte or more are compressed on pool workers: the caller's
// switch and profile must reach them, or the mode silently lapses.
TEST_F(AiRoutingTest, LargeInputOnPoolWorkersKeepsTheMode) {
  const std::string input = many_git_status_blocks(9000);
  ASSERT_GE(input.size(), std::size_t{1} << 20);
  std::string compacted;
  {
    const vcs::ScopedAiCompact on(true, 1);
    compacted = compress_with_pipeline(input);
  }
  const std::string plain = compress_with_pipeline(input);
  // Every block, whichever worker took its chunk, is in the compact form.
  const auto count = [](std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(compacted, "BR:topic-"), 9000u);
  EXPECT_EQ(count(compacted, "On branch"), 0u);
  EXPECT_EQ(count(plain, "BR:topic-"), 0u);
}

struct RouteCase {
  const char* name;
  std::string input;
  std::uint8_t profile;
  const char* mode;
  const char* tool;  // "" when no tool is known
  std::string want;  // the whole text, or a part of it when `whole` is false
  bool whole = true;
};

// Real git output (tests/data/vcs_git/make_fixtures.sh) end to end through the routing.
TEST_F(AiRoutingTest, GitOutputTakesItsRoute) {
  const ScopedRouteCapabilities scope({vcs_route()});
  const std::vector<RouteCase> cases = {
      {"StatusLong", git_sample("status_long.txt"), 0, "ai-compact", "git",
       "git status\nBR:topic\nD docs/notes.md\nM src/big.txt\nM src/main.rs\n? scratch.txt\n"},
      {"StatusShort", git_sample("status_short.txt"), 0, "ai-compact", "git",
       "git status -sb\nD docs/notes.md\nM src/big.txt\nM src/main.rs\n? scratch.txt\n"},
      {"LogDefault", git_sample("log_full.txt"), 0, "ai-compact-log", "git",
       "git log\nda5405a0a6 @dev1 20240105 19:03 Greet properly\n"
       "40795c4594 @dev1 20240105 18:03 Add a long text file\n"
       "7176f27ad9 @dev1 20240105 17:03 Add the library\n"
       "6bb4e403b8 @dev1 20240105 16:03 Initial layout Adds the binary, the notes and the build file.\n"},
      {"LogOneline", git_sample("log_oneline.txt"), 0, "ai-compact-log", "git", "git log --oneline --decorate\n",
       false},
      {"LogGraph", git_sample("digests/log_graph.txt"), 0, "ai-compact-log", "git",
       "git log --graph --oneline\n[GRAPH] 18 commits (use --no-graph for details)\n", false},
      {"LogStatIsAShow", git_sample("log_stat.txt"), 0, "ai-compact-show", "git", "@dev1 20240105", false},
      {"Show", git_sample("show.txt"), 3, "ai-compact-show", "git",
       "git show HEAD\nda5405a0a6 @dev1 20240105 19:03 Greet properly\nDIFF://src/main.rs\n@@ -1,3 +1,4 @@\n"
       "fn main() {\n- println!(\"hi\");\n+ println!(\"hello\");\n+ let x=1;\n}\n"},
      {"Diff", git_sample("diff.txt"), 0, "ai-compact-diff", "git", "git diff\nDIFF://docs/notes.md\n", false},
      {"NameOnlyAtTheDiffProfile", git_sample("diff_name_only.txt"), 3, "ai-compact-diff", "git", "git diff", false},
      {"ReflogAtTheLogProfile", git_sample("reflog.txt"), 2, "ai-compact-log", "git", "git reflog", false},
      {"Blame", git_sample("blame.txt"), 0, "ai-compact-other", "git", "@Dev One 20240105 16:03 1 fn main() {", false},
      {"WorktreeKeepsItsOwnPathLine", git_sample("digests/worktree_list.txt"), 0, "ai-compact-other", "git",
       "git worktree list\n[paths] $P0=/home/ada/work/project\n$P0 2c39ed1 [main]\n$P0-hotfix 2c39ed1 [hotfix]\n"
       "$P0_review d5c57ed [feature/parser]\n"},
      {"InteractiveRebasePlan", git_sample("digests/rebase_todo.txt"), 0, "ai-compact-log", "git",
       "git rebase -i HEAD~5\n[REBASE] 7 commits (interactive mode, help suppressed)\npick a09490d", false},
      {"Push", git_sample("push.txt"), 0, "ai-compact-log", "git",
       "git push origin main feature\nTo /tmp/work/origin.git\n7176f27..2a14f09  main -> main\n"},
      {"Merge", git_sample("merge_conflict.txt"), 0, "ai-compact-log", "git",
       "git merge feature\nauto:src/lib.rs\n!CONFLICT:src/lib.rs\nmerge failed: fix conflicts then commit\n"},
      {"Pull", git_sample("pull.txt"), 0, "ai-compact-log", "git", "git pull origin main\n", false},
      {"Fetch", git_sample("fetch.txt"), 0, "ai-compact-log", "git", "git fetch mirror\n", false},
      {"Rebase", git_sample("rebase.txt"), 0, "ai-compact-log", "git", "git rebase main docs-work\n", false},
      {"StashList", git_sample("digests/stash_list.txt"), 0, "ai-compact-log", "git", "git stash list\n", false},
      {"Shortlog", git_sample("shortlog.txt"), 2, "ai-compact-log", "git", "git shortlog HEAD\n", false},
      {"CheckoutGetsNoPathTokens", git_sample("checkout_main.txt"), 1, "ai-compact", "git", "git checkout main\n",
       false},
      {"ProseAtNoProfile", "The build finished and the tests   passed.\n", 0, "ai-compact-generic", "",
       "The build finished and the tests passed.\n"},
      {"ShowBlockOfAnotherTool",
       "fossil oddity\ncommit da5405a0a60b1051d5e9cde61f9d1048b2f3ccdc\nAuthor: Dev One <dev1@example.com>\n"
       "Date:   Fri Jan 5 19:03:01 2024 +0100\n\n    Greet properly\n\n src/main.rs | 2 +-\n"
       " 1 file changed, 1 insertion(+), 1 deletion(-)\n",
       0, "ai-compact-show-fallback", "fossil", "fossil oddity\n", false},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Routed r = route_once(plugin_, c.input, c.profile);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.tool, c.tool);
    if (c.whole) {
      EXPECT_EQ(r.text, c.want);
    } else {
      EXPECT_NE(r.text.find(c.want), std::string::npos) << r.text;
    }
    // Never longer than the block, ending with a line feed exactly as the block does.
    EXPECT_LE(r.text.size(), c.input.size());
    EXPECT_EQ(r.text.ends_with('\n'), c.input.ends_with('\n'));
  }
}

// Only the first argument marks an interactive rebase plan.
TEST_F(AiRoutingTest, InteractiveRebaseOnlyByTheFirstArgument) {
  const ScopedRouteCapabilities scope({vcs_route()});
  const std::string todo = git_sample("digests/rebase_todo.txt");
  const std::string body = todo.substr(todo.find('\n') + 1);
  for (const char* line : {"git rebase -i HEAD~5\n", "git rebase --interactive HEAD~5\n"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(route_once(plugin_, line + body).text.find("[REBASE] 7 commits"), std::string::npos);
  }
  const Routed later = route_once(plugin_, "git rebase HEAD~5 -i\n" + body);
  EXPECT_EQ(later.mode, "ai-compact-log");
  EXPECT_EQ(later.text.find("[REBASE]"), std::string::npos);
}

TEST_F(AiRoutingTest, PathTokensFollowTheRoute) {
  const ScopedRouteCapabilities scope({vcs_route()});
  const std::string checkout = git_sample("checkout_main.txt");
  const Routed status = route_once(plugin_, checkout, 1);
  EXPECT_EQ(status.text.find("[paths]"), std::string::npos);
  EXPECT_EQ(status.text.find("$P"), std::string::npos);
  const std::string grep =
      "git grep -n retry\nsrc/net/client/retry.rs:12:fn retry() {}\nsrc/net/client/retry.rs:40:retry();\n"
      "src/net/client/retry.rs:77:// retry again\n";
  const Routed other = route_once(plugin_, grep, 0);
  EXPECT_EQ(other.mode, "ai-compact-other");
  EXPECT_EQ(other.text, grep);
}

TEST_F(AiRoutingTest, ProfilesAndIntents) {
  RunRouteCapability route = vcs_route();
  OrderedMap<std::string> cvs_intents;
  cvs_intents.insert_or_assign("history", "diff");
  route.run_intents.insert_or_assign("cvs", cvs_intents);
  const ScopedRouteCapabilities scope({route});
  const std::string history = "cvs history -c\nM 2024-01-05 10:30 +0000 dev 1.2 main.c src == <remote>\n";
  const Routed h = route_once(plugin_, history, 0);
  EXPECT_EQ(h.mode, "ai-compact-log-cvs-history");
  EXPECT_EQ(h.tool, "cvs");
  EXPECT_TRUE(h.text.starts_with("cvs history -c\nM 2024-01-05")) << h.text;
  const std::string status = git_sample("status_long.txt");
  for (std::uint8_t profile : {5, 200, 255}) {
    EXPECT_EQ(route_once(plugin_, "plain words only\n", profile).mode, "ai-compact-generic");
    EXPECT_EQ(route_once(plugin_, status, profile).text, route_once(plugin_, status, 0).text);
  }
  EXPECT_EQ(route_once(plugin_, "svn diff\nIndex: a.c\n", 3).mode, "ai-compact-diff");
  EXPECT_EQ(route_once(plugin_, "svn diff\nIndex: a.c\n", 3).tool, "svn");
}

TEST_F(AiRoutingTest, HostileBlocksReturn) {
  const ScopedRouteCapabilities scope({vcs_route()});
  const std::string huge_line = "git log\n" + std::string(1 << 20, 'x') + "\n";
  const std::string binary = testing_support::bytes("git diff\n\x00\xff\xfe diff --git a/\x01 b/\n@@ -1 +1 @@\n");
  const std::string truncated = "git show HEAD\ncommit da5405a0a60b1051d5e9cde61f9d1048b2f3ccdc\nAuthor: Dev";
  for (const std::string* input : {&huge_line, &binary, &truncated}) {
    for (std::uint8_t profile = 0; profile <= 4; ++profile) {
      const Routed r = route_once(plugin_, *input, profile);
      EXPECT_FALSE(r.mode.empty());
      EXPECT_LE(r.text.size(), input->size() + 1);
    }
  }
}

}  // namespace
}  // namespace brevitron
