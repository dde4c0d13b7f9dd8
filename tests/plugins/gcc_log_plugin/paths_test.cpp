#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/path_optimizer/path_optimizer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace brevitron {
namespace {

TEST(GccLogPathsTest, ReplacePathsInText) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"IncludeOption", "gcc -I/opt/vendor/sdk/include -c x.c", "gcc -I$P1/include -c x.c"},
      {"ShortDirectoryStays", "gcc -I/opt/sdk/include", "gcc -I/opt/sdk/include"},
      {"DottedNameWithoutSeparator", "touch .stamp -f", "touch .stamp -f"},
      {"RelativeIncludeIsNoPath", "gcc -Isrc/include", "gcc -Isrc/include"},
      {"PathAtLineStartStays", "/usr/bin/ld: cannot find -lfoo", "/usr/bin/ld: cannot find -lfoo"},
      {"IncludeChain", "In file included from /usr/include/stdio.h:27,", "In file included from $P1/stdio.h:27,"},
      // A separator must be followed by a name: the trailing "/" is not part of the path.
      {"TrailingSeparator", "cc -I/opt/sdk/include/ x.c", "cc -I/opt/sdk/include/ x.c"},
      {"SinglePieceRegisteredWhole", "cc -I/opt_vendor_sdk_include x.c", "cc -I$P1 x.c"},
      {"ShortLibraryOption", "ld -L.libs", "ld -L.libs"},
      {"LibraryOptionWithoutSeparator", "ld -L.libs_of_project_x", "ld -L$P1"},
      {"Quoted", "cannot open \"/var/tmp/build/out.o\"", "cannot open \"$P1/out.o\""},
      {"WindowsDrive", "cl (C:\\work\\proj\\src\\a.cpp)", "cl ($P1\\a.cpp)"},
      // Each lead-in a path may follow.
      {"TabLeadIn", "cc\t/opt/vendor/sdk/include/a.h", "cc\t$P1/a.h"},
      {"ApostropheLeadIn", "dir '/opt/vendor/sdk/include'", "dir '$P1/include'"},
      {"LibraryOptionWithSeparator", "ld -L/opt/vendor/sdk/lib/x64", "ld -L$P1/x64"},
      {"LowerCaseDriveAfterTab", "cl\tc:\\work\\proj\\src\\a.cpp", "cl\t$P1\\a.cpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DictionaryEngine engine = DictionaryEngine(std::make_shared<DictionaryManager>());
    Arena arena;
    EXPECT_EQ(GccLogPlugin::replace_paths_in_text(c.text, engine, arena), c.want);
  }
}

// Texts where no path follows a lead-in come back as they are, not copied.
TEST(GccLogPathsTest, TextWithoutPathSignsIsNotCopied) {
  const std::string texts[] = {
      "all good here",
      "src/api/handlers.cpp:7:44: error: expected ';' before '}' token",
      "x/y-Iz",
      "=/opt/vendor/sdk/include",
      "-Dx=/opt/vendor/sdk/include",
      "cl c:/work/proj",
      "cl :\\work\\proj",
  };
  const DictionaryEngine engine = DictionaryEngine(std::make_shared<DictionaryManager>());
  Arena arena;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(GccLogPlugin::replace_paths_in_text(text, engine, arena).data(), text.data());
  }
}

// The expansion that finishing falls back to replaces whole tokens only.
TEST(GccLogPathsTest, ExpansionRespectsTokenBoundaries) {
  const auto path_of = [](std::string_view token) -> std::optional<std::string> {
    if (token == "$P1") return "/one/dir";
    if (token == "$P10") return "/ten/dir";
    return std::nullopt;
  };
  EXPECT_EQ(expand_known_path_tokens("$P1/a $P10/b $P1x $P1-y", path_of), "/one/dir/a /ten/dir/b $P1x $P1-y");
}

TEST(GccLogPathsTest, FinalizeKeepsTheShortestForm) {
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine engine = DictionaryEngine(manager);
  const std::string token = manager->get_or_add_path("/opt/toolchains/vendor/sdk/include/net");
  ASSERT_EQ(token, "$P1");

  // Bare path lines: the optimiser keeps a "paths: " line, which expands back.
  std::string input;
  std::string compacted;
  std::string expanded;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "/file" + std::to_string(i) + ".h\n";
    input += "\t/opt/toolchains/vendor/sdk/include/net" + name;
    compacted += "$P1" + name;
    expanded += "/opt/toolchains/vendor/sdk/include/net" + name;
  }
  const std::string with_dictionary = gcc_log::finalize_gcc_compaction(input, compacted, engine);
  EXPECT_TRUE(with_dictionary.ends_with("\npaths: $P1=/opt/toolchains/vendor/sdk/include/net\n")) << with_dictionary;
  EXPECT_EQ(expand_inline_path_blocks(with_dictionary), expanded);

  // Records that are not path lines: the optimiser finds nothing that pays off
  // and hands back the lines with their tokens expanded, joined without a final LF.
  const std::string record = "$GCC $P1/x.h:1:1 error e\n";
  const std::string long_input = "/opt/toolchains/vendor/sdk/include/net/x.h:1:1: error: e\n    1 | #include <x>\n";
  EXPECT_EQ(gcc_log::finalize_gcc_compaction(long_input, record, engine),
            "$GCC /opt/toolchains/vendor/sdk/include/net/x.h:1:1 error e");

  // Nothing shorter than the input: the input itself, without a final line break.
  EXPECT_EQ(gcc_log::finalize_gcc_compaction("a.c:1", "$GCC a.c:1:1 error e\n", engine), "a.c:1");
  EXPECT_EQ(gcc_log::finalize_gcc_compaction("ab", "$P1 much longer\n", engine), "ab");
}

TEST(GccLogPathsTest, FinalizeWithoutManagerWritesNoDictionary) {
  const DictionaryEngine engine;
  EXPECT_EQ(gcc_log::finalize_gcc_compaction("a long input line here\n", "short\n", engine), "short\n");
}

}  // namespace
}  // namespace brevitron
