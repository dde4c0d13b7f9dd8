/*
 * Checks the line-level helpers: recognising paths and status rows, shrinking indentation, and
 * keeping a command line on top of a compacted text. Most of them are pure functions of their
 * arguments. The exception is WsContext, which is fed a diff line by line and remembers whether
 * the current file's indentation must be left alone; the shrinking function takes that answer as
 * its flag. Lines must therefore reach the context in their original order.
 */
#include "plugins/vcs_base/lines.hpp"

#include "core/common/regex.hpp"

#include <gtest/gtest.h>

namespace brevitron::vcs {
namespace {

TEST(VcsLinePatternsTest, Compile) {
  // The tests ask for a match anywhere in the line, so a path is also found in the middle of a
  // sentence, as in the last case.
  EXPECT_TRUE(status_path_re().is_match("\tmodified:   src/a.c"));
  EXPECT_TRUE(short_status_re().is_match("?? docs/"));
  EXPECT_TRUE(p4_path_re().is_match("... //depot/a#3"));
  EXPECT_TRUE(generic_path_re().is_match("see src/x.c"));
}

TEST(LooksLikeVcsPathTest, Rules) {
  // A slash is strong evidence, but not for an address with a scheme, a `user@host:` form or text
  // with parentheses. Without a slash, `package.json` and `Makefile` pass while `main.rs` does
  // not. Surrounding quotes are looked through, and an empty pair is no path.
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

TEST(NameStatusLineTest, Rules) {
  EXPECT_TRUE(looks_like_git_name_status_line("M src/a.c"));
  EXPECT_TRUE(looks_like_git_name_status_line("?? build/out.log"));
  EXPECT_FALSE(looks_like_git_name_status_line("R100 src/a.c"));
  EXPECT_FALSE(looks_like_git_name_status_line("M"));
  EXPECT_FALSE(looks_like_git_name_status_line("Q src/a.c"));
}

TEST(GitPathTokenTest, QuotedAndBare) {
  // The second value counts the input bytes used, including both quotes and the backslashes: 12
  // here for a name of 8 characters. A caller must advance by it and not by the length of the
  // name.
  EXPECT_EQ(parse_git_path_token(R"("a \"q\".py" rest)"), std::pair(std::string("a \"q\".py"), std::size_t{12}));
  EXPECT_EQ(parse_git_path_token(R"("t\tx")"), std::pair(std::string("ttx"), std::size_t{6}));
  EXPECT_EQ(parse_git_path_token("\"\xC3\xA9\""), std::pair(std::string("\xC3\x83\xC2\xA9"), std::size_t{4}));
  EXPECT_EQ(parse_git_path_token("\"open"), std::nullopt);
  EXPECT_EQ(parse_git_path_token("a/b.py c"), std::pair(std::string("a/b.py"), std::size_t{6}));
  EXPECT_EQ(parse_git_path_token(" a"), std::nullopt);
  EXPECT_EQ(parse_git_path_token(""), std::nullopt);
}

TEST(WsContextTest, GuardFollowsTheDiffSection) {
  WsContext context;
  update_ws_context_from_line("diff --git a/tool.py b/tool.py", context);
  EXPECT_TRUE(context.language_guard);
  EXPECT_TRUE(context.in_diff);
  // A deleted file's new side names no language, so the guard set by the diff header has to
  // survive this line.
  update_ws_context_from_line("+++ /dev/null", context);
  EXPECT_TRUE(context.language_guard);
  // A real file name on the new side replaces the earlier verdict, and `.c` switches the guard
  // off.
  update_ws_context_from_line("+++ b/b/a/src/main.c", context);
  EXPECT_FALSE(context.language_guard);
  // The extension is found behind quotes, a space in the name and upper-case letters.
  update_ws_context_from_line("diff --git \"a/x y.PYI\" \"b/x y.PYI\"", context);
  EXPECT_TRUE(context.language_guard);
  WsContext plain;
  update_ws_context_from_line("    indented", plain);
  EXPECT_FALSE(plain.in_diff);
  // File marker lines open a diff even without a `diff --git` line before them.
  update_ws_context_from_line("--- a/x", plain);
  EXPECT_TRUE(plain.in_diff);
}

TEST(CompactLeadingWsTest, Rules) {
  // A leading plus or minus stays, and only the blanks behind it shrink: eight become two in the
  // first row. Without a mark, three spaces become two and nine become three, but exactly four
  // stay, as does a single tab. File headers and hunk marks must come through unchanged.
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
  // With the guard set nothing shrinks, because in a language such as Python the depth of the
  // indentation is part of the meaning.
  EXPECT_EQ(compact_leading_ws_with_language_guard("        x = 1", true), "        x = 1");
}

TEST(CommandHeaderTest, EnsureAndAlign) {
  EXPECT_EQ(first_explicit_command_line("\n  git status \r\r\nx"), "git status ");
  EXPECT_EQ(first_explicit_command_line("On branch main\ngit status"), std::nullopt);
  EXPECT_TRUE(command_lines_equivalent("GIT  Status", "git status"));
  EXPECT_TRUE(command_lines_share_verb("git log -1", "git log --oneline"));
  // A line without a verb shares none with one that has it; two bare program names do match,
  // ignoring case.
  EXPECT_FALSE(command_lines_share_verb("git", "git log"));
  EXPECT_TRUE(command_lines_share_verb("git", "GIT"));
  const char* raw = "git status\nOn branch main\n";
  EXPECT_EQ(ensure_explicit_command_header(raw, "  Git   STATUS\nx"), "  Git   STATUS\nx");
  // The body already opens with the same verb, so its own header stays, even though its options
  // differ from the raw command.
  EXPECT_EQ(ensure_explicit_command_header(raw, "git status -s\nx"), "git status -s\nx");
  // Blank lines at the top of the body are removed first, so none is left between the added header
  // and the text.
  EXPECT_EQ(ensure_explicit_command_header(raw, "\r\n\nOn branch main"), "git status\nOn branch main");
  EXPECT_EQ(ensure_explicit_command_header(raw, " \n"), "git status");
  EXPECT_EQ(ensure_explicit_command_header("On branch main", "body"), "body");
  // The raw text decides: if it has no final line break, all of them are stripped from the result,
  // and if it has one, a missing break is added, even to an empty result.
  EXPECT_EQ(align_trailing_newline_with_raw("a", "b\r\n\n"), "b");
  EXPECT_EQ(align_trailing_newline_with_raw("a\n", "b"), "b\n");
  EXPECT_EQ(align_trailing_newline_with_raw("a\n", ""), "\n");
  EXPECT_EQ(align_trailing_newline_with_raw("a\n", "b\n"), "b\n");
}

}  // namespace
}  // namespace brevitron::vcs
