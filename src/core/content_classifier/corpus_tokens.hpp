#pragma once
// The classifier's built-in word tables: a few characteristic words per
// category with large weights (seed rows), and a longer list of words with
// small weights that are added on top (corpus rows). Pure constant data,
// stored without pointers so that the loader has nothing to relocate in it.

#include "core/content_classifier/category.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brevitron {

struct FeatureRow {
  Category category;
  std::string_view text;  // spelled as the classifier's tokenizer spells tokens
  double weight;
};

// Seed rows, grouped by category in value order ("cargo" to "cloud_log"),
// each group in row order. A text repeated within a group: the later row wins.
// The texts point into static storage.
std::vector<FeatureRow> seed_rows();
// Corpus rows, grouped by category name in alphabetical order, texts in
// alphabetical order within a group; each adds to the seed weight of its text.
std::vector<FeatureRow> corpus_rows();

// The two tables merged as seed_features merges them, worked out when the
// module is compiled: every distinct text once, with its weight in each
// category that holds it. The classifier reads them in place, so that a
// process that classifies one small text builds no map of them.
struct BuiltinWeight {
  Category category;
  double weight;
};

inline constexpr std::uint32_t kNoBuiltinRow = UINT32_MAX;

// The number of distinct texts; rows are numbered from 0.
std::uint32_t builtin_row_count();
// The row's text; the view points into static storage.
std::string_view builtin_text(std::uint32_t row);
// The row's weights, one per category that holds its text, in category order.
std::span<const BuiltinWeight> builtin_weights(std::uint32_t row);
// Every row's weights, row after row: each builtin_weights(row) is a part of
// it, so that a weight's place in it can index values kept per weight.
std::span<const BuiltinWeight> builtin_weight_list();
// The row of `text`, or kNoBuiltinRow.
std::uint32_t builtin_row_of(std::string_view text);
// Bit c is set when category c holds any text.
std::uint32_t builtin_categories();
// The sum of every weight of every category, rounded once from the exact sum
// so that it depends on no order. A map's walk over the same weights, which
// rounds at every step, gives the same double for these tables (the tests
// check it, as the classifier's verdicts depend on every bit of it).
double builtin_total_weight();

}  // namespace brevitron
