#pragma once
// Which of a fixed set of literals occur in a text, found in one pass. The
// detector tests some twenty literals on every slice of a mixed log; one pass
// over the slice costs far less than a substring search per literal.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brevitron::gcc_log {

class LiteralSet {
 public:
  static constexpr std::size_t kMaxLiterals = 64;

  // REQUIRES: at most kMaxLiterals literals, each at least two bytes, viewing
  // text that outlives the set (string literals).
  explicit LiteralSet(std::vector<std::string_view> literals);

  // Bit i is set when literal i occurs in `text`.
  std::uint64_t present(std::string_view text) const;

 private:
  // One two-byte window of each literal, chosen to be rare in logs: a text
  // position holding it is a candidate for that literal.
  struct Anchor {
    std::uint16_t window = 0;
    std::uint8_t offset = 0;  // of the window in the literal
    std::uint8_t index = 0;   // of the literal
  };
  bool may_anchor(unsigned window) const { return (filter_[window >> 6] >> (window & 63)) & 1U; }

  std::vector<std::string_view> literals_;
  std::vector<Anchor> anchors_;
  std::array<std::uint64_t, 65536 / 64> filter_{};
};

}  // namespace brevitron::gcc_log
