#include "core/compression/json_io.hpp"

#include "core/common/huge_pages.hpp"
#include "core/common/string_fill.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/utils/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevitron {
namespace {

// ---------------------------------------------------------------------------
// Writing

// One token, to any of the outputs of core/utils/json.hpp: appended, counted
// or written into its place.
template <typename Out>
void write_token(Out& out, const Token& token) {
  switch (token.kind) {
    case Token::Kind::kText: out.raw("{\"Text\":"); break;
    case Token::Kind::kDictRef: out.raw("{\"DictRef\":"); break;
    case Token::Kind::kMarker:
      out.raw("{\"Marker\":{\"kind\":\"");
      out.raw(marker_kind_name(token.marker));
      out.raw("\",\"value\":");
      break;
  }
  out.string(token.text);
  out.raw(token.is_marker() ? "}}" : "}");
}

// Room for the texts plus the fixed JSON around them, so that a multi-megabyte
// output is written without the buffer growing (escapes may still add a little).
constexpr std::size_t kTokenOverhead = 16;    // {"DictRef":""},
constexpr std::size_t kMarkerOverhead = 40;   // {"Marker":{"kind":"StackFrame","value":""}},
constexpr std::size_t kEntryOverhead = 6;     // "":"",
constexpr std::size_t kMetadataSize = 512;    // every key and the widest numbers
constexpr std::size_t kDictionaryKeys = 128;  // the eight keys and their punctuation
constexpr std::size_t kOutputKeys = 64;       // "tokens", "dictionary", "metadata"

// Token lists with more text than this are written in pieces on the worker
// pool: the output of a large input is tens of megabytes, and writing it is
// otherwise the caller's thread alone at the end of the call.
constexpr std::size_t kParallelTokenBytes = std::size_t{4} << 20;
constexpr std::size_t kPieceTokenBytes = std::size_t{1} << 20;
// Lists this long are cut by token count: finding byte bounds would be a pass
// over every token on the caller's thread, and so many tokens pay for the pool.
constexpr std::size_t kCountSplitTokens = std::size_t{1} << 15;
constexpr std::size_t kPieceTokens = 4096;

// Tokens [begin, end) of the list, each but the list's first after a comma.
template <typename Out>
void write_token_range(Out& out, const TokenList& tokens, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (i != 0) out.raw(",");
    write_token(out, tokens[i]);
  }
}

std::size_t tokens_size(const TokenList& tokens, std::size_t begin, std::size_t end) {
  std::size_t size = 2;
  for (std::size_t i = begin; i < end; ++i) {
    size += tokens[i].text.size() + (tokens[i].is_marker() ? kMarkerOverhead : kTokenOverhead);
  }
  return size;
}

std::size_t tokens_size(const TokenList& tokens) { return tokens_size(tokens, 0, tokens.size()); }

// Where a list worth writing in parallel is cut into pieces: an empty result
// means it is written in one go.
std::vector<std::size_t> piece_bounds(const TokenList& tokens) {
  std::vector<std::size_t> bounds{0};
  if (tokens.size() >= kCountSplitTokens) {
    for (std::size_t i = kPieceTokens; i < tokens.size(); i += kPieceTokens) bounds.push_back(i);
    bounds.push_back(tokens.size());
    return bounds;
  }
  std::size_t text_bytes = 0;
  for (const Token& t : tokens) text_bytes += t.text.size();
  if (text_bytes < kParallelTokenBytes) return {};
  std::size_t piece_bytes = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    piece_bytes += tokens[i].text.size() + kTokenOverhead;
    if (piece_bytes >= kPieceTokenBytes) {
      bounds.push_back(i + 1);
      piece_bytes = 0;
    }
  }
  if (bounds.back() != tokens.size()) bounds.push_back(tokens.size());
  return bounds;
}

// The exact JSON size of each piece of the token array between `bounds`
// (the comma before every token but the list's first included), found in parallel.
std::vector<std::size_t> piece_sizes(const TokenList& tokens, const std::vector<std::size_t>& bounds) {
  std::vector<std::size_t> sizes(bounds.size() - 1);
  tbb::parallel_for(std::size_t{0}, sizes.size(), [&](std::size_t p) {
    JsonSizeOut count;
    write_token_range(count, tokens, bounds[p], bounds[p + 1]);
    sizes[p] = count.size;
  });
  return sizes;
}

// Writes the pieces in parallel straight into `buf`, piece p at
// offsets[p] (sized by piece_sizes): a multi-megabyte output is written once,
// not first in pieces and then copied together.
void write_pieces_at(char* buf, const std::vector<std::size_t>& offsets, const TokenList& tokens,
                     const std::vector<std::size_t>& bounds) {
  tbb::parallel_for(std::size_t{0}, bounds.size() - 1, [&](std::size_t p) {
    JsonBufferOut write{buf + offsets[p]};
    write_token_range(write, tokens, bounds[p], bounds[p + 1]);
  });
}

// Frees the texts of `tokens`, piece by piece on the pool, then the list, so
// the caller's thread does not free a million strings after the call. Freed
// once the JSON is written, not while it is: freeing (and giving the pages
// of the large texts back to the system) between the writes made the writes
// wait on the system's page bookkeeping, and writing took twice as long as
// writing and then freeing. The pages stay with the allocator, which hands
// them to the next call: giving them back made a process that compresses
// again fault them in anew.
void free_texts(TokenList& tokens, const std::vector<std::size_t>& bounds) {
  tbb::parallel_for(std::size_t{0}, bounds.size() - 1, [&](std::size_t p) {
    for (std::size_t i = bounds[p]; i < bounds[p + 1]; ++i) std::string().swap(tokens[i].text);
  });
  TokenList().swap(tokens);
}

// Offsets of the pieces when the first starts at `start`; the last entry is the end of the last piece.
std::vector<std::size_t> piece_offsets(std::size_t start, const std::vector<std::size_t>& sizes) {
  std::vector<std::size_t> offsets{start};
  for (const std::size_t size : sizes) offsets.push_back(offsets.back() + size);
  return offsets;
}

void append_tokens(std::string& out, const TokenList& tokens) {
  out.push_back('[');
  const std::vector<std::size_t> bounds = piece_bounds(tokens);
  if (bounds.empty()) {
    JsonStringOut append(out);
    write_token_range(append, tokens, 0, tokens.size());
  } else {
    const std::vector<std::size_t> offsets = piece_offsets(out.size(), piece_sizes(tokens, bounds));
    overwrite_to_size(out, offsets.back(),
                      [&](char* buf) { write_pieces_at(buf, offsets, tokens, bounds); });
  }
  out.push_back(']');
}

template <typename Out>
void write_string_map(Out& out, const StringMap& map) {
  write_json_object(out, map, [](Out& o, const std::string& value) { o.string(value); });
}

template <typename Out>
void write_dictionary(Out& out, const Dictionary& d) {
  // The maps before "custom", in the record's order, each with the text before it.
  static constexpr std::pair<std::string_view, StringMap Dictionary::*> kMaps[] = {
      {"{\"paths\":", &Dictionary::paths}, {",\"packages\":", &Dictionary::packages},
      {",\"macros\":", &Dictionary::macros}, {",\"files\":", &Dictionary::files},
      {",\"directories\":", &Dictionary::directories}, {",\"flags\":", &Dictionary::flags},
  };
  for (const auto& [key, map] : kMaps) {
    out.raw(key);
    write_string_map(out, d.*map);
  }
  out.raw(",\"custom\":");
  write_json_object(out, d.custom, [](Out& o, const StringMap& map) { write_string_map(o, map); });
  out.raw(",\"aliases\":");
  write_string_map(out, d.aliases);
  out.raw("}");
}

void append_dictionary(std::string& out, const Dictionary& d) {
  JsonStringOut append(out);
  write_dictionary(append, d);
}

void append_metadata(std::string& text, const CompressionMetadata& m) {
  // The counts and ratios before "slice_count", in the record's order, each with the text before it.
  static constexpr std::pair<std::string_view, std::uint64_t CompressionMetadata::*> kCounts[] = {
      {"{\"original_size\":", &CompressionMetadata::original_size},
      {",\"compressed_size\":", &CompressionMetadata::compressed_size},
      {",\"original_tokens\":", &CompressionMetadata::original_tokens},
      {",\"compressed_tokens\":", &CompressionMetadata::compressed_tokens},
      {",\"token_savings\":", &CompressionMetadata::token_savings},
  };
  static constexpr std::pair<std::string_view, float CompressionMetadata::*> kRatios[] = {
      {",\"compression_ratio\":", &CompressionMetadata::compression_ratio},
      {",\"token_ratio\":", &CompressionMetadata::token_ratio},
  };
  JsonStringOut out(text);
  for (const auto& [key, count] : kCounts) {
    out.raw(key);
    out.integer(m.*count);
  }
  for (const auto& [key, ratio] : kRatios) {
    out.raw(key);
    out.real(m.*ratio);
  }
  out.raw(",\"slice_count\":");
  out.integer(m.slice_count);
  out.raw(",\"processing_time_ms\":");
  out.integer(m.processing_time_ms);
  out.raw(",\"order_info\":");
  if (m.order_info) {
    out.raw("{\"context_groups\":");
    out.integer(m.order_info->context_groups);
    out.raw("}");
  } else {
    out.raw("null");
  }
  out.raw(",\"base_timestamp\":");
  if (m.base_timestamp) {
    out.string(*m.base_timestamp);
  } else {
    out.raw("null");
  }
  if (m.source_encoding) {
    out.raw(",\"source_encoding\":");
    out.string(*m.source_encoding);
  }
  if (m.line_ends) {
    out.raw(",\"line_ends\":");
    out.string(*m.line_ends);
  }
  // Written only where set: every other output reads as it did.
  if (m.as_written) out.raw(",\"as_written\":true");
  out.raw("}");
}

std::size_t map_size(const StringMap& map) {
  std::size_t size = 2;
  for (const auto& [key, value] : map) size += key.size() + value.size() + kEntryOverhead;
  return size;
}

std::size_t dictionary_size(const Dictionary& d) {
  std::size_t size = kDictionaryKeys + map_size(d.paths) + map_size(d.packages) + map_size(d.macros) +
                     map_size(d.files) + map_size(d.directories) + map_size(d.flags) + map_size(d.aliases);
  for (const auto& [key, map] : d.custom) size += key.size() + kEntryOverhead + map_size(map);
  return size;
}

std::size_t metadata_size(const CompressionMetadata& m) {
  return kMetadataSize + (m.base_timestamp ? m.base_timestamp->size() : 0) +
         (m.source_encoding ? m.source_encoding->size() : 0) + (m.line_ends ? m.line_ends->size() : 0);
}

// ---------------------------------------------------------------------------
// Reading

// Arrays and objects may nest this deep and no deeper; it bounds the reader's
// own recursion, so hostile input cannot exhaust the stack.
constexpr std::size_t kMaxDepth = 128;
// Fewer bytes of JSON per token than outputs of large inputs have (from 90
// to 190): a reference is written in 16 bytes and more, a text in 14 and more.
constexpr std::size_t kTypicalTokenBytes = 32;

// Bytes that stand for themselves inside a JSON string and are plain ASCII.
constexpr std::array<bool, 256> kStringPlain = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = true;
  table['"'] = false;
  table['\\'] = false;
  return table;
}();

// Where the run of plain bytes (kStringPlain) of `in` from `pos` ends: the
// texts of a large output are most of its bytes, so 16 are tested at once.
std::size_t plain_run_end(std::string_view in, std::size_t pos) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  for (; pos + 16 <= in.size(); pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + pos));
    // Compared as signed bytes, those of 0x80 and above are below the space too.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                      _mm_cmplt_epi8(bytes, space));
    if (const int mask = _mm_movemask_epi8(stop); mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (pos < in.size() && kStringPlain[static_cast<unsigned char>(in[pos])]) ++pos;
  return pos;
}

int hex_value(char c) {
  if (text::is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fields of one record in field order, and how it is named in errors.
struct RecordShape {
  std::string_view expecting;  // type errors: "struct OrderInfo"
  std::span<const std::string_view> fields;
  std::size_t required;               // leading fields that must be present as keys
  std::size_t min_elements;           // fewest elements of the array form
  std::string_view length_expecting;  // "struct OrderInfo with 1 element"
};

constexpr std::array<std::string_view, 3> kOutputFields = {"tokens", "dictionary", "metadata"};
constexpr std::array<std::string_view, 14> kMetadataFields = {
    "original_size",      "compressed_size",   "original_tokens", "compressed_tokens",
    "token_savings",      "compression_ratio", "token_ratio",     "slice_count",
    "processing_time_ms", "order_info",        "base_timestamp",  "source_encoding",
    "line_ends",          "as_written"};
constexpr std::array<std::string_view, 1> kOrderInfoFields = {"context_groups"};
constexpr std::array<std::string_view, 2> kMarkerFields = {"kind", "value"};
constexpr std::array<std::string_view, 8> kDictionaryFields = {"paths",       "packages", "macros", "files",
                                                               "directories", "flags",    "custom", "aliases"};

constexpr RecordShape kOutputShape{"struct CompressionOutput", kOutputFields, 3, 3,
                                   "struct CompressionOutput with 3 elements"};
// Only source_encoding, line_ends and as_written may be left off the array
// form; order_info and base_timestamp are optional as keys but must stand as
// elements.
constexpr RecordShape kMetadataShape{"struct CompressionMetadata", kMetadataFields, 9, 11,
                                     "struct CompressionMetadata with 14 elements"};
constexpr RecordShape kOrderInfoShape{"struct OrderInfo", kOrderInfoFields, 1, 1, "struct OrderInfo with 1 element"};
constexpr RecordShape kMarkerShape{"struct variant Token::Marker", kMarkerFields, 2, 2,
                                   "struct variant Token::Marker with 2 elements"};
constexpr RecordShape kDictionaryShape{"struct Dictionary", kDictionaryFields, 8, 8,
                                       "struct Dictionary with 8 elements"};

constexpr std::string_view kTokenVariants = "`Text`, `DictRef`, `Marker`";
constexpr std::string_view kMarkerKindVariants = "`StackFrame`, `LogLine`, `HtmlBlock`, `CodeBlock`, `JsonBlock`";

std::optional<Token::Kind> token_variant(std::string_view name) {
  if (name == "Text") return Token::Kind::kText;
  if (name == "DictRef") return Token::Kind::kDictRef;
  if (name == "Marker") return Token::Kind::kMarker;
  return std::nullopt;
}

// A number as written: the parts the conversions and the messages need.
struct Number {
  std::string_view text;      // the whole literal
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after it
  std::int64_t exponent = 0;  // saturated far beyond any representable value
  bool negative = false;
  bool integer = true;  // neither fraction nor exponent
};

// Decimal exponent of the number's first significant digit; only its sign
// matters (whether a magnitude beyond double range is huge or tiny).
std::int64_t scientific_exponent(const Number& n) {
  std::int64_t leading = 0;
  for (const char c : n.whole) {
    if (c != '0') return static_cast<std::int64_t>(n.whole.size()) - 1 - leading + n.exponent;
    ++leading;
  }
  for (const char c : n.fraction) {
    if (c != '0') return n.exponent - 1 - (leading - static_cast<std::int64_t>(n.whole.size()));
    ++leading;
  }
  return std::numeric_limits<std::int64_t>::min();  // zero
}

// The value of `n` as a double; nullopt when it is too large for one.
// A magnitude too small for a double is zero.
std::optional<double> to_double(const Number& n) {
  double d = 0;
  const auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), d);
  if (res.ec == std::errc()) return d;
  if (scientific_exponent(n) < 0) return n.negative ? -0.0 : 0.0;
  return std::nullopt;
}

// The value of `n` as a 32-bit float, rounded once from the decimal text (so
// the writer's shortest text reads back exactly); beyond float range it
// becomes an infinity, beyond double range the number is out of range.
std::optional<float> to_float(const Number& n) {
  float f = 0;
  const auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), f);
  if (res.ec == std::errc()) return f;
  const std::optional<double> d = to_double(n);
  if (!d) return std::nullopt;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (std::fabs(*d) >= 1.0) return *d > 0 ? kInf : -kInf;
  return static_cast<float>(*d);  // below the smallest float: zero or the nearest subnormal
}

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  Result<CompressionOutput> read() {
    CompressionOutput output;
    if (!read_output(output)) return make_error(ErrorCode::kBadInput, std::move(error_));
    skip_ws();
    if (!at_end()) {
      fail_peek("trailing characters");
      return make_error(ErrorCode::kBadInput, std::move(error_));
    }
    return output;
  }

 private:
  // --- errors: each sets error_ and returns false -------------------------

  // Where the reader stopped: one-based line, bytes since the line's start.
  bool fail_at(std::size_t index, std::string_view reason) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
      if (in_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = fmt::format("{} at line {} column {}", reason, line, index - line_start);
    return false;
  }
  bool fail(std::string_view reason) { return fail_at(pos_, reason); }
  // At the byte the reader looked at but did not take.
  bool fail_peek(std::string_view reason) { return fail_at(std::min(pos_ + 1, in_.size()), reason); }
  // A record's own errors (missing, duplicate, too few) are reported after
  // the reader has closed the record where it can.
  bool fail_after_close(std::string_view reason, char closer) {
    skip_ws();
    if (!at_end() && in_[pos_] == closer) ++pos_;
    return fail(reason);
  }

  // "invalid type: {what is there}, expected {expecting}", the value that is
  // there read first when it is a scalar.
  bool fail_invalid_type(std::string_view expecting) {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a value");
    std::string found;
    const char c = in_[pos_];
    switch (c) {
      case 'n':
        ++pos_;
        if (!parse_ident("ull")) return false;
        found = "null";
        break;
      case 't':
        ++pos_;
        if (!parse_ident("rue")) return false;
        found = "boolean `true`";
        break;
      case 'f':
        ++pos_;
        if (!parse_ident("alse")) return false;
        found = "boolean `false`";
        break;
      case '"': {
        std::string s;
        if (!scan_string(&s)) return false;
        found = "string ";
        append_json_string(found, s);
        break;
      }
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      default: {
        if (c != '-' && !text::is_ascii_digit(c)) return fail_peek("expected value");
        Number n;
        if (!scan_number(n)) return false;
        if (!describe_number(n, found)) return false;
        break;
      }
    }
    return fail(fmt::format("invalid type: {}, expected {}", found, expecting));
  }

  bool describe_number(const Number& n, std::string& found) {
    if (n.integer) {
      found = fmt::format("integer `{}`", n.text);
      return true;
    }
    const std::optional<double> d = to_double(n);
    if (!d) return fail("number out of range");
    found = "floating point `";
    append_json_float(found, *d);
    found.push_back('`');
    return true;
  }

  // --- lexical level ------------------------------------------------------

  bool at_end() const { return pos_ >= in_.size(); }

  void skip_ws() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool enter() {
    if (depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
    ++depth_;
    return true;
  }
  void leave() { --depth_; }

  bool parse_ident(std::string_view rest) {
    for (const char expected : rest) {
      if (at_end()) return fail("EOF while parsing a value");
      if (in_[pos_++] != expected) return fail("expected ident");
    }
    return true;
  }

  // JSON number grammar; pos_ at '-' or a digit.
  bool scan_number(Number& n) {
    const std::size_t start = pos_;
    n = Number{};
    if (in_[pos_] == '-') {
      n.negative = true;
      ++pos_;
      if (at_end()) return fail("EOF while parsing a value");
    }
    const std::size_t whole_start = pos_;
    if (in_[pos_] == '0') {
      ++pos_;
      if (!at_end() && text::is_ascii_digit(in_[pos_])) return fail_peek("invalid number");
    } else if (text::is_ascii_digit(in_[pos_])) {
      while (!at_end() && text::is_ascii_digit(in_[pos_])) ++pos_;
    } else {
      return fail_peek("invalid number");
    }
    n.whole = in_.substr(whole_start, pos_ - whole_start);
    if (!at_end() && in_[pos_] == '.') {
      n.integer = false;
      ++pos_;
      const std::size_t fraction_start = pos_;
      if (!scan_digits()) return false;
      n.fraction = in_.substr(fraction_start, pos_ - fraction_start);
    }
    if (!at_end() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      n.integer = false;
      ++pos_;
      bool negative_exponent = false;
      if (!at_end() && (in_[pos_] == '+' || in_[pos_] == '-')) negative_exponent = in_[pos_++] == '-';
      const std::size_t exp_start = pos_;
      if (!scan_digits()) return false;
      constexpr std::int64_t kSaturated = 1'000'000'000;
      for (const char c : in_.substr(exp_start, pos_ - exp_start)) {
        if (n.exponent < kSaturated) n.exponent = n.exponent * 10 + (c - '0');
      }
      if (negative_exponent) n.exponent = -n.exponent;
    }
    n.text = in_.substr(start, pos_ - start);
    return true;
  }

  // At least one digit.
  bool scan_digits() {
    if (at_end()) return fail_peek("EOF while parsing a value");
    if (!text::is_ascii_digit(in_[pos_])) return fail_peek("invalid number");
    while (!at_end() && text::is_ascii_digit(in_[pos_])) ++pos_;
    return true;
  }

  // A string at pos_ (its opening quote); the decoded text is appended to
  // `out` unless it is null (a string that is only skipped).
  bool scan_string(std::string* out) {
    ++pos_;
    std::size_t run = pos_;  // start of bytes not yet appended
    if (out != nullptr) {
      // The string is decoded into one allocation: it is no longer than the
      // bytes up to the next quote, unless that quote is escaped (then the
      // string grows as usual). Appended run by run, a string with escapes
      // would be reallocated at every doubling.
      const void* quote = std::memchr(in_.data() + pos_, '"', in_.size() - pos_);
      const std::size_t raw = quote == nullptr ? in_.size() - pos_
                                                : static_cast<std::size_t>(static_cast<const char*>(quote) - in_.data()) - pos_;
      out->reserve(out->size() + raw);
    }
    for (;;) {
      pos_ = plain_run_end(in_, pos_);
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        if (out != nullptr) out->append(in_.data() + run, pos_ - run);
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (out != nullptr) out->append(in_.data() + run, pos_ - run);
        ++pos_;
        if (!scan_escape(out)) return false;
        run = pos_;
        continue;
      }
      if (c < 0x20) return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      std::size_t end = pos_ + 1;
      while (end < in_.size() && static_cast<unsigned char>(in_[end]) >= 0x80) ++end;
      const bool valid = text::is_valid_utf8(in_.substr(pos_, end - pos_));
      pos_ = end;
      if (!valid) return fail("invalid unicode code point");
    }
  }

  bool scan_escape(std::string* out) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = in_[pos_++];
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': return scan_unicode_escape(out);
      default: return fail("invalid escape");
    }
    if (out != nullptr) out->push_back(plain);
    return true;
  }

  // After "\u": four hex digits, and for a leading surrogate the escape of
  // its trailing half. A surrogate without its partner is no character, and
  // writing one as UTF-8 would make invalid text, so it is refused.
  bool scan_unicode_escape(std::string* out) {
    char32_t code = 0;
    if (!scan_hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (code >= 0xD800 && code <= 0xDBFF) {
      for (const char expected : {'\\', 'u'}) {
        if (at_end()) return fail("EOF while parsing a string");
        if (in_[pos_] != expected) return fail("lone leading surrogate in hex escape");
        ++pos_;
      }
      char32_t low = 0;
      if (!scan_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out != nullptr) text::append_utf8(*out, code);
    return true;
  }

  bool scan_hex4(char32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const int v = hex_value(in_[pos_++]);
      if (v < 0) return fail("invalid escape");
      code = (code << 4) | static_cast<char32_t>(v);
    }
    return true;
  }

  // --- containers -----------------------------------------------------------

  // Before each member of an object: `more` tells whether a key follows
  // (pos_ at its quote) or the object ends (pos_ at "}").
  bool next_key(bool& first, bool& more) {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing an object");
    const char c = in_[pos_];
    more = c != '}';
    if (!more) return true;
    if (first) {
      first = false;
      return c == '"' ? true : fail_peek("key must be a string");
    }
    if (c != ',') return fail_peek("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a value");
    if (in_[pos_] == '"') return true;
    return fail_peek(in_[pos_] == '}' ? "trailing comma" : "key must be a string");
  }

  bool read_colon() {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing an object");
    if (in_[pos_] != ':') return fail_peek("expected `:`");
    ++pos_;
    return true;
  }

  // Before each element of an array: `more` tells whether an element follows
  // or the array ends (pos_ at "]").
  bool next_element(bool& first, bool& more) {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a list");
    const char c = in_[pos_];
    more = c != ']';
    if (!more) return true;
    if (first) {
      first = false;
      return true;
    }
    if (c != ',') return fail_peek("expected `,` or `]`");
    ++pos_;
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a value");
    return in_[pos_] == ']' ? fail_peek("trailing comma") : true;
  }

  // The end of an array-form record, after its last field.
  bool end_array() {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a list");
    if (in_[pos_] == ']') {
      ++pos_;
      return true;
    }
    if (in_[pos_] == ',') {
      ++pos_;
      skip_ws();
      if (!at_end() && in_[pos_] == ']') return fail_peek("trailing comma");
    }
    return fail_peek("trailing characters");
  }

  // Any JSON value, checked and dropped. Bounded by the depth limit.
  bool skip_value() {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a value");
    const char c = in_[pos_];
    switch (c) {
      case 'n': ++pos_; return parse_ident("ull");
      case 't': ++pos_; return parse_ident("rue");
      case 'f': ++pos_; return parse_ident("alse");
      case '"': return scan_string(nullptr);
      case '[': {
        if (!enter()) return false;
        ++pos_;
        bool first = true;
        for (;;) {
          bool more = false;
          if (!next_element(first, more)) return false;
          if (!more) break;
          if (!skip_value()) return false;
        }
        ++pos_;
        leave();
        return true;
      }
      case '{': {
        if (!enter()) return false;
        ++pos_;
        bool first = true;
        for (;;) {
          bool more = false;
          if (!next_key(first, more)) return false;
          if (!more) break;
          if (!scan_string(nullptr) || !read_colon() || !skip_value()) return false;
        }
        ++pos_;
        leave();
        return true;
      }
      default: {
        if (c != '-' && !text::is_ascii_digit(c)) return fail_peek("expected value");
        Number n;
        return scan_number(n);
      }
    }
  }

  // A record as an object (any key order, unknown keys skipped, duplicates
  // refused) or as an array of its field values. `read_field(i)` reads the
  // value of field i at pos_.
  template <typename ReadField>
  bool read_record(const RecordShape& shape, ReadField&& read_field) {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a value");
    const char c = in_[pos_];
    if (c == '{') {
      if (!enter()) return false;
      ++pos_;
      std::uint32_t seen = 0;
      bool first = true;
      for (;;) {
        bool more = false;
        if (!next_key(first, more)) return false;
        if (!more) break;
        key_.clear();
        if (!scan_string(&key_)) return false;
        const auto it = std::find(shape.fields.begin(), shape.fields.end(), key_);
        if (it == shape.fields.end()) {
          if (!read_colon() || !skip_value()) return false;
          continue;
        }
        const auto index = static_cast<std::size_t>(it - shape.fields.begin());
        const std::uint32_t bit = 1U << index;
        if ((seen & bit) != 0) return fail_after_close(fmt::format("duplicate field `{}`", *it), '}');
        seen |= bit;
        if (!read_colon() || !read_field(index)) return false;
      }
      ++pos_;
      leave();
      for (std::size_t i = 0; i < shape.required; ++i) {
        if ((seen & (1U << i)) == 0) return fail(fmt::format("missing field `{}`", shape.fields[i]));
      }
      return true;
    }
    if (c == '[') {
      if (!enter()) return false;
      ++pos_;
      bool first = true;
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        bool more = false;
        if (!next_element(first, more)) return false;
        if (!more) {
          if (i < shape.min_elements) {
            return fail_after_close(fmt::format("invalid length {}, expected {}", i, shape.length_expecting), ']');
          }
          break;
        }
        if (!read_field(i)) return false;
      }
      if (!end_array()) return false;
      leave();
      return true;
    }
    return fail_invalid_type(shape.expecting);
  }

  // --- typed values ---------------------------------------------------------

  bool at_number() const { return !at_end() && (in_[pos_] == '-' || text::is_ascii_digit(in_[pos_])); }

  template <typename U>
  bool read_unsigned(U& out, std::string_view expecting) {
    skip_ws();
    if (!at_number()) return fail_invalid_type(expecting);
    Number n;
    if (!scan_number(n)) return false;
    if (!n.integer) {
      std::string found;
      if (!describe_number(n, found)) return false;
      return fail(fmt::format("invalid type: {}, expected {}", found, expecting));
    }
    constexpr auto kMax = static_cast<unsigned __int128>(static_cast<U>(~U{0}));
    unsigned __int128 value = 0;
    bool fits = true;
    for (const char c : n.whole) {
      const auto digit = static_cast<unsigned>(c - '0');
      if (value > (kMax - digit) / 10) {
        fits = false;
        break;
      }
      value = value * 10 + digit;
    }
    // "-0" is zero; any other negative integer is no unsigned value.
    if (!fits || (n.negative && value != 0)) {
      return fail(fmt::format("invalid value: integer `{}`, expected {}", n.text, expecting));
    }
    out = static_cast<U>(value);
    return true;
  }

  bool read_f32(float& out) {
    skip_ws();
    if (!at_number()) return fail_invalid_type("f32");
    Number n;
    if (!scan_number(n)) return false;
    const std::optional<float> f = to_float(n);
    if (!f) return fail("number out of range");
    out = *f;
    return true;
  }

  bool read_string(std::string& out, std::string_view expecting = "a string") {
    skip_ws();
    if (at_end() || in_[pos_] != '"') return fail_invalid_type(expecting);
    return scan_string(&out);
  }

  // true when the next value is null (and consumed).
  bool read_null(bool& is_null) {
    skip_ws();
    is_null = !at_end() && in_[pos_] == 'n';
    if (!is_null) return true;
    ++pos_;
    return parse_ident("ull");
  }

  bool read_bool(bool& out) {
    skip_ws();
    if (!at_end() && (in_[pos_] == 't' || in_[pos_] == 'f')) {
      out = in_[pos_] == 't';
      ++pos_;
      return parse_ident(out ? "rue" : "alse");
    }
    return fail_invalid_type("a boolean");
  }

  bool read_optional_string(std::optional<std::string>& out) {
    bool is_null = false;
    if (!read_null(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    std::string s;
    if (!read_string(s)) return false;
    out = std::move(s);
    return true;
  }

  bool read_optional_order_info(std::optional<OrderInfo>& out) {
    bool is_null = false;
    if (!read_null(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    OrderInfo info;
    if (!read_record(kOrderInfoShape, [&](std::size_t) { return read_unsigned(info.context_groups, "u64"); })) {
      return false;
    }
    out = info;
    return true;
  }

  bool read_string_map(StringMap& out) {
    skip_ws();
    if (at_end() || in_[pos_] != '{') return fail_invalid_type("a map");
    if (!enter()) return false;
    ++pos_;
    bool first = true;
    for (;;) {
      bool more = false;
      if (!next_key(first, more)) return false;
      if (!more) break;
      std::string key;
      std::string value;
      if (!scan_string(&key) || !read_colon() || !read_string(value)) return false;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    ++pos_;
    leave();
    return true;
  }

  bool read_custom_map(OrderedMap<StringMap>& out) {
    skip_ws();
    if (at_end() || in_[pos_] != '{') return fail_invalid_type("a map");
    if (!enter()) return false;
    ++pos_;
    bool first = true;
    for (;;) {
      bool more = false;
      if (!next_key(first, more)) return false;
      if (!more) break;
      std::string key;
      StringMap value;
      if (!scan_string(&key) || !read_colon() || !read_string_map(value)) return false;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    ++pos_;
    leave();
    return true;
  }

  bool read_dictionary(Dictionary& d) {
    return read_record(kDictionaryShape, [&](std::size_t i) {
      switch (i) {
        case 0: return read_string_map(d.paths);
        case 1: return read_string_map(d.packages);
        case 2: return read_string_map(d.macros);
        case 3: return read_string_map(d.files);
        case 4: return read_string_map(d.directories);
        case 5: return read_string_map(d.flags);
        case 6: return read_custom_map(d.custom);
        default: return read_string_map(d.aliases);
      }
    });
  }

  bool read_metadata(CompressionMetadata& m) {
    return read_record(kMetadataShape, [&](std::size_t i) {
      switch (i) {
        case 0: return read_unsigned(m.original_size, "u64");
        case 1: return read_unsigned(m.compressed_size, "u64");
        case 2: return read_unsigned(m.original_tokens, "u64");
        case 3: return read_unsigned(m.compressed_tokens, "u64");
        case 4: return read_unsigned(m.token_savings, "u64");
        case 5: return read_f32(m.compression_ratio);
        case 6: return read_f32(m.token_ratio);
        case 7: return read_unsigned(m.slice_count, "u64");
        case 8: return read_unsigned(m.processing_time_ms, "u128");
        case 9: return read_optional_order_info(m.order_info);
        case 10: return read_optional_string(m.base_timestamp);
        case 11: return read_optional_string(m.source_encoding);
        case 12: return read_optional_string(m.line_ends);
        default: return read_bool(m.as_written);
      }
    });
  }

  // A variant name at pos_ (a string), found through `lookup`; `variants`
  // lists the accepted names for the error.
  template <typename Kind, typename Lookup>
  bool read_variant_name(Kind& out, Lookup&& lookup, std::string_view variants) {
    key_.clear();
    if (!scan_string(&key_)) return false;
    const std::optional<Kind> kind = lookup(key_);
    if (!kind) return fail(fmt::format("unknown variant `{}`, expected one of {}", key_, variants));
    out = *kind;
    return true;
  }

  // After a one-key variant object's value: its closing brace.
  bool close_variant_object() {
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (in_[pos_] != '}') return fail("expected value");
    ++pos_;
    return true;
  }

  // A marker kind: its name as a string, or an object {"Name":null}.
  bool read_marker_kind(MarkerKind& out) {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a value");
    if (in_[pos_] == '"') return read_variant_name(out, marker_kind_from_name, kMarkerKindVariants);
    if (in_[pos_] != '{') return fail_invalid_type("enum MarkerKind");
    if (!enter()) return false;
    ++pos_;
    skip_ws();
    if (at_end() || in_[pos_] != '"') return fail_invalid_type("variant identifier");
    if (!read_variant_name(out, marker_kind_from_name, kMarkerKindVariants) || !read_colon()) return false;
    bool is_null = false;
    if (!read_null(is_null)) return false;
    if (!is_null) return fail_invalid_type("unit");
    leave();
    return close_variant_object();
  }

  // A token: an object with exactly one key naming its variant.
  bool read_token(Token& token) {
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a value");
    if (in_[pos_] == '"') {
      Token::Kind kind{};
      if (!read_variant_name(kind, token_variant, kTokenVariants)) return false;
      return fail(kind == Token::Kind::kMarker ? "invalid type: unit variant, expected struct variant"
                                               : "invalid type: unit variant, expected newtype variant");
    }
    if (in_[pos_] != '{') return fail_invalid_type("enum Token");
    if (!enter()) return false;
    ++pos_;
    skip_ws();
    if (at_end() || in_[pos_] != '"') return fail_invalid_type("variant identifier");
    if (!read_variant_name(token.kind, token_variant, kTokenVariants) || !read_colon()) return false;
    if (token.kind == Token::Kind::kMarker) {
      const bool ok = read_record(kMarkerShape, [&](std::size_t i) {
        return i == 0 ? read_marker_kind(token.marker) : read_string(token.text);
      });
      if (!ok) return false;
    } else if (!read_string(token.text)) {
      return false;
    }
    leave();
    return close_variant_object();
  }

  bool read_tokens(TokenList& tokens) {
    skip_ws();
    if (at_end() || in_[pos_] != '[') return fail_invalid_type("a sequence");
    if (!enter()) return false;
    ++pos_;
    // Room for more tokens than outputs usually hold in the rest of the
    // text, so the list is rarely moved as it grows; only the part it fills
    // is ever touched.
    const std::size_t expected = (in_.size() - pos_) / kTypicalTokenBytes + 1;
    if (tokens.capacity() - tokens.size() < expected) {
      tokens.reserve(tokens.size() + expected);
      advise_huge_pages(tokens.data(), tokens.capacity() * sizeof(Token));
    }
    bool first = true;
    for (;;) {
      bool more = false;
      if (!next_element(first, more)) return false;
      if (!more) break;
      if (!read_token(tokens.emplace_back())) return false;
    }
    ++pos_;
    leave();
    return true;
  }

  bool read_output(CompressionOutput& output) {
    return read_record(kOutputShape, [&](std::size_t i) {
      switch (i) {
        case 0: return read_tokens(output.tokens);
        case 1: return read_dictionary(output.dictionary);
        default: return read_metadata(output.metadata);
      }
    });
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::string key_;  // scratch for keys and variant names
  std::string error_;
};

}  // namespace

namespace {

// With `release`, the dictionary is freed once it is written, and the token
// texts and the list once they all are (see free_texts).
std::string write_output(const CompressionOutput& output, CompressionOutput* release, std::string out) {
  out.clear();
  const std::vector<std::size_t> bounds = piece_bounds(output.tokens);
  if (bounds.empty()) {
    out.reserve(kOutputKeys + tokens_size(output.tokens) + dictionary_size(output.dictionary) +
                metadata_size(output.metadata));
    out += "{\"tokens\":";
    append_tokens(out, output.tokens);
    out += ",\"dictionary\":";
    append_dictionary(out, output.dictionary);
    out += ",\"metadata\":";
    append_metadata(out, output.metadata);
    out.push_back('}');
    return out;
  }
  // The pieces and the dictionary are sized first; then the pieces are
  // written in parallel into the result, and the dictionary into its place
  // beside them, so the caller's thread neither writes tens of megabytes
  // nor takes the page faults of the result alone. The dictionary of a large
  // output is megabytes too: built apart and copied in after the pieces, it
  // was the last step of the call, on one thread, into fresh pages.
  constexpr std::string_view kHead = "{\"tokens\":[";
  constexpr std::string_view kDictionaryKey = "],\"dictionary\":";
  std::vector<std::size_t> sizes;
  std::size_t dictionary_bytes = 0;
  tbb::parallel_invoke([&] { sizes = piece_sizes(output.tokens, bounds); },
                       [&] {
                         JsonSizeOut count;
                         write_dictionary(count, output.dictionary);
                         dictionary_bytes = count.size;
                       });
  std::string metadata;
  metadata.reserve(kOutputKeys + metadata_size(output.metadata));
  metadata += ",\"metadata\":";
  append_metadata(metadata, output.metadata);
  metadata.push_back('}');
  const std::vector<std::size_t> offsets = piece_offsets(kHead.size(), sizes);
  const std::size_t size = offsets.back() + kDictionaryKey.size() + dictionary_bytes + metadata.size();
  overwrite_to_size(out, size, [&](char* buf) {
    advise_huge_pages(buf, size);
    std::memcpy(buf, kHead.data(), kHead.size());
    tbb::parallel_invoke(
        [&] { write_pieces_at(buf, offsets, output.tokens, bounds); },
        [&] {
          JsonBufferOut write{buf + offsets.back()};
          write.raw(kDictionaryKey);
          write_dictionary(write, output.dictionary);
          assert(write.at == buf + size - metadata.size());
          write.raw(metadata);
          // A large output's dictionary is tens of thousands of strings: they
          // are freed here, while the tokens are still being written, rather
          // than by the caller after the JSON is done.
          if (release != nullptr) release->dictionary = Dictionary{};
        });
  });
  if (release != nullptr) free_texts(release->tokens, bounds);
  return out;
}

}  // namespace

std::string write_output_json(const CompressionOutput& output) { return write_output(output, nullptr, {}); }

std::string write_output_json(CompressionOutput&& output) { return write_output(output, &output, {}); }

std::string write_output_json(CompressionOutput&& output, std::string buffer) {
  return write_output(output, &output, std::move(buffer));
}

std::string write_tokens_json(const TokenList& tokens) {
  std::string out;
  out.reserve(tokens_size(tokens));
  append_tokens(out, tokens);
  return out;
}

std::string write_metadata_json(const CompressionMetadata& metadata) {
  std::string out;
  out.reserve(metadata_size(metadata));
  append_metadata(out, metadata);
  return out;
}

Result<CompressionOutput> read_output_json(std::string_view json) { return Reader(json).read(); }

}  // namespace brevitron
