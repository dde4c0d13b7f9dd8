#include "core/compression_pipeline/never_grow.hpp"

#include "core/utils/model_tokens.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cstddef>
#include <functional>

namespace brevitron {
namespace {

// Below these sizes a text, or a list of tokens, is measured on the calling thread.
constexpr std::size_t kParallelBytes = std::size_t{4} << 20;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kTokensPerTask = 16384;
constexpr std::size_t kEntriesPerTask = 4096;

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

CompactCost joined(CompactCost a, const CompactCost& b) {
  a.bytes += b.bytes;
  a.model_tokens += b.model_tokens;
  return a;
}

// The cost of `items` added up by `add` over ranges of them: on the pool, a
// range per task, where there are enough to share.
template <typename Range, typename Add>
CompactCost added_up(Range items, std::size_t per_task, const Add& add) {
  if (items.size() < per_task) return add(items, CompactCost{});
  return tbb::parallel_reduce(Range(items.begin(), items.end(), per_task), CompactCost{}, add, joined);
}

// Each entry is written as one "key=value" line.
CompactCost entries_cost(const StringMap& map) {
  using Entries = tbb::blocked_range<StringMap::const_iterator>;
  return added_up(Entries(map.begin(), map.end()), kEntriesPerTask, [](const Entries& range, CompactCost cost) {
    for (const auto& [key, value] : range) {
      cost.bytes += key.size() + 1 + value.size() + 1;
      cost.model_tokens += estimated_model_tokens(key) + 1 + estimated_model_tokens(value) + 1;
    }
    return cost;
  });
}

CompactCost dictionary_cost(const Dictionary& d) {
  CompactCost cost;
  for (const StringMap* map : {&d.paths, &d.packages, &d.macros, &d.files, &d.directories, &d.flags, &d.aliases}) {
    cost = joined(cost, entries_cost(*map));
  }
  for (const auto& [name, map] : d.custom) cost = joined(cost, entries_cost(map));
  return cost;
}

CompactCost tokens_cost(const TokenList& tokens) {
  using Tokens = tbb::blocked_range<std::size_t>;
  return added_up(Tokens(0, tokens.size()), kTokensPerTask, [&](const Tokens& range, CompactCost cost) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      cost.bytes += tokens[i].text.size();
      cost.model_tokens += estimated_model_tokens(tokens[i].text);
    }
    return cost;
  });
}

}  // namespace

CompactCost compact_cost(const CompressionOutput& output) {
  // The entries are counted beside the tokens: on a large output they are
  // many, and counted after them they would leave the pool idle.
  CompactCost tokens;
  CompactCost entries;
  if (output.tokens.size() < kTokensPerTask) {
    tokens = tokens_cost(output.tokens);
    entries = dictionary_cost(output.dictionary);
  } else {
    tbb::parallel_invoke([&] { tokens = tokens_cost(output.tokens); },
                         [&] { entries = dictionary_cost(output.dictionary); });
  }
  return joined(tokens, entries);
}

std::optional<CompactCost> cost_if_not_worth(const CompressionOutput& output, std::string_view input,
                                         std::string_view trailer) {
  CompactCost cost;
  std::uint64_t input_tokens = estimated_model_tokens(trailer);
  // The two counts read every byte of the output and of the input; a large
  // pair is counted side by side, so neither count's last blocks leave the
  // pool idle while the other waits to start.
  if (input.size() < kParallelBytes) {
    cost = compact_cost(output);
    input_tokens += text_model_tokens(input);
  } else {
    tbb::parallel_invoke([&] { cost = compact_cost(output); }, [&] { input_tokens += text_model_tokens(input); });
  }
  if (cost.model_tokens + worth_input_margin(input.size(), input_tokens) > input_tokens) return cost;
  return std::nullopt;
}

std::uint64_t input_model_tokens(std::string_view input) { return text_model_tokens(input); }

std::optional<CompactCost> cost_if_not_worth(const CompressionOutput& output, std::string_view input,
                                         std::string_view trailer, std::uint64_t input_tokens) {
  const CompactCost cost = compact_cost(output);
  const std::uint64_t judged = input_tokens + estimated_model_tokens(trailer);
  if (cost.model_tokens + worth_input_margin(input.size(), judged) > judged) return cost;
  return std::nullopt;
}

std::uint64_t worth_margin(std::uint64_t input_tokens) {
  // One token in 64, at least one (a tie shows the input) and at most eight.
  return std::clamp<std::uint64_t>(input_tokens / 64, 1, 8);
}

std::uint64_t worth_input_margin(std::uint64_t input_bytes, std::uint64_t input_tokens) {
  return input_bytes < kMarginUpTo ? worth_margin(input_tokens) : 0;
}

bool costs_more(const CompressionOutput& a, const CompactCost& b) {
  const CompactCost x = compact_cost(a);
  return x.model_tokens != b.model_tokens ? x.model_tokens > b.model_tokens : x.bytes > b.bytes;
}

bool costs_more(const CompressionOutput& a, const CompressionOutput& b) { return costs_more(a, compact_cost(b)); }

}  // namespace brevitron
