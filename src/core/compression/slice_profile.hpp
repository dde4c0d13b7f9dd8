#pragma once
// What the dispatcher learns about a slice in one pass before it asks the
// detectors: which bytes and which pairs of adjacent bytes occur in it. A
// detector that cannot match without some word in the slice says so through
// `Plugin::may_detect`, and the dispatcher then skips it; most slices are
// plain log lines that only a few of the many detectors could take.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace brevitron {

class SliceProfile {
 public:
  explicit SliceProfile(std::string_view text);

  std::string_view text() const { return text_; }
  // False only when `word` occurs nowhere in the text, in no mix of ASCII
  // letter cases: one of its bytes or adjacent byte pairs is missing. True
  // does not mean that it occurs. An empty word may always occur.
  bool may_contain(std::string_view word) const {
    if (word.size() < 2) return may_contain_short(word);
    const auto* w = reinterpret_cast<const unsigned char*>(word.data());
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (!has_folded_pair(kFoldTable[w[i - 1]], kFoldTable[w[i]])) return false;
    }
    return true;
  }
  // `may_contain` of any of `words`.
  bool may_contain_any(std::initializer_list<std::string_view> words) const {
    for (std::string_view word : words) {
      if (may_contain(word)) return true;
    }
    return false;
  }
  // Whether the byte occurs, exactly (no case folding).
  bool has_byte(unsigned char c) const { return seen_[c] != 0; }

 private:
  // ASCII upper-case letters as their lower case, every other byte as itself.
  static constexpr std::array<std::uint8_t, 256> kFoldTable = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? (c | 0x20) : c);
    return table;
  }();

  bool may_contain_short(std::string_view word) const;
  bool has_folded_pair(unsigned char a, unsigned char b) const {
    const unsigned index = a | (static_cast<unsigned>(b) << 8);
    return (pairs_[index >> 6] >> (index & 63)) & 1;
  }
  // After the pass: which bytes occur, and every pair's case-folded forms.
  void derive_bytes(unsigned char first);
  void fold_pairs();

  std::string_view text_;
  std::array<std::uint8_t, 256> seen_{};  // by byte: 1 when it occurs
  // By (byte | next byte << 8): a row of four words per next byte. Folded
  // once built, so the rows and bits of lower-case letters also hold their
  // upper cases'; those of upper-case letters are never asked.
  std::array<std::uint64_t, 1024> pairs_{};
};

}  // namespace brevitron
