#include "plugins/gcc_log_plugin/literal_set.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace brevitron::gcc_log {
namespace {

// How common a byte is in log text, roughly: blanks and lower-case letters
// are everywhere, punctuation is rare.
int commonness(unsigned char c) {
  if (c == ' ') return 4;
  if (c >= 'a' && c <= 'z') return 3;
  if (c >= '0' && c <= '9') return 2;
  if (c >= 'A' && c <= 'Z') return 1;
  return 0;
}

unsigned window_at(const unsigned char* p) { return p[0] | (static_cast<unsigned>(p[1]) << 8); }

}  // namespace

LiteralSet::LiteralSet(std::vector<std::string_view> literals) : literals_(std::move(literals)) {
  assert(literals_.size() <= kMaxLiterals);
  for (std::size_t index = 0; index < literals_.size(); ++index) {
    const std::string_view literal = literals_[index];
    assert(literal.size() >= 2 && literal.size() <= 255);
    const auto* bytes = reinterpret_cast<const unsigned char*>(literal.data());
    std::size_t best = 0;
    int best_score = 1 << 20;
    for (std::size_t offset = 0; offset + 1 < literal.size(); ++offset) {
      const int score = commonness(bytes[offset]) + commonness(bytes[offset + 1]);
      if (score < best_score) {
        best = offset;
        best_score = score;
      }
    }
    const unsigned window = window_at(bytes + best);
    anchors_.push_back({static_cast<std::uint16_t>(window), static_cast<std::uint8_t>(best),
                        static_cast<std::uint8_t>(index)});
    filter_[window >> 6] |= std::uint64_t{1} << (window & 63);
  }
  std::sort(anchors_.begin(), anchors_.end(), [](const Anchor& a, const Anchor& b) { return a.window < b.window; });
}

std::uint64_t LiteralSet::present(std::string_view text) const {
  const std::uint64_t all = literals_.size() == kMaxLiterals ? ~std::uint64_t{0}
                                                             : (std::uint64_t{1} << literals_.size()) - 1;
  std::uint64_t found = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Every occurrence of a literal puts its anchor window at some position
  // here, so checking each anchor hit finds every literal present.
  const auto check = [&](std::size_t i) {
    const unsigned window = window_at(p + i);
    const auto first = std::lower_bound(anchors_.begin(), anchors_.end(), window,
                                        [](const Anchor& a, unsigned w) { return a.window < w; });
    for (auto it = first; it != anchors_.end() && it->window == window; ++it) {
      if (i < it->offset || ((found >> it->index) & 1U) != 0) continue;
      const std::string_view literal = literals_[it->index];
      const std::size_t start = i - it->offset;
      if (start + literal.size() <= n && std::memcmp(p + start, literal.data(), literal.size()) == 0) {
        found |= std::uint64_t{1} << it->index;
      }
    }
  };
  // Blocks of windows tested together, so the rare hit costs the only branch;
  // a hit is looked at only where a window passed the filter.
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock < n; i += kBlock) {
    unsigned hits = 0;
    for (std::size_t k = 0; k < kBlock; ++k) hits |= static_cast<unsigned>(may_anchor(window_at(p + i + k))) << k;
    if (hits == 0) continue;
    for (; hits != 0; hits &= hits - 1) check(i + static_cast<std::size_t>(std::countr_zero(hits)));
    if (found == all) return found;
  }
  for (; i + 1 < n; ++i) {
    if (may_anchor(window_at(p + i))) check(i);
  }
  return found;
}

}  // namespace brevitron::gcc_log
