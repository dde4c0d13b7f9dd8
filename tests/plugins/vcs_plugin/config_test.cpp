/*
 * Checks how the plugin's settings are layered over its built-in lists and how problems in
 * override files are reported. The fixture moves into a temporary directory, and a test writes
 * files for the repository layer, the local layer or the file an environment variable names, then
 * calls build(), which constructs the plugin while standard error is captured. Files and variable
 * must therefore be in place before build(), and its captured lines are compared by position,
 * since their order follows the order of the layers. The later tests skip the layers: they apply
 * an override structure to a plugin directly, or read single files and check what is accepted.
 */
#include "plugins/vcs_plugin/vcs_plugin.hpp"

#include "core/utils/config_file.hpp"
#include "core/utils/i18n.hpp"
#include "support/hostile_files.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using vcs::VcsTool;

using Words = std::vector<std::string>;

// The stream is a temporary, so it is closed and flushed at the end of its statement and the
// plugin can read the file straight afterwards. Binary mode keeps newlines as given.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A final newline adds no empty entry, so the size equals the number of messages: "a\nb\n" gives
// two lines and empty text gives none. An empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // On a last line without a newline, end is npos and the length becomes huge; substr cuts it at
    // the end of the text.
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// A working directory of its own, no environment layer, and standard error captured.
class VcsOverrideTest : public ::testing::Test {
 protected:
  // The plugin built here, with what it wrote to standard error.
  VcsPlugin build() {
    ::testing::internal::CaptureStderr();
    // The default constructor reads the override layers, unlike with_defaults() in the later
    // tests. It has to run between the start and the end of the capture, or its messages would be
    // lost to the test.
    VcsPlugin plugin;
    stderr_lines_ = lines_of(::testing::internal::GetCapturedStderr());
    return plugin;
  }

  // An empty name yields the layer's directory itself, which the test of irregular files uses to
  // create and remove a whole layer.
  fs::path repo(std::string_view name) const { return dir_.path() / "config" / name; }
  fs::path local(std::string_view name) const { return dir_.path() / ".brevitron" / name; }

  // Must stay declared before cwd_, whose initializer calls dir_.path(). Members are destroyed in
  // reverse, so cwd_ also goes before the directory does.
  TempDir dir_;
  ScopedCwd cwd_{dir_.path()};
  // Tests of the environment layer put a local ScopedEnv over this one; being a local, it ends
  // before the fixture's members.
  ScopedEnv env_{"BREVITRON_VCS_CONFIG", std::nullopt};
  // Replaced by each build(), so in a loop it holds the messages of the latest plugin alone.
  std::vector<std::string> stderr_lines_;
};

TEST_F(VcsOverrideTest, DefaultsWithoutAnyFile) {
  const VcsPlugin plugin = build();
  EXPECT_TRUE(stderr_lines_.empty());
  EXPECT_EQ(plugin.name(), "vcs");
  EXPECT_EQ(plugin.priority(), 150);
  EXPECT_EQ(plugin.max_blank_lines(), 1u);
  EXPECT_TRUE(plugin.dictionaryize_paths());
  EXPECT_TRUE(plugin.compact_leading_ws());
  EXPECT_TRUE(plugin.collapse_blank_lines());
  // Sizes of the built-in lists. Adding or removing a built-in command means changing the number
  // here, and for git, svn and hg also in the tests below that repeat 23, 28 or 44.
  const std::pair<VcsTool, std::size_t> sizes[] = {{VcsTool::kGit, 23}, {VcsTool::kSvn, 28}, {VcsTool::kHg, 44},
                                                   {VcsTool::kP4, 35},  {VcsTool::kCvs, 14}, {VcsTool::kBzr, 14},
                                                   {VcsTool::kFossil, 14}, {VcsTool::kDarcs, 16}};
  for (const auto& [tool, size] : sizes) {
    SCOPED_TRACE(vcs::as_str(tool));
    ASSERT_NE(plugin.commands_for(tool), nullptr);
    EXPECT_EQ(plugin.commands_for(tool)->size(), size);
    ASSERT_NE(plugin.signatures_for(tool), nullptr);
    EXPECT_EQ(plugin.signatures_for(tool)->size(), 3u);
  }
  EXPECT_EQ(plugin.commands_for(VcsTool::kGit)->front(), "status");
  EXPECT_EQ(plugin.commands_for(VcsTool::kP4)->back(), "diff2");
  EXPECT_EQ(*plugin.signatures_for(VcsTool::kHg), (Words{"mercurial", "changeset:", "abort: no repository found"}));
}

// Traces one setting through three layers: max_blank_lines goes from 3 in the repository to 0 in
// the local layer, and the null in the environment's file leaves the 0 alone. Keys a later layer
// doesn't mention survive, such as compact_leading_ws. A tool's list is replaced whole, so git
// ends with one command while svn keeps its 28.
TEST_F(VcsOverrideTest, LayersApplyInOrderKeyByKey) {
  write(repo("vcs_plugin.json"), R"({"max_blank_lines": 3, "compact_leading_ws": false,
                                     "command_whitelists": {"git": ["status"]}})");
  // The padded, capitalised " Mercurial " must still reach hg: tool keys are trimmed, matched
  // without regard to case, and may be an alias.
  write(local("vcs_plugin.toml"), "max_blank_lines = 0\n[signatures]\n\" Mercurial \" = [\"hg:\"]\n");
  // The upper-case extension must still select the JSON reader.
  const fs::path env_file = dir_.path() / "elsewhere" / "override.JSON";
  write(env_file, R"({"dictionaryize_paths": false, "max_blank_lines": null, "unknown": 1})");
  const ScopedEnv env("BREVITRON_VCS_CONFIG", env_file.string());
  const VcsPlugin plugin = build();
  EXPECT_TRUE(stderr_lines_.empty());
  EXPECT_EQ(plugin.max_blank_lines(), 0u);
  EXPECT_FALSE(plugin.compact_leading_ws());
  EXPECT_FALSE(plugin.dictionaryize_paths());
  EXPECT_TRUE(plugin.collapse_blank_lines());
  EXPECT_EQ(*plugin.commands_for(VcsTool::kGit), Words{"status"});
  EXPECT_EQ(plugin.commands_for(VcsTool::kSvn)->size(), 28u);
  EXPECT_EQ(*plugin.signatures_for(VcsTool::kHg), Words{"hg:"});
}

// The JSON candidate is tried before the TOML one. Since the second succeeds, the layer counts as
// valid and there is one message, without the closing line about a layer that has no valid
// candidate.
TEST_F(VcsOverrideTest, AnInvalidCandidateIsReportedAndTheNextOneApplies) {
  write(repo("vcs_plugin.json"), "{not json");
  write(repo("vcs_plugin.toml"), "max_blank_lines = 4\n");
  const VcsPlugin plugin = build();
  EXPECT_EQ(plugin.max_blank_lines(), 4u);
  ASSERT_EQ(stderr_lines_.size(), 1u);
  // Compares just the first 20 bytes of the message, because the parser's own error text is not
  // fixed here; the path is looked for separately.
  EXPECT_TRUE(stderr_lines_[0].starts_with(
      i18n::t3("vcs_invalid_layer_config", "repo", repo("vcs_plugin.json"), "").substr(0, 20)));
  EXPECT_NE(stderr_lines_[0].find(repo("vcs_plugin.json").string()), std::string::npos);
}

// Candidates of one layer are alternatives and are not merged: the TOML file's
// collapse_blank_lines = false has no effect once the JSON file was read.
TEST_F(VcsOverrideTest, OnlyTheFirstValidCandidateOfALayerApplies) {
  write(local("vcs_plugin.json"), R"({"max_blank_lines": 2})");
  write(local("vcs_plugin.toml"), "max_blank_lines = 7\ncollapse_blank_lines = false\n");
  const VcsPlugin plugin = build();
  EXPECT_EQ(plugin.max_blank_lines(), 2u);
  EXPECT_TRUE(plugin.collapse_blank_lines());
}

// Both local candidates parse but hold a value of the wrong kind, a negative count and a string
// for a flag. Each gets its message, then comes one line for the layer as a whole, which makes
// three. The repository's 3 stands, so a failed layer doesn't reset to the default of 1.
TEST_F(VcsOverrideTest, AFailedLayerKeepsThePreviousSettings) {
  write(repo("vcs_plugin.json"), R"({"max_blank_lines": 3})");
  write(local("vcs_plugin.json"), R"({"max_blank_lines": -1})");
  write(local("vcs_plugin.toml"), "compact_leading_ws = \"no\"\n");
  const VcsPlugin plugin = build();
  EXPECT_EQ(plugin.max_blank_lines(), 3u);
  EXPECT_TRUE(plugin.compact_leading_ws());
  ASSERT_EQ(stderr_lines_.size(), 3u);
  EXPECT_NE(stderr_lines_[0].find(local("vcs_plugin.json").string()), std::string::npos);
  EXPECT_NE(stderr_lines_[1].find(local("vcs_plugin.toml").string()), std::string::npos);
  EXPECT_EQ(stderr_lines_[2], i18n::t1("vcs_no_valid_layer_config", "local"));
}

TEST_F(VcsOverrideTest, AnUnreadableCandidateIsReportedWithItsCode) {
  fs::create_directories(repo("vcs_plugin.json"));  // exists, but cannot be read as a file
  const VcsPlugin plugin = build();
  ASSERT_EQ(stderr_lines_.size(), 2u);
  EXPECT_NE(stderr_lines_[0].find("E_VCS_OVERRIDE_READ:" + repo("vcs_plugin.json").string() + ":"),
            std::string::npos)
      << stderr_lines_[0];
  EXPECT_EQ(stderr_lines_[1], i18n::t1("vcs_no_valid_layer_config", "repo"));
}

// Five messages are expected from four bad files: two for the repository's candidates, one for
// that layer as a whole, one for the local JSON file and one for the environment's file. The local
// layer gets no closing line because its TOML file is valid, and the environment layer has a
// single file, so its read error stands alone.
TEST_F(VcsOverrideTest, EntriesThatAreNoRegularFileAreReportedWithoutBlocking) {
  for (const testing::HostileCase& c : testing::kHostileCases) {
    SCOPED_TRACE(c.name);
    // Every layer at once: both candidates of the repository layer, one of the
    // local layer, and the file the environment names.
    fs::create_directories(repo(""));
    fs::create_directories(local(""));
    // Named for the case: a process reports the same problems of the same files once.
    const fs::path env_file = dir_.path() / (std::string(c.name) + "_env.json");
    for (const fs::path& path : {repo("vcs_plugin.json"), repo("vcs_plugin.toml"), local("vcs_plugin.json"), env_file}) {
      testing::make_hostile(path, c.kind, config_file::kRecordFileMaxBytes);
    }
    write(local("vcs_plugin.toml"), "max_blank_lines = 5\n");
    const ScopedEnv env("BREVITRON_VCS_CONFIG", env_file.string());
    const VcsPlugin plugin = build();
    // The local layer's valid candidate still applies over the built-ins.
    EXPECT_EQ(plugin.max_blank_lines(), 5u);
    ASSERT_EQ(stderr_lines_.size(), 5u);
    const fs::path read_errors[] = {repo("vcs_plugin.json"), repo("vcs_plugin.toml"), local("vcs_plugin.json")};
    // Positions of the three read errors; index 2 is skipped because the repository layer's
    // closing line stands there, ahead of the local layer's error.
    const std::size_t read_lines[] = {0, 1, 3};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NE(stderr_lines_[read_lines[i]].find("E_VCS_OVERRIDE_READ:" + read_errors[i].string() + ":"),
                std::string::npos)
          << stderr_lines_[read_lines[i]];
    }
    EXPECT_EQ(stderr_lines_[2], i18n::t1("vcs_no_valid_layer_config", "repo"));
    EXPECT_NE(stderr_lines_[4].find("E_VCS_OVERRIDE_READ:" + env_file.string() + ":"), std::string::npos)
        << stderr_lines_[4];
    // Clears both layers so that the next kind of entry can be made at the same paths.
    fs::remove_all(repo(""));
    fs::remove_all(local(""));
  }
}

// A blank or empty value counts as not set and is silent. Other failures give exactly one message
// with the full error text, and the built-in settings stay.
TEST_F(VcsOverrideTest, EnvironmentLayerFailures) {
  struct Case {
    const char* name;
    std::string value;
    std::string file_text;  // written at value's path when not empty
    std::string error;      // expected error text; empty: no message at all
  };
  const fs::path missing = dir_.path() / "missing.json";
  const fs::path yaml = dir_.path() / "settings.yaml";
  const fs::path bad_json = dir_.path() / "bad.json";
  // std::filesystem takes a name that starts with its only dot as a stem without extension, so
  // ".json" is refused as an unknown format although its content is valid JSON.
  const fs::path no_extension = dir_.path() / ".json";
  const Case cases[] = {
      {"Blank", "   ", "", ""},
      {"Empty", "", "", ""},
      {"Missing", missing.string(), "", "E_VCS_OVERRIDE_READ:" + missing.string() + ":No such file or directory"},
      {"Yaml", yaml.string(), "max_blank_lines: 2\n", "Unsupported VCS config format"},
      {"DotFileHasNoExtension", no_extension.string(), "{}", "Unsupported VCS config format"},
      {"DuplicateKey", bad_json.string(), R"({"max_blank_lines": 1, "max_blank_lines": 2})",
       "duplicate field `max_blank_lines`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.file_text.empty()) write(c.value, c.file_text);
    const ScopedEnv env("BREVITRON_VCS_CONFIG", c.value);
    const VcsPlugin plugin = build();
    // 1 is the built-in default. The duplicate-key file also starts with 1, so a reader that kept
    // the first value would pass here; the exact message below is what shows the refusal.
    EXPECT_EQ(plugin.max_blank_lines(), 1u);
    if (c.error.empty()) {
      EXPECT_TRUE(stderr_lines_.empty());
    } else {
      ASSERT_EQ(stderr_lines_.size(), 1u);
      EXPECT_EQ(stderr_lines_[0], i18n::t1("vcs_invalid_env_config", c.error));
    }
  }
}

// An unknown tool doesn't make the file invalid: git's new list applies. Comparing the whole
// vector also fixes the order, whitelist keys before signature keys, and rules out further
// messages.
TEST_F(VcsOverrideTest, UnknownToolKeysAreReportedAndTheRestApplies) {
  write(repo("vcs_plugin.json"), R"({"command_whitelists": {"git": ["log"], "svk": ["x"]},
                                     "signatures": {"nope": ["y"]}})");
  const VcsPlugin plugin = build();
  EXPECT_EQ(*plugin.commands_for(VcsTool::kGit), Words{"log"});
  EXPECT_EQ(stderr_lines_, (std::vector<std::string>{i18n::t1("vcs_unknown_tool_whitelist", "svk"),
                                                     i18n::t1("vcs_unknown_tool_signatures", "nope")}));
}

// A replace flag drops the built-in lists before the given ones are added. With nothing given,
// lookups return null, not an empty list; with git alone given, svn has no signatures left.
TEST(VcsOverrideApplyTest, ReplaceFlags) {
  VcsPlugin plugin = VcsPlugin::with_defaults();
  vcs::VcsOverrideConfig replace_all;
  replace_all.replace_command_whitelists = true;
  plugin.apply_overrides(replace_all);
  for (VcsTool tool : vcs::kAllTools) EXPECT_EQ(plugin.commands_for(tool), nullptr);
  vcs::VcsOverrideConfig git_only;
  git_only.replace_signatures = true;
  git_only.signatures = {{"git", {"on branch"}}};
  plugin.apply_overrides(git_only);
  EXPECT_EQ(*plugin.signatures_for(VcsTool::kGit), Words{"on branch"});
  EXPECT_EQ(plugin.signatures_for(VcsTool::kSvn), nullptr);
}

TEST(VcsOverrideApplyTest, AnOverrideChangesOnlyItsOwnPlugin) {
  // The built-in lists are shared by every plugin: an override must not reach
  // a plugin built before it or after it.
  const auto config = [](auto set) {
    vcs::VcsOverrideConfig c;
    set(c);
    return c;
  };
  const struct {
    const char* name;
    vcs::VcsOverrideConfig config;
    std::size_t git_commands;  // SIZE_MAX: no list
    std::size_t git_signatures;
  } cases[] = {
      {"ReplaceAllCommands", config([](auto& c) { c.replace_command_whitelists = true; }), SIZE_MAX, 3},
      {"ReplaceSignatures", config([](auto& c) {
         c.replace_signatures = true;
         c.signatures = {{"git", {"x"}}};
       }),
       23, 1},
      {"AddOneList", config([](auto& c) { c.command_whitelists = {{"git", {"status", "log"}}}; }), 2, 3},
      {"ScalarsOnly", config([](auto& c) { c.max_blank_lines = 4; }), 23, 3},
  };
  // Maps a null list to SIZE_MAX, so that a missing list can't be mistaken for an empty one.
  const auto size_of = [](const std::vector<std::string>* list) { return list ? list->size() : SIZE_MAX; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VcsPlugin before = VcsPlugin::with_defaults();
    VcsPlugin changed = VcsPlugin::with_defaults();
    changed.apply_overrides(c.config);
    // Built after the override on purpose: if the change had written into the shared lists, this
    // plugin would show it, and the one built before would too.
    const VcsPlugin after = VcsPlugin::with_defaults();
    EXPECT_EQ(size_of(changed.commands_for(VcsTool::kGit)), c.git_commands);
    EXPECT_EQ(size_of(changed.signatures_for(VcsTool::kGit)), c.git_signatures);
    for (const VcsPlugin* other : {&before, &after}) {
      EXPECT_EQ(size_of(other->commands_for(VcsTool::kGit)), 23u);
      EXPECT_EQ(size_of(other->signatures_for(VcsTool::kGit)), 3u);
      EXPECT_EQ(size_of(other->commands_for(VcsTool::kHg)), 44u);
    }
  }
}

// Null is accepted for an optional flag, but not for a map or a replace flag. An empty TOML file
// is a valid document, while JSON needs an object.
TEST(VcsOverrideReadTest, FileForms) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"EmptyJson", "a.json", "{}", true},
      {"EmptyToml", "a.toml", "", true},
      {"TomlTables", "b.toml", "replace_signatures = true\n[command_whitelists]\ngit = [\"status\", \"log\"]\n", true},
      {"JsonNullFlag", "c.json", R"({"dictionaryize_paths": null})", true},
      {"JsonTrailingText", "d.json", "{} x", false},
      {"JsonNotObject", "e.json", "[]", false},
      {"JsonStringFlag", "f.json", R"({"compact_leading_ws": "yes"})", false},
      {"JsonFraction", "g.json", R"({"max_blank_lines": 1.5})", false},
      {"JsonNonStringWord", "h.json", R"({"signatures": {"git": [1]}})", false},
      {"JsonNullMap", "i.json", R"({"signatures": null})", false},
      {"JsonNullReplace", "j.json", R"({"replace_signatures": null})", false},
      {"TomlNegative", "k.toml", "max_blank_lines = -2\n", false},
      {"TomlDuplicate", "l.toml", "max_blank_lines = 1\nmax_blank_lines = 2\n", false},
      {"TomlWordNotString", "m.toml", "[signatures]\ngit = [1]\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(dir.path() / c.file, c.text);
    const auto config = vcs::read_override_file(dir.path() / c.file);
    EXPECT_EQ(config.has_value(), c.valid) << (config ? "" : config.error());
  }
  // Hostile nesting is refused, not handed to a reader that would exhaust the stack.
  std::string dotted;
  // Makes a key of 200,001 dotted parts, each of which would nest one table deeper.
  for (int i = 0; i < 200000; ++i) dotted += "a.";
  write(dir.path() / "deep.toml", dotted + "b = 1\n");
  EXPECT_FALSE(vcs::read_override_file(dir.path() / "deep.toml").has_value());
  write(dir.path() / "deep.json", "{\"signatures\": " + std::string(200000, '[') + std::string(200000, ']') + "}");
  EXPECT_FALSE(vcs::read_override_file(dir.path() / "deep.json").has_value());
  // Relies on the loop above having written b.toml.
  const auto tables = vcs::read_override_file(dir.path() / "b.toml");
  ASSERT_TRUE(tables.has_value());
  EXPECT_TRUE(tables->replace_signatures);
  ASSERT_EQ(tables->command_whitelists.size(), 1u);
  EXPECT_EQ(tables->command_whitelists[0].second, (Words{"status", "log"}));
}

}  // namespace
}  // namespace brevitron
