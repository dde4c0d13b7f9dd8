/*
 * Follows route records from disk to their use on a command line. The first tests load directories
 * of JSON files and check order, the built-in fallback and the warnings for bad entries; the next
 * feed single records to the parser. Then come the two helpers that prepare a command, one
 * reducing its first word to a keyword and one splitting a line into words. The last tests put
 * these together: a line is split, its keyword picks a VCS route, and the route's hints decide
 * which words remain. The line-based calls take no routes as an argument, so the tests install
 * them through a scope object.
 */
#include "core/plugin_config_loader/plugin_config_loader.hpp"

#include "core/common/log.hpp"
#include "core/utils/config_file.hpp"
#include "core/utils/shell_words.hpp"
#include "support/hostile_files.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_environment.hpp"

#include "configured_source_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;


// Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of the
// statement, so the content is on file before the loader runs.
void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> names(const RunRouteCapabilities& caps) {
  std::vector<std::string> out;
  for (const RunRouteCapability& c : caps) out.push_back(c.name);
  return out;
}

TEST(RouteCapabilityLoaderTest, MissingOrEmptyDirectoryGivesTheBuiltinAlone) {
  TempDir dir;
  testing::LogCapture warnings;
  EXPECT_EQ(load_run_route_capabilities(dir.path() / "absent"), builtin_run_route_capabilities());
  // Both files hold valid records, so only their names keep them out: one lacks the route suffix
  // and the other has it in capitals. Neither may cause a warning.
  write(dir.path() / "notes.json", R"({"name": "x", "route": {}})");
  write(dir.path() / "a_ROUTE.json", R"({"name": "x", "route": {}})");
  EXPECT_EQ(load_run_route_capabilities(dir.path()), builtin_run_route_capabilities());
  EXPECT_TRUE(warnings.messages().empty());
  const RunRouteCapabilities all = builtin_run_route_capabilities();
  ASSERT_EQ(all.size(), 1u);
  const RunRouteCapability& builtin = all.front();
  EXPECT_EQ(builtin.name, "generic_text");
  EXPECT_EQ(builtin.priority, 0u);
  EXPECT_EQ(builtin.route.route_group, "generic");
  EXPECT_TRUE(builtin.is_fallback);
}

TEST(RouteCapabilityLoaderTest, SortsByPriorityKeepingListingOrderAndAddsTheFallback) {
  TempDir dir;
  write(dir.path() / "_route.json", R"({"name": "shortest", "priority": 0, "route": {}})");
  write(dir.path() / "vcs.route.json", R"({"name": "vcs", "route": {"command_keywords": ["git"]}})");
  // This is the largest value a u32 holds, and it must sort first rather than wrap or be cut.
  write(dir.path() / "high_route.json", R"({"name": "high", "priority": 4294967295, "route": {}})");
  write(dir.path() / "off_route.json", R"({"name": "off", "enabled": false, "route": {}})");
  const RunRouteCapabilities caps = load_run_route_capabilities(dir.path());
  // Higher priorities come first: 4294967295, then 10, the default taken by "vcs", then 0.
  // "shortest" and the built-in route tie at 0, and the built-in one stays last. The disabled
  // record is dropped.
  EXPECT_EQ(names(caps), (std::vector<std::string>{"high", "vcs", "shortest", "generic_text"}));
  EXPECT_EQ(caps[1].priority, 10u);
}

TEST(RouteCapabilityLoaderTest, ALoadedFallbackSuppressesTheBuiltin) {
  TempDir dir;
  write(dir.path() / "mine_route.json", R"({"name": "mine", "route": {}, "is_fallback": true})");
  EXPECT_EQ(names(load_run_route_capabilities(dir.path())), std::vector<std::string>{"mine"});
}

TEST(RouteCapabilityLoaderTest, BadFilesAreLoggedAndSkipped) {
  TempDir dir;
  fs::create_directory(dir.path() / "dir_route.json");
  write(dir.path() / "empty_route.json", "{}");
  // The byte order mark is valid UTF-8, so the file passes the read step and then fails as JSON;
  // the mark is not stripped.
  write(dir.path() / "bom_route.json", "\xEF\xBB\xBF{\"name\": \"x\", \"route\": {}}");
  write(dir.path() / "latin1_route.json", "{\"name\": \"\xE9\", \"route\": {}}");
  testing::LogCapture warnings;
  EXPECT_EQ(load_run_route_capabilities(dir.path()), builtin_run_route_capabilities());
  const std::vector<std::string> lines = warnings.messages();
  // One warning for each of the four bad entries. The loop below tells them apart by content, so
  // it does not depend on the order in which they are reported.
  ASSERT_EQ(lines.size(), 4u);
  int reads = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    if (line.starts_with("E_PLUGIN_CONFIG_READ:")) {
      ++reads;
      EXPECT_TRUE(line.find("_route.json\":") != std::string::npos);
    } else {
      EXPECT_TRUE(line.starts_with("E_PLUGIN_CONFIG_PARSE:\"" + (dir.path()).string()));
    }
    if (line.find("empty_route.json") != std::string::npos) {
      EXPECT_TRUE(line.ends_with("missing field `name`"));
    }
  }
  EXPECT_EQ(reads, 2);  // the directory and the file that is not UTF-8
}

TEST(RouteCapabilityLoaderTest, EntriesThatAreNoRegularFileAreReportedWithoutBlocking) {
  for (const testing::HostileCase& c : testing::kHostileCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write(dir.path() / "good_route.json", R"({"name": "good", "route": {}})");
    const fs::path bad = dir.path() / "bad_route.json";
    // The size limit for record files is passed along so that a case can be built around it.
    testing::make_hostile(bad, c.kind, config_file::kRecordFileMaxBytes);
    // A new capture for each case, started after the files are made, keeps the count of one below
    // tied to this case's bad entry.
    testing::LogCapture warnings;
    EXPECT_EQ(names(load_run_route_capabilities(dir.path())), (std::vector<std::string>{"good", "generic_text"}));
    const std::vector<std::string> lines = warnings.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("E_PLUGIN_CONFIG_READ:\"" + bad.string() + "\":")) << lines[0];
  }
}

TEST(RouteCapabilityLoaderTest, WarningsQuoteThePath) {
  TempDir root;
  // A file name that is not UTF-8 is never read; a directory name may hold such bytes.
  const fs::path dir = root.path() / "d\xff\xc3\xa9";
  fs::create_directory(dir);
  write(dir / "we\"ird_route.json", "[");
  // The content is as broken as in the file above, so reading this one would add a second warning;
  // the count of one shows that it was skipped.
  write(dir / "skipped\xff_route.json", "[");
  testing::LogCapture warnings;
  (void)load_run_route_capabilities(dir);
  const std::vector<std::string> lines = warnings.messages();
  ASSERT_EQ(lines.size(), 1u);
  // The stray byte 0xff is written out as the four characters \xff, the valid two-byte letter
  // after it stays as it is, and the quote in the file name gets a backslash. The path can
  // therefore not end its own quotes early.
  EXPECT_NE(lines[0].find("/d\\xff\xc3\xa9/we\\\"ird_route.json\":"), std::string::npos) << lines[0];
}

TEST(RouteCapabilityParseTest, RecordRules) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;  // nullptr: valid; otherwise a piece of the message
  };
  // A record may be an object or an array with its fields in order. Unknown keys are ignored, but
  // a repeated known field is an error, while a free map accepts a repeated key. An array may
  // leave out trailing fields that have defaults: four elements suffice, since the fourth is the
  // required route, yet the message for a shorter one names all 10.
  const Case cases[] = {
      {"Minimal", R"({"name": "a", "route": {}})", nullptr},
      {"UnknownKeysIgnored", R"({"name": "a", "route": {"x": 1}, "extra": [1, 2]})", nullptr},
      {"RegexMayBeNull", R"({"name": "a", "route": {"command_regex": null}})", nullptr},
      {"RepeatedKeyInFreeMap", R"({"name": "a", "route": {}, "run_tool_aliases": {"g": "hg", "g": "git"}})", nullptr},
      {"ArrayForm", R"(["a", true, 3, [["git"], null, [["git", ["-C"]]], "vcs"]])", nullptr},
      {"MissingName", R"({"route": {}})", "missing field `name`"},
      {"MissingRoute", R"({"name": "a"})", "missing field `route`"},
      {"MissingArgCommand", R"({"name": "a", "route": {"command_arg_prefixes": [{"args": []}]}})",
       "missing field `command`"},
      {"DuplicateField", R"({"name": "a", "name": "b", "route": {}})", "duplicate field `name`"},
      {"DuplicateNested", R"({"name": "a", "route": {"route_group": "x", "route_group": "y"}})",
       "duplicate field `route_group`"},
      {"NegativePriority", R"({"name": "a", "priority": -1, "route": {}})", "u32"},
      {"FractionPriority", R"({"name": "a", "priority": 10.5, "route": {}})", "u32"},
      {"ExponentPriority", R"({"name": "a", "priority": 1e1, "route": {}})", "u32"},
      {"TooLargePriority", R"({"name": "a", "priority": 4294967296, "route": {}})", "u32"},
      {"NullSkills", R"({"name": "a", "route": {}, "skills": null})", "invalid type"},
      {"WrongRecordType", R"("a")", "struct RunRouteCapability"},
      {"WrongHintsType", R"({"name": "a", "route": {}, "run_parse_hints": {"git": 3}})", "struct RunParseHints"},
      {"ShortArray", R"(["a"])", "struct RunRouteCapability with 10 elements"},
      {"ShortArgArray", R"({"name": "a", "route": {"command_arg_prefixes": [[]]}})",
       "struct RunRouteArgPrefix with 2 elements"},
      {"NotJson", "{name", "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRouteCapability capability;
    // The returned value is the error, so an empty optional means success; the ASSERT_FALSE calls
    // below therefore demand a valid record.
    const auto error = parse_run_route_capability(c.json, capability);
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the expectation fails, and then the optional
      // holds a value, so the dereference is valid.
      EXPECT_FALSE(error.has_value()) << *error;
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    }
  }
  RunRouteCapability deep;
  // Arrays nested 200,000 deep must come back as an error instead of using up the stack.
  EXPECT_TRUE(parse_run_route_capability("{\"skills\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
                                         deep).has_value());
  RunRouteCapability array_form;
  ASSERT_FALSE(parse_run_route_capability(R"(["a", true, 3, [["git"], null, [["git", ["-C"]]], "vcs"]])", array_form));
  EXPECT_EQ(array_form.priority, 3u);
  EXPECT_EQ(array_form.route.route_group, "vcs");
  ASSERT_EQ(array_form.route.command_arg_prefixes.size(), 1u);
  EXPECT_EQ(array_form.route.command_arg_prefixes[0].args, std::vector<std::string>{"-C"});
  // For a repeated key in a free map the last value stands: "g" is first "hg", then "git", and one
  // entry remains.
  RunRouteCapability later_wins;
  ASSERT_FALSE(parse_run_route_capability(
      R"({"name": "a", "route": {}, "run_tool_aliases": {"g": "hg", "g": "git"}})", later_wins));
  ASSERT_EQ(later_wins.run_tool_aliases.size(), 1u);
  EXPECT_EQ(*later_wins.run_tool_aliases.find("g"), "git");
}

TEST(CommandKeywordTest, Normalises) {
  // The keyword is the last part of the path, in lower case, without surrounding quotes and
  // without one known extension: "/usr/bin/GIT.EXE" gives "git", but "git.exe.exe" keeps its first
  // ".exe". Only the forward slash separates, so a backslash path stays whole. A word with no
  // usable last part, such as "/" or "a/..", is kept, while ".exe" becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"git", "git"},           {"/usr/bin/GIT.EXE", "git"}, {"\"C:/Program Files/Git/bin/git.exe\"", "git"},
      {"svn.cmd", "svn"},       {"tool.ps1", "tool"},       {".exe", ""},
      {"git.exe.exe", "git.exe"}, {"/opt/bin/", "bin"},     {"a/.", "a"},
      {"/", "/"},               {"..", ".."},               {"a/..", "a/.."},
      {"C:\\Tools\\git.exe", "c:\\tools\\git"},             {"\"\"", "\"\""},
  };
  for (const auto& [word, want] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(command_keyword_for_route(word), want);
  }
}

TEST(CommandWordSplitTest, ShellLikeWords) {
  using Words = std::vector<std::string>;
  // Quotes join with the text around them, and a quoted empty word is dropped. A backslash escapes
  // only a quote or another backslash, and only inside double quotes; elsewhere it is plain text,
  // so a blank after it still splits. An open quote yields no list at all, whereas a blank line
  // yields an empty one. The second line's literal is cut before "c" because C++ would read that
  // letter as one more hex digit.
  const std::pair<const char*, std::optional<Words>> cases[] = {
      {"git status -s", Words{"git", "status", "-s"}},
      {"  a\tb\xE3\x80\x80" "c  ", Words{"a", "b", "c"}},
      {"a\"b c\"d", Words{"ab cd"}},
      {"'' x", Words{"x"}},
      {"'a\\b'", Words{"a\\b"}},
      {R"("a\"b\\c\d")", Words{R"(a"b\c\d)"}},
      {"x\\ y", Words{"x\\", "y"}},
      {"it's done", std::nullopt},
      {"\"open", std::nullopt},
      {"   ", Words{}},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(text::split_command_words(line), want);
  }
}

// The name "vcs" is what makes this a VCS route. The enabled and fallback flags keep their
// defaults, which let the route serve, so a test changes only the field it is about.
RunRouteCapability vcs_capability(std::vector<std::string> keywords) {
  RunRouteCapability c;
  c.name = "vcs";
  c.route.command_keywords = std::move(keywords);
  return c;
}

using Parsed = std::optional<std::pair<std::string, std::vector<std::string>>>;

Parsed parsed(std::string keyword, std::vector<std::string> words) { return std::pair{std::move(keyword), std::move(words)}; }

TEST(VcsCommandWordsTest, ReadsThroughAVcsRoute) {
  // The capital "HG" still serves "hg log" below, so the case of a listed keyword does not matter.
  RunRouteCapability plain = vcs_capability({"git", "HG"});
  RunRouteCapability hinted = plain;
  // The first list holds options whose value is the next word, the second holds prefixes of words
  // to skip.
  hinted.run_parse_hints.insert_or_assign("git", RunParseHints{{"-C"}, {"--work-tree"}});
  const ScopedRouteCapabilities scope({plain});
  // Options before the first plain word are dropped and those after it are kept, all in lower
  // case. Without hints the parser cannot know that -C takes a value, so "git -C /repo status"
  // loses -C but keeps "/repo" as its first word. A line with no plain word after the keyword
  // gives nothing.
  const std::pair<const char*, Parsed> cases[] = {
      {"git status -s", parsed("git", {"status", "-s"})},
      {"/usr/bin/GIT.EXE Status", parsed("git", {"status"})},
      {"\"/usr/bin/git\" status", parsed("git", {"status"})},
      {"git commit -m Fix", parsed("git", {"commit", "-m", "fix"})},
      {"git -C /repo status", parsed("git", {"/repo", "status"})},
      {"git --git-dir=/x log", parsed("git", {"log"})},
      {"git -- status", parsed("git", {"status"})},
      {"hg log", parsed("hg", {"log"})},
      {"git --", std::nullopt},
      {"git -p", std::nullopt},
      {"git 'unterminated", std::nullopt},
      {"git 'a b'", parsed("git", {"a b"})},
      {"svn status", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_vcs_command_words_from_line(line), want);
  }
  // Opened while the first scope is still alive, this one takes over for the calls below. Locals
  // are destroyed in reverse order, so it also ends first.
  const ScopedRouteCapabilities with_hints({hinted});
  EXPECT_EQ(parse_vcs_command_words_from_line("git -C /repo status"), parsed("git", {"status"}));
  // The lower-case -c matches the hint "-C", so "x=y" is taken as its value and skipped.
  EXPECT_EQ(parse_vcs_command_words_from_line("git -c x=y status"), parsed("git", {"status"}));
  EXPECT_EQ(parse_vcs_command_words_from_line("git --work-tree/x log"), parsed("git", {"log"}));
  // The option's value is missing and no word is left, so the result is empty.
  EXPECT_EQ(parse_vcs_command_words_from_line("git -C"), std::nullopt);
}

TEST(VcsCommandWordsTest, OnlyEnabledNonFallbackVcsRoutesServeAndTheFirstDecides) {
  const std::vector<std::string> words = {"git", "-x", "status"};
  RunRouteCapability by_group = vcs_capability({"git"});
  by_group.name = "anything";
  by_group.route.route_group = "vcs";
  RunRouteCapability disabled = vcs_capability({"git"});
  disabled.enabled = false;
  RunRouteCapability fallback = vcs_capability({"git"});
  fallback.is_fallback = true;
  RunRouteCapability other = vcs_capability({"git"});
  // Neither the name nor the group equals "vcs" exactly: the name is compared with its case,
  // unlike the keywords.
  other.name = "Vcs";
  RunRouteCapability capital_hint = vcs_capability({"git"});
  // Hints are looked up under the lower-case keyword, so the key "GIT" is not found. If it were,
  // -x would take "status" as its value and the result would be empty.
  capital_hint.run_parse_hints.insert_or_assign("GIT", RunParseHints{{"-x"}, {}});
  EXPECT_EQ(parse_vcs_command_words_from_argv_with_caps(words, {by_group}), parsed("git", {"status"}));
  EXPECT_EQ(parse_vcs_command_words_from_argv_with_caps(words, {disabled}), std::nullopt);
  EXPECT_EQ(parse_vcs_command_words_from_argv_with_caps(words, {fallback}), std::nullopt);
  EXPECT_EQ(parse_vcs_command_words_from_argv_with_caps(words, {other}), std::nullopt);
  EXPECT_EQ(parse_vcs_command_words_from_argv_with_caps(words, {capital_hint}), parsed("git", {"status"}));
  // The first capability naming the keyword decides, even when it finds nothing.
  RunRouteCapability hint_eats_all = vcs_capability({"git"});
  // An empty prefix matches the start of every word, so nothing remains after the keyword. The
  // second route would give "status", but it is not asked.
  hint_eats_all.run_parse_hints.insert_or_assign("git", RunParseHints{{}, {""}});
  EXPECT_EQ(parse_vcs_command_words_from_argv_with_caps(words, {hint_eats_all, by_group}), std::nullopt);
}

// Without a base given to the build, the routes are read beside the file that
// holds the code (an installed module's own package), never from the tree the
// build came from.
TEST(RouteCapabilityDirTest, BesideTheProgramUnlessTheBuildNamedABase) {
  const std::string_view base = BREVITRON_CONFIGURED_ROUTE_BASE;
  // With no base set, the expected directory is derived from the running test binary, which the
  // /proc link names.
  const fs::path want = base.empty() ? fs::read_symlink("/proc/self/exe").parent_path() / "config" / "plugins"
                                     : fs::path(base) / "config" / "plugins";
  EXPECT_EQ(route_capability_dir(), want);
}

TEST(VcsCommandWordsTest, InstalledSystemReadsNoCommand) {
  // With such a directory present, records from it could join the built-in route and change both
  // results below.
  if (fs::exists(route_capability_dir())) GTEST_SKIP() << "a route directory exists at " << route_capability_dir();
  EXPECT_EQ(route_capabilities_cache(), builtin_run_route_capabilities());
  // The built-in route is a fallback, and fallback routes do not serve VCS parsing, so even a
  // plain git command is not recognised.
  EXPECT_EQ(parse_vcs_command_words_from_line("git status"), std::nullopt);
}

}  // namespace
}  // namespace brevitron
