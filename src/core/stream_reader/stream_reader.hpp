#pragma once
// The text of one compression, served line by line (with each line's
// position) or as line-aligned chunks for parallel work. Lines and chunks
// view the reader's text; only invalid UTF-8 is copied (and repaired).
//
// One line rule holds everywhere: an LF ends a line, a CR right before an LF
// belongs to that break, and a CR that no LF follows (progress output that
// redraws its line) ends a line by itself. The reader applies it once, when
// it is built, so whatever reads its text sees LF breaks only.

#include "core/text/lines.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

// One line (without its ending) or one chunk. `text` views the iterated text,
// or `owned` when invalid UTF-8 had to be replaced.
struct StreamPiece {
  std::string_view text;
  std::optional<std::string> owned;
  std::uint64_t byte_offset = 0;
  std::uint64_t line_number = 0;

  std::string_view view() const { return owned ? std::string_view(*owned) : text; }
};

// The lines of a text under the line rule above, each without its break.
class LineIterator {
 public:
  // REQUIRES: `text` outlives the iterator and the pieces it returns.
  explicit LineIterator(std::string_view text) : text_(text), lines_(text, text::LineBreaks::kLfOrCr) {}
  std::optional<StreamPiece> next();

 private:
  std::string_view text_;
  text::LineReader lines_;
  std::uint64_t line_number_ = 1;
};

// The chunk size of the parallel road for an input of `input_bytes` bytes. It
// depends on the input alone, never on the number of workers, so an input is
// cut the same way on every machine; and it gives many more chunks than a
// machine has cores, so that the last chunks finish close together.
std::size_t parallel_chunk_bytes(std::size_t input_bytes);

class StreamReader {
 public:
  static StreamReader from_str_owned(std::string text);
  // A reader over text the caller keeps alive for the reader's whole life;
  // spares a copy of inputs of many megabytes (unless its line ends need
  // rewriting).
  static StreamReader from_str_borrowed(std::string_view text);
  // A reader over `text`, which the caller keeps alive for the reader's whole
  // life and gives up to be rewritten: its line ends are rewritten in its own
  // room, so no second copy of the input is made.
  static StreamReader from_str_rewritable(std::string& text);

  StreamReader(StreamReader&& other) noexcept { *this = std::move(other); }
  StreamReader& operator=(StreamReader&& other) noexcept {
    const bool owns = other.view_.data() == other.owned_.data();
    owned_ = std::move(other.owned_);
    // A short owned text moves by copy: point the view at our own buffer again.
    view_ = owns ? std::string_view(owned_) : other.view_;
    input_bytes_ = other.input_bytes_;
    crlf_breaks_ = other.crlf_breaks_;
    cr_end_ = other.cr_end_;
    return *this;
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // The text with LF line breaks only; byte offsets of lines and chunks count in it.
  std::string_view text() const { return view_; }
  // The length of the text as it was given, before its line ends were rewritten.
  std::size_t input_bytes() const { return input_bytes_; }
  // Whether every break of the text as it was given was a CR LF pair.
  bool crlf_breaks() const { return crlf_breaks_; }
  // Whether the text as it was given ended with a lone CR (a progress line
  // left open), which the text holds as its last LF.
  bool cr_end() const { return cr_end_; }
  LineIterator iter_lines() const;
  // Called on the worker pool, concurrently, for consecutive byte ranges
  // [begin, end) of the text that together cover it once.
  using RangeScan = std::function<void(std::size_t begin, std::size_t end)>;
  // Line-aligned chunks of about `chunk_bytes` (at least 256 KiB, at most
  // 5 MiB) in input order; indented continuation lines stay with the line they
  // continue. The pieces view this reader. `also`, when set, runs with the
  // pass that checks the chunks, so a caller that must read every byte before
  // the chunks are worked on needs no pass of its own.
  std::vector<StreamPiece> split_into_chunks(std::size_t chunk_bytes, const RangeScan& also = {}) const;

 private:
  StreamReader() = default;
  void take(std::string_view text);

  std::string owned_;
  std::string_view view_;  // owned_, or the borrowed text
  std::size_t input_bytes_ = 0;
  bool crlf_breaks_ = false;
  bool cr_end_ = false;
};

// Views `text` when it is valid UTF-8, else fills `owned` with the repaired copy.
StreamPiece make_piece(std::string_view text, std::uint64_t byte_offset, std::uint64_t line_number);

}  // namespace brevitron
