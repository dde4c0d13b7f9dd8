#pragma once
// The records of one compression: tokens, what a plugin returns, and the
// output with its metadata. Tokens always own their text, so a token can leave
// the road or chunk that produced it without a further copy step.

#include "core/common/ordered_map.hpp"
#include "core/dictionary/dictionary_engine.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

enum class MarkerKind : std::uint8_t { kStackFrame, kLogLine, kHtmlBlock, kCodeBlock, kJsonBlock };

std::string_view marker_kind_name(MarkerKind kind);
std::optional<MarkerKind> marker_kind_from_name(std::string_view name);

struct Token {
  enum class Kind : std::uint8_t { kText, kDictRef, kMarker };

  Kind kind = Kind::kText;
  MarkerKind marker = MarkerKind::kStackFrame;  // meaningful for kMarker only
  std::string text;                             // the text, the reference, or the marker's value

  static Token make_text(std::string t) { return Token{Kind::kText, MarkerKind::kStackFrame, std::move(t)}; }
  static Token make_ref(std::string t) { return Token{Kind::kDictRef, MarkerKind::kStackFrame, std::move(t)}; }

  bool is_text() const { return kind == Kind::kText; }
  bool is_ref() const { return kind == Kind::kDictRef; }
  bool is_marker() const { return kind == Kind::kMarker; }

  // Size estimate: bytes of a text or reference, a marker's value plus 4.
  std::uint64_t size_estimate() const { return text.size() + (is_marker() ? 4 : 0); }
  // Model-token estimate: a text's bytes / 4, a reference 1, a marker 2.
  std::uint64_t model_tokens() const { return is_text() ? text.size() / 4 : (is_ref() ? 1 : 2); }

  friend bool operator==(const Token&, const Token&) = default;
};

using TokenList = std::vector<Token>;

// Free-form notes of a plugin; they feed the run's metrics, never the output.
using ResultMetadata = OrderedMap<std::string>;

struct CompressResult {
  TokenList tokens;
  std::optional<ResultMetadata> metadata;
  std::optional<std::string_view> plugin;  // registry name (static text) of the producer

  // The common shape: one text token, tagged with the plugin's name.
  static CompressResult single_text(std::string text, std::string_view plugin_name) {
    CompressResult r;
    r.tokens.push_back(Token::make_text(std::move(text)));
    r.plugin = plugin_name;
    return r;
  }
};

struct OrderInfo {
  std::uint64_t context_groups = 0;
  friend bool operator==(const OrderInfo&, const OrderInfo&) = default;
};

struct CompressionMetadata {
  std::uint64_t original_size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t original_tokens = 0;
  std::uint64_t compressed_tokens = 0;
  std::uint64_t token_savings = 0;
  float compression_ratio = 1.0F;
  float token_ratio = 1.0F;
  std::uint64_t slice_count = 0;
  unsigned __int128 processing_time_ms = 0;
  std::optional<OrderInfo> order_info;
  std::optional<std::string> base_timestamp;
  std::optional<std::string> source_encoding;
  // "crlf" when every line break of the input was CR LF: compression reads
  // each as an LF, and decompress gives them back.
  std::optional<std::string> line_ends;
  // The tokens are the input as written: decompress joins their texts and
  // runs no stage over them. Set where the marks that keep a user's lines
  // from being read as records would cost a reader more than the input did.
  bool as_written = false;

  friend bool operator==(const CompressionMetadata&, const CompressionMetadata&) = default;
};

// Sets the output's two sizes and what is drawn from them and the input's
// sizes (savings and both ratios); `m`'s original sizes are read as set.
void set_output_sizes(CompressionMetadata& m, std::uint64_t compressed_size, std::uint64_t compressed_tokens);

struct CompressionOutput {
  TokenList tokens;
  Dictionary dictionary;
  CompressionMetadata metadata;

  friend bool operator==(const CompressionOutput&, const CompressionOutput&) = default;
};

}  // namespace brevitron
