// Every constant regular expression of the code must compile: a bad pattern
// would otherwise stop a user's process on first use. The patterns are read
// from the sources (literal arguments of Regex constructions) and compiled here.

#include "core/common/regex.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

struct Found {
  std::string where;
  std::string pattern;
};

// Unescapes an ordinary C++ string literal body (the escapes our sources use).
std::string unescape(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out.push_back(body[i]);
      continue;
    }
    const char c = body[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '0': out.push_back('\0'); break;
      case 'x': {
        std::size_t j = i + 1;
        int value = 0;
        while (j < body.size() && j < i + 3 && std::isxdigit(static_cast<unsigned char>(body[j]))) {
          value = value * 16 + std::stoi(std::string(1, body[j]), nullptr, 16);
          ++j;
        }
        out.push_back(static_cast<char>(value));
        i = j - 1;
        break;
      }
      default: out.push_back(c); break;
    }
  }
  return out;
}

std::vector<Found> scan_sources() {
  // Finds `Regex(` followed by a raw or ordinary string literal (possibly on the next line).
  const Regex construction(R"re(Regex\(\s*(?:R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"\s*[,)]))re",
                           RegexOptions{.dotall = true});
  std::vector<Found> found;
  const std::filesystem::path root = std::filesystem::path(BREVITRON_SOURCE_DIR) / "src";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    std::ifstream in(entry.path());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string source = buffer.str();
    construction.for_each(source, [&](const Captures& caps) {
      std::string pattern = caps.get(2) ? std::string(*caps.get(2)) : unescape(caps.str(3));
      found.push_back({entry.path().lexically_relative(root).string(), std::move(pattern)});
      return true;
    });
  }
  return found;
}

TEST(ConstantPatternsTest, EveryLiteralPatternCompiles) {
  const auto patterns = scan_sources();
  EXPECT_FALSE(patterns.empty());
  for (const auto& p : patterns) {
    auto compiled = Regex::compile(p.pattern);
    EXPECT_TRUE(compiled.has_value()) << p.where << ": " << p.pattern << ": "
                                      << (compiled ? "" : compiled.error().message);
  }
}

}  // namespace
}  // namespace brevitron
