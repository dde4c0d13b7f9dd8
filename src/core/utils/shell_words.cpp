#include "core/utils/shell_words.hpp"

#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

#include <algorithm>
#include <array>

namespace brevitron::text {
namespace {

// ASCII bytes that neither end an unquoted word nor open a quote: inside such
// a word they change nothing, so a run of them is taken at once.
constexpr std::array<bool, 256> kPlainWordBytes = [] {
  std::array<bool, 256> table{};
  for (unsigned u = 0; u < 0x80; ++u) table[u] = !is_ascii_whitespace(u) && u != '\'' && u != '"';
  return table;
}();

// The next position of one byte at or after a point. It is searched again
// only once the scan has passed it, so a line with many of one byte and none
// of another is still read once, not once per byte found.
struct NextByte {
  std::string_view text;
  char byte;
  std::size_t at = 0;
  bool searched = false;
  std::size_t from(std::size_t point) {
    if (!searched || (at != std::string_view::npos && at < point)) {
      at = text.find(byte, point);
      searched = true;
    }
    return at;
  }
};

}  // namespace

std::optional<std::string_view> ShellWordReader::next() {
  // Until a quote turns up the word is the run of bytes from its first
  // character, viewed in the line; from then on it is built in buffer_.
  bool has_word = false;
  bool quoted = false;
  std::size_t word_start = 0;
  const auto take = [&](std::size_t from, std::size_t to) {
    if (quoted) buffer_.append(line_, from, to - from);
  };
  const auto word = [&](std::size_t end) {
    return quoted ? std::string_view(buffer_) : line_.substr(word_start, end - word_start);
  };
  while (pos_ < line_.size()) {
    if (mode_ == Mode::kPlain && has_word) {
      const std::size_t run = pos_;
      while (pos_ < line_.size() && kPlainWordBytes[static_cast<unsigned char>(line_[pos_])]) ++pos_;
      take(run, pos_);
      if (pos_ == line_.size()) break;
    }
    const std::size_t at = pos_;
    // An ASCII byte is its own character: most words are all ASCII. The bytes
    // themselves are kept, so invalid sequences pass through unchanged.
    const auto byte = static_cast<unsigned char>(line_[pos_]);
    const bool ascii = byte < 0x80;
    const char32_t c = ascii ? char32_t{byte} : decode_at(line_, pos_);
    if (ascii) ++pos_;
    switch (mode_) {
      case Mode::kPlain:
        if (ascii ? is_ascii_whitespace(byte) : is_unicode_whitespace(c)) {
          if (has_word) return word(at);
        } else if (c == '\'' || c == '"') {
          mode_ = c == '\'' ? Mode::kSingle : Mode::kDouble;
          if (!quoted) {
            buffer_.clear();
            if (has_word) buffer_.assign(line_, word_start, at - word_start);
            quoted = true;
          }
        } else {
          if (!has_word && !quoted) word_start = at;
          has_word = true;
          take(at, pos_);
        }
        break;
      case Mode::kSingle:
        if (c == '\'') {
          mode_ = Mode::kPlain;
        } else {
          has_word = true;
          take(at, pos_);
        }
        break;
      case Mode::kDouble:
        if (c == '"') {
          mode_ = Mode::kPlain;
        } else if (c == '\\' && pos_ < line_.size() && (line_[pos_] == '"' || line_[pos_] == '\\')) {
          buffer_.push_back(line_[pos_]);
          ++pos_;
          has_word = true;
        } else {
          has_word = true;
          take(at, pos_);
        }
        break;
    }
  }
  if (mode_ != Mode::kPlain || !has_word) return std::nullopt;
  return word(line_.size());
}

bool ShellWordReader::skip_rest() {
  // The modes change only at ASCII quote and backslash bytes, which a decoded
  // character never swallows, so the bytes are searched, not decoded.
  NextByte single{line_, '\''};
  NextByte double_quote{line_, '"'};
  NextByte backslash{line_, '\\'};
  for (std::size_t i = pos_; i < line_.size();) {
    if (mode_ == Mode::kPlain) {
      i = std::min(single.from(i), double_quote.from(i));
      if (i == std::string_view::npos) break;
      mode_ = line_[i] == '\'' ? Mode::kSingle : Mode::kDouble;
      ++i;
    } else if (mode_ == Mode::kSingle) {
      i = single.from(i);
      if (i == std::string_view::npos) break;
      mode_ = Mode::kPlain;
      ++i;
    } else {
      i = std::min(double_quote.from(i), backslash.from(i));
      if (i == std::string_view::npos) break;
      if (line_[i] == '"') {
        mode_ = Mode::kPlain;
        ++i;
      } else {
        const bool escapes = i + 1 < line_.size() && (line_[i + 1] == '"' || line_[i + 1] == '\\');
        i += escapes ? 2 : 1;
      }
    }
  }
  pos_ = line_.size();
  return closed();
}

std::optional<std::vector<std::string>> split_command_words(std::string_view line) {
  ShellWordReader reader(line);
  std::vector<std::string> words;
  while (const std::optional<std::string_view> word = reader.next()) words.emplace_back(*word);
  if (!reader.closed()) return std::nullopt;
  return words;
}

}  // namespace brevitron::text
