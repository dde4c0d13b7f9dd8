#pragma once
// The classifier's built-in word tables: a few characteristic words per
// category with large weights (seed rows), and a longer list of words with
// small weights that are added on top (corpus rows). Pure constant data.

#include "core/content_classifier/category.hpp"

#include <span>
#include <string_view>

namespace brevitron {

struct FeatureRow {
  Category category;
  std::string_view text;  // spelled as the classifier's tokenizer spells tokens
  double weight;
};

// Seed rows, grouped by category in value order ("cargo" to "cloud_log"),
// each group in row order. A text repeated within a group: the later row wins.
std::span<const FeatureRow> seed_rows();
// Corpus rows, grouped by category name in alphabetical order, texts in
// alphabetical order within a group; each adds to the seed weight of its text.
std::span<const FeatureRow> corpus_rows();

}  // namespace brevitron
