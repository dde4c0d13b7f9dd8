/*
 * Checks the line helpers one at a time, mostly with tables of input and expected output: telling
 * paths from other words, reading git's quoted paths, shortening indentation, restoring a command
 * header and final newline, and replacing directories with dictionary tokens. Two parts depend on
 * order. The whitespace context is updated line by line, so its guard reflects the headers read so
 * far, and path rewriting records directories in a manager that its samples share.
 */
#include "plugins/vcs_plugin/lines.hpp"

#include "core/dictionary_manager/methods.hpp"
#include "plugins/vcs_plugin/types.hpp"
#include "core/common/regex.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace brevitron::vcs {
namespace {

TEST(VcsLinePatternsTest, Compile) {
  EXPECT_TRUE(status_path_re().is_match("\tmodified:   src/a.c"));
  EXPECT_TRUE(short_status_re().is_match("?? docs/"));
  EXPECT_TRUE(p4_path_re().is_match("... //depot/a#3"));
  EXPECT_TRUE(generic_path_re().is_match("see src/x.c"));
}

// Pairs that differ in one detail mark the borders. One dot is not enough ("main.rs") but two are
// ("a.b.rs"), unless the parts are numbers ("1.2.3"). Some names pass without a slash, such as
// Makefile and package.json. Quotes are looked through, with nothing inside them refused. URLs,
// remote addresses, calls and rename arrows are refused despite their slashes.
TEST(LooksLikeVcsPathTest, Rules) {
  const std::pair<const char*, bool> cases[] = {
      {".gitignore", false},       {".github/workflows", true}, {"example.com", false},
      {"www.example.com", true},   {"a.b.rs", true},            {"1.2.3", false},
      {"Makefile", true},          {"Dockerfile", true},        {"package.json", true},
      {"main.rs", false},          {"README.md", false},        {"Cargo.lock", false},
      {"a b.c.d", false},          {".a b.c", true},            {"user@host:src/x", false},
      {"https://x.org/a", false},  {"f(x)/y", false},           {"\"src/a.c\"", true},
      {"\"\"", false},             {".", false},                {"src\\win.c", true},
      {"old -> new/path", false},
  };
  for (const auto& [candidate, want] : cases) {
    SCOPED_TRACE(candidate);
    EXPECT_EQ(looks_like_vcs_path(candidate), want);
  }
}

// A status code needs a path after it and must be a known letter; a rename with its score, "R100",
// is not taken.
TEST(NameStatusLineTest, Rules) {
  EXPECT_TRUE(looks_like_git_name_status_line("M src/a.c"));
  EXPECT_TRUE(looks_like_git_name_status_line("?? build/out.log"));
  EXPECT_FALSE(looks_like_git_name_status_line("R100 src/a.c"));
  EXPECT_FALSE(looks_like_git_name_status_line("M"));
  EXPECT_FALSE(looks_like_git_name_status_line("Q src/a.c"));
}

// The number returned is how many input bytes were consumed, quotes and backslashes included: the
// first sample's quoted part is 12 bytes long, though its decoded text is shorter. A backslash
// just yields the character after it, so \t becomes "t" and not a tab. An unclosed quote, a
// leading space or empty input gives nothing.
TEST(GitPathTokenTest, QuotedAndBare) {
  EXPECT_EQ(parse_git_path_token(R"("a \"q\".py" rest)"), std::pair(std::string("a \"q\".py"), std::size_t{12}));
  EXPECT_EQ(parse_git_path_token(R"("t\tx")"), std::pair(std::string("ttx"), std::size_t{6}));
  EXPECT_EQ(parse_git_path_token("\"\xC3\xA9\""), std::pair(std::string("\xC3\x83\xC2\xA9"), std::size_t{4}));
  EXPECT_EQ(parse_git_path_token("\"open"), std::nullopt);
  EXPECT_EQ(parse_git_path_token("a/b.py c"), std::pair(std::string("a/b.py"), std::size_t{6}));
  EXPECT_EQ(parse_git_path_token(" a"), std::nullopt);
  EXPECT_EQ(parse_git_path_token(""), std::nullopt);
}

// The order of calls matters. The .py path turns the guard on, "/dev/null" names no file and
// leaves it on, and the .c path turns it off. The extension is matched without regard to case and
// inside quotes.
TEST(WsContextTest, GuardFollowsTheDiffSection) {
  WsContext context;
  update_ws_context_from_line("diff --git a/tool.py b/tool.py", context);
  EXPECT_TRUE(context.language_guard);
  EXPECT_TRUE(context.in_diff);
  update_ws_context_from_line("+++ /dev/null", context);
  EXPECT_TRUE(context.language_guard);
  update_ws_context_from_line("+++ b/b/a/src/main.c", context);
  EXPECT_FALSE(context.language_guard);
  update_ws_context_from_line("diff --git \"a/x y.PYI\" \"b/x y.PYI\"", context);
  EXPECT_TRUE(context.language_guard);
  WsContext plain;
  update_ws_context_from_line("    indented", plain);
  EXPECT_FALSE(plain.in_diff);
  update_ws_context_from_line("--- a/x", plain);
  EXPECT_TRUE(plain.in_diff);
}

// The result doesn't grow steadily with the width: 3 spaces become 2, 4 stay 4, and 9 become 3, so
// check the whole table after changing one rule. A diff marker stays in front and the spaces after
// it are shortened, while "+++" and "@@" headers pass unchanged.
TEST(CompactLeadingWsTest, Rules) {
  const std::pair<const char*, const char*> cases[] = {
      {"+        text", "+  text"},
      {"   text", "  text"},
      {"    text", "    text"},
      {"         text", "   text"},
      {"\t\ttext", " text"},
      {"\ttext", "\ttext"},
      {"    a..b", "a..b"},
      {"+++ b/x", "+++ b/x"},
      {"@@", "@@"},
      {"-  x", "- x"},
      {"+ x", "+ x"},
      {"-", "-"},
      {"", ""},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(compact_leading_ws_with_language_guard(line, false), want);
  }
  // With the guard on, all eight spaces stay, since indentation carries meaning in Python.
  EXPECT_EQ(compact_leading_ws_with_language_guard("        x = 1", true), "        x = 1");
}

TEST(CommandHeaderTest, EnsureAndAlign) {
  // Leading blanks and trailing carriage returns go, but the space before them stays. Just the
  // first line that isn't blank is considered, so a command further down is not found.
  EXPECT_EQ(first_explicit_command_line("\n  git status \r\r\nx"), "git status ");
  EXPECT_EQ(first_explicit_command_line("On branch main\ngit status"), std::nullopt);
  EXPECT_TRUE(command_lines_equivalent("GIT  Status", "git status"));
  EXPECT_TRUE(command_lines_share_verb("git log -1", "git log --oneline"));
  EXPECT_FALSE(command_lines_share_verb("git", "git log"));
  EXPECT_TRUE(command_lines_share_verb("git", "GIT"));
  const char* raw = "git status\nOn branch main\n";
  // A body whose first line is the same command, or shares its verb, is returned unchanged so that
  // the header isn't doubled. Otherwise the raw text's command goes on top and replaces leading
  // blank lines. Without a command in the raw text, the body is left alone.
  EXPECT_EQ(ensure_explicit_command_header(raw, "  Git   STATUS\nx"), "  Git   STATUS\nx");
  EXPECT_EQ(ensure_explicit_command_header(raw, "git status -s\nx"), "git status -s\nx");
  EXPECT_EQ(ensure_explicit_command_header(raw, "\r\n\nOn branch main"), "git status\nOn branch main");
  EXPECT_EQ(ensure_explicit_command_header(raw, " \n"), "git status");
  EXPECT_EQ(ensure_explicit_command_header("On branch main", "body"), "body");
  // The raw text decides: without a final newline, trailing line ends are stripped from the
  // output; with one, the output gets exactly one.
  EXPECT_EQ(align_trailing_newline_with_raw("a", "b\r\n\n"), "b");
  EXPECT_EQ(align_trailing_newline_with_raw("a\n", "b"), "b\n");
  EXPECT_EQ(align_trailing_newline_with_raw("a\n", ""), "\n");
  EXPECT_EQ(align_trailing_newline_with_raw("a\n", "b\n"), "b\n");
}

TEST(RewriteLineWithPathsTest, Rules) {
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  // Shared by the samples below, so tokens accumulate; the checks therefore look for "$P" without
  // its number.
  auto manager = std::make_shared<DictionaryManager>();
  // Directories under ten bytes stay as they are (the registry's threshold), so the samples are longer.
  const std::string status =
      plugin.rewrite_line_with_paths(true, "\tmodified:   src/compiler/main.rs", manager.get());
  ASSERT_TRUE(status.starts_with("\tmodified:   $P")) << status;
  EXPECT_TRUE(status.ends_with("/main.rs"));
  EXPECT_EQ(manager->entries(TokenCategory::kPath).front().second, "src/compiler");
  // Lines that must come back byte for byte: a file without a directory, changed lines of a diff,
  // whose text is content, and URLs.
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
  // The token replaces the depot directory alone; the revision "#3" and the action after it must
  // survive.
  const std::string p4 = plugin.rewrite_line_with_paths(true, "... //depot/main/src/a.c#3 - edit", manager.get());
  EXPECT_TRUE(p4.starts_with("... $P")) << p4;
  EXPECT_TRUE(p4.ends_with("/a.c#3 - edit")) << p4;
  // Both sides of the arrow have to be rewritten, so neither directory may remain.
  const std::string renamed =
      plugin.rewrite_line_with_paths(true, "\trenamed:    library/old/a.c -> library/new/b.c", manager.get());
  EXPECT_EQ(renamed.find("library/"), std::string::npos) << renamed;
  // Unlike an added line, a "+++" header is rewritten. The token starts where "b/" stood, and
  // "b/pkg/util" is exactly ten bytes, just enough to be registered.
  const std::string header = plugin.rewrite_line_with_paths(true, "+++ b/pkg/util/io.go", manager.get());
  EXPECT_TRUE(header.starts_with("+++ $P")) << header;
  const std::string remote = plugin.rewrite_line_with_paths(true, "git@host:team/project/file.txt", manager.get());
  EXPECT_TRUE(remote.starts_with("git@host:$P")) << remote;
  // Short status: the whole rest of the line, inner spaces included, is the path.
  const std::string spaced = plugin.rewrite_line_with_paths(true, "  my documents/file.txt", manager.get());
  EXPECT_TRUE(spaced.starts_with("  $P")) << spaced;
  EXPECT_TRUE(spaced.ends_with("/file.txt")) << spaced;
}

}  // namespace
}  // namespace brevitron::vcs
