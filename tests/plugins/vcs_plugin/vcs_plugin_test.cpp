#include "plugins/vcs_plugin/vcs_plugin.hpp"

#include "core/dictionary/token_registry.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace brevitron {
namespace {

using testing::read_test_data;
using testing_support::compress_once;
using testing_support::make_slice;
using vcs::VcsOutputKind;
using vcs::VcsTool;

// Every test runs as on an installed system (no "vcs" route) unless it installs one.
class VcsPluginTest : public ::testing::Test {
 protected:
  const VcsPlugin plugin_ = VcsPlugin::with_defaults();
  const ScopedRouteCapabilities installed_{builtin_run_route_capabilities()};
};

std::string meta(const CompressResult& result, std::string_view key) {
  if (!result.metadata) return "<no map>";
  const std::string* value = result.metadata->find(key);
  return value ? *value : "<absent>";
}

struct FixtureCase {
  const char* file;
  VcsTool tool;
  VcsOutputKind kind;
};

TEST_F(VcsPluginTest, RealOutputOfEveryToolIsRecognisedAndComesBackLossless) {
  const FixtureCase cases[] = {
      {"git_status.txt", VcsTool::kGit, VcsOutputKind::kStatus},
      {"git_status_short.txt", VcsTool::kGit, VcsOutputKind::kStatus},
      {"git_log.txt", VcsTool::kGit, VcsOutputKind::kLog},
      {"git_diff.txt", VcsTool::kGit, VcsOutputKind::kDiff},
      {"git_show.txt", VcsTool::kGit, VcsOutputKind::kShow},
      {"svn_status.txt", VcsTool::kSvn, VcsOutputKind::kStatus},
      {"svn_log.txt", VcsTool::kSvn, VcsOutputKind::kLog},
      {"svn_info.txt", VcsTool::kSvn, VcsOutputKind::kOther},
      {"hg_log.txt", VcsTool::kHg, VcsOutputKind::kLog},
      {"hg_status.txt", VcsTool::kHg, VcsOutputKind::kStatus},
      {"p4_opened.txt", VcsTool::kP4, VcsOutputKind::kStatus},
      {"p4_changes.txt", VcsTool::kP4, VcsOutputKind::kLog},
      {"cvs_update.txt", VcsTool::kCvs, VcsOutputKind::kStatus},
      {"bzr_log.txt", VcsTool::kBzr, VcsOutputKind::kLog},
      {"fossil_timeline.txt", VcsTool::kFossil, VcsOutputKind::kLog},
      {"darcs_whatsnew.txt", VcsTool::kDarcs, VcsOutputKind::kStatus},
      {"darcs_changes.txt", VcsTool::kDarcs, VcsOutputKind::kLog},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = read_test_data("vcs", c.file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(plugin_.classify_tool(text), c.tool);
    const Detection detection = plugin_.detect(make_slice(text));
    EXPECT_TRUE(detection.matched);
    EXPECT_GT(detection.confidence, 0.1F);
    EXPECT_EQ(vcs::decide_output_kind(text, c.tool), c.kind);
    const CompressResult result = compress_once(plugin_, text);
    ASSERT_EQ(result.tokens.size(), 1u);
    EXPECT_EQ(result.tokens[0].text, text);
    EXPECT_EQ(meta(result, "tool"), vcs::as_str(c.tool));
    EXPECT_EQ(meta(result, "mode"), "lossless");
    EXPECT_EQ(result.plugin, "vcs");
    EXPECT_EQ(plugin_.decompress(text, Dictionary{}), text);
  }
}

TEST_F(VcsPluginTest, DetectionConfidences) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"GitStatus", read_test_data("vcs", "git_status.txt"), true, 0.99F},
      // A long status is known by its opening lines, as a log is: no other plugin reads it.
      {"GitStatusWithoutCommand", "On branch main\nnothing to commit, working tree clean\n", true, 0.99F},
      {"BranchProseWithoutCommand", "On branch main we ship weekly.\nReleases are tagged.\n", false, 0.0F},
      {"GitLog", read_test_data("vcs", "git_log.txt"), true, 0.95F},
      {"SvnInfo", read_test_data("vcs", "svn_info.txt"), true, 0.99F},
      // 0.65 for "status" and 0.04 for the whitelist word status before the first line break.
      {"SvnStatus", "svn status\nM       trunk/src/parser.c\n", true, 0.65F + 0.04F},
      {"HgGitStyleDiffCapped", "hg diff\nstatus diff --git a/x b/x\n", true, 0.55F},
      // A code-hosting tool's output rides on git's, alias or not.
      {"CodeHostingCommand", "gh pr list\n#12  Fix it  main\n", true, 0.95F},
      // A command line returned with the shell's prompt in front of it.
      {"PromptPrefixed", "$ git status\nOn branch main\n", true, 0.99F},
      {"Empty", "", false, 0.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin_.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched) {
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

TEST_F(VcsPluginTest, ClassificationBeyondTheFirstWord) {
  EXPECT_EQ(plugin_.classify_tool("it's done\ncommit 1a2b3c4\nAuthor: x\n"), VcsTool::kGit);
  EXPECT_EQ(plugin_.classify_tool(".exe x\nchangeset:   5:abc\n"), VcsTool::kHg);
  EXPECT_EQ(plugin_.classify_tool("\"\"\n@@ -1 +1 @@\n"), VcsTool::kSvn);
  // Signatures: equal scores keep the earlier tool; two phrases beat one phrase and a command word.
  EXPECT_EQ(plugin_.classify_tool("''\nfossil and darcs"), VcsTool::kFossil);
  EXPECT_EQ(plugin_.classify_tool("''\nwhatsnew darcs; fossil: timeline \n"), VcsTool::kDarcs);
  EXPECT_EQ(plugin_.classify_tool("''\nnothing here"), std::nullopt);
  EXPECT_EQ(plugin_.classify_tool("'' fossil and darcs"), VcsTool::kFossil);  // the first word decides
  EXPECT_EQ(plugin_.classify_tool("'' x\nfossil and darcs"), std::nullopt);
  EXPECT_EQ(plugin_.classify_tool("On branch main"), std::nullopt);
  // The tool test reads the line without its byte-order mark, the first-word
  // test with it: here the mark is a readable first word that names no tool.
  EXPECT_EQ(plugin_.classify_tool("\xEF\xBB\xBF''\ncommit 1a2b3c4\nAuthor: x\n"), std::nullopt);
  EXPECT_EQ(plugin_.classify_tool("''\ncommit 1a2b3c4\nAuthor: x\n"), VcsTool::kGit);
  EXPECT_EQ(plugin_.classify_tool("\xEF\xBB\xBFgit log  \r\r\nx\n"), VcsTool::kGit);
}

// A slice cut from the middle of a long log has no command line; each log's
// own opening lines still name its tool, and look-alikes in other text do not.
TEST_F(VcsPluginTest, HeadlessLogsAreKnownByTheirShape) {
  const std::string dashes(72, '-');
  struct Case {
    std::string text;
    std::optional<VcsTool> tool;
  };
  const Case cases[] = {
      {"Fix the refund rounding (29)\n" + dashes +
           "\nr28 | carol | 2024-02-20 09:30:00 +0000 (Tue, 20 Feb 2024) | 1 line\nChanged paths:\n   M /trunk/a.c\n",
       VcsTool::kSvn},
      {"r7 | bob | 2024-02-20 09:30:00 +0000 (Tue, 20 Feb 2024) | 2 lines\n\nTwo\nlines\n", VcsTool::kSvn},
      {"Change 48206 on 2024/03/02 by bob@alice-laptop\n\n\tFix the refund rounding.\n", VcsTool::kP4},
      {"RCS file: /home/gus/cvsroot/inventory/src/inventory.c,v\nWorking file: src/inventory.c\nhead: 1.20\n",
       VcsTool::kCvs},
      {"patch 1b34fde07d1c3635d498672161dced9dbea59fd3\nAuthor: Fay Moss <fay@example.com>\nDate:   Sat Dec 12\n",
       VcsTool::kDarcs},
      {"=== 2026-12-15 ===\n22:58:38 [bc4681bd76] *CURRENT* change 40 (user: frank tags: trunk)\n"
       "22:58:37 [21339f8107] change 39 (user: frank tags: trunk)\n+++ end of timeline (2) +++\n",
       VcsTool::kFossil},
      // Look-alikes: a rule of dashes over a table row, a sentence about a
      // change, a file named in prose, a patch without its author.
      {dashes + "\nr1 | a | b\n", std::nullopt},
      {"Change 12 on the pricing page by request of sales\n", std::nullopt},
      {"RCS file: not found\nhead: none\n", std::nullopt},
      {"patch 1b34fde07d1c3635d498672161dced9dbea59fd3\nApplied cleanly.\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plugin_.classify_tool(c.text), c.tool);
    if (!c.tool) continue;
    EXPECT_TRUE(plugin_.may_detect(make_slice(c.text), SliceProfile(c.text)));
    const Detection d = plugin_.detect(make_slice(c.text));
    EXPECT_TRUE(d.matched);
    EXPECT_FLOAT_EQ(d.confidence, 0.95F);
    const CompressResult result = compress_once(plugin_, c.text);
    std::string back;
    for (const auto& token : result.tokens) back += token.text;
    EXPECT_EQ(plugin_.decompress(back, Dictionary{}), c.text);
  }
}

TEST_F(VcsPluginTest, AliasedCodeHostingCommandIsAGitLog) {
  RunRouteCapability route;
  route.name = "vcs";
  route.run_tool_aliases.insert_or_assign("gh", "git");
  const ScopedRouteCapabilities scope({route});
  const Detection d = plugin_.detect(make_slice("gh pr list\n#12  Fix it  main\n"));
  EXPECT_TRUE(d.matched);
  EXPECT_FLOAT_EQ(d.confidence, 0.95F);
}

TEST_F(VcsPluginTest, ForcedProfileMatchesEverySlice) {
  {
    const vcs::ScopedAiCompact on(true, 3);
    const Detection d = plugin_.detect(make_slice(""));
    EXPECT_TRUE(d.matched);
    EXPECT_FLOAT_EQ(d.confidence, 1.0F);
  }
  for (std::uint8_t profile : {0, 5, 200}) {
    const vcs::ScopedAiCompact on(true, profile);
    EXPECT_FALSE(plugin_.detect(make_slice("")).matched);
  }
  EXPECT_FALSE(vcs::ai_compact_mode());
  EXPECT_EQ(vcs::ai_profile(), 0);
}

// Output that no detector recognises is given back line for line: only its
// paths become dictionary tokens, nothing is put in front, no indentation or
// blank line is lost, and the form is never longer than the block.
TEST_F(VcsPluginTest, LineCompactedFormGivesTheTextBack) {
  struct Case {
    const char* name;
    std::string raw;
    const char* tool;
    bool shorter;  // paths in it become tokens
  };
  const Case cases[] = {
      {"NamedToolNoDetector", "hg summary\nparent: 58:3f9a tip\n  Handle empty input", "hg", false},
      {"SmallOutput", "git remote -v\n", "git", false},
      {"NoToolBlankRuns", "a\n\n\n\nb", "<absent>", false},
      {"SpaceOnlyBlanksAndIndentation", "a\n  \n\t\n         deep\n", "<absent>", false},
      {"Empty", "", "<absent>", false},
      {"Paths", "hg summary\ncommit: src/compiler/frontend/lexer.c modified\n"
                "  src/compiler/frontend/parser.c\n", "hg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = std::make_shared<DictionaryManager>();
    const CompressResult result = compress_once(plugin_, c.raw, manager);
    ASSERT_EQ(result.tokens.size(), 1u);
    const std::string& out = result.tokens[0].text;
    EXPECT_EQ(out.find("$VCS"), std::string::npos);
    EXPECT_EQ(Dictionary{testing_support::dictionary_of(*manager)}.resolve_or_self(out), c.raw);
    if (c.shorter) {
      EXPECT_LT(out.size(), c.raw.size()) << out;
    } else {
      EXPECT_EQ(out, c.raw);
    }
    EXPECT_EQ(meta(result, "tool"), c.tool);
    EXPECT_EQ(meta(result, "mode"), "<absent>");
  }
}

// The spacing and blank-line settings belong to the AI-compact line pass; the
// line-compacted form keeps the user's lines whatever they say.
TEST_F(VcsPluginTest, SpacingSettingsLeaveTheUsersLinesAlone) {
  VcsPlugin plugin = VcsPlugin::with_defaults();
  vcs::VcsOverrideConfig config;
  config.max_blank_lines = 0;
  config.compact_leading_ws = true;
  plugin.apply_overrides(config);
  EXPECT_EQ(compress_once(plugin, "a\n\n\n\n        b").tokens[0].text, "a\n\n\n\n        b");
  // A path token longer than its path would make the form grow: the block is kept.
  auto manager = std::make_shared<DictionaryManager>();
  EXPECT_EQ(compress_once(plugin, "hg x\nM a/b.c\n", manager).tokens[0].text, "hg x\nM a/b.c\n");
}

TEST_F(VcsPluginTest, LosslessFormPutsTheCommandFirstAndMatchesTheFinalLineBreak) {
  const std::string status = "git status\nOn branch main\nnothing to commit, working tree clean";
  EXPECT_EQ(compress_once(plugin_, status).tokens[0].text, status);
  const std::string without_command = "\tmodified:   src/a.c\n";
  // A first line without any word lets the block tests name the tool; nothing is put in front.
  const CompressResult fragment = compress_once(plugin_, "''\n" + without_command);
  EXPECT_EQ(meta(fragment, "tool"), "git");
  EXPECT_EQ(meta(fragment, "mode"), "lossless");
  EXPECT_EQ(fragment.tokens[0].text, "''\n" + without_command);
}

TEST_F(VcsPluginTest, KindDecisionWithARouteAndProfiles) {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"git", "p4", "cvs"};
  route.run_parse_hints.insert_or_assign("p4", RunParseHints{{"-u"}, {}});
  OrderedMap<std::string> git_intents;
  git_intents.insert_or_assign("status", "STATUS");
  route.run_intents.insert_or_assign("git", git_intents);
  const ScopedRouteCapabilities scope({route});
  struct Case {
    const char* name;
    const char* raw;
    VcsTool tool;
    std::uint8_t profile;
    VcsOutputKind want;
  };
  const Case cases[] = {
      {"IntentStatus", "git status\ncommit 1a2b3c4d\n", VcsTool::kGit, 0, VcsOutputKind::kStatus},
      {"IntentMissingSubcommand", "git log\nplain\n", VcsTool::kGit, 0, VcsOutputKind::kOther},
      {"CvsHistoryFirst", "cvs history -a\nM 2024-01-01 a\n", VcsTool::kCvs, 1, VcsOutputKind::kCvsHistory},
      {"P4DescribeNeverStatus", "p4 -u bob describe 5\n... //depot/a#1 edit\n", VcsTool::kP4, 0,
       VcsOutputKind::kNone},
      {"P4Sync", "p4 sync\n//depot/a#2 - updating /ws/a\n", VcsTool::kP4, 0, VcsOutputKind::kStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vcs::ScopedAiCompact profile(false, c.profile);
    EXPECT_EQ(vcs::decide_output_kind(c.raw, c.tool), c.want);
  }
  RunRouteCapability plain = route;
  plain.run_intents = {};
  const ScopedRouteCapabilities without_intents({plain});
  EXPECT_EQ(vcs::decide_output_kind("git rebase main\nOn branch main\n", VcsTool::kGit), VcsOutputKind::kLog);
  EXPECT_EQ(vcs::decide_output_kind("git clean -n\nWould remove x\n", VcsTool::kGit), VcsOutputKind::kStatus);
  EXPECT_EQ(vcs::decide_output_kind("git worktree list\n/x abc [main]\n", VcsTool::kGit), VcsOutputKind::kOther);
}

// The lossless road asks what a block looks like; the AI-compact road asks
// which subcommand printed it, so that each subcommand reaches its parser.
// A block whose command and shape disagree shows which road is asking.
TEST_F(VcsPluginTest, EachRoadAsksItsOwnKindQuestions) {
  struct Case {
    const char* name;
    const char* raw;
    VcsTool tool;
    VcsOutputKind by_shape;
    VcsOutputKind by_command;
  };
  const Case cases[] = {
      {"GitCheckout", "git checkout main\nSwitched to branch 'main'\n", VcsTool::kGit, VcsOutputKind::kNone,
       VcsOutputKind::kStatus},
      {"SvnUpdate", "svn update\nUpdated to revision 7.\n", VcsTool::kSvn, VcsOutputKind::kNone,
       VcsOutputKind::kStatus},
      {"SvnCheckout", "svn checkout file:///r/x\nA    trunk/a.c\nChecked out revision 7.\n", VcsTool::kSvn,
       VcsOutputKind::kStatus, VcsOutputKind::kNone},
      {"P4Edit", "p4 edit //depot/a.c\n//depot/a.c#3 - opened for edit\n", VcsTool::kP4, VcsOutputKind::kNone,
       VcsOutputKind::kStatus},
      {"BzrResolve", "bzr resolve --all\nAll conflicts resolved.\n", VcsTool::kBzr, VcsOutputKind::kNone,
       VcsOutputKind::kStatus},
      {"GitLogBoth", "git log\ncommit 1a2b3c4d5e\n", VcsTool::kGit, VcsOutputKind::kLog, VcsOutputKind::kLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const vcs::ScopedAiCompact lossless(false, 0);
      EXPECT_EQ(vcs::decide_output_kind(c.raw, c.tool), c.by_shape);
    }
    const vcs::ScopedAiCompact ai(true, 0);
    EXPECT_EQ(vcs::decide_output_kind(c.raw, c.tool), c.by_command);
  }
}

TEST_F(VcsPluginTest, ProfilesForceTheirKindOnlyForKnownTools) {
  const struct {
    std::uint8_t profile;
    VcsOutputKind want;
  } cases[] = {{1, VcsOutputKind::kStatus}, {2, VcsOutputKind::kLog}, {3, VcsOutputKind::kDiff},
               {4, VcsOutputKind::kOther}, {5, VcsOutputKind::kNone}, {0, VcsOutputKind::kNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.profile));
    const vcs::ScopedAiCompact profile(false, c.profile);
    EXPECT_EQ(vcs::decide_output_kind("bzr version-info\nplain text\n", VcsTool::kBzr), c.want);
    EXPECT_EQ(vcs::decide_output_kind("plain text\n", std::nullopt), VcsOutputKind::kNone);
  }
  // Name-only git output under the diff profile skips the status rule.
  const vcs::ScopedAiCompact diff(false, 3);
  EXPECT_EQ(vcs::decide_output_kind("M src/app/main.c\nsrc/lib/b.c\n", VcsTool::kGit), VcsOutputKind::kDiff);
  const vcs::ScopedAiCompact off(false, 0);
  EXPECT_EQ(vcs::decide_output_kind("M src/app/main.c\nsrc/lib/b.c\n", VcsTool::kGit), VcsOutputKind::kStatus);
}

TEST_F(VcsPluginTest, HostileInputReturnsAResult) {
  std::string huge = "git status\n";
  huge.append(4 << 20, 'a');
  huge += "\n";
  std::string binary = "svn status\n";
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i % 256));
  std::string deep = "hg summary\n";
  for (int i = 0; i < 20000; ++i) deep += "  /a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u.v.w.x.y.z \"unterminated\n";
  const std::string truncated = "git log\ncommit 1a2b3c4d5e6f\nAuthor: A <a@b.c>\nDa";
  const std::string unbalanced = "\"\"\n\"open quote\ndiff --git \"a/x\n+++ b/\n";
  for (const std::string* text : std::initializer_list<const std::string*>{&huge, &binary, &deep, &truncated, &unbalanced}) {
    (void)plugin_.detect(make_slice(*text));
    const CompressResult result = compress_once(plugin_, *text, std::make_shared<DictionaryManager>());
    EXPECT_EQ(result.tokens.size(), 1u);
  }
}

// The pre-check lets through what detection ranks, in the letter cases and
// blanks its words must allow for, and rules out the near misses.
TEST(VcsPluginPreCheckTest, PreCheckAgreesWithDetection) {
  testing_support::expect_pre_check_agrees(VcsPlugin::with_defaults(), {
      {"GIT STATUS\nOn branch main\n", true},
      // A first word that is only a shell suffix, or one that a quote leaves
      // unread, hands the text to the block tests.
      {".EXE\ncommit 0123456789abcdef\n", true},
      {"\"unclosed\ncommit 0123456789abcdef\n", true},
      {"plain\n\"quoted\"\ncommit 0123456789abcdef\n", false},
  });
}

// A route alias can name a tool with any word, and a forced AI profile takes
// any text: both keep the detector running.
TEST(VcsPluginPreCheckTest, AliasesAndForcedProfilesLetEverythingThrough) {
  RunRouteCapability route;
  route.name = "vcs";
  route.run_tool_aliases.insert_or_assign("g", "git");
  {
    const ScopedRouteCapabilities scope({route});
    testing_support::expect_pre_check_agrees(VcsPlugin::with_defaults(), {
        {"g status\nOn branch main\n", true},
    });
  }
  const vcs::ScopedAiCompact forced(true, 2);
  testing_support::expect_pre_check_agrees(VcsPlugin::with_defaults(), {
      {"plain words\n", true},
  });
}

TEST(RewriteLineWithPathsTest, Rules) {
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  auto manager = std::make_shared<DictionaryManager>();
  // Directories under ten bytes stay as they are (the registry's threshold), so the samples are longer.
  const std::string status =
      plugin.rewrite_line_with_paths(true, "\tmodified:   src/compiler/main.rs", manager.get());
  ASSERT_TRUE(status.starts_with("\tmodified:   $P")) << status;
  EXPECT_TRUE(status.ends_with("/main.rs"));
  EXPECT_EQ(manager->entries(TokenCategory::kPath).front().second, "src/compiler");
  const std::pair<const char*, const char*> unchanged[] = {
      {"\tmodified:   main.rs", "bare file name"},
      {"+added src/compiler/x.c", "diff line"},
      {"-removed src/compiler/x.c", "diff line"},
      {"see https://example.org/a/b/c for details", "URL"},
  };
  for (const auto& [line, why] : unchanged) {
    SCOPED_TRACE(why);
    EXPECT_EQ(plugin.rewrite_line_with_paths(true, line, manager.get()), line);
  }
  EXPECT_EQ(plugin.rewrite_line_with_paths(false, "\tmodified:   src/core/main.rs", manager.get()),
            "\tmodified:   src/core/main.rs");
  EXPECT_EQ(plugin.rewrite_line_with_paths(true, "\tmodified:   src/core/main.rs", nullptr),
            "\tmodified:   src/core/main.rs");
  const std::string p4 = plugin.rewrite_line_with_paths(true, "... //depot/main/src/a.c#3 - edit", manager.get());
  EXPECT_TRUE(p4.starts_with("... $P")) << p4;
  EXPECT_TRUE(p4.ends_with("/a.c#3 - edit")) << p4;
  const std::string renamed =
      plugin.rewrite_line_with_paths(true, "\trenamed:    library/old/a.c -> library/new/b.c", manager.get());
  EXPECT_EQ(renamed.find("library/"), std::string::npos) << renamed;
  const std::string header = plugin.rewrite_line_with_paths(true, "+++ b/pkg/util/io.go", manager.get());
  EXPECT_TRUE(header.starts_with("+++ $P")) << header;
  const std::string remote = plugin.rewrite_line_with_paths(true, "git@host:team/project/file.txt", manager.get());
  EXPECT_TRUE(remote.starts_with("git@host:$P")) << remote;
  // Short status: the whole rest of the line, inner spaces included, is the path.
  const std::string spaced = plugin.rewrite_line_with_paths(true, "  my documents/file.txt", manager.get());
  EXPECT_TRUE(spaced.starts_with("  $P")) << spaced;
  EXPECT_TRUE(spaced.ends_with("/file.txt")) << spaced;
}

// A tool's whole output is one run for the vcs reader: under its command line,
// or by its log or annotation rows; a git diff stays with the diff reader and
// a transcript that goes on past the output is not one run.
TEST_F(VcsPluginTest, ReadsAVersionControlOutputWhole) {
  struct Case {
    const char* name;
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"CommandLine", "$ brz log\n------------------------------------------------------------\nrevno: 2\n\nmessage:\n  x\n", true},
      {"SvnBlameBare", "     1       root int main() {\n     2       root   f.c:3: error: oops\n     2       root }\n", true},
      {"SvnLogBare", "------------------------------------------------------------------------\n"
                     "r2 | ada | 2026-12-17 01:02:03 +0000 (Thu, 17 Dec 2026) | 1 line\n\nFix\n"
                     "------------------------------------------------------------------------\n", true},
      {"GitDiff", "$ git diff\ndiff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n", false},
      {"HgDiff", "$ hg diff\ndiff -r 0bd90853435e a.py\n--- a/a.py\n+++ b/a.py\n@@ -1 +1 @@\n-a\n+b\n", false},
      {"SvnLogWithPatches", "$ svn log --diff\n-----\nr2 | ada | 2026-12-17 | 1 line\n\nFix\n\nIndex: a.py\n=====\n--- a.py\n+++ a.py\n@@ -1 +1 @@\n-a\n+b\n", false},
      {"MoreCommands", "$ hg status\nM a.py\n$ pytest\n", false},
      {"OtherTool", "$ make\ncc -c a.c\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plugin_.reads_whole(c.text, c.text), c.want) << c.name;
  }
}

// Annotation rows whose code column reads as a compiler's message are the
// vcs reader's, with the switch off and on, and come back as written.
TEST_F(VcsPluginTest, AnnotationRowsAreClaimedWhateverTheirCode) {
  const std::string text =
      "     1       root int main() {\n     2       root   /* a.c:3:7: error: expected ';' */\n"
      "     3       root   return 0;\n     4       root }\n";
  for (const bool on : {false, true}) {
    const vcs::ScopedAiCompact scope(on, 0);
    const Detection d = plugin_.detect(make_slice(text));
    EXPECT_TRUE(d.matched) << on;
    EXPECT_GE(d.confidence, 0.9F) << on;
  }
}

}  // namespace
}  // namespace brevitron
