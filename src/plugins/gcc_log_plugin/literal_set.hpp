#pragma once
// Which of a fixed set of literals occur in a text, found in one pass. The
// detector tests some twenty literals on every slice of a mixed log; one pass
// over the slice costs far less than a substring search per literal.

#include "core/common/aho_corasick.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace brevitron::gcc_log {

class LiteralSet {
 public:
  static constexpr std::size_t kMaxLiterals = AhoCorasick::kMaxOccurring;

  // REQUIRES: at most kMaxLiterals literals.
  explicit LiteralSet(const std::vector<std::string_view>& literals);

  // Bit i is set when literal i occurs in `text`.
  std::uint64_t present(std::string_view text) const { return matcher_.occurring(text); }

 private:
  AhoCorasick matcher_;
};

}  // namespace brevitron::gcc_log
