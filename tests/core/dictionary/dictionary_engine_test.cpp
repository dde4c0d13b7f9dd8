/*
 * Checks how paths, macros and package names are exchanged for short tokens and how those tokens
 * read back. The path tests call to_readable_path_token on a DictionaryManager and then inspect
 * what it recorded, through entries or through a snapshot that expands the tokens again. The later
 * tests go through DictionaryEngine, first with no manager and then over a shared one. Tokens are
 * numbered in order of registration, so the expected strings depend on a new manager and on the
 * order of the calls.
 */
#include "core/dictionary/dictionary_engine.hpp"

#include "core/dictionary/token_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

struct ReadableCase {
  const char* name;
  std::string_view path;
  std::string_view want;
  std::string_view registered;  // what $P1 holds afterwards; empty when nothing is registered
};

// The path is cut at its last separator of either kind: the directory becomes the token, while the
// separator and file name stay readable. When one side of the cut would be empty, as in
// "/vmlinuz-6.8.0" or a path ending in a slash, the whole path becomes the token. Short candidates
// such as "src" or "main.c" stay as text and register nothing.
TEST(ReadablePathTokenTest, Table) {
  const ReadableCase cases[] = {
      {"DirectoryAndFile", "/home/dev/project/src/main.c", "$P1/main.c", "/home/dev/project/src"},
      {"ShortDirectory", "src/main.c", "src/main.c", ""},
      {"NoSeparatorShort", "main.c", "main.c", ""},
      {"NoSeparatorLong", "CMakeLists.txt", "$P1", "CMakeLists.txt"},
      {"SeparatorFirst", "/vmlinuz-6.8.0", "$P1", "/vmlinuz-6.8.0"},
      {"TrailingSeparator", "/home/dev/project/build/", "$P1", "/home/dev/project/build/"},
      {"WindowsBackslashes", "C:\\proj\\src\\a.c", "$P1\\a.c", "C:\\proj\\src"},
      {"MixedSplitsAtTheLastSeparator", "C:\\proj/src\\a.c", "$P1\\a.c", "C:\\proj/src"},
      {"MixedSlashLast", "C:\\proj\\src/a.c", "$P1/a.c", "C:\\proj\\src"},
      {"AlreadyAToken", "$P4/main.c", "$P4/main.c", ""},
      {"Empty", "", "", ""},
  };
  for (const ReadableCase& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager manager;
    EXPECT_EQ(to_readable_path_token(manager, c.path), c.want);
    const auto entries = manager.entries(TokenCategory::kPath);
    if (c.registered.empty()) {
      EXPECT_TRUE(entries.empty());
    } else {
      // Stops the case on a wrong count, because entries[0] is read next.
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].second, c.registered);
    }
  }
}

TEST(ReadablePathTokenTest, FilesOfOneDirectoryShareItsToken) {
  DictionaryManager manager;
  EXPECT_EQ(to_readable_path_token(manager, "/home/dev/project/src/main.c"), "$P1/main.c");
  EXPECT_EQ(to_readable_path_token(manager, "/home/dev/project/src/util.c"), "$P1/util.c");
  EXPECT_EQ(manager.entries(TokenCategory::kPath).size(), 1u);
}

TEST(ReadablePathTokenTest, ExpandsBackThroughTheSnapshot) {
  DictionaryManager manager;
  std::vector<std::pair<std::string, std::string>> written;
  // Twelve module directories under each of two trees: "/home/dev/project" gets a directory token.
  for (std::string_view tree : {"/home/dev/project/src/mod", "/home/dev/project/lib/mod", "C:\\work\\tree\\mod"}) {
    const std::string_view sep = tree.front() == 'C' ? "\\" : "/";
    for (int i = 0; i < 12; ++i) {
      const std::string path = std::string(tree) + std::to_string(i) + std::string(sep) + "file.c";
      written.emplace_back(path, to_readable_path_token(manager, path));
    }
  }
  const Dictionary dict = manager.snapshot();
  EXPECT_EQ(*dict.directories.find("$D1"), "/home/dev/project");
  // Index 3 is mod3 of the first tree, the fourth directory registered, hence $P4. Expansion runs
  // from $P4/file.c over $D1/src/mod3/file.c to /home/dev/project/src/mod3/file.c.
  EXPECT_EQ(written[3].second, "$P4/file.c");
  EXPECT_EQ(*dict.paths.find("$P4"), "$D1/src/mod3");
  for (const auto& [path, token] : written) EXPECT_EQ(dict.resolve_or_self(token), path);
}

TEST(DictionaryEngineTest, WithoutARegistryEverythingComesBack) {
  const DictionaryEngine engine;
  // The next test gets $M1 for this same text, so its return here is not a matter of length.
  const std::string long_text = "a text long enough to be a macro";
  EXPECT_EQ(engine.add_macro(long_text), long_text);
  EXPECT_EQ(engine.add_package("serde_json"), "serde_json");
  EXPECT_EQ(engine.add_path_layered("/home/dev/project/src/main.c"), "/home/dev/project/src/main.c");
  EXPECT_EQ(engine.skeletonize_path("$P1"), "$P1");
  EXPECT_EQ(engine.manager(), nullptr);
}

TEST(DictionaryEngineTest, ForwardsToTheRegistry) {
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine engine = DictionaryEngine(manager);
  // Each category counts on its own, so the first macro, package and path all get number 1.
  EXPECT_EQ(engine.add_macro("a text long enough to be a macro"), "$M1");
  EXPECT_EQ(engine.add_package("serde_json"), "$PK1");
  EXPECT_EQ(engine.add_package("std"), "std");
  EXPECT_EQ(engine.add_path_layered("/home/dev/project/src/main.c"), "$P1/main.c");
  EXPECT_EQ(engine.manager(), manager.get());
}

TEST(DictionaryEngineTest, SkeletonizePath) {
  auto manager = std::make_shared<DictionaryManager>();
  // The table below names these tokens by number, so a registration that yields another token ends
  // the test.
  ASSERT_EQ(manager->get_or_add_path("/home/dev/project/src"), "$P1");
  ASSERT_EQ(manager->get_or_add_path("a/b-long-name"), "$P2");
  ASSERT_EQ(manager->get_or_add_path("C:\\proj\\src"), "$P3");
  ASSERT_EQ(manager->get_or_add_path("relative/dir/to/file.c"), "$P4");
  ASSERT_EQ(manager->get_or_add_package("serde_json"), "$PK1");
  const DictionaryEngine engine(manager);
  const struct {
    std::string_view token;
    std::string_view want;
  } cases[] = {
      {"$P1", "/.../src"},  {"$P2", "$P2"},       {"$P3", "C:/.../src"}, {"$P4", "relative/.../file.c"},
      {"$PK1", "$PK1"},     {"$P9", "$P9"},       {"", ""},              {"$P", "$P"},
      {"plain", "plain"},   {"$P1x", "$P1x"},
  };
  // Only the first and last components survive, joined by "/.../" even for a backslash path.
  // "a/b-long-name" has no middle to leave out, so its token comes back, as do package tokens and
  // unknown ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(engine.skeletonize_path(c.token), c.want);
  }
}

}  // namespace
}  // namespace brevitron
