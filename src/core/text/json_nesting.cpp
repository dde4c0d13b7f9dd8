/*
 * Answers a nesting-depth question by stopping a bracket walk early.
 */
#include "core/text/json_nesting.hpp"

namespace brevitron::text {

bool json_nesting_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  const std::size_t stop = walk_json_brackets(text, 0, [&](std::size_t at) {
    if (text[at] == '{' || text[at] == '[') return ++depth <= max_depth;
    // Unmatched closers leave the depth at zero, so "]][" reaches 1.
    if (depth > 0) --depth;
    return true;
  });
  return stop != text.size();
}

}  // namespace brevitron::text
