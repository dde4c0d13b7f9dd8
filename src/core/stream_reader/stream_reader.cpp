#include "core/stream_reader/stream_reader.hpp"

#include "core/common/pool.hpp"
#include "core/observability.hpp"
#include "core/text/line_ends.hpp"
#include "core/text/lines.hpp"
#include "core/text/utf8.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace brevitron {
namespace {

constexpr std::size_t kMinChunkBytes = 256 * 1024;
constexpr std::size_t kMaxChunkBytes = 5 * 1024 * 1024;
// Eight times the cores of a large machine of today: when the workers run out
// of chunks, what is left running is a small part of the input.
constexpr std::size_t kParallelChunks = 64;
constexpr std::size_t kScanBlockBytes = 1024 * 1024;

std::size_t find_byte(std::string_view text, std::size_t from, char byte) {
  if (from >= text.size()) return std::string_view::npos;
  const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// Whether `text` holds a CR; large texts are searched in blocks on the worker pool.
bool holds_carriage_return(std::string_view text) {
  if (text.size() < 4 * kScanBlockBytes) return find_byte(text, 0, '\r') != std::string_view::npos;
  const std::size_t blocks = (text.size() + kScanBlockBytes - 1) / kScanBlockBytes;
  std::atomic<bool> found{false};
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
    if (found.load(std::memory_order_relaxed)) return;
    const std::string_view block = text.substr(b * kScanBlockBytes, kScanBlockBytes);
    if (block.find('\r') != std::string_view::npos) found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

// The end of the chunk that starts at `start`: just after the first line feed
// at or after start + chunk, extended over the indented continuation lines
// (stack frames, wrapped messages) that follow, unless they would stretch the
// chunk past twice its size; the end of the text when less than that remains.
std::size_t chunk_end(std::string_view text, std::size_t start, std::size_t chunk) {
  const std::size_t n = text.size();
  if (start + chunk >= n) return n;
  const std::size_t tentative = start + chunk;
  std::size_t boundary = n;
  if (text[tentative - 1] == '\n') {
    boundary = tentative;
  } else if (const std::size_t lf = find_byte(text, tentative, '\n'); lf != std::string_view::npos) {
    boundary = lf + 1;
  }
  const std::size_t limit = start + chunk * 2;
  if (boundary >= n || boundary >= limit) return boundary;
  std::size_t joined_end = boundary;
  for (std::size_t cursor = boundary; cursor < n; cursor = joined_end) {
    if (cursor >= limit) return boundary;
    const std::size_t lf = find_byte(text, cursor, '\n');
    const std::size_t line_end = lf == std::string_view::npos ? n : lf;
    const std::string_view line = text.substr(cursor, line_end - cursor);
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!continuation) break;
    joined_end = lf == std::string_view::npos ? n : lf + 1;
  }
  return joined_end;
}

}  // namespace

StreamPiece make_piece(std::string_view text, std::uint64_t byte_offset, std::uint64_t line_number) {
  StreamPiece piece;
  piece.text = text;
  piece.byte_offset = byte_offset;
  piece.line_number = line_number;
  if (!text::is_valid_utf8(text)) piece.owned = text::lossy_utf8(text);
  return piece;
}

std::optional<StreamPiece> LineIterator::next() {
  const std::optional<std::string_view> line = lines_.next();
  if (!line) return std::nullopt;
  return make_piece(*line, static_cast<std::size_t>(line->data() - text_.data()), line_number_++);
}

std::size_t parallel_chunk_bytes(std::size_t input_bytes) {
  return std::clamp(input_bytes / kParallelChunks, kMinChunkBytes, kMaxChunkBytes);
}

void StreamReader::take(std::string_view text) {
  input_bytes_ = text.size();
  if (!holds_carriage_return(text)) {
    view_ = text.data() == owned_.data() ? std::string_view(owned_) : text;
    return;
  }
  crlf_breaks_ = text::breaks_all_crlf(text);
  cr_end_ = text.ends_with('\r');
  if (text.data() == owned_.data()) {
    text::normalize_line_ends_in_place(owned_);
    view_ = owned_;
  } else {
    owned_ = text::normalize_line_ends(text).value_or(std::string(text));
    view_ = owned_;
  }
}

StreamReader StreamReader::from_str_owned(std::string text) {
  {
    ScopeProbe probe("stream_reader", "from_str_owned");
    probe.add_field("input_bytes", text.size());
  }
  StreamReader reader;
  reader.owned_ = std::move(text);
  reader.take(reader.owned_);
  return reader;
}

StreamReader StreamReader::from_str_borrowed(std::string_view text) {
  {
    ScopeProbe probe("stream_reader", "from_str_owned");
    probe.add_field("input_bytes", text.size());
  }
  StreamReader reader;
  reader.take(text);
  return reader;
}

StreamReader StreamReader::from_str_rewritable(std::string& text) {
  StreamReader reader;
  reader.input_bytes_ = text.size();
  if (holds_carriage_return(text)) {
    reader.crlf_breaks_ = text::breaks_all_crlf(text);
    reader.cr_end_ = text.ends_with('\r');
    text::normalize_line_ends_in_place(text);
  }
  reader.view_ = text;
  return reader;
}

LineIterator StreamReader::iter_lines() const {
  {
    ScopeProbe probe("stream_reader", "iter_lines");
    probe.add_field("source_size", view_.size());
  }
  return LineIterator(view_);
}

std::vector<StreamPiece> StreamReader::split_into_chunks(std::size_t chunk_bytes, const RangeScan& also) const {
  const std::string_view text = view_;
  const std::size_t n = text.size();
  if (n == 0) return {};
  const std::size_t chunk = std::clamp(chunk_bytes, kMinChunkBytes, kMaxChunkBytes);
  // Where each chunk ends depends only on the bytes around its tentative end,
  // so the boundaries are found first; the passes over every byte (UTF-8
  // check, line-feed count, the caller's scan) then run on the worker pool,
  // in blocks of about a megabyte. Blocks end just after a line feed: no
  // character spans two blocks, so a chunk is valid UTF-8 exactly when each
  // of its blocks is.
  std::vector<std::size_t> ends;
  std::vector<std::size_t> block_ends;
  for (std::size_t start = 0; start < n; start = ends.back()) {
    ends.push_back(chunk_end(text, start, chunk));
    for (std::size_t block = start; block < ends.back(); block = block_ends.back()) {
      const std::size_t lf = block + kScanBlockBytes < ends.back() ? find_byte(text, block + kScanBlockBytes, '\n')
                                                                  : std::string_view::npos;
      block_ends.push_back(lf < ends.back() ? lf + 1 : ends.back());
    }
  }
  struct BlockFacts {
    bool valid = true;
    std::uint64_t line_feeds = 0;
  };
  std::vector<BlockFacts> facts(block_ends.size());
  for_each_index(block_ends.size(), [&](std::size_t b) {
    const std::size_t start = b == 0 ? 0 : block_ends[b - 1];
    const std::string_view bytes = text.substr(start, block_ends[b] - start);
    facts[b] = {text::is_valid_utf8(bytes), text::count_lf(bytes)};
    if (also) also(start, block_ends[b]);
  });
  std::vector<StreamPiece> chunks(ends.size());
  std::vector<std::size_t> repaired;
  std::uint64_t line_number = 1;
  for (std::size_t i = 0, b = 0; i < ends.size(); ++i) {
    const std::size_t start = i == 0 ? 0 : ends[i - 1];
    chunks[i].text = text.substr(start, ends[i] - start);
    chunks[i].byte_offset = start;
    chunks[i].line_number = line_number;
    bool valid = true;
    for (; b < block_ends.size() && block_ends[b] <= ends[i]; ++b) {
      valid = valid && facts[b].valid;
      line_number += facts[b].line_feeds;
    }
    if (!valid) repaired.push_back(i);
  }
  for_each_index(repaired.size(), [&](std::size_t r) {
    StreamPiece& piece = chunks[repaired[r]];
    piece.owned = text::lossy_utf8(piece.text);
  });
  return chunks;
}

}  // namespace brevitron
