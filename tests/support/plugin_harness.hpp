#pragma once
// Runs one plugin compression the way the dispatcher does (fresh registry,
// duplicate engine and arena) and hands back the single text it produced with
// the dictionary a decompression would be given.

#include "core/common/arena.hpp"
#include "core/compression/plugin.hpp"
#include "core/dedup_engine/types.hpp"
#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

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
  const char* env = std::getenv("BREVITRON_TEST_DATA");
  const std::filesystem::path dir =
      env != nullptr ? std::filesystem::path(env) : std::filesystem::path(BREVITRON_SOURCE_DIR) / "tests" / "data";
  std::ifstream in(dir / plugin / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << (dir / plugin / name);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace brevitron::testing
