/*
 * Checks how a tool and its subcommand are read from the first non-empty line of a text. That line
 * is split into shell words, the first word is normalized to a program name, and the name is
 * looked up among the tools and, if a "vcs" route is active, its aliases. Which routes are active
 * is shared state: a ScopedRouteCapabilities object replaces it for the rest of a test, and one
 * test relies on no such scope being left over.
 */
#include "plugins/vcs_base/command.hpp"

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/utils/shell_words.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <optional>
#include <string>
#include <vector>

namespace brevitron::vcs {
namespace {

TEST(VcsToolTest, KeysAndShortNames) {
  // Keys are trimmed and matched without regard to case, but only as a whole: neither an `.exe`
  // ending nor an extra digit is forgiven here, unlike in the command line test below.
  const std::pair<const char*, std::optional<VcsTool>> cases[] = {
      {"git", VcsTool::kGit},       {" Git ", VcsTool::kGit},        {"  SVN\t", VcsTool::kSvn},
      {"Subversion", VcsTool::kSvn}, {"MERCURIAL", VcsTool::kHg},    {"Perforce", VcsTool::kP4},
      {"bazaar", VcsTool::kBzr},    {"cvs", VcsTool::kCvs},          {"fossil", VcsTool::kFossil},
      {"darcs", VcsTool::kDarcs},   {"git.exe", std::nullopt},       {"sub version", std::nullopt},
      {"hg2", std::nullopt},        {"   ", std::nullopt},
  };
  for (const auto& [key, want] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(from_key(key), want);
  }
  std::vector<std::string_view> names;
  for (VcsTool tool : kAllTools) names.push_back(as_str(tool));
  // Pins the order of kAllTools as well as the short names, so adding or moving a tool means
  // changing this list.
  EXPECT_EQ(names, (std::vector<std::string_view>{"git", "svn", "hg", "p4", "cvs", "bzr", "fossil", "darcs"}));
}

TEST(ExplicitCommandTest, NamesTheToolOfTheFirstLine) {
  // A directory with forward slashes, an `.exe` or `.cmd` ending, quotes around the program and a
  // byte order mark are all looked through. A prompt counts only when a space follows the dollar
  // sign, so `$git` names no tool. A wrapper such as sudo is not skipped, because only the first
  // word is considered.
  const std::pair<const char*, std::optional<VcsTool>> cases[] = {
      {"git status\nOn branch main\n", VcsTool::kGit},
      {"\n   \n  hg log\n", VcsTool::kHg},
      {"/usr/local/bin/GIT status", VcsTool::kGit},
      {"\"C:/Program Files/Git/bin/git.exe\" log", VcsTool::kGit},
      {"\xEF\xBB\xBFgit status\r\n", VcsTool::kGit},
      {"git status\r\r\r\nx", VcsTool::kGit},
      {"git.exe status", VcsTool::kGit},
      {"GIT.CMD log", VcsTool::kGit},
      {"/opt/bin/svn info", VcsTool::kSvn},
      {"'hg' log", VcsTool::kHg},
      {".exe status", std::nullopt},
      {"it's done", std::nullopt},
      {"C:\\Tools\\git.exe status", std::nullopt},
      {"On branch main", std::nullopt},
      {"commit 1a2b3c4", std::nullopt},
      {"$ git status", VcsTool::kGit},
      {"$git status", std::nullopt},
      {"sudo git pull", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(infer_tool_from_explicit_command(text), want);
  }
  // An unclosed quote voids the whole split rather than just the last word, which is why this text
  // names no tool in the table above.
  EXPECT_EQ(text::split_command_words("it's done"), std::nullopt);
  // Case is folded and the ending removed, but a directory written with backslashes stays, so the
  // result does not equal a tool's name.
  EXPECT_EQ(normalize_command_keyword("C:\\Tools\\git.exe"), "c:\\tools\\git");
}

// The first word is read from a shortened line where that cannot change it;
// it must always be the first of the words read from the whole line.
TEST(FirstCommandWordTest, IsTheFirstOfAllWords) {
  // The rows aim at places where reading only the front of a line could go wrong. A quote left
  // open near the end voids all the words, so the first word may not be returned until the quotes
  // after it are known to close.
  const char* const lines[] = {
      "git status --short",
      "git",
      "",
      "   ",
      "\u3000 git status",          // a non-ASCII blank before the first ASCII one
      "git\u3000status now",        // and inside the first word's run
      " \t git log",
      "x\ty z",
      "'git log' -p",
      "it's done",
      "\"unclosed and long",
      "a\xC3 b",                    // an invalid byte ends no word
      "\xC3\"x y\" z",
      "\xEF\xBB\xBFgit status",
      // Quotes after the first word: they must close, escapes included.
      "1.2.3.4 - - \"GET / HTTP/1.1\" 200",
      "git commit -m \"it's \\\"fine\\\"\"",
      "git commit -m \"a\\\\\" tail",
      "git commit -m \"open \\\"",
      "git commit -m 'x\"y' \"",
      "g\"it st\"atus x",
      "{\"level\": \"info\", \"msg\": \"a b\"}",
      "git\u3000'",
      // Many quotes of one kind between those of another: each kind's next
      // place is remembered across the scan and must still be the right one.
      "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c\"d'), (4, 'e')",
      "x 'a' \"b\\\"c\" 'd' 'e' \"f",
      "x \"a\\\\\" 'b' \"c\\\"\" 'd'",
      "x 'a\\' \"b' c",
      "x \"a\" \"b\" 'c' \"d\" 'e",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // The full split serves as the reference, so the expected value is computed instead of written
    // down. A failed split and an empty list of words both mean that there is no first word.
    const auto words = text::split_command_words(line);
    const std::optional<std::string> want =
        words && !words->empty() ? std::optional<std::string>(words->front()) : std::nullopt;
    EXPECT_EQ(first_command_word(line), want);
  }
}

TEST(FirstLineTest, KeepsTrailingWhitespace) {
  // The empty line and the blank one are skipped and the indentation goes, but the two trailing
  // spaces stay; a carriage return before the line break does not.
  EXPECT_EQ(first_non_empty_line("\n \t\n  git status  \nnext"), "git status  ");
  EXPECT_EQ(first_non_empty_line("a\r\nb"), "a");
  EXPECT_EQ(first_non_empty_line(" \n\t\n"), "");
}

TEST(CommandHitsTest, CountsWordsBetweenSpacesAndLineBreaks) {
  const std::vector<std::string> words = {"status", "commit"};
  // A word at the very end of the text has nothing after it and is not counted.
  EXPECT_EQ(command_hits("on branch main\nnothing to commit", words), 0u);
  EXPECT_EQ(command_hits("git status\n", words), 1u);
  // Line breaks on both sides are not enough. With a space on one side and a break on the other
  // the word counts, as the cases before and after this one show.
  EXPECT_EQ(command_hits("a\nstatus\nb", words), 0u);
  EXPECT_EQ(command_hits("\nstatus and commit now", words), 2u);
  EXPECT_EQ(command_hits("x STATUS y", std::vector<std::string>{"STATUS"}), 0u);  // the text is expected lower-cased
}

// As installed there is no "vcs" route: the tools are still known by their
// own program words (Breezy's "brz" as Bazaar), though no alias is.
TEST(ParsedCommandTest, ToolWordsWithoutAVcsRoute) {
  const ScopedRouteCapabilities installed(builtin_run_route_capabilities());
  // The option `-C` takes a value, so both words are passed over; otherwise `repo` would be read
  // as the subcommand.
  const auto status = parse_command_from_raw("git -C repo status -s\nOn branch main");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->tool, "git");
  EXPECT_EQ(status->subcommand, "status");
  EXPECT_TRUE(command_is("git status\nOn branch main", "git", "status"));
  const auto brz = parse_command_from_raw("brz log -r 2\n");
  ASSERT_TRUE(brz);
  EXPECT_EQ(brz->tool, "bzr");
  EXPECT_EQ(brz->subcommand, "log");
  // Without a "vcs" route there are no aliases, so `g` is as unknown as `make`.
  EXPECT_EQ(parse_command_from_raw("g status\n"), std::nullopt);
  EXPECT_EQ(parse_command_from_raw("make status\n"), std::nullopt);
  EXPECT_EQ(vcs_route_capability(), nullptr);
  EXPECT_EQ(vcs_tool_from_keyword("g"), std::nullopt);
}

TEST(ParsedCommandTest, ProcessWideValuesWithoutTheBuildTimeDirectory) {
  // Routes installed on the machine could change the answers below, so the test is skipped there
  // instead of failing.
  if (std::filesystem::exists(route_capability_dir())) GTEST_SKIP() << "routes installed at " << route_capability_dir();
  // A scope still active from elsewhere would hide the process-wide values, and the rest of the
  // test would check the wrong thing.
  ASSERT_EQ(ScopedRouteCapabilities::current(), nullptr);
  EXPECT_EQ(vcs_route_capability(), nullptr);
  EXPECT_EQ(parse_command_from_raw("git status\n")->subcommand, "status");
  EXPECT_EQ(infer_tool_from_explicit_command("git status\n"), VcsTool::kGit);
}

TEST(ParsedCommandTest, ReadThroughAVcsRouteWithAliases) {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"git", "hg", "g"};
  // The alias is stored in upper case and still found for `g log` below, so its lookup ignores
  // case. The second alias points to a name that is no tool and must therefore yield nothing.
  route.run_tool_aliases.insert_or_assign("G", "git");
  route.run_tool_aliases.insert_or_assign("x", "nothing");
  const ScopedRouteCapabilities scope({route});
  // The whole line is lower-cased while it is parsed, arguments included: `Fix` comes back as
  // `fix`, so the parsed arguments cannot be used to restore the original command.
  const auto parsed = parse_command_from_raw("\xEF\xBB\xBF  git Commit -m Fix\r\nrest");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->tool, "git");
  EXPECT_EQ(parsed->subcommand, "commit");
  EXPECT_EQ(parsed->args, (std::vector<std::string>{"-m", "fix"}));
  EXPECT_TRUE(command_is("git status", "git", "status"));
  // An option alone is not a subcommand.
  EXPECT_FALSE(command_is("git -p", "git", "status"));
  EXPECT_EQ(infer_tool_from_explicit_command("g log"), VcsTool::kGit);
  EXPECT_EQ(infer_tool_from_explicit_command("x log"), std::nullopt);
  ASSERT_NE(vcs_route_capability(), nullptr);
  EXPECT_EQ(subcommand_for_tool("\n  hg  Heads\n", "hg"), "heads");
  // The subcommand is handed out only when the line's own tool is the one asked for.
  EXPECT_EQ(subcommand_for_tool("hg heads", "git"), std::nullopt);
}

}  // namespace
}  // namespace brevitron::vcs
