/*
 * Maps marker kinds to names and back through one table, and derives a result's savings and ratios
 * from its sizes.
 */
#include "core/compression/records.hpp"

#include <array>

namespace brevitron {
namespace {
// Indexed by the enumerator's numeric value, so the order must follow MarkerKind: value 1 is
// "LogLine".
constexpr std::array<std::string_view, 5> kMarkerNames = {"StackFrame", "LogLine", "HtmlBlock", "CodeBlock",
                                                          "JsonBlock"};
}  // namespace

std::string_view marker_kind_name(MarkerKind kind) { return kMarkerNames[static_cast<std::size_t>(kind)]; }

std::optional<MarkerKind> marker_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kMarkerNames.size(); ++i) {
    if (kMarkerNames[i] == name) return static_cast<MarkerKind>(i);
  }
  return std::nullopt;
}

void set_output_sizes(CompressionMetadata& m, std::uint64_t compressed_size, std::uint64_t compressed_tokens) {
  m.compressed_size = compressed_size;
  m.compressed_tokens = compressed_tokens;
  // The original counts must be set beforehand. With 100 original and 120 compressed tokens,
  // savings stop at 0 while token_ratio becomes 1.2.
  m.token_savings = m.original_tokens > m.compressed_tokens ? m.original_tokens - m.compressed_tokens : 0;
  m.compression_ratio =
      m.original_size == 0 ? 1.0F : static_cast<float>(m.compressed_size) / static_cast<float>(m.original_size);
  m.token_ratio =
      m.original_tokens == 0 ? 1.0F : static_cast<float>(m.compressed_tokens) / static_cast<float>(m.original_tokens);
}

}  // namespace brevitron
