#pragma once
// A left-to-right reader of the plugin's anchored line patterns, for lines
// whose bytes make each of the patterns' classes a plain byte test.

#include "core/text/ascii.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace brevitron::web_log {

// Whether every byte is printable ASCII or a blank. On such text the
// patterns' classes are plain byte tests: the blank is the only white space
// ("\s"), "\d" is an ASCII digit, and "." takes every byte.
bool is_plain_text(std::string_view s);

// The classes as bits of one table, so that a run tests a byte with one load.
enum ByteClass : unsigned char { kDigit = 1, kAddress = 2, kUpper = 4, kBlank = 8, kLower = 16 };
inline constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool address = text::is_ascii_hex(c) || c == ':' || c == '.';
    table[b] = static_cast<unsigned char>((text::is_ascii_digit(c) ? kDigit : 0) | (address ? kAddress : 0) |
                                          (text::is_ascii_upper(c) ? kUpper : 0) | (c == ' ' ? kBlank : 0) |
                                          (text::is_ascii_lower(c) ? kLower : 0));
  }
  return table;
}();

// A cursor over a plain text. Each step takes the longest run its class
// allows; a pattern's backtracking cannot end a run elsewhere where the item
// after the run cannot begin with a byte of the run's class, so the longest
// run is the only one that can lead to a match. Readers rely on that only
// where it holds.
class LineScanner {
 public:
  explicit LineScanner(std::string_view s) : s_(s) {}

  bool at_end() const { return pos_ == s_.size(); }
  char peek() const { return s_[pos_]; }
  std::size_t pos() const { return pos_; }

  // The longest non-empty run of bytes of class `cls`.
  bool run(ByteClass cls, std::string_view& out) {
    const std::size_t start = pos_;
    skip(cls);
    out = s_.substr(start, pos_ - start);
    return pos_ > start;
  }
  // A run of exactly `n` digits, no more.
  bool digits(std::size_t n) {
    std::string_view taken;
    return run(kDigit, taken) && taken.size() == n;
  }
  bool blanks() {
    const std::size_t start = pos_;
    skip(kBlank);
    return pos_ > start;
  }
  // The longest non-empty run of bytes other than the blank, the only white
  // space the text holds: everything up to the next blank or the end.
  bool word(std::string_view& out) {
    const std::size_t start = pos_;
    pos_ = std::min(s_.find(' ', pos_), s_.size());
    out = s_.substr(start, pos_ - start);
    return pos_ > start;
  }
  bool byte(char c) {
    if (at_end() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Everything up to the next `c` (possibly nothing), and the `c` itself.
  bool until(char c, std::string_view& out) {
    const std::size_t end = s_.find(c, pos_);
    if (end == std::string_view::npos) return false;
    out = s_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }
  std::string_view rest() {
    const std::string_view r = s_.substr(pos_);
    pos_ = s_.size();
    return r;
  }

 private:
  void skip(ByteClass cls) {
    while (pos_ < s_.size() && (kByteClasses[static_cast<unsigned char>(s_[pos_])] & cls) != 0) ++pos_;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace brevitron::web_log
