#include "core/content_classifier/model.hpp"

#include "core/common/log.hpp"
#include "core/content_classifier/feature_reader.hpp"
#include "core/content_classifier/features.hpp"
#include "core/utils/mod.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace brevitron {
namespace {

constexpr const char* kDebugEnv = "KQ_CC_DBG";

// The seed model's additive smoothing constant.
constexpr double kSeedAlpha = 1.0;

// The catch-all wins when the best category's lead over it is below this:
// such a lead is rounding noise, not evidence.
constexpr double kGenericTieTolerance = 1e-6;

struct Scored {
  Category category;
  double value;
};
using ScoreList = std::array<Scored, kCategoryCount>;

// Categories that hold feature texts are scored token by token; one without
// any (the catch-all, normally) only ever sees unseen tokens.
using HasEntries = std::array<bool, kCategoryCount>;

HasEntries categories_with_entries(const FeatureMap& features) {
  HasEntries has{};
  for (const auto& [category, table] : features) has[index_of(category)] = !table.empty();
  return has;
}

bool debug_enabled() {
  const char* value = std::getenv(kDebugEnv);
  return value != nullptr && text::is_valid_utf8(value);
}

template <typename Range, typename Write>
void append_list(std::string& out, const Range& items, Write write) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    write(item);
  }
  out.push_back(']');
}

// The shortest decimal that reads back as the same double, never with an exponent.
std::string shortest_fixed(double value) {
  char buffer[512];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// Each line goes out in one write so that concurrent calls interleave only line by line.
void write_debug_lines(const std::vector<std::string>& tokens, const ScoreList& sorted, double sum,
                       double denominator) {
  std::string line = "[cc-dbg] tokens=";
  append_list(line, tokens, [&](const std::string& token) { text::append_quoted(line, token); });
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);

  line = "[cc-dbg] probs=";
  append_list(line, sorted, [&](const Scored& pair) {
    text::append_quoted(line, fmt::format("{}:{:.4f}", as_str(pair.category), pair.value / sum));
  });
  line += fmt::format(" denom={}\n", shortest_fixed(denominator));
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Highest first; equal values (and values that cannot be compared) keep
// category order. Insertion sort: stable, and well defined for any values.
void sort_by_value(ScoreList& pairs) {
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    const Scored current = pairs[i];
    std::size_t j = i;
    while (j > 0 && pairs[j - 1].value < current.value) {
      pairs[j] = pairs[j - 1];
      --j;
    }
    pairs[j] = current;
  }
}

// The larger of the two, ignoring a NaN operand.
float max_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

}  // namespace

NaiveBayesClassifier NaiveBayesClassifier::from_features(FeatureMap features, double alpha) {
  double total = 0.0;
  std::unordered_set<std::string_view> distinct;
  for (const auto& [category, table] : features) {
    for (const auto& [text, weight] : table) {
      total += weight;
      distinct.insert(text);
    }
  }
  NaiveBayesClassifier model;
  model.total_weight_ = total > 0.0 ? total : 1.0;
  model.vocab_size_ = static_cast<double>(distinct.size());
  model.alpha_ = alpha >= 0.0 ? alpha : 1.0;
  model.features_ = std::move(features);
  return model;
}

void NaiveBayesClassifier::append_features(Category category, std::vector<std::pair<std::string, double>> pairs) {
  log::Span span("append_features");
  likelihood_.reset();
  WeightTable& table = features_[category];
  double added = 0.0;
  for (auto& [text, weight] : pairs) {
    if (!(weight > 0.0) || !std::isfinite(weight)) continue;
    const auto it = table.find(text);
    const double old = it == table.end() ? 0.0 : it->second;
    // A weight or total that overflows would turn every probability into NaN.
    if (!std::isfinite(old + weight) || !std::isfinite(added + weight) ||
        !std::isfinite(total_weight_ + (added + weight))) {
      continue;
    }
    if (it == table.end()) {
      table.emplace(std::move(text), weight);
      vocab_size_ += 1.0;
    } else {
      if (old == 0.0) vocab_size_ += 1.0;
      it->second = old + weight;
    }
    added += weight;
  }
  if (added > 0.0) total_weight_ += added;
}

void NaiveBayesClassifier::build_likelihood_table() {
  log::Span span("build_likelihood_table");
  // One denominator for every category: the totals are not per category.
  const double denominator = total_weight_ + alpha_ * vocab_size_;
  unseen_log_likelihood_ = std::log(alpha_ / denominator);
  LikelihoodTable table;
  std::array<double, kCategoryCount> unseen_row;
  unseen_row.fill(unseen_log_likelihood_);
  for (const auto& [category, weights] : features_) {
    for (const auto& [text, weight] : weights) {
      const auto [it, inserted] = table.rows.try_emplace(text, static_cast<std::uint32_t>(table.values.size()));
      if (inserted) table.values.push_back(unseen_row);
      table.values[it->second][index_of(category)] = std::log((alpha_ + weight) / denominator);
    }
  }
  likelihood_ = std::move(table);
}

Classification NaiveBayesClassifier::classify(std::string_view text) const {
  log::Span span("classify");
  const double denominator = total_weight_ + alpha_ * vocab_size_;
  const double unseen = likelihood_ ? unseen_log_likelihood_ : std::log(alpha_ / denominator);
  const HasEntries has = categories_with_entries(features_);
  const bool debug = debug_enabled();
  std::vector<std::string> debug_tokens;

  std::array<double, kCategoryCount> scores{};
  std::size_t token_count = 0;
  for_each_token(text, [&](std::string_view token) {
    ++token_count;
    if (debug) debug_tokens.emplace_back(token);
    if (likelihood_) {
      const auto row = likelihood_->rows.find(token);
      for (std::size_t c = 0; c < kCategoryCount; ++c) {
        if (has[c]) scores[c] += row == likelihood_->rows.end() ? unseen : likelihood_->values[row->second][c];
      }
      return;
    }
    // Without the table: the same values, computed on the spot.
    for (const auto& [category, weights] : features_) {
      const std::size_t c = index_of(category);
      if (!has[c]) continue;
      const auto it = weights.find(token);
      scores[c] += it == weights.end() ? unseen : std::log((alpha_ + it->second) / denominator);
    }
  });
  // A category without feature texts sees only unseen tokens.
  for (std::size_t c = 0; c < kCategoryCount; ++c) {
    if (!has[c]) scores[c] = token_count == 0 ? 0.0 : unseen * static_cast<double>(token_count);
  }

  ScoreList pairs;
  double max = -std::numeric_limits<double>::infinity();
  for (std::size_t c = 0; c < kCategoryCount; ++c) {
    pairs[c] = Scored{kAllCategories[c], scores[c]};
    if (scores[c] > max) max = scores[c];
  }
  double sum = 0.0;
  for (Scored& pair : pairs) {
    pair.value = std::exp(pair.value - max);
    sum += pair.value;
  }
  sort_by_value(pairs);
  if (debug) write_debug_lines(debug_tokens, pairs, sum, denominator);

  const double top = pairs[0].value;
  Category result = pairs[0].category;
  for (const Scored& pair : pairs) {
    if (pair.category == Category::kGenericText) {
      if (std::abs(pair.value - top) <= kGenericTieTolerance) result = Category::kGenericText;
      break;
    }
  }
  const auto confidence = static_cast<float>(top / sum);
  float margin = max_ignoring_nan(confidence, 0.0F);
  for (const Scored& pair : pairs) {
    if (pair.category != result) {
      margin = max_ignoring_nan(confidence - static_cast<float>(pair.value / sum), 0.0F);
      break;
    }
  }
  return Classification{confidence, margin, result};
}

NaiveBayesClassifier seed_model() {
  NaiveBayesClassifier model = NaiveBayesClassifier::from_features(seed_features(), kSeedAlpha);
  auto library = feature_reader::load(feature_reader::default_feature_lib_path());
  if (library) {
    feature_reader::merge_into_model(model, *library);
  } else {
    log::debug("增量特征库合并跳过（{}），使用种子+语料特征", library.error().display());
  }
  model.build_likelihood_table();
  return model;
}

const NaiveBayesClassifier& classifier() {
  log::Span span("classifier");
  // Built on first use (concurrent first callers wait for it), then only read; never freed.
  static const NaiveBayesClassifier& instance = *new NaiveBayesClassifier(seed_model());
  return instance;
}

}  // namespace brevitron
