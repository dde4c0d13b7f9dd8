#pragma once
// The rule that ends compression: an output whose compact text costs more
// than the input it came from is not worth reading, so the input stands in
// its place (see CompressionPipeline::compress_reader).

#include "core/compression/records.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevitron {

// What a model is shown of an output: its tokens, each reference written as
// its key, then one "key=value" line per dictionary entry.
struct CompactCost {
  std::uint64_t bytes = 0;
  std::uint64_t model_tokens = 0;  // estimated_model_tokens
};
CompactCost compact_cost(const CompressionOutput& output);

// Whether the compact text of `output` is not worth showing instead of
// `input` as it stands: it costs more model tokens, or (for an input under
// kMarginUpTo bytes) saves fewer than worth_margin. The compact cost of
// `output` where it is not worth it (for the comparison that follows), and
// nullopt where it is. Model tokens are what a reader pays for; a compact
// form with more bytes (short references and their entries) but fewer tokens
// is kept. A large input or output is measured on the process's worker pool.
// A `trailer` that every form of the output carries after the input's text
// (the legend of what was redacted) counts on the input's side too, so it
// cannot tip the choice.
std::optional<CompactCost> cost_if_not_worth(const CompressionOutput& output, std::string_view input,
                                         std::string_view trailer = {});
// The model tokens of `input` as that judgement counts them (on the worker
// pool when the input is large), so that a caller may count them earlier.
std::uint64_t input_model_tokens(std::string_view input);
// cost_if_not_worth with `input_tokens`, the input_model_tokens of `input`, counted already.
std::optional<CompactCost> cost_if_not_worth(const CompressionOutput& output, std::string_view input,
                                         std::string_view trailer, std::uint64_t input_tokens);

// The model tokens a compact form of an input of `input_tokens` must save to
// be worth showing instead of the input. The count is an estimate, a token or
// two off a real vocabulary on a short text, so a small output whose form
// saves no more than that may cost a reader more than the input did; from a
// few thousand tokens the margin stays at a handful, which no real saving
// misses. Zero from kMarginUpTo bytes of input on (see worth_input_margin).
std::uint64_t worth_margin(std::uint64_t input_tokens);
// The margin for an input of `input_bytes`: outputs this large are judged as
// they are, so that an output that changed nothing is never built twice.
inline constexpr std::uint64_t kMarginUpTo = std::uint64_t{64} << 10;
std::uint64_t worth_input_margin(std::uint64_t input_bytes, std::uint64_t input_tokens);

// Whether the compact text of `a` costs more than that of `b`: more model
// tokens, or as many and more bytes.
bool costs_more(const CompressionOutput& a, const CompressionOutput& b);
// The same, with the compact cost of `b` known already.
bool costs_more(const CompressionOutput& a, const CompactCost& b);

}  // namespace brevitron
