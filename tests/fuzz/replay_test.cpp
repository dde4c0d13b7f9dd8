// Every input the fuzz driver once found crashing, hanging or exhausting memory
// (tests/data/fuzz/) goes through the whole fuzz target again.

#include "fuzz/compress_fuzz.hpp"
#include "support/source_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brevitron {
namespace {

std::filesystem::path findings_dir() {
  const std::filesystem::path data = brevitron::test_support::test_data_dir();
  return data / "fuzz";
}

TEST(FuzzReplayTest, FindingsRunToTheEndInBoundedTime) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(findings_dir())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto start = std::chrono::steady_clock::now();
    fuzz::run_one(input);
    // Generous for a sanitizer build; the faults these inputs found ran for minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

}  // namespace
}  // namespace brevitron
