/*
 * Checks two ways of shortening paths in a text. PathCompressor finds prefixes shared within one
 * text, adds them to a table that outlives the call, and writes their tokens; the tests read that
 * table and its next number directly. A plain reference rewrite, driven by the same table,
 * confirms the compressor's output on random texts. The scoped replacement instead takes
 * directories from single path words, numbers them through a DictionaryManager, skips diff header
 * lines, and hands back the input's own bytes when nothing changes.
 */
#include "core/path_compressor/path_compressor.hpp"

#include "core/common/arena.hpp"
#include "core/dictionary/token_registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using Table = std::vector<std::pair<std::string, std::string>>;

Table table_of(const PathCompressor& compressor) { return {compressor.prefixes.begin(), compressor.prefixes.end()}; }

// As the Perforce compactor builds it.
PathCompressor perforce_compressor() { return PathCompressor{{}, 1, 10, 2}; }

TEST(PathCompressorTest, ChoosesSharedPrefixesLongestFirst) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
    Table want_table;
  };
  // Numbers follow length, not place in the text: /usr/share/doc/pkg has 18 bytes and takes $P1,
  // while /usr/local/lib has 14 and takes $P2 although it comes first.
  const Case cases[] = {
      {"TwoFilesOfADirectory", "edit //depot/main/src/a.c#3 and //depot/main/src/b.c#1",
       "edit $P1/a.c#3 and $P1/b.c#1", {{"$P1", "//depot/main/src"}}},
      {"SamePathTwice", "//depot/main/src/a.c and //depot/main/src/a.c", "$P1 and $P1",
       {{"$P1", "//depot/main/src/a.c"}}},
      // '//depot/main/src2/x' begins, byte for byte, with the chosen prefix, so
      // '//depot/main' is passed over; in the text the prefix is followed by '2' and stays.
      {"LongerNameIsCoveredButKept", "//depot/main/src/a.c //depot/main/src/b.c //depot/main/src2/x",
       "$P1/a.c $P1/b.c //depot/main/src2/x", {{"$P1", "//depot/main/src"}}},
      {"TwoDirectories", "/usr/local/lib/a.so /usr/local/lib/b.so /usr/share/doc/pkg/x /usr/share/doc/pkg/y",
       "$P2/a.so $P2/b.so $P1/x $P1/y", {{"$P1", "/usr/share/doc/pkg"}, {"$P2", "/usr/local/lib"}}},
      {"OnePath", "open /usr/local/lib/a.so", "open /usr/local/lib/a.so", {}},
      {"NoSlash", "nothing here", "nothing here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathCompressor compressor = perforce_compressor();
    EXPECT_EQ(compressor.extract_and_compress_from_text(c.text), c.want);
    EXPECT_EQ(table_of(compressor), c.want_table);
    // Numbering starts at 1 and has no gaps, so the next number is one past the table size, and
    // stays 1 when nothing was chosen.
    EXPECT_EQ(compressor.next_id, c.want_table.size() + 1);
  }
}

TEST(PathCompressorTest, WritesTokensOnlyWhereThePathEnds) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // A colon, a blank, a slash or the end of the text ends the path. A dot, a hyphen, a letter, a #
  // or a byte above 0x7F carries the name on, so the prefix stays spelled out.
  const Case cases[] = {
      {"x /usr/local/lib:1", "x $P1:1"},     {"x /usr/local/lib y", "x $P1 y"},
      {"x /usr/local/lib", "x $P1"},         {"x /usr/local/lib/a", "x $P1/a"},
      {"x /usr/local/lib.so", "x /usr/local/lib.so"}, {"x /usr/local/lib-dev", "x /usr/local/lib-dev"},
      {"x /usr/local/libx", "x /usr/local/libx"},     {"x /usr/local/lib#3", "x /usr/local/lib#3"},
      {"x /usr/local/lib\xC3\xA9", "x /usr/local/lib\xC3\xA9"},
      // The character before is not looked at: inside a longer path the prefix is replaced too.
      {"x /opt/usr/local/lib/a", "x /opt$P1/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PathCompressor compressor = perforce_compressor();
    compressor.prefixes.insert_or_assign("$P1", "/usr/local/lib");
    // The entry above was put in by hand, so the counter has to move past it; otherwise the next
    // prefix chosen would be numbered $P1 again.
    compressor.next_id = 2;
    // One path only: nothing new is chosen, the table of an earlier call still applies.
    EXPECT_EQ(compressor.extract_and_compress_from_text(c.text), c.want);
    EXPECT_EQ(compressor.next_id, 2U);
  }
}

TEST(PathCompressorTest, LaterCallsReuseTheTable) {
  PathCompressor compressor = perforce_compressor();
  EXPECT_EQ(compressor.extract_and_compress_from_text("//depot/a/src/x.c //depot/a/src/y.c"), "$P1/x.c $P1/y.c");
  // A single path would choose nothing by itself; it is shortened only because the first call left
  // $P1 in the table. The third call then goes on with $P2.
  EXPECT_EQ(compressor.extract_and_compress_from_text("only //depot/a/src/z.c"), "only $P1/z.c");
  EXPECT_EQ(compressor.extract_and_compress_from_text("//depot/b/lib/p.c //depot/b/lib/q.c"), "$P2/p.c $P2/q.c");
  EXPECT_EQ(table_of(compressor), (Table{{"$P1", "//depot/a/src"}, {"$P2", "//depot/b/lib"}}));
}

TEST(PathCompressorTest, ThresholdsAndDuplicatesCount) {
  // The arguments are an empty table, the first number 7, the length threshold 0 and the 3 uses
  // needed. /a/b is used twice and /a/c once, which is too few, but /a begins all three paths and
  // so becomes $P7.
  PathCompressor compressor{{}, 7, 0, 3};
  // Counted per occurrence, duplicates included; three uses needed; every length counts.
  EXPECT_EQ(compressor.extract_and_compress_from_text("/a/b /a/b /a/c"), "$P7/b $P7/b $P7/c");
  EXPECT_EQ(table_of(compressor), (Table{{"$P7", "/a"}}));
  EXPECT_EQ(compressor.next_id, 8U);
}

TEST(PathCompressorTest, ManyPathsFinish) {
  std::string text;
  for (int d = 0; d < 2000; ++d) {
    for (int f = 0; f < 3; ++f) text += fmt::format("//depot/main/component{:04}/src/file{}.c#{}\n", d, f, f + 1);
  }
  PathCompressor compressor = perforce_compressor();
  const std::string out = compressor.extract_and_compress_from_text(text);
  // //depot/main begins all 6000 paths, yet it gets no entry: each path is already covered by its
  // own directory, which has 3 uses.
  EXPECT_EQ(compressor.prefixes.size(), 2000U);
  EXPECT_EQ(out.find("//depot"), std::string::npos);
  // A hostile run of separators is one path with many prefixes.
  PathCompressor hostile = perforce_compressor();
  // Copying out each prefix of one such path would take about 50000 * 50000 / 2, or 1.25 billion,
  // bytes. The longest shared prefix is the whole path, so both copies become one token.
  const std::string slashes(50000, '/');
  EXPECT_EQ(hostile.extract_and_compress_from_text(slashes + "a " + slashes + "a"), "$P1 $P1");
}

// The table applied as written: entry after entry over the whole text.
std::string apply_table_literally(std::string text, const PathCompressor& compressor) {
  std::vector<std::pair<std::string, std::string>> order(compressor.prefixes.begin(), compressor.prefixes.end());
  // Longest first, so that a short prefix cannot break up a longer one that contains it. Equal
  // lengths go in byte order, which makes the result independent of the token names.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second.size() != b.second.size()) return a.second.size() > b.second.size();
    return a.second < b.second;
  });
  for (const auto& [token, prefix] : order) {
    // An empty prefix would be found at every position without moving pos, and the loop below
    // would not end.
    if (prefix.empty()) continue;
    std::string out;
    std::size_t pos = 0;
    // The search goes on behind the whole match even when the prefix is kept, so matches do not
    // overlap: in "///" the prefix "//" is found at 0 only.
    for (std::size_t found; (found = text.find(prefix, pos)) != std::string::npos; pos = found + prefix.size()) {
      out.append(text, pos, found - pos);
      const std::size_t end = found + prefix.size();
      const char next = end < text.size() ? text[end] : ' ';
      // The cast matters because isalnum is undefined for negative values, which bytes from 0x80
      // up have where char is signed.
      const bool ends = !std::isalnum(static_cast<unsigned char>(next)) &&
                        std::string_view("#+-.=@_~").find(next) == std::string_view::npos &&
                        static_cast<unsigned char>(next) < 0x80;
      out.append(ends ? token : prefix);
    }
    out.append(text, pos);
    // The next prefix is searched in the rewritten text, with the tokens of longer prefixes
    // already in it.
    text = std::move(out);
  }
  return text;
}

TEST(PathCompressorTest, RunByRunRewriteMatchesTheLiteralOne) {
  // Texts dense with shared, nested and self-overlapping prefixes.
  const std::string_view pieces[] = {"/", "/", "/", "ab", "a", "b", ".", "-", "#", " ", ":", "$", "\xC3\xA9", "\n"};
  // The fixed seed makes a failing round repeatable. Plain remainders are used below because the
  // results of the standard distributions may differ between libraries.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int length = 5 + static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(text);
    PathCompressor compressor{{}, 1, random() % 4, 2};
    // Every third round starts with an entry from before the call. Numbering begins at 1, so $P0
    // cannot clash with a new token.
    if (round % 3 == 0) compressor.prefixes.insert_or_assign("$P0", "/ab/a");
    const std::string got = compressor.extract_and_compress_from_text(text);
    // The reference uses the table as the call left it, so this checks the rewriting and not the
    // choice of prefixes.
    EXPECT_EQ(got, apply_table_literally(text, compressor));
  }
}

// ---------------------------------------------------------------------------

TEST(ScopedPathReplacementTest, LeavesTextWithoutPathsUntouched) {
  DictionaryManager manager;
  for (std::string_view text : {std::string_view(""), std::string_view("hello world"), std::string_view("src/main.c"),
                                std::string_view("see https://example.com/docs/page.html")}) {
    SCOPED_TRACE(text);
    const MaybeOwnedText out = replace_paths_in_text_scoped(text, &manager, nullptr);
    EXPECT_FALSE(out.is_owned());
    // Comparing addresses shows that the view points at the input itself and not at an equal copy.
    EXPECT_EQ(out.view().data(), text.data());
    EXPECT_EQ(out.view().size(), text.size());
  }
  const std::string_view with_path = "open /home/user/project/src/main.c now";
  EXPECT_EQ(replace_paths_in_text_scoped(with_path, nullptr, nullptr).view().data(), with_path.data());
}

TEST(ScopedPathReplacementTest, ReplacesPathsOutsideDiffHeaders) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  // The directory becomes the token, while the separator and file name stay. Words share a token
  // only when the whole directory is equal: /home/user/src and ./home/user/src get different ones.
  const Case cases[] = {
      {"PlainPath", "open /home/user/project/src/main.c now", "open $P1/main.c now"},
      {"DiffHeaders",
       "--- a/home/user/project/src/main.c\n    +++ b/home/user/project/src/main.c\ndiff --git a/x/y/z/w b/x/y/z/w",
       "--- a/home/user/project/src/main.c\n    +++ b/home/user/project/src/main.c\ndiff --git a/x/y/z/w b/x/y/z/w"},
      {"HeaderThenBody", "Index: /home/user/project/src/main.c\n@@ /home/user/project/src/main.c",
       "Index: /home/user/project/src/main.c\n@@ $P1/main.c"},
      {"WebAddressKept", "see https://example.com/docs/page.html and /home/user/project/src/main.c",
       "see https://example.com/docs/page.html and $P1/main.c"},
      {"AtAndEqualsKept", "/srv/archive@2024/notes.txt /opt/tools/bin/run=fast",
       "/srv/archive@2024/notes.txt /opt/tools/bin/run=fast"},
      {"DrivePath", "C:\\Users\\someone\\work\\file.txt", "$P1\\file.txt"},
      {"CrLfKeptNoFinalBreakAdded", "a /home/user/project/src/x.c\r\nb /home/user/project/src/y.c",
       "a $P1/x.c\r\nb $P1/y.c"},
      {"UnicodeNames", "open /home/us\xC3\xA9r/proj\xC3\xA7t/src/main.c", "open $P1/main.c"},
      // The scan of a line begins near its first separator: the word must
      // still begin where its run of name characters does.
      {"NameRunBeforeFirstSlash", "built caf\xC3\xA9_app/home/user/src/main.c ok", "built $P1/main.c ok"},
      {"FirstSlashStartsNoWord", "a / b: see proj/home/user/src/main.c", "a / b: see $P1/main.c"},
      {"DriveAfterColonWord", "file:C:\\Users\\someone\\work\\file.txt", "file:$P1\\file.txt"},
      {"WordsAfterOtherText", "cp caf\xC3\xA9/home/user/src/a.c to na\xC3\xAFve_dir/home/user/src/b.c now",
       "cp $P1/a.c to $P2/b.c now"},
      {"WordRightAfterWord", "/home/user/src/a.c:/home/user/src/b.c;C:\\Users\\me\\work\\c.txt",
       "$P1/a.c:$P1/b.c;$P2\\c.txt"},
      {"LinesWithoutSeparatorsBetween", "no path here\nrun ./home/user/src/main.c\nplain\r\n\nend /home/user/src/b.c",
       "no path here\nrun $P1/main.c\nplain\r\n\nend $P2/b.c"},
      // Lines that hold separators but stay, after the last line that changes.
      {"KeptLinesAfterTheLastChange", "a /home/user/src/x.c\nsee https://e.com/a/b\r\n--- a/b/c/d\ntail",
       "a $P1/x.c\nsee https://e.com/a/b\r\n--- a/b/c/d\ntail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager manager;
    EXPECT_EQ(replace_paths_in_text_scoped(c.text, &manager, nullptr).view(), c.want);
  }
}

// A line of more than a mebibyte is searched by the engine itself instead of
// from late starts; its words must come out as they do on a short line.
TEST(ScopedPathReplacementTest, LineOverAMebibyteReplacesAsAShortOne) {
  const std::string piece =
      "cp caf\xC3\xA9/home/user/src/a.c to ./home/user/src/b.c; see https://example.com/x/y and "
      "/srv/archive@2024/notes.txt C:\\Users\\me\\work\\c.txt:/home/user/src/d.c ";
  DictionaryManager short_manager;
  const std::string short_out(replace_paths_in_text_scoped(piece, &short_manager, nullptr).view());
  ASSERT_NE(short_out, piece);
  std::string line;
  std::string want;
  // The piece has no line break, so this builds one line just over 1048576 bytes. Its first copy
  // numbers the directories as the short text did and later copies reuse them, so the expected
  // text is the short result repeated.
  while (line.size() <= (std::size_t{1} << 20)) {
    line += piece;
    want += short_out;
  }
  line += '\n';
  want += '\n';
  DictionaryManager long_manager;
  EXPECT_EQ(replace_paths_in_text_scoped(line, &long_manager, nullptr).view(), want);
}

TEST(ScopedPathReplacementTest, ChangedTextGoesToTheArena) {
  DictionaryManager manager;
  Arena arena;
  const std::string text = "open /home/user/project/src/main.c now";
  const MaybeOwnedText out = replace_paths_in_text_scoped(text, &manager, &arena);
  // The text did change, but its bytes belong to the arena and not to the result, so the view must
  // not be used after the arena is gone.
  EXPECT_FALSE(out.is_owned());
  EXPECT_EQ(out.view(), "open $P1/main.c now");
  EXPECT_EQ(manager.path_of("$P1"), "/home/user/project/src");
}

TEST(ScopedPathReplacementTest, DiffHeaderLines) {
  for (std::string_view line : {"--- a", "+++ b", "*** x", "=== y", "Index: f", "diff --git a b", "diff -r a b",
                                "rename from a", "rename to b", "copy from a", "copy to b", " \t--- a"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(is_vcs_diff_header_line(line));
  }
  // Near misses: a marker without its blank, diff without --git or -r, a longer word than rename,
  // and a marker that does not start the line. Only blanks and tabs may come before one.
  for (std::string_view line : {"---a", "diff a b", "renamed from a", "x --- a", ""}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(is_vcs_diff_header_line(line));
  }
}

}  // namespace
}  // namespace brevitron
