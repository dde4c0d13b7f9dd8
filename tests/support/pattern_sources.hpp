#pragma once
// The constant regular expressions of the code, read from its sources: the
// string literals passed where a pattern is constructed (a Regex, a named Regex
// variable, or a helper that compiles its first argument). Adjacent literals are
// joined as the compiler joins them. Patterns assembled at run time (from
// configuration or rule files) are not constants and are not found here.
// Shared by the test that checks the patterns and by the cost benchmark.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/regex.hpp"

namespace brevitron::test_support {

struct PatternSource {
  std::string where;  // "<file under src>:<line>"
  std::string pattern;
  RegexOptions options;  // read from a designated-initializer options argument, when there is one
};

// Every constant pattern under `source_root` (.cpp and .hpp files), in file then source order.
std::vector<PatternSource> constant_patterns(const std::filesystem::path& source_root);

// The `src` directory of this checkout.
std::filesystem::path source_root();

// Subjects of about `size` bytes meant to make a backtracking pattern slow:
// runs of single character classes, short mixtures, and repetitions of the
// literal pieces of `pattern` itself (text that nearly matches it).
struct Subject {
  std::string name;
  std::string text;
};
std::vector<Subject> pathological_subjects(std::string_view pattern, std::size_t size);

}  // namespace brevitron::test_support
