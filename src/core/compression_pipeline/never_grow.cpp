#include "core/compression_pipeline/never_grow.hpp"

#include "core/utils/model_tokens.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

#include <cstddef>
#include <functional>

namespace brevitron {
namespace {

// Below these sizes a text, or a list of tokens, is measured on the calling thread.
constexpr std::size_t kParallelBytes = std::size_t{4} << 20;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kTokensPerTask = 16384;

// Model tokens of `text`, measured by blocks that end after a line feed
// (cut where the input's size alone says, so every machine counts alike).
std::uint64_t text_model_tokens(std::string_view text) {
  if (text.size() < kParallelBytes) return estimated_model_tokens(text);
  const std::size_t blocks = (text.size() + kBlockBytes - 1) / kBlockBytes;
  // Block b starts after the first line feed at or after b * kBlockBytes.
  const auto block_start = [&](std::size_t b) -> std::size_t {
    if (b == 0) return 0;
    if (b >= blocks) return text.size();
    const std::size_t lf = text.find('\n', b * kBlockBytes);
    return lf == std::string_view::npos ? text.size() : lf + 1;
  };
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, blocks, 1), std::uint64_t{0},
      [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
        for (std::size_t b = range.begin(); b != range.end(); ++b) {
          const std::size_t begin = block_start(b);
          const std::size_t end = std::max(begin, block_start(b + 1));
          sum += estimated_model_tokens(text.substr(begin, end - begin));
        }
        return sum;
      },
      std::plus<>());
}

void add_entries(CompactCost& cost, const StringMap& map) {
  for (const auto& [key, value] : map) {
    cost.bytes += key.size() + 1 + value.size() + 1;
    cost.model_tokens += estimated_model_tokens(key) + 1 + estimated_model_tokens(value) + 1;
  }
}

}  // namespace

CompactCost compact_cost(const CompressionOutput& output) {
  const TokenList& tokens = output.tokens;
  const auto add_tokens = [&](const tbb::blocked_range<std::size_t>& range, CompactCost cost) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      cost.bytes += tokens[i].text.size();
      cost.model_tokens += estimated_model_tokens(tokens[i].text);
    }
    return cost;
  };
  const auto join = [](CompactCost a, const CompactCost& b) {
    a.bytes += b.bytes;
    a.model_tokens += b.model_tokens;
    return a;
  };
  CompactCost cost = tokens.size() < kTokensPerTask
                         ? add_tokens(tbb::blocked_range<std::size_t>(0, tokens.size()), CompactCost{})
                         : tbb::parallel_reduce(tbb::blocked_range<std::size_t>(0, tokens.size(), kTokensPerTask),
                                                CompactCost{}, add_tokens, join);
  const Dictionary& d = output.dictionary;
  for (const StringMap* map : {&d.paths, &d.packages, &d.macros, &d.files, &d.directories, &d.flags, &d.aliases}) {
    add_entries(cost, *map);
  }
  for (const auto& [name, map] : d.custom) add_entries(cost, map);
  return cost;
}

std::optional<CompactCost> cost_if_grows(const CompressionOutput& output, std::string_view input,
                                         std::string_view trailer) {
  CompactCost cost;
  const std::uint64_t input_bytes = input.size() + trailer.size();
  std::uint64_t input_tokens = estimated_model_tokens(trailer);
  // The two counts read every byte of the output and of the input; a large
  // pair is counted side by side, so neither count's last blocks leave the
  // pool idle while the other waits to start.
  if (input.size() < kParallelBytes) {
    cost = compact_cost(output);
    if (cost.bytes > input_bytes) return cost;
    input_tokens += text_model_tokens(input);
  } else {
    tbb::parallel_invoke([&] { cost = compact_cost(output); }, [&] { input_tokens += text_model_tokens(input); });
  }
  if (cost.bytes > input_bytes || cost.model_tokens > input_tokens) return cost;
  return std::nullopt;
}

std::uint64_t input_model_tokens(std::string_view input) { return text_model_tokens(input); }

std::optional<CompactCost> cost_if_grows(const CompressionOutput& output, std::string_view input,
                                         std::string_view trailer, std::uint64_t input_tokens) {
  const CompactCost cost = compact_cost(output);
  const std::uint64_t input_bytes = input.size() + trailer.size();
  if (cost.bytes > input_bytes || cost.model_tokens > input_tokens + estimated_model_tokens(trailer)) return cost;
  return std::nullopt;
}

bool costs_more(const CompressionOutput& a, const CompactCost& b) {
  const CompactCost x = compact_cost(a);
  return x.model_tokens != b.model_tokens ? x.model_tokens > b.model_tokens : x.bytes > b.bytes;
}

bool costs_more(const CompressionOutput& a, const CompressionOutput& b) { return costs_more(a, compact_cost(b)); }

}  // namespace brevitron
