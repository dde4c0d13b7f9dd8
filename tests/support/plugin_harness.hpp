#pragma once
// Runs one plugin compression the way the dispatcher does (fresh registry,
// duplicate engine and arena) and hands back the single text it produced with
// the dictionary a decompression would be given.

#include "core/common/arena.hpp"
#include "core/compression/plugin.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/source_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::testing {

inline Slice slice_of(std::string text) {
  Slice s;
  s.content = std::move(text);
  return s;
}

struct Compressed {
  std::string text;
  Dictionary dictionary;
};

// With `with_manager` false the plugin runs without a registry, as it may.
inline Compressed compress_one(const Plugin& plugin, std::string text, bool with_manager = true) {
  auto compressed = testing_support::compress_to_text(plugin, text, with_manager, Slice{}.slice_type);
  return {std::move(compressed.text), compressed.manager ? compressed.manager->snapshot() : Dictionary{}};
}

// A sample file under tests/data/<plugin>/.
inline std::string read_test_data(std::string_view plugin, std::string_view name) {
  const std::filesystem::path dir = brevitron::test_support::test_data_dir();
  std::ifstream in(dir / plugin / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << (dir / plugin / name);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Checks the facts listed beside a sample (tests/data/<plugin>/<name>.facts,
// the form tests/python/test_corpus.py reads): a file and a line stand on
// one line of `restored` and the text is in it; "-" texts are in `restored`;
// "~" patterns match it; "!" texts are neither in `compressed` nor in
// `restored`.
inline void expect_facts_kept(std::string_view plugin, std::string_view name, std::string_view compressed,
                              std::string_view restored) {
  const std::string facts = read_test_data(plugin, std::string(name) + ".facts");
  std::vector<std::string_view> restored_lines;
  for (std::size_t at = 0; at < restored.size();) {
    const std::size_t end = std::min(restored.find('\n', at), restored.size());
    restored_lines.push_back(restored.substr(at, end - at));
    at = end + 1;
  }
  std::istringstream in(facts);
  for (std::string row; std::getline(in, row);) {
    if (row.empty()) continue;
    const std::size_t tab1 = row.find('\t');
    const std::size_t tab2 = row.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos) << row;
    const std::string file = row.substr(0, tab1);
    const std::string line = row.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string text = row.substr(tab2 + 1);
    SCOPED_TRACE(row);
    if (file == "!") {
      EXPECT_EQ(compressed.find(text), std::string_view::npos) << compressed;
      EXPECT_EQ(restored.find(text), std::string_view::npos) << restored;
      continue;
    }
    if (file == "~") {
      EXPECT_TRUE(std::regex_search(restored.begin(), restored.end(), std::regex(text))) << restored;
      continue;
    }
    EXPECT_NE(restored.find(text), std::string_view::npos) << restored;
    if (file == "-") continue;
    const std::regex number("(^|[^0-9])" + line + "([^0-9]|$)");
    const bool placed = std::any_of(restored_lines.begin(), restored_lines.end(), [&](std::string_view l) {
      return l.find(file) != std::string_view::npos && std::regex_search(l.begin(), l.end(), number);
    });
    EXPECT_TRUE(placed) << file << ":" << line << " lost from\n" << restored;
  }
}

}  // namespace brevitron::testing
