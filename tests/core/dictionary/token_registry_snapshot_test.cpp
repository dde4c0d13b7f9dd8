/*
 * Checks how a manager's registered paths turn into a Dictionary: which shared parent directories
 * get $D tokens, and how each stored path is shortened over them without losing a byte. A test
 * registers its paths first and takes the snapshot afterwards, because directories are worked out
 * from the paths present at that moment. The expected $P and $D names rest on ids counted per
 * manager, so every case builds its own. The helpers generate groups of paths and compare the
 * snapshot with the manager's entries, which keep each path as registered.
 */
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Keeps the map's own iteration order, so comparing with an Entries value checks the order of the
// tokens as well as their contents.
Entries as_entries(const StringMap& map) { return Entries(map.begin(), map.end()); }

// `count` files named <stem>1.c ... <stem><count>.c under `dir`, joined by `sep`.
std::vector<std::string> files_under(std::string_view dir, std::string_view stem, int count,
                                     std::string_view sep = "/") {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(std::string(dir) + std::string(sep) + std::string(stem) + std::to_string(i) + ".c");
  return out;
}

// Ids follow the order of registration, so the first path of the first call gets $P1. The tests
// that look up $P1 or $P24 rely on this.
void register_all(DictionaryManager& manager, const std::vector<std::string>& paths) {
  for (const std::string& p : paths) manager.get_or_add_path(p);
}

// Every registered path must come back byte for byte through the snapshot.
void expect_round_trip(const DictionaryManager& manager, const Dictionary& dict) {
  // The manager holds the path as registered and the snapshot holds the shortened form under the
  // same token, so expanding the second must give the first.
  for (const auto& [token, path] : manager.entries(TokenCategory::kPath)) {
    const std::string* stored = dict.paths.find(token);
    // A missing token ends only this helper, before the pointer is dereferenced; the calling test
    // runs on.
    ASSERT_NE(stored, nullptr) << token;
    EXPECT_EQ(dict.resolve_or_self(*stored), path) << token << " stored as " << *stored;
  }
}

// Finds the token by the path's value, so a case need not know which id the path received. ASSERT
// macros cannot be used in a function that returns a string, so an unregistered path is reported
// with ADD_FAILURE and yields an empty one.
std::string stored_path(const DictionaryManager& manager, const Dictionary& dict, std::string_view path) {
  for (const auto& [token, value] : manager.entries(TokenCategory::kPath)) {
    if (value == path) return *dict.paths.find(token);
  }
  ADD_FAILURE() << "not registered: " << path;
  return {};
}

// Each category counts from 1 on its own, hence $PK1, $M1 and $C1 side by side. Directories derive
// from paths alone, so none appear here.
TEST(SnapshotTest, WithoutPathsCopiesTheOtherCategories) {
  DictionaryManager manager;
  manager.get_or_add_package("serde_json");
  manager.get_or_add_macro("a repeated line of text\n");
  manager.add_compile_commands({"gcc -O2 -c main.c -o main.o"});
  const Dictionary dict = manager.snapshot();
  EXPECT_TRUE(dict.paths.empty());
  EXPECT_TRUE(dict.directories.empty());
  EXPECT_TRUE(dict.files.empty());
  EXPECT_TRUE(dict.custom.empty());
  EXPECT_TRUE(dict.aliases.empty());
  EXPECT_EQ(as_entries(dict.packages), (Entries{{"$PK1", "serde_json"}}));
  EXPECT_EQ(as_entries(dict.macros), (Entries{{"$M1", "a repeated line of text\n"}}));
  EXPECT_EQ(as_entries(dict.flags), (Entries{{"$C1", "gcc -O2 -c main.c -o main.o"}}));
  // Taking a snapshot leaves the registry as it was.
  EXPECT_EQ(manager.snapshot(), dict);
}

// Each subdirectory holds 12 files and their common parent becomes $D1, while a and b get no token
// of their own. The 24 paths are numbered in order, so $P24 is the twelfth file of b.
TEST(SnapshotTest, TwoHotSubdirectoriesNameTheirParent) {
  DictionaryManager manager;
  register_all(manager, files_under("/home/dev/project/src/a", "f", 12));
  register_all(manager, files_under("/home/dev/project/src/b", "g", 12));
  const Dictionary dict = manager.snapshot();
  EXPECT_EQ(as_entries(dict.directories), (Entries{{"$D1", "/home/dev/project/src"}}));
  EXPECT_EQ(*dict.paths.find("$P1"), "$D1/a/f1.c");
  EXPECT_EQ(*dict.paths.find("$P24"), "$D1/b/g12.c");
  // Path values come in id order.
  EXPECT_EQ(dict.paths.begin()->first, "$P1");
  expect_round_trip(manager, dict);
}

struct ShapeCase {
  const char* name;
  std::vector<std::vector<std::string>> groups;  // registered in this order
  // Compared in order; an empty list means that no directory may get a token.
  Entries want_directories;
};

// A directory needs two hot children, each with more than ten paths beneath it: 11 and 11 suffice,
// but 10 and 10 do not, nor do 30 under a single child. Its length counts without the leading
// slash, so /abcdefghij/wxyz1 has 16 bytes and passes, while /abcdefghij/wxyz has 15 and does not.
TEST(SnapshotTest, DirectoryShapes) {
  // In the nested case $D3 expands in steps, through $D2 and then $D1, to
  // /opt/toolchains-root/second-level-dir/third-level-dir-x. The directories sibling-dir-long and
  // other-branch-dir hold 11 files each but have no hot children, so they only help their parents
  // to qualify.
  const ShapeCase cases[] = {
      // "abcdefghij/wxyz" is 15 bytes: no token, and "aa" below is then judged by its longer path.
      {"FifteenBytesIsTooShort",
       {files_under("/abcdefghij/wxyz/aa/x", "f", 11), files_under("/abcdefghij/wxyz/aa/y", "f", 11),
        files_under("/abcdefghij/wxyz/bb", "f", 12)},
       {{"$D1", "/abcdefghij/wxyz/aa"}}},
      {"SixteenBytesIsEnough",
       {files_under("/abcdefghij/wxyz1/aa", "f", 11), files_under("/abcdefghij/wxyz1/bb", "f", 11)},
       {{"$D1", "/abcdefghij/wxyz1"}}},
      {"OneHotChildIsNotEnough", {files_under("/home/dev/project/src/a", "f", 30)}, {}},
      {"TenPathsAreNotHot",
       {files_under("/home/dev/project/src/a", "f", 10), files_under("/home/dev/project/src/b", "f", 10)},
       {}},
      {"RelativePathsStayOutOfTheTrie",
       {files_under("home/dev/project/src/a", "f", 12), files_under("home/dev/project/src/b", "f", 12)},
       {}},
      {"DriveAtTopHasNoLeadingSlash",
       {files_under("C:/Users/dev/project/src/a", "f", 12), files_under("C:/Users/dev/project/src/b", "f", 12)},
       {{"$D1", "C:/Users/dev/project/src"}}},
      {"NestedDirectoriesChainTheirValues",
       {files_under("/opt/toolchains-root/second-level-dir/third-level-dir-x/a", "f", 11),
        files_under("/opt/toolchains-root/second-level-dir/third-level-dir-x/b", "f", 11),
        files_under("/opt/toolchains-root/second-level-dir/sibling-dir-long", "f", 11),
        files_under("/opt/toolchains-root/other-branch-dir", "f", 11)},
       {{"$D1", "/opt/toolchains-root"},
        {"$D2", "$D1/second-level-dir"},
        {"$D3", "$D2/third-level-dir-x"}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh manager restarts the ids at 1 and keeps the trees of earlier cases out of this
    // snapshot.
    DictionaryManager manager;
    for (const auto& group : c.groups) register_all(manager, group);
    const Dictionary dict = manager.snapshot();
    EXPECT_EQ(as_entries(dict.directories), c.want_directories);
    expect_round_trip(manager, dict);
  }
}

struct RewriteCase {
  const char* name;
  std::vector<std::vector<std::string>> groups;
  std::string path;    // one registered path
  std::string stored;  // its value in the snapshot
};

TEST(SnapshotTest, RewritesOnlyWhatExpandsBackExactly) {
  // Two children with 12 files each make root a named directory. The separator joins every level
  // below root, so root itself has to be written with the same one.
  const auto src_tree = [](std::string_view root, std::string_view sep) {
    std::vector<std::vector<std::string>> groups;
    const std::string s(sep);
    groups.push_back(files_under(std::string(root) + s + "a", "f", 12, sep));
    groups.push_back(files_under(std::string(root) + s + "b", "g", 12, sep));
    return groups;
  };
  // Registers the extra path last, after the 24 of the tree. One path cannot make another
  // directory hot, so $D1 stays the root of the tree.
  const auto with = [](std::vector<std::vector<std::string>> groups, std::string extra) {
    groups.push_back({std::move(extra)});
    return groups;
  };
  // In the fallback case $D1 is /home/dev/workspace and $D2 is $D1/sources-of-the-main. The path
  // goes on with an x where $D2 ends, so it is shortened over $D1. The groups of the last case
  // also yield a $D3, as DirectoryShapes shows, yet the file is stored over $D2.
  const RewriteCase cases[] = {
      {"InsideTheDirectory", src_tree("/home/dev/project/src", "/"), "/home/dev/project/src/a/f3.c", "$D1/a/f3.c"},
      {"TheDirectoryItself", with(src_tree("/home/dev/project/src", "/"), "/home/dev/project/src"),
       "/home/dev/project/src", "$D1"},
      {"PrefixEndingInsideAComponent", with(src_tree("/home/dev/project/src", "/"), "/home/dev/project/srcx/a.c"),
       "/home/dev/project/srcx/a.c", "/home/dev/project/srcx/a.c"},
      {"PrefixFollowedByUnderscore", with(src_tree("/home/dev/project/src", "/"), "/home/dev/project/src_old/a.c"),
       "/home/dev/project/src_old/a.c", "/home/dev/project/src_old/a.c"},
      {"DoubledSeparatorKeptAsRegistered", with(src_tree("/home/dev/project/src", "/"), "/home/dev/project//src/a/x.c"),
       "/home/dev/project//src/a/x.c", "/home/dev/project//src/a/x.c"},
      {"WindowsForwardSlashes", src_tree("C:/Users/dev/project/src", "/"), "C:/Users/dev/project/src/b/g2.c",
       "$D1/b/g2.c"},
      // The directory is made from the normalised form, but "$D1/a/f1.c" would
      // expand with "/" separators, not the registered backslashes.
      {"WindowsBackslashesKeptAsRegistered", src_tree("C:\\Users\\dev\\project\\src", "\\"),
       "C:\\Users\\dev\\project\\src\\a\\f1.c", "C:\\Users\\dev\\project\\src\\a\\f1.c"},
      {"UnmatchedPathKeepsItsSeparators", with(src_tree("/home/dev/project/src", "/"), "D:\\other\\\\place\\x.c"),
       "D:\\other\\\\place\\x.c", "D:\\other\\\\place\\x.c"},
      {"RelativeStaysAsRegistered", with(src_tree("/home/dev/project/src", "/"), "build/obj/main.o"),
       "build/obj/main.o", "build/obj/main.o"},
      {"DollarInAComponentIsKept", with(src_tree("/home/dev/project/src", "/"), "/home/dev/project/src/a/Outer$Inner.class"),
       "/home/dev/project/src/a/Outer$Inner.class", "$D1/a/Outer$Inner.class"},
      // The longest directory is only a textual prefix; the next one is a whole-component prefix.
      {"FallsBackToAShorterDirectory",
       {files_under("/home/dev/workspace/sources-of-the-main/a", "f", 12),
        files_under("/home/dev/workspace/sources-of-the-main/b", "f", 12),
        files_under("/home/dev/workspace/sources-of-the-mainx", "f", 12)},
       "/home/dev/workspace/sources-of-the-mainx/f5.c", "$D1/sources-of-the-mainx/f5.c"},
      {"ThirdLevelIsRewrittenOverTheSecond",
       {files_under("/opt/toolchains-root/second-level-dir/third-level-dir-x/a", "f", 11),
        files_under("/opt/toolchains-root/second-level-dir/third-level-dir-x/b", "f", 11),
        files_under("/opt/toolchains-root/second-level-dir/sibling-dir-long", "f", 11),
        files_under("/opt/toolchains-root/other-branch-dir", "f", 11)},
       "/opt/toolchains-root/second-level-dir/third-level-dir-x/a/f1.c", "$D2/third-level-dir-x/a/f1.c"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager manager;
    for (const auto& group : c.groups) register_all(manager, group);
    const Dictionary dict = manager.snapshot();
    // Pins the exact stored text, since the round trip alone would also accept a path that was
    // left unshortened.
    EXPECT_EQ(stored_path(manager, dict, c.path), c.stored);
    expect_round_trip(manager, dict);
  }
}

// Directory ids are worked out anew for each snapshot, while path ids stay. $P1 names the same
// file throughout, but its directory moves from $D1 to $D2, so a $D token has meaning only with
// the snapshot it came from.
TEST(SnapshotTest, GrownRegistryMayRenumberDirectories) {
  DictionaryManager manager;
  register_all(manager, files_under("/home/dev/project/src/a", "f", 12));
  register_all(manager, files_under("/home/dev/project/src/b", "g", 12));
  EXPECT_EQ(as_entries(manager.snapshot().directories), (Entries{{"$D1", "/home/dev/project/src"}}));
  // A tree that sorts first takes the first id in the next snapshot.
  register_all(manager, files_under("/aaa/bbbbbb/cccccc/x", "f", 11));
  register_all(manager, files_under("/aaa/bbbbbb/cccccc/y", "f", 11));
  const Dictionary dict = manager.snapshot();
  EXPECT_EQ(as_entries(dict.directories),
            (Entries{{"$D1", "/aaa/bbbbbb/cccccc"}, {"$D2", "/home/dev/project/src"}}));
  EXPECT_EQ(*dict.paths.find("$P1"), "$D2/a/f1.c");
  expect_round_trip(manager, dict);
}

TEST(SnapshotTest, ReservedDirectoryTokensAreSkipped) {
  DictionaryManager manager;
  // Must come before the snapshot, which hands out the directory ids. With $D1 and $D2 taken the
  // first free one is $D3; the comma after $D1 is not part of the word.
  manager.reserve_literal_tokens("mov $D1, $D2");
  register_all(manager, files_under("/home/dev/project/src/a", "f", 12));
  register_all(manager, files_under("/home/dev/project/src/b", "g", 12));
  const Dictionary dict = manager.snapshot();
  EXPECT_EQ(as_entries(dict.directories), (Entries{{"$D3", "/home/dev/project/src"}}));
  EXPECT_EQ(*dict.paths.find("$P1"), "$D3/a/f1.c");
  expect_round_trip(manager, dict);
}

// The seed is fixed, but the standard leaves the algorithm of uniform_int_distribution to the
// library, so the paths can differ between standard libraries. The checks therefore test
// properties and a lower bound, not exact tokens.
TEST(SnapshotTest, RandomPathsExpandBackByteForByte) {
  const std::vector<std::string> roots = {"/home/developer", "C:", "c:", "/var/lib/build-agent", "", "/opt", "D:"};
  const std::vector<std::string> parts = {"project-alpha", "src", "include", "lib", "x86_64-linux-gnu", "Outer$Inner",
                                          "$HOME", "tests", "module_one", "very-long-directory-name", "srcx", "a",
                                          "b", "src_old", "caf\u00e9", "node_modules"};
  // Seven of the ten choices are a plain slash. Doubled separators and backslashes can keep a path
  // from being shortened, and at depth 1, with two separators to pick, about half the paths (0.7 *
  // 0.7) have plain slashes only.
  const std::vector<std::string> separators = {"/", "/", "/", "/", "/", "/", "/", "\\", "//", "\\\\"};
  std::mt19937 rng(20240601);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  DictionaryManager manager;
  for (int i = 0; i < 4000; ++i) {
    std::string path = pick(roots);
    const int depth = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int d = 0; d < depth; ++d) {
      // An empty root gets no separator before its first part, which makes the path relative, such
      // as src/f0.c.
      if (!(path.empty() && d == 0)) path += pick(separators);
      path += pick(parts);
    }
    path += pick(separators) + "f" + std::to_string(i % 40) + ".c";
    // A repeated path keeps its one token, and a path under ten bytes, such as C:/a/f0.c with
    // nine, gets none, so the registry can hold fewer than 4000 entries.
    manager.get_or_add_path(path);
  }
  const Dictionary dict = manager.snapshot();
  ASSERT_FALSE(dict.directories.empty());
  std::size_t rewritten = 0;
  for (const auto& [token, value] : dict.paths) {
    // No generated path begins with $D itself, as $HOME is the only part that opens with a dollar,
    // so this prefix marks a shortened value.
    if (!value.starts_with("$D")) continue;
    ++rewritten;
    // A rewritten value starts with a whole directory token, never one glued to more letters.
    const std::size_t end = reference_token_end(value, 0);
    // For a value such as $D12/src/f3.c the end is 4 and the key looked up is $D12.
    EXPECT_TRUE(dict.directories.contains(std::string_view(value).substr(0, end))) << value;
  }
  // Keeps the loop above from passing with hardly anything to check.
  EXPECT_GT(rewritten, 20u);
  expect_round_trip(manager, dict);
}

}  // namespace
}  // namespace brevitron
