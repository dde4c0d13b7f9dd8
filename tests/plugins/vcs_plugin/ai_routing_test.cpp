/*
 * Checks which compact form a block of version-control output is given, by its text and by the
 * "mode" and "tool" entries of the result's metadata. Most tests go through route_once, which
 * turns the thread's switch on, compresses one block with a new dictionary and copies out those
 * three values; the table test calls ai_compact_block directly with a given tool and kind. Command
 * routes and the switch are set by scoped objects, so they must be alive while the block is
 * compressed. Further tests cover the switch itself, per thread and on pool workers, and input
 * that is malformed or no tool output at all.
 */
#include "plugins/vcs_plugin/ai_routing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/common/arena.hpp"
#include "core/compression_pipeline/pipeline.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/vcs_az_plugin/az_compact.hpp"
#include "plugins/vcs_bitbucket_plugin/bitbucket_compact.hpp"
#include "plugins/vcs_bzr_plugin/bzr_compact.hpp"
#include "plugins/vcs_bzr_plugin/parser.hpp"
#include "plugins/vcs_cvs_plugin/cvs_compact.hpp"
#include "plugins/vcs_cvs_plugin/parser.hpp"
#include "plugins/vcs_darcs_plugin/darcs_compact.hpp"
#include "plugins/vcs_darcs_plugin/parser.hpp"
#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"
#include "plugins/vcs_fossil_plugin/parser.hpp"
#include "plugins/vcs_gerrit_plugin/gerrit_compact.hpp"
#include "plugins/vcs_gh_plugin/gh_compact.hpp"
#include "plugins/vcs_git_plugin/git_compact.hpp"
#include "plugins/vcs_glab_plugin/glab_compact.hpp"
#include "plugins/vcs_hg_plugin/hg_compact.hpp"
#include "plugins/vcs_p4_plugin/p4_compact.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"
#include "plugins/vcs_repo_plugin/repo_compact.hpp"
#include "plugins/vcs_svn_plugin/svn_compact.hpp"
#include "support/plugin_harness.hpp"

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::joined;

// A "vcs" command route naming every tool word the routing tells apart.
RunRouteCapability vcs_route() {
  RunRouteCapability route;
  route.name = "vcs";
  // The hosting tools stand here as words of their own, without aliases. HostingToolsEndToEnd adds
  // the aliases to its copy of the route.
  route.route.command_keywords = {"git",   "svn", "hg",   "p4", "cvs",       "bzr",    "fossil",
                                  "darcs", "gh",  "glab", "az", "bitbucket", "gerrit", "repo"};
  return route;
}

// The name may contain a folder, as in "digests/log_graph.txt".
std::string git_sample(std::string_view name) { return testing::read_test_data("vcs_git", name); }

// What the tests compare, held as copies so that it outlives the compression result. An empty mode
// or tool means that the metadata had no such entry, which is how a block that no compactor took
// shows up.
struct Routed {
  std::string text;
  std::string mode;
  std::string tool;
};

// The switch is set on the calling thread and only for the length of this call, so a test can call
// this from any thread and leaves nothing switched on behind it. Profile 0 leaves the choice of
// route to the command line and the lines of the block.
Routed route_once(const VcsPlugin& plugin, std::string_view text, std::uint8_t profile = 0) {
  const vcs::ScopedAiCompact on(true, profile);
  const CompressResult result = compress_once(plugin, text, std::make_shared<DictionaryManager>());
  Routed out{joined(result), {}, {}};
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void. After a failure the values are still returned, and the caller's own checks run too.
  EXPECT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.plugin, "vcs");
  if (result.metadata) {
    // find gives a null pointer for an absent key, so the empty default stays in place.
    if (const std::string* mode = result.metadata->find("mode")) out.mode = *mode;
    if (const std::string* tool = result.metadata->find("tool")) out.tool = *tool;
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so no test sees a plugin that another one
// used. The plugin is const, and EachThreadReadsItsOwnSwitch calls it from two threads at once.
class AiRoutingTest : public ::testing::Test {
 protected:
  const VcsPlugin plugin_ = VcsPlugin::with_defaults();
};

// With the switch off the profile must have no effect: profile 1 is set here, and the text still
// comes back byte for byte. The block is nevertheless labelled, with the mode "lossless".
TEST_F(AiRoutingTest, SwitchOffKeepsTheLosslessForm) {
  const std::string raw = git_sample("status_long.txt");
  const vcs::ScopedAiCompact off(false, 1);
  const CompressResult result = compress_once(plugin_, raw);
  EXPECT_EQ(joined(result), raw);
  // Has to be fatal, because the next line reads through the optional.
  ASSERT_TRUE(result.metadata.has_value());
  EXPECT_EQ(*result.metadata->find("mode"), "lossless");
}

// Runs the same block on two threads with opposite switches. If the switch were shared by the
// process, one thread could see the other's value and at least one of the mode checks could fail.
TEST_F(AiRoutingTest, EachThreadReadsItsOwnSwitch) {
  const std::string raw = git_sample("status_long.txt");
  Routed on;
  Routed off;
  // route_once sets the switch inside the new thread. Setting it out here would set it for the
  // test's own thread instead.
  std::thread first([&] { on = route_once(plugin_, raw, 1); });
  std::thread second([&] {
    const vcs::ScopedAiCompact lossless(false, 1);
    const CompressResult result = compress_once(plugin_, raw);
    // Filled by hand rather than through route_once, which would turn the switch on.
    off = Routed{joined(result), *result.metadata->find("mode"), *result.metadata->find("tool")};
  });
  // Both threads write to locals of this function, so they must be joined before those are read.
  first.join();
  second.join();
  EXPECT_EQ(on.mode, "ai-compact");
  EXPECT_EQ(off.mode, "lossless");
  EXPECT_EQ(off.text, raw);
  EXPECT_LT(on.text.size(), raw.size());
  // The test's own thread never set a switch, so it must still read as off after the two others
  // have ended.
  EXPECT_FALSE(vcs::ai_compact_mode());
}

// Status blocks as `git status` prints them, one paragraph each.
std::string many_git_status_blocks(std::size_t blocks) {
  // The index goes into the branch and the file name, so no two blocks are alike. The empty line
  // at the end of each block keeps it a paragraph of its own.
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

// Builds a pipeline with the vcs plugin alone and joins the text of the resulting tokens. It does
// not touch the switch, so the same call gives the compact or the plain form, depending on what
// the caller has set.
std::string compress_with_pipeline(std::string_view input) {
  PluginList plugins;
  plugins.push_back(std::make_unique<VcsPlugin>(VcsPlugin::with_defaults()));
  PipelineConfig config = PipelineConfig::built_in();
  // More than one worker, so that the chunks of a large input can be taken by threads other than
  // the caller's.
  config.parallel_workers = 3;
  CompressionPipeline pipeline(config, std::move(plugins));
  auto out = pipeline.compress_str(input);
  // This failure is not fatal, so the result is tested again before it is read; on an error the
  // function returns an empty text.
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
  // A block has 154 fixed bytes plus its index twice. For 9000 blocks that is 1,386,000 + 69,780 =
  // 1,455,780 bytes, well above the 1,048,576 of a mebibyte; 6400 blocks would give 1,034,580 and
  // fall short.
  const std::string input = many_git_status_blocks(9000);
  // Guards the purpose of the test: if the block text is ever shortened too far, this stops the
  // test instead of letting it pass on a smaller input.
  ASSERT_GE(input.size(), std::size_t{1} << 20);
  std::string compacted;
  {
    // The inner braces end this scope before the plain run below, which therefore starts with the
    // switch back off.
    const vcs::ScopedAiCompact on(true, 1);
    compacted = compress_with_pipeline(input);
  }
  // The same input without the switch is the control: it shows that the short form comes from the
  // mode and not from the pipeline.
  const std::string plain = compress_with_pipeline(input);
  // Every block, whichever worker took its chunk, is in the compact form.
  const auto count = [](std::string_view text, std::string_view needle) {
    // Counts occurrences by searching again from one character after each hit.
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  // Each block has exactly one branch line, so the count must equal the number of blocks. A lower
  // number means that some chunks were compressed without the caller's switch.
  EXPECT_EQ(count(compacted, "BR:topic-"), 9000u);
  // The opposite check: no branch line may be left in its original wording.
  EXPECT_EQ(count(compacted, "On branch"), 0u);
  EXPECT_EQ(count(plain, "BR:topic-"), 0u);
}

// One row of GitOutputTakesItsRoute: a block with its profile, and the mode, tool and text
// expected for it.
struct RouteCase {
  const char* name;
  std::string input;
  // Most rows use 0. The others set 1, 2 or 3, either beside a command line that fits or to steer
  // output such as a reflog or a list of names to a given route.
  std::uint8_t profile;
  const char* mode;
  const char* tool;  // "" when no tool is known
  std::string want;  // the whole text, or a part of it when `whole` is false
  // Rows that end after `want` compare the whole text. Only those with a trailing false look for a
  // part of it.
  bool whole = true;
};

// Real git output (tests/data/vcs_git/make_fixtures.sh) end to end through the routing.
TEST_F(AiRoutingTest, GitOutputTakesItsRoute) {
  const ScopedRouteCapabilities scope({vcs_route()});
  // The long and the short status are different inputs with the same body: a deleted file becomes
  // ".D docs/notes.md", and two changed files of one folder share the line ".M src/: big.txt
  // main.rs". In the default log the author and the day are written once, as "OW:@Dev One" and
  // "[20240105]", and each commit keeps its full hash, its time and its message. Rows with an
  // empty mode and tool are the text that no compactor may take.
  const std::vector<RouteCase> cases = {
      {"StatusLong", git_sample("status_long.txt"), 0, "ai-compact", "git",
       "git status\nBR:topic\n.D docs/notes.md\n.M src/: big.txt main.rs\n? scratch.txt\n"},
      {"StatusShort", git_sample("status_short.txt"), 0, "ai-compact", "git",
       "git status -sb\nBR:topic\n.D docs/notes.md\n.M src/: big.txt main.rs\n? scratch.txt\n"},
      {"LogDefault", git_sample("log_full.txt"), 0, "ai-compact-log", "git",
       "git log\nOW:@Dev One\n[20240105]\nda5405a0a60b1051d5e9cde61f9d1048b2f3ccdc 19:03 Greet properly\n"
       "40795c4594486cc2762b15430a89bd150131e2db 18:03 Add a long text file\n"
       "7176f27ad9b2acb644d6c2616f4ae7fe38b4f961 17:03 Add the library\n"
       "6bb4e403b80e670c8497c0cb6c6641824f6771b6 16:03 Initial layout Adds the binary, the notes and "
       "the build file.\n"},
      {"LogOneline", git_sample("log_oneline.txt"), 0, "ai-compact-log", "git", "git log --oneline --decorate\n",
       false},
      {"LogGraph", git_sample("digests/log_graph.txt"), 0, "ai-compact-log", "git",
       "git log --graph --oneline\n* 2c39ed1 Merge branch 'feature/parser'\n|\\\n| * d5c57ed", false},
      // A log of several commits with their stats is a log: each commit's files stand apart from its subject.
      {"LogStatIsALog", git_sample("log_stat.txt"), 0, "ai-compact-log", "git", "OW:@Dev One\n[20240105]\nda5405a0a60b1051d5e9cde61f9d1048b2f3ccdc 19:03 Greet properly\n",
       false},
      {"Show", git_sample("show.txt"), 3, "ai-compact-show", "git",
       // The hunk's code comes back exactly as printed: indentation and spacing included.
       "git show HEAD\nda5405a0a60b1051d5e9cde61f9d1048b2f3ccdc 20240105 19:03 Dev One: Greet properly\n"
       "DIFF://src/main.rs\n@@ -1,3 +1,4 @@\n"
       " fn main() {\n-    println!(\"hi\");\n+    println!(\"hello\");\n+    let x = 1;\n }\n"},
      {"Diff", git_sample("diff.txt"), 0, "ai-compact-diff", "git", "git diff\nDIFF://docs/notes.md\n", false},
      {"NameOnlyAtTheDiffProfile", git_sample("diff_name_only.txt"), 3, "ai-compact-diff", "git", "git diff", false},
      {"ReflogAtTheLogProfile", git_sample("reflog.txt"), 2, "ai-compact-log", "git", "git reflog", false},
      {"Blame", git_sample("blame.txt"), 0, "ai-compact-other", "git", "@Dev One 2024-01-05 16:03:01 1 fn main() {\n",
       false},
      {"WorktreeKeepsItsOwnPathLine", git_sample("digests/worktree_list.txt"), 0, "ai-compact-other", "git",
       "git worktree list\n[paths] $P0=/home/ada/work/project\n$P0 2c39ed1 [main]\n$P0-hotfix 2c39ed1 [hotfix]\n"
       "$P0_review d5c57ed [feature/parser]\n"},
      {"InteractiveRebasePlan", git_sample("digests/rebase_todo.txt"), 0, "ai-compact-log", "git",
       "git rebase -i HEAD~5\n[REBASE] 7 commits (interactive mode, help suppressed)\npick a09490d", false},
      {"Push", git_sample("push.txt"), 0, "ai-compact-log", "git",
       "git push origin main feature\nTo /tmp/work/origin.git\n7176f27..2a14f09  main -> main\n"
       "* [new branch]      feature -> feature\n"},
      {"Merge", git_sample("merge_conflict.txt"), 0, "ai-compact-log", "git",
       "git merge feature\nauto:src/lib.rs\n!CONFLICT:src/lib.rs\nmerge failed: fix conflicts then commit\n"},
      {"Pull", git_sample("pull.txt"), 0, "ai-compact-log", "git", "git pull origin main\n", false},
      {"Fetch", git_sample("fetch.txt"), 0, "ai-compact-log", "git", "git fetch mirror\n", false},
      {"Rebase", git_sample("rebase.txt"), 0, "ai-compact-log", "git", "git rebase main docs-work\n", false},
      {"StashList", git_sample("digests/stash_list.txt"), 0, "ai-compact-log", "git", "git stash list\n", false},
      {"Shortlog", git_sample("shortlog.txt"), 2, "ai-compact-log", "git", "git shortlog HEAD\n", false},
      {"CheckoutGetsNoPathTokens", git_sample("checkout_main.txt"), 1, "ai-compact", "git", "git checkout main\n",
       false},
      // Text that no command line, profile or shape names as a tool's output
      // is not rewritten: its runs of spaces may be what it is about.
      {"ProseAtNoProfileStaysAsWritten", "The build finished and the tests   passed.\n", 0, "", "",
       "The build finished and the tests   passed.\n"},
      {"ConfigFileAtNoProfileStaysAsWritten",
       "# See adduser(8) for full documentation.\n#UID_POOL=/etc/adduser-pool.d/\n# will be copied.\n", 0, "", "",
       "# See adduser(8) for full documentation.\n#UID_POOL=$P1\n# will be copied.\n"},
      {"ShowBlockOfAnotherTool",
       "fossil oddity\ncommit da5405a0a60b1051d5e9cde61f9d1048b2f3ccdc\nAuthor: Dev One <dev1@example.com>\n"
       "Date:   Fri Jan 5 19:03:01 2024 +0100\n\n    Greet properly\n\n src/main.rs | 2 +-\n"
       " 1 file changed, 1 insertion(+), 1 deletion(-)\n",
       0, "ai-compact-show-fallback", "fossil", "fossil oddity\n", false},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Routed r = route_once(plugin_, c.input, c.profile);
    // For the rows of plain text the expected value is "", which route_once returns when the
    // metadata names no mode.
    EXPECT_EQ(r.mode, c.mode);
    // The tool follows the command line, not the look of the body: the block that opens with
    // "fossil oddity" is reported as fossil, although the lines below it have the form of a git
    // commit.
    EXPECT_EQ(r.tool, c.tool);
    // Whole comparison also catches lines added or lost; the partial rows pin only the piece that
    // shows the route was taken.
    if (c.whole) {
      EXPECT_EQ(r.text, c.want);
    } else {
      EXPECT_NE(r.text.find(c.want), std::string::npos) << r.text;
    }
    // Never longer than the block, ending with a line feed exactly as the block does.
    EXPECT_LE(r.text.size(), c.input.size());
    // Compares the two answers, so a line feed that was added fails just as one that was dropped.
    EXPECT_EQ(r.text.ends_with('\n'), c.input.ends_with('\n'));
  }
}

// Only the first argument marks an interactive rebase plan.
TEST_F(AiRoutingTest, InteractiveRebaseOnlyByTheFirstArgument) {
  // The same plan is put under four command lines, so that only the arguments can account for a
  // different result.
  const ScopedRouteCapabilities scope({vcs_route()});
  const std::string todo = git_sample("digests/rebase_todo.txt");
  // Drops the sample's own command line and keeps the plan below it. Without a line feed, find
  // would give npos, and adding 1 wraps to 0, so the whole text would be kept.
  const std::string body = todo.substr(todo.find('\n') + 1);
  for (const char* line : {"git rebase -i HEAD~5\n", "git rebase --interactive HEAD~5\n"}) {
    SCOPED_TRACE(line);
    // The joined string is a temporary that lives until the end of this statement; route_once
    // returns its own copies, so nothing points into it later.
    EXPECT_NE(route_once(plugin_, line + body).text.find("[REBASE] 7 commits"), std::string::npos);
  }
  // Here the option comes after the revision or is absent. The block is still routed as a log, but
  // it must not get the header of an interactive plan.
  for (const char* line : {"git rebase HEAD~5 -i\n", "git rebase\n"}) {
    SCOPED_TRACE(line);
    const Routed later = route_once(plugin_, line + body);
    EXPECT_EQ(later.mode, "ai-compact-log");
    EXPECT_EQ(later.text.find("[REBASE]"), std::string::npos);
  }
}

// Two routes that must come back without path tokens: a checkout at profile 1, and a grep at
// profile 0.
TEST_F(AiRoutingTest, PathTokensFollowTheRoute) {
  const ScopedRouteCapabilities scope({vcs_route()});
  const std::string checkout = git_sample("checkout_main.txt");
  const Routed status = route_once(plugin_, checkout, 1);
  // "[paths]" would open the line that defines the tokens and "$P" a use of one. Both are checked,
  // so neither a definition nor a use can slip through alone.
  EXPECT_EQ(status.text.find("[paths]"), std::string::npos);
  EXPECT_EQ(status.text.find("$P"), std::string::npos);
  // The 23-character path occurs three times, which makes it a likely candidate for a token. The
  // route for other output must still return the block byte for byte.
  const std::string grep =
      "git grep -n retry\nsrc/net/client/retry.rs:12:fn retry() {}\nsrc/net/client/retry.rs:40:retry();\n"
      "src/net/client/retry.rs:77:// retry again\n";
  const Routed other = route_once(plugin_, grep, 0);
  EXPECT_EQ(other.mode, "ai-compact-other");
  EXPECT_EQ(other.text, grep);
}

// Covers what may pull against the command line: an intent configured for a subcommand, and a
// profile number outside those the routing knows.
TEST_F(AiRoutingTest, ProfilesAndIntents) {
  RunRouteCapability route = vcs_route();
  OrderedMap<std::string> cvs_intents;
  // Maps the history subcommand of cvs to "diff". The checks below expect the history mode all the
  // same, so this entry must not send the block to the diff route.
  cvs_intents.insert_or_assign("history", "diff");
  route.run_intents.insert_or_assign("cvs", cvs_intents);
  // Built after the intent was added: the braces copy the route, and later changes to it would not
  // reach the scope.
  const ScopedRouteCapabilities scope({route});
  const std::string history = "cvs history -c\nM 2024-01-05 10:30 +0000 dev 1.2 main.c src == <remote>\n";
  const Routed h = route_once(plugin_, history, 0);
  EXPECT_EQ(h.mode, "ai-compact-log-cvs-history");
  EXPECT_EQ(h.tool, "cvs");
  // The record keeps its time; the date is written in the mode's short form.
  EXPECT_TRUE(h.text.starts_with("cvs history -c\nM 20240105 10:30 ")) << h.text;
  const std::string status = git_sample("status_long.txt");
  // HostileBlocksReturn runs the profiles 0 to 4; these lie above them, up to the largest value
  // that eight bits hold.
  for (std::uint8_t profile : {5, 200, 255}) {
    // A profile the routing does not know names no tool: plain words stay as written.
    EXPECT_EQ(route_once(plugin_, "plain words only\n", profile).mode, "");
    // An unknown profile has to act as profile 0 does: the command line of the status sample still
    // decides, and the text is the same.
    EXPECT_EQ(route_once(plugin_, status, profile).text, route_once(plugin_, status, 0).text);
  }
  // A profile that agrees with the command line: "svn diff" at profile 3 gives the diff mode, and
  // the tool is still read from the command word.
  EXPECT_EQ(route_once(plugin_, "svn diff\nIndex: a.c\n", 3).mode, "ai-compact-diff");
  EXPECT_EQ(route_once(plugin_, "svn diff\nIndex: a.c\n", 3).tool, "svn");
}

// A document's indented example command, or a heading that opens with a
// tool's name, heads no tool output: no compactor rewrites the block, whose
// lines keep their indentation and rules (only paths may become tokens that
// decompression expands).
TEST_F(AiRoutingTest, IndentedCommandOfADocumentIsNoOutput) {
  // Three openings that resemble a command: one indented by spaces, one by a tab, and a heading
  // that begins with "Git". No route is installed by this test.
  for (const std::string_view input :
       {"    git clone https://example.org/proj.git\n    cd proj\n    make install\n\nThen run `proj --help`.\n",
        "\tsvn checkout https://example.org/repo/trunk proj\n\tcd proj\n\n## Usage\n",
        "Git - fast, scalable, distributed revision control system\n"
        "=========================================================\n"}) {
    const Routed r = route_once(plugin_, input);
    EXPECT_EQ(r.mode, "") << input;
    // The text after the first line. Only this part is compared, so a path on the first line may
    // be written as a token without failing the test.
    const std::string_view tail = input.substr(input.find('\n') + 1);
    EXPECT_TRUE(r.text.ends_with(tail)) << r.text;
  }
}

// Runs three malformed blocks at five profiles each. The exact text is left open; what must hold
// is that the call returns, names a mode and does not inflate the block.
TEST_F(AiRoutingTest, HostileBlocksReturn) {
  const ScopedRouteCapabilities scope({vcs_route()});
  // A single line of a mebibyte, for code that goes through a line character by character or keeps
  // it in a buffer.
  const std::string huge_line = "git log\n" + std::string(1 << 20, 'x') + "\n";
  // The literal has a zero byte right after its first line. A string made from a plain character
  // pointer would end there, after the nine characters of "git diff" and its line feed, and the
  // rest would never be tested.
  const std::string binary = testing_support::bytes("git diff\n\x00\xff\xfe diff --git a/\x01 b/\n@@ -1 +1 @@\n");
  // Ends in the middle of the author line, without a line feed and without the date or message
  // that a commit would go on with.
  const std::string truncated = "git show HEAD\ncommit da5405a0a60b1051d5e9cde61f9d1048b2f3ccdc\nAuthor: Dev";
  for (const std::string* input : {&huge_line, &binary, &truncated}) {
    for (std::uint8_t profile = 0; profile <= 4; ++profile) {
      const Routed r = route_once(plugin_, *input, profile);
      // Each of the blocks opens with a git command line, so a route must be found even when the
      // body below it cannot be read.
      EXPECT_FALSE(r.mode.empty());
      // The limit here is one byte more than the input, unlike the strict limit in
      // GitOutputTakesItsRoute.
      EXPECT_LE(r.text.size(), input->size() + 1);
    }
  }
}


// Every tool and kind of the routing table reaches its own compactor: the sample
// is one the compactor changes, and the routed text carries the first word of the
// compactor's first line of content (the chain may still shorten dates and sizes
// in the rest of that line; no dictionary, so no path becomes a token).
struct TableRow {
  const char* name;
  // Rows for the hosting tools carry kGit here: their output rides on git, so the command word in
  // the input has to lead to their own compactor.
  std::optional<vcs::VcsTool> tool;
  vcs::VcsOutputKind kind;
  std::string input;
  // A plain function pointer, so a row can name a compactor directly or use parsed<...>, which
  // gives a parser the same signature.
  std::string (*compactor)(std::string_view);
  const char* mode;
  bool acts = true;  // false: the row's compactor keeps the sample's lines as they are
};

std::string sample(std::string_view dir, std::string_view name) { return testing::read_test_data(dir, name); }

// The az sample's echoed command line is coloured; a coloured line names no command.
std::string without_echo_colour(const std::string& text) {
  // The text must contain a line feed, because the return statement cuts it again at this
  // position.
  const std::size_t end = text.find('\n');
  std::string line = text.substr(0, end);
  for (std::size_t at = line.find('\x1b'); at != std::string::npos; at = line.find('\x1b')) {
    // Removes one colour code, from the escape character through its closing 'm'. For ESC[32m at
    // position 0 the 'm' is at 4, so 4 + 1 - 0 = 5 characters go. The search then starts afresh,
    // since the positions have moved.
    line.erase(at, line.find('m', at) + 1 - at);
  }
  // Only the first line is changed; colours in the body stay, so the compactor still has them to
  // deal with.
  return line + text.substr(end);
}

// Runs a newly built parser over the text, which lets the table treat parsers and free functions
// alike. Parser must be default-constructible.
template <typename Parser>
std::string parsed(std::string_view text) {
  return process_parser(Parser{}, text);
}

// Returns the first word below the command line, skipping blank lines. In "git status\nBR:topic\n"
// the first line feed is at 10 and the next at 19, so the line is "BR:topic" and the word is all
// of it. The result is a view into the argument, which must outlive it.
std::string_view first_content_word(std::string_view text) {
  std::size_t start = text.find('\n');
  while (start != std::string_view::npos && start + 1 < text.size()) {
    // A last line without a line feed gives npos, which is cut down to the end of the text. The
    // loop then stops, as start + 1 is no longer inside.
    const std::size_t end = std::min(text.find('\n', start + 1), text.size());
    const std::string_view line = text.substr(start + 1, end - start - 1);
    // The carriage return counts as blank, so an empty line with a Windows ending is skipped.
    const std::size_t word = line.find_first_not_of(" \t\r");
    // When the word runs to the end of the line, the second search gives npos; the length is then
    // far too large, and substr cuts it to what is left.
    if (word != std::string_view::npos) return line.substr(word, line.find_first_of(" \t\r", word) - word);
    start = end;
  }
  // With nothing below the first line, that line itself is the marker, so the caller still has
  // something to look for.
  return text.substr(0, text.find('\n'));
}

// Skips the step that decides a block's tool and kind and passes both in, so a failure points to
// the table or the compactor rather than to recognition.
TEST_F(AiRoutingTest, EveryRowReachesItsCompactor) {
  using K = vcs::VcsOutputKind;
  using T = vcs::VcsTool;
  const ScopedRouteCapabilities scope({vcs_route()});
  // The kind is given and not read from the sample, so one sample can serve two rows: the repo
  // sync output is routed as status and as log, and the cvs log as log and as other. Each row
  // names the compactor that its combination must reach.
  const std::vector<TableRow> rows = {
      {"GitStatus", T::kGit, K::kStatus, git_sample("status_long.txt"), vcs_git::compact_git_status_for_ai,
       "ai-compact"},
      {"GitDiff", T::kGit, K::kDiff, git_sample("diff.txt"), vcs_git::compact_git_diff_for_ai, "ai-compact-diff"},
      {"GitShow", T::kGit, K::kShow, git_sample("show.txt"), vcs_git::compact_git_show_for_ai, "ai-compact-show"},
      {"GitLog", T::kGit, K::kLog, git_sample("log_full.txt"), vcs_git::compact_git_log_enhanced, "ai-compact-log"},
      {"GitBlame", T::kGit, K::kOther, git_sample("blame.txt"), vcs_git::compact_git_blame_for_ai,
       "ai-compact-other"},
      {"GhStatus", T::kGit, K::kStatus, sample("vcs_gh", "pr_list.txt"), vcs_gh::compact_gh_log_for_ai,
       "ai-compact"},
      {"GhLog", T::kGit, K::kLog, sample("vcs_gh", "pr_view.txt"), vcs_gh::compact_gh_log_for_ai, "ai-compact-log"},
      {"GhOther", T::kGit, K::kOther, sample("vcs_gh", "run_view.txt"), vcs_gh::compact_gh_other_for_ai,
       "ai-compact-other"},
      {"GlabLog", T::kGit, K::kLog, sample("vcs_glab", "mr_list.txt"), vcs_glab::compact_glab_log_for_ai,
       "ai-compact-log"},
      {"GlabOther", T::kGit, K::kOther, sample("vcs_glab", "issue_list.txt"), vcs_glab::compact_glab_other_for_ai,
       "ai-compact-other"},
      {"AzLog", T::kGit, K::kLog, sample("vcs_az", "repos_list.txt"), vcs_az::compact_az_log_for_ai,
       "ai-compact-log"},
      {"AzOther", T::kGit, K::kOther, without_echo_colour(sample("vcs_az", "repos_show.txt")),
       vcs_az::compact_az_other_for_ai, "ai-compact-other"},
      {"BitbucketLog", T::kGit, K::kLog, sample("vcs_bitbucket", "pr_list.txt"),
       vcs_bitbucket::compact_bitbucket_log_for_ai, "ai-compact-log"},
      {"BitbucketOther", T::kGit, K::kOther, sample("vcs_bitbucket", "pr_view.txt"),
       vcs_bitbucket::compact_bitbucket_other_for_ai, "ai-compact-other"},
      {"GerritStatus", T::kGit, K::kStatus, sample("vcs_gerrit", "query.txt"), vcs_gerrit::compact_gerrit_log_for_ai,
       "ai-compact"},
      {"GerritOther", T::kGit, K::kOther, sample("vcs_gerrit", "query.txt"), vcs_gerrit::compact_gerrit_other_for_ai,
       "ai-compact-other"},
      {"RepoStatus", T::kGit, K::kStatus, sample("vcs_repo", "sync.txt"), vcs_repo::compact_repo_status_for_ai,
       "ai-compact"},
      {"RepoDiff", T::kGit, K::kDiff, sample("vcs_repo", "diff.txt"), vcs_repo::compact_repo_other_for_ai,
       "ai-compact-diff"},
      {"RepoLog", T::kGit, K::kLog, sample("vcs_repo", "sync.txt"), vcs_repo::compact_repo_other_for_ai,
       "ai-compact-log"},
      {"HgUpdate", T::kHg, K::kStatus, sample("vcs_hg", "update.txt"), vcs_hg::route_hg_status_for_ai, "ai-compact"},
      {"HgDiff", T::kHg, K::kDiff, sample("vcs_hg", "diff.txt"), vcs_hg::route_hg_diff_for_ai, "ai-compact-diff"},
      {"HgLog", T::kHg, K::kLog, sample("vcs_hg", "log.txt"), vcs_hg::route_hg_log_for_ai, "ai-compact-log"},
      {"HgPull", T::kHg, K::kLog, sample("vcs_hg", "pull.txt"), vcs_hg::route_hg_log_for_ai, "ai-compact-log"},
      {"HgOther", T::kHg, K::kOther, sample("vcs_hg", "paths.txt"), vcs_hg::route_hg_other_for_ai,
       "ai-compact-other"},
      {"SvnStatus", T::kSvn, K::kStatus, sample("vcs_svn", "status.txt"), vcs_svn::compact_svn_status_route,
       "ai-compact"},
      {"SvnUpdate", T::kSvn, K::kStatus, sample("vcs_svn", "update.txt"), vcs_svn::compact_svn_status_route,
       "ai-compact"},
      {"SvnDiff", T::kSvn, K::kDiff, sample("vcs_svn", "diff.txt"), vcs_svn::compact_svn_diff_for_ai,
       "ai-compact-diff"},
      {"SvnLog", T::kSvn, K::kLog, sample("vcs_svn", "log.txt"), vcs_svn::compact_svn_log_route, "ai-compact-log"},
      {"SvnCommit", T::kSvn, K::kLog, sample("vcs_svn", "commit.txt"), vcs_svn::compact_svn_log_route,
       "ai-compact-log"},
      {"SvnInfo", T::kSvn, K::kOther, sample("vcs_svn", "info.txt"), vcs_svn::compact_svn_other_route,
       "ai-compact-other"},
      {"P4Status", T::kP4, K::kStatus, sample("vcs_p4", "opened.txt"), vcs_p4::compact_p4_status_for_ai,
       "ai-compact"},
      {"P4Diff", T::kP4, K::kDiff, sample("vcs_p4", "describe.txt"), vcs_p4::compact_p4_describe_for_ai,
       "ai-compact-diff"},
      {"P4Log", T::kP4, K::kLog, sample("vcs_p4", "changes.txt"), vcs_p4::compact_p4_log_family_for_ai,
       "ai-compact-log"},
      {"P4Other", T::kP4, K::kOther, sample("vcs_p4", "fstat.txt"), vcs_p4::compact_p4_other_for_ai,
       "ai-compact-other"},
      {"CvsUpdate", T::kCvs, K::kStatus, sample("vcs_cvs", "real_update.txt"), parsed<vcs_cvs::CvsUpdateParser>,
       "ai-compact"},
      {"CvsStatus", T::kCvs, K::kStatus, sample("vcs_cvs", "real_status.txt"), vcs_cvs::compact_cvs_status_for_ai,
       "ai-compact"},
      {"CvsDiff", T::kCvs, K::kDiff, sample("vcs_cvs", "real_diff.txt"), vcs_cvs::compact_cvs_diff_for_ai,
       "ai-compact-diff"},
      {"CvsCommit", T::kCvs, K::kLog, sample("vcs_cvs", "real_commit.txt"), parsed<vcs_cvs::CvsCommitParser>,
       "ai-compact-log"},
      {"CvsTag", T::kCvs, K::kLog, sample("vcs_cvs", "real_tag.txt"), parsed<vcs_cvs::CvsTagParser>,
       "ai-compact-log"},
      {"CvsLog", T::kCvs, K::kLog, sample("vcs_cvs", "real_log.txt"), vcs_cvs::compact_cvs_log_family_for_ai,
       "ai-compact-log"},
      {"CvsOther", T::kCvs, K::kOther, sample("vcs_cvs", "real_log.txt"), vcs_cvs::compact_cvs_other_for_ai,
       "ai-compact-other"},
      {"CvsHistory", T::kCvs, K::kCvsHistory,
       "cvs history -c -a\nM 2024-01-05 10:30 +0000 dev    1.2 main.c   src == <remote>\n"
       "A 2024-01-05 11:02 +0000 dev    1.1 lexer.c  src == <remote>\n",
       vcs_cvs::compact_cvs_history_lines, "ai-compact-log-cvs-history", false},
      {"BzrStatus", T::kBzr, K::kStatus, sample("vcs_bzr", "status.txt"), vcs_bzr::compact_bzr_status_for_ai,
       "ai-compact"},
      {"BzrDiff", T::kBzr, K::kDiff, sample("vcs_bzr", "diff.txt"), vcs_bzr::compact_bzr_diff_for_ai,
       "ai-compact-diff"},
      {"BzrPull", T::kBzr, K::kLog, sample("vcs_bzr", "pull.txt"), parsed<vcs_bzr::BzrPullParser>,
       "ai-compact-log"},
      {"BzrMerge", T::kBzr, K::kLog, sample("vcs_bzr", "merge.txt"), parsed<vcs_bzr::BzrMergeParser>,
       "ai-compact-log"},
      // Two short lines: the digest under the command line is no shorter, so they stay as written.
      {"BzrBranch", T::kBzr, K::kLog, sample("vcs_bzr", "branch.txt"), parsed<vcs_bzr::BzrBranchParser>,
       "ai-compact-log", false},
      {"BzrLog", T::kBzr, K::kLog, sample("vcs_bzr", "log.txt"), vcs_bzr::compact_bzr_log_family_for_ai,
       "ai-compact-log"},
      {"BzrOther", T::kBzr, K::kOther, sample("vcs_bzr", "commit.txt"), vcs_bzr::compact_bzr_other_for_ai,
       "ai-compact-other"},
      {"FossilChanges", T::kFossil, K::kStatus, sample("vcs_fossil", "changes.txt"),
       parsed<vcs_fossil::FossilChangesParser>, "ai-compact", false},
      {"FossilStatus", T::kFossil, K::kStatus, sample("vcs_fossil", "status.txt"),
       vcs_fossil::compact_fossil_status_for_ai, "ai-compact"},
      {"FossilDiff", T::kFossil, K::kDiff, sample("vcs_fossil", "diff.txt"), vcs_fossil::compact_fossil_diff_for_ai,
       "ai-compact-diff"},
      {"FossilTimeline", T::kFossil, K::kLog, "fossil timeline -v\nuser: alice\n    Count in digits\n",
       parsed<vcs_fossil::FossilTimelineParser>, "ai-compact-log"},
      {"FossilOther", T::kFossil, K::kOther, sample("vcs_fossil", "status.txt"),
       vcs_fossil::compact_fossil_other_for_ai, "ai-compact-other"},
      {"DarcsWhatsnew", T::kDarcs, K::kStatus, sample("vcs_darcs", "whatsnew.txt"),
       parsed<vcs_darcs::DarcsWhatsnewParser>, "ai-compact", false},
      {"DarcsDiff", T::kDarcs, K::kDiff, sample("vcs_darcs", "diff.txt"), vcs_darcs::compact_darcs_diff_for_ai,
       "ai-compact-diff"},
      {"DarcsRecord", T::kDarcs, K::kLog, 
       "darcs record -a -m fix\nAuthor: Jane Roe <jane@example.com>\nDate: Mon Jan  5 10:30:00 UTC 2024\n"
       "    * Fix parser crash\n",
       parsed<vcs_darcs::DarcsRecordParser>,
       "ai-compact-log"},
      {"DarcsLog", T::kDarcs, K::kLog, sample("vcs_darcs", "log.txt"), vcs_darcs::compact_darcs_log_family_for_ai,
       "ai-compact-log"},
      {"DarcsOther", T::kDarcs, K::kOther, sample("vcs_darcs", "log.txt"), vcs_darcs::compact_darcs_other_for_ai,
       "ai-compact-other"},
  };
  const vcs::ScopedAiCompact on(true, 0);
  for (const TableRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The compactor's own answer, taken without the routing, is the reference for the routed text.
    const std::string own = row.compactor(row.input);
    // Declared before the routed result so that it is destroyed after it.
    Arena arena;
    const vcs::AiCompacted routed = vcs::ai_compact_block(plugin_, row.input, row.tool, row.kind, nullptr, arena);
    EXPECT_EQ(routed.mode, row.mode);
    // Without this check a row could pass while nothing was compacted, because the marker may also
    // occur in the raw sample. The four rows marked false are left with the checks of mode and
    // marker.
    if (row.acts) {
      EXPECT_NE(own, row.input) << "the sample does not exercise the compactor";
      EXPECT_NE(routed.text, row.input) << "own:\n" << own;
    }
    // A view into `own`, which stays alive to the end of this loop turn.
    const std::string_view marker = first_content_word(own);
    EXPECT_NE(routed.text.find(marker), std::string::npos) << "marker: " << marker << "\nown:\n" << own << "\nrouted:\n" << routed.text;
  }
}


// One real sample per tool through `compress` on the calling thread: the block is
// decided, routed and finished, and comes back shorter with its tool and route.
TEST_F(AiRoutingTest, EachToolEndToEnd) {
  // All blocks run at profile 0, so tool and route both have to come from the block itself.
  const ScopedRouteCapabilities scope({vcs_route()});
  struct Case {
    const char* name;
    std::string input;
    const char* mode;
    const char* tool;
  };
  const std::vector<Case> cases = {
      {"Git", git_sample("status_long.txt"), "ai-compact", "git"},
      {"Hg", sample("vcs_hg", "log.txt"), "ai-compact-log", "hg"},
      {"Svn", sample("vcs_svn", "log.txt"), "ai-compact-log", "svn"},
      {"P4", sample("vcs_p4", "changes.txt"), "ai-compact-log", "p4"},
      {"Cvs", sample("vcs_cvs", "real_status.txt"), "ai-compact", "cvs"},
      {"Bzr", sample("vcs_bzr", "log.txt"), "ai-compact-log", "bzr"},
      {"Fossil", sample("vcs_fossil", "status.txt"), "ai-compact", "fossil"},
      {"Darcs", sample("vcs_darcs", "diff.txt"), "ai-compact-diff", "darcs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Routed r = route_once(plugin_, c.input);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.tool, c.tool);
    // Strictly shorter, where other tests accept the same length. A sample added here must be one
    // that its compactor really shortens.
    EXPECT_LT(r.text.size(), c.input.size()) << r.text;
    EXPECT_EQ(r.text.ends_with('\n'), c.input.ends_with('\n'));
  }
}

// The code-hosting tools' output rides on git once the route names their words as
// aliases of git; each then reaches its own compactor through `compress`.
TEST_F(AiRoutingTest, HostingToolsEndToEnd) {
  // A local copy of the shared route; the aliases added below do not affect the other tests.
  RunRouteCapability route = vcs_route();
  for (const char* word : {"gh", "glab", "az", "bitbucket", "gerrit", "repo"}) {
    route.run_tool_aliases.insert_or_assign(word, "git");
  }
  // The braces copy the route, so this has to come after the loop that adds the aliases.
  const ScopedRouteCapabilities scope({route});
  struct Case {
    const char* name;
    std::string input;
    // Selects the kind of output: 2 goes with the log mode, 4 with the other mode and 1 with the
    // plain "ai-compact" one. The compactor in the row has to match that kind as well as the tool.
    std::uint8_t profile;
    const char* mode;
    std::string (*compactor)(std::string_view);
  };
  const std::vector<Case> cases = {
      {"Gh", sample("vcs_gh", "pr_list.txt"), 2, "ai-compact-log", vcs_gh::compact_gh_log_for_ai},
      {"Glab", sample("vcs_glab", "mr_list.txt"), 2, "ai-compact-log", vcs_glab::compact_glab_log_for_ai},
      {"Az", sample("vcs_az", "repos_list.txt"), 4, "ai-compact-other", vcs_az::compact_az_other_for_ai},
      {"Bitbucket", sample("vcs_bitbucket", "pr_list.txt"), 2, "ai-compact-log",
       vcs_bitbucket::compact_bitbucket_log_for_ai},
      {"Gerrit", sample("vcs_gerrit", "query.txt"), 4, "ai-compact-other", vcs_gerrit::compact_gerrit_other_for_ai},
      {"Repo", sample("vcs_repo", "sync.txt"), 1, "ai-compact", vcs_repo::compact_repo_status_for_ai},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Routed r = route_once(plugin_, c.input, c.profile);
    EXPECT_EQ(r.mode, c.mode);
    // The alias shows in the metadata: the tool is reported as git, whichever hosting word opened
    // the block.
    EXPECT_EQ(r.tool, "git");
    EXPECT_LT(r.text.size(), c.input.size()) << r.text;
    // As the mode and tool do not tell the hosting tools apart, only this word shows which
    // compactor ran. The compactor's result is a temporary, and the view into it is used up within
    // the same statement.
    EXPECT_NE(r.text.find(first_content_word(c.compactor(c.input))), std::string::npos) << r.text;
  }
}

}  // namespace
}  // namespace brevitron
