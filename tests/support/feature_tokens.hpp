#pragma once
// The classifier's tokens of a text collected as owned strings, for tests
// that compare them with an expected list.

#include "core/content_classifier/features.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brevitron::testing_support {

// The tokens of `text` in the order for_each_token visits them.
inline std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  for_each_token(text, [&](std::string_view token) { tokens.emplace_back(token); });
  return tokens;
}

}  // namespace brevitron::testing_support
