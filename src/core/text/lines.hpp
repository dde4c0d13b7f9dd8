#pragma once
// Reading a text line by line. Two rules for what ends a line exist, and every
// reader names the one it needs:
// - LineBreaks::kLf: an LF ends a line and a CR right before it goes with it;
//   a CR anywhere else is text. Plugins read their slices this way.
// - LineBreaks::kLfOrCr: a CR that no LF follows ends a line by itself too, as
//   progress output that redraws its line means it. The stream reader and the
//   decompress stages read this way.

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brevitron::text {

enum class LineBreaks { kLf, kLfOrCr };

// The lines of a text in order, each without its break; no final empty line
// after a trailing break. Linear in the text under both rules: the next LF is
// found once for all the CR-ended lines before it.
// REQUIRES: `text` outlives the reader; returned views point into it.
class LineReader {
 public:
  LineReader(std::string_view text, LineBreaks breaks) : text_(text), breaks_(breaks) {}

  std::optional<std::string_view> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t start = pos_;
    if (!lf_known_ || (next_lf_ != std::string_view::npos && next_lf_ < start)) {
      next_lf_ = text_.find('\n', start);
      lf_known_ = true;
    }
    std::size_t end = next_lf_ == std::string_view::npos ? text_.size() : next_lf_;
    if (breaks_ == LineBreaks::kLfOrCr) {
      const std::size_t cr = text_.substr(start, end - start).find('\r');
      if (cr != std::string_view::npos) end = start + cr;
    }
    if (end < text_.size()) {
      pos_ = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    } else {
      pos_ = end;
    }
    std::string_view line = text_.substr(start, end - start);
    // Under kLf only a CR that ends a line break is dropped.
    if (breaks_ == LineBreaks::kLf && end < text_.size() && line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  LineBreaks breaks_;
  std::size_t pos_ = 0;
  // The first LF at or after pos_ (npos: none), once found.
  std::size_t next_lf_ = 0;
  bool lf_known_ = false;
};

// How many LFs `text` holds.
std::size_t count_lf(std::string_view text);

// Calls `visit` with each line a LineReader under `breaks` returns, in order,
// without building the list. A visitor returning bool stops the walk by
// returning false.
template <typename Visit>
void for_each_line(std::string_view text, LineBreaks breaks, Visit&& visit) {
  LineReader reader(text, breaks);
  while (const std::optional<std::string_view> line = reader.next()) {
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, std::string_view>, bool>) {
      if (!visit(*line)) return;
    } else {
      visit(*line);
    }
  }
}

// The first `limit` lines only; returns how many were visited. For detectors
// that look at the head of a slice.
template <typename Visit>
std::size_t for_each_head_line(std::string_view text, LineBreaks breaks, std::size_t limit, Visit&& visit) {
  std::size_t taken = 0;
  if (limit == 0) return 0;
  for_each_line(text, breaks, [&](std::string_view line) {
    visit(line);
    return ++taken < limit;
  });
  return taken;
}

// Every line a LineReader under `breaks` returns, as a list. Views into `text`.
std::vector<std::string_view> lines(std::string_view text, LineBreaks breaks);
// True when writing every line of `lines(text, LineBreaks::kLf)` followed by
// one LF gives `text` back: it is empty or ends with an LF, and no CR comes
// before an LF.
bool lines_rejoin_unchanged(std::string_view text);

}  // namespace brevitron::text
