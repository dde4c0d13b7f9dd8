#include "core/content_classifier/model.hpp"

#include "core/common/log.hpp"
#include "core/content_classifier/corpus_tokens.hpp"
#include "core/content_classifier/feature_reader.hpp"
#include "core/content_classifier/features.hpp"
#include "core/content_classifier/packed_text.hpp"
#include "core/text/quoted.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>

#include <atomic>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevitron {
namespace {

constexpr const char* kDebugEnv = "KQ_CC_DBG";

// The seed model's additive smoothing constant.
constexpr double kSeedAlpha = 1.0;

// A deferred likelihood table is built for a text this long, or once the texts
// scored on the spot add up to kTableAfterBytes. On the spot a word costs one
// look-up and a row put together from the per-weight values (about 3 times the
// time per byte through the table, 3 us more per KiB), and building the table
// in a fresh process costs about 2 ms, nearly all of it the first touch of its
// hundred pages: as much as scoring some 650 KiB on the spot. A process never
// pays much more than twice the cheaper of the two.
constexpr std::size_t kTableTextBytes = 256 * 1024;
constexpr std::size_t kTableAfterBytes = 512 * 1024;

// The catch-all wins when the best category's lead over it is below this:
// such a lead is rounding noise, not evidence.
constexpr double kGenericTieTolerance = 1e-6;

// The distinct known words of one text, gathered for the verdict's evidence:
// an open-addressed set of table rows on the stack. Past kMaxRows distinct
// rows it takes no more; by then any category that is in the running has
// shown its words.
class DistinctRows {
 public:
  static constexpr std::size_t kMaxRows = 1024;
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  DistinctRows() { slots_.fill(kEmpty); }
  void insert(std::uint32_t row) {
    if (count_ == kMaxRows) return;
    for (std::size_t i = (row * 2654435761U) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      if (slots_[i] == row) return;
      if (slots_[i] == kEmpty) {
        slots_[i] = row;
        ++count_;
        return;
      }
    }
  }
  template <typename F>
  void for_each(F&& f) const {
    for (std::uint32_t row : slots_) {
      if (row != kEmpty) f(row);
    }
  }

 private:
  static constexpr std::size_t kSlots = 2 * kMaxRows;  // at most half full
  std::array<std::uint32_t, kSlots> slots_;
  std::size_t count_ = 0;
};

struct Scored {
  Category category;
  double value;
};
using ScoreList = std::array<Scored, kCategoryCount>;

// Categories that hold feature texts are scored token by token; one without
// any (the catch-all, normally) only ever sees unseen tokens. A bit per
// category, set when it holds feature texts.
static_assert(kCategoryCount <= 32);
std::uint32_t categories_with_entries(const FeatureMap& features) {
  std::uint32_t has = 0;
  for (const auto& [category, table] : features) {
    if (!table.empty()) has |= std::uint32_t{1} << index_of(category);
  }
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

// A fast hash for short feature texts: eight bytes at a time, multiplied in.
// Inlined: it runs once per token, and a call costs a good part of the work.
[[gnu::always_inline]] inline std::uint64_t text_hash(std::string_view text) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  std::uint64_t h = text.size() * kMultiplier;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, text.data() + i, 8);
    h = (std::rotl(h, 29) ^ chunk) * kMultiplier;
  }
  if (i < text.size()) h = (std::rotl(h, 29) ^ load_little_endian(text.data() + i, text.size() - i)) * kMultiplier;
  return h ^ (h >> 29);
}

// The slot-index hash of a short text's key: the top bits of a product
// depend on every byte of the key.
[[gnu::always_inline]] inline std::uint64_t short_key_hash(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ULL; }

// Byte-wise equality; short texts (most feature texts and tokens) are
// compared as two integers instead of through a library call.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t size = a.size();
  if (std::endian::native != std::endian::little || size > 16) return std::memcmp(a.data(), b.data(), size) == 0;
  const std::size_t low = std::min<std::size_t>(size, 8);
  if (load_little_endian(a.data(), low) != load_little_endian(b.data(), low)) return false;
  return size <= 8 || load_little_endian(a.data() + 8, size - 8) == load_little_endian(b.data() + 8, size - 8);
}

using Scores = std::array<double, kCategoryCount>;

// Adds each of `count` rows to `scores`, in the order given: every category's
// sum takes the same additions in the same order as one row at a time. Held
// in registers across the rows, the sums are not stored and loaded per row.
// REQUIRES: every row 16-byte aligned. The table's rows are (a row is a whole
// number of 16-byte blocks, in a heap block aligned at least that far), and
// so is the caller's unseen row; aligned loads fold into the additions.
#if defined(__SSE2__)
static_assert(sizeof(Scores) % 16 == 0 && __STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);
template <std::size_t... Pair>
void add_rows(Scores& scores, const double* const* rows, std::size_t count, std::index_sequence<Pair...>) {
  __m128d sums[] = {_mm_loadu_pd(scores.data() + 2 * Pair)...};
  for (std::size_t i = 0; i < count; ++i) {
    const double* row = rows[i];
    assert(reinterpret_cast<std::uintptr_t>(row) % 16 == 0);
    ((sums[Pair] = _mm_add_pd(sums[Pair], _mm_load_pd(row + 2 * Pair))), ...);
  }
  (_mm_storeu_pd(scores.data() + 2 * Pair, sums[Pair]), ...);
}

void add_rows(Scores& scores, const double* const* rows, std::size_t count) {
  static_assert(kCategoryCount % 2 == 0);
  add_rows(scores, rows, count, std::make_index_sequence<kCategoryCount / 2>());
}
#else
void add_rows(Scores& scores, const double* const* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < kCategoryCount; ++c) scores[c] += rows[i][c];
  }
}
#endif

// The larger of the two, ignoring a NaN operand.
float max_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

}  // namespace

NaiveBayesClassifier::LikelihoodTable::Probe NaiveBayesClassifier::LikelihoodTable::probe() const {
  // A table without slots is probed as one empty slot.
  static constexpr Slot kNoSlot{};
  static constexpr ShortSlot kNoShortSlot{};
  Probe probe{slots.data(), slots.size() - 1, texts.data(), longest_text,
              short_slots.data(), short_slots.size() - 1, short_shift};
  if (slots.empty()) {
    probe.slots = &kNoSlot;
    probe.mask = 0;
  }
  if (short_slots.empty()) {
    probe.short_slots = &kNoShortSlot;
    probe.short_mask = 0;
    probe.short_shift = 63;
  }
  return probe;
}

std::uint32_t NaiveBayesClassifier::LikelihoodTable::Probe::row_of(std::string_view text) const {
  if constexpr (std::endian::native == std::endian::little) {
    if (text.size() <= kShortBytes) {
      const std::uint64_t key = load_little_endian(text.data(), text.size());
      const auto size = static_cast<std::uint32_t>(text.size());
      for (std::size_t i = (short_key_hash(key) >> short_shift) & short_mask;; i = (i + 1) & short_mask) {
        const ShortSlot& slot = short_slots[i];
        if (slot.key == key && slot.size == size) return slot.row;
        if (slot.row == kEmpty) return kEmpty;
      }
    }
  }
  if (text.size() > longest_text) return kEmpty;
  const std::uint64_t h = text_hash(text);
  const auto tag = static_cast<std::uint32_t>(h);
  for (std::size_t i = (h >> 32) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.row == kEmpty) return kEmpty;
    if (slot.tag == tag && same_text(texts[slot.row], text)) return slot.row;
  }
}

std::uint32_t NaiveBayesClassifier::LikelihoodTable::row_of(std::string_view text) const {
  return probe().row_of(text);
}

void NaiveBayesClassifier::LikelihoodTable::insert_short(const ShortSlot& slot) {
  const std::size_t mask = short_slots.size() - 1;
  std::size_t i = (short_key_hash(slot.key) >> short_shift) & mask;
  while (short_slots[i].row != kEmpty) i = (i + 1) & mask;
  short_slots[i] = slot;
}

void NaiveBayesClassifier::LikelihoodTable::add_row(std::string_view text,
                                                    const std::array<double, kCategoryCount>& row) {
  if (2 * (texts.size() + 1) > slots.size()) {
    // Double (at least 64 slots) and re-insert: load stays at most one half.
    std::vector<Slot> old = std::move(slots);
    slots.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.row == kEmpty) continue;
      const std::uint64_t h = text_hash(texts[slot.row]);
      std::size_t i = (h >> 32) & mask;
      while (slots[i].row != kEmpty) i = (i + 1) & mask;
      slots[i] = slot;
    }
  }
  const std::uint64_t h = text_hash(text);
  const std::size_t mask = slots.size() - 1;
  std::size_t i = (h >> 32) & mask;
  while (slots[i].row != kEmpty) i = (i + 1) & mask;
  const auto index = static_cast<std::uint32_t>(texts.size());
  slots[i] = Slot{index, static_cast<std::uint32_t>(h)};
  if (std::endian::native == std::endian::little && text.size() <= kShortBytes) {
    if (4 * (short_count + 1) > short_slots.size()) {
      // Quadruple (at least 64 slots) and re-insert: load stays at most one quarter.
      std::vector<ShortSlot> old = std::move(short_slots);
      short_slots.assign(std::max<std::size_t>(64, 4 * old.size()), ShortSlot{});
      short_shift = 64 - static_cast<unsigned>(std::countr_zero(short_slots.size()));
      for (const ShortSlot& slot : old) {
        if (slot.row != kEmpty) insert_short(slot);
      }
    }
    insert_short(ShortSlot{load_little_endian(text.data(), text.size()), index, static_cast<std::uint32_t>(text.size())});
    ++short_count;
  }
  texts.emplace_back(text);
  values.push_back(row);
  stop_word.push_back(0);
  longest_text = std::max(longest_text, text.size());
}

void NaiveBayesClassifier::LikelihoodTable::reserve(std::size_t rows) {
  // Sized once: a table grown a row at a time copies itself into fresh pages
  // at every doubling, which a process classifying once pays for in page
  // faults. The short slots keep growing with their rows: sized for `rows`,
  // which counts a text once per category that holds it, they would take
  // more pages than their growth touches.
  texts.reserve(rows);
  values.reserve(rows);
  stop_word.reserve(rows);
  if (2 * rows > slots.size()) slots.assign(std::bit_ceil(std::max<std::size_t>(64, 2 * rows)), Slot{});
}

std::size_t NaiveBayesClassifier::rows_at_most() const {
  std::size_t rows = stop_words().size() + (builtin_ ? builtin_row_count() : 0);
  for (const auto& [category, weights] : features_) rows += weights.size();
  return rows;
}

struct NaiveBayesClassifier::DeferredTable {
  std::once_flag once;
  std::atomic<const LikelihoodTable*> table{nullptr};
  std::atomic<std::size_t> scored_bytes{0};

  ~DeferredTable() { delete table.load(); }
};

NaiveBayesClassifier::NaiveBayesClassifier() = default;
NaiveBayesClassifier::NaiveBayesClassifier(NaiveBayesClassifier&&) noexcept = default;
NaiveBayesClassifier& NaiveBayesClassifier::operator=(NaiveBayesClassifier&&) noexcept = default;
NaiveBayesClassifier::~NaiveBayesClassifier() = default;

bool NaiveBayesClassifier::has_likelihood_table() const {
  return likelihood_.has_value() || (deferred_ != nullptr && deferred_->table.load(std::memory_order_acquire) != nullptr);
}

std::uint32_t NaiveBayesClassifier::categories_held() const {
  return builtin_ ? builtin_categories() : categories_with_entries(features_);
}

NaiveBayesClassifier NaiveBayesClassifier::from_builtin_tables(double alpha) {
  NaiveBayesClassifier model;
  model.builtin_ = true;
  model.total_weight_ = builtin_total_weight();
  model.vocab_size_ = static_cast<double>(builtin_row_count());
  model.alpha_ = alpha >= 0.0 ? alpha : 1.0;
  // The denominator stays as it is while the model reads the tables in place:
  // append_features copies them into the map first.
  const double denominator = model.total_weight_ + model.alpha_ * model.vocab_size_;
  const std::span<const BuiltinWeight> weights = builtin_weight_list();
  model.builtin_log_likelihood_.reserve(weights.size());
  for (const BuiltinWeight& held : weights) {
    model.builtin_log_likelihood_.push_back(std::log((model.alpha_ + held.weight) / denominator));
  }
  return model;
}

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
  deferred_.reset();
  if (builtin_) {
    // The totals stay: they are the map's already.
    features_ = seed_features();
    builtin_ = false;
    builtin_log_likelihood_ = {};
  }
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
  deferred_.reset();
  likelihood_ = make_likelihood_table();
  unseen_log_likelihood_ = std::log(alpha_ / (total_weight_ + alpha_ * vocab_size_));
}

void NaiveBayesClassifier::defer_likelihood_table() {
  likelihood_.reset();
  deferred_ = std::make_unique<DeferredTable>();
  // Read by scoring once the table is there.
  unseen_log_likelihood_ = std::log(alpha_ / (total_weight_ + alpha_ * vocab_size_));
}

const NaiveBayesClassifier::LikelihoodTable* NaiveBayesClassifier::table_for(std::size_t text_bytes) const {
  if (likelihood_) return &*likelihood_;
  if (deferred_ == nullptr) return nullptr;
  DeferredTable& deferred = *deferred_;
  if (const LikelihoodTable* built = deferred.table.load(std::memory_order_acquire)) return built;
  if (text_bytes < kTableTextBytes &&
      deferred.scored_bytes.fetch_add(text_bytes, std::memory_order_relaxed) + text_bytes < kTableAfterBytes) {
    return nullptr;
  }
  // Callers that need the table while another thread builds it wait for it.
  std::call_once(deferred.once, [&] {
    log::Span span("build_likelihood_table");
    deferred.table.store(new LikelihoodTable(make_likelihood_table()), std::memory_order_release);
  });
  return deferred.table.load(std::memory_order_acquire);
}

NaiveBayesClassifier::LikelihoodTable NaiveBayesClassifier::make_likelihood_table() const {
  // One denominator for every category: the totals are not per category.
  const double denominator = total_weight_ + alpha_ * vocab_size_;
  const double unseen_log_likelihood = std::log(alpha_ / denominator);
  LikelihoodTable table;
  table.reserve(rows_at_most());
  std::array<double, kCategoryCount> unseen_row;
  unseen_row.fill(unseen_log_likelihood);
  if (builtin_) {
    // The built-in texts are distinct: each is a new row.
    for (std::uint32_t text = 0; text < builtin_row_count(); ++text) {
      const std::size_t row = table.values.size();
      table.add_row(builtin_text(text), unseen_row);
      for (const BuiltinWeight& held : builtin_weights(text)) {
        table.values[row][index_of(held.category)] = std::log((alpha_ + held.weight) / denominator);
      }
    }
  }
  for (const auto& [category, weights] : features_) {
    for (const auto& [text, weight] : weights) {
      std::uint32_t row = table.row_of(text);
      if (row == LikelihoodTable::kEmpty) {
        row = static_cast<std::uint32_t>(table.values.size());
        table.add_row(text, unseen_row);
      }
      table.values[row][index_of(category)] = std::log((alpha_ + weight) / denominator);
    }
  }
  table.has_entries = categories_held();
  for (std::string_view word : stop_words()) {
    std::uint32_t row = table.row_of(word);
    if (row == LikelihoodTable::kEmpty) {
      row = static_cast<std::uint32_t>(table.values.size());
      table.add_row(word, unseen_row);
    }
    table.stop_word[row] = 1;
  }
  return table;
}

// What scoring one text gathers: each category's summed log-likelihood, the
// number of tokens, and the text's distinct known words for the evidence.
struct NaiveBayesClassifier::Tally {
  explicit Tally(bool debug) : debug(debug) {}

  Scores scores{};
  std::size_t token_count = 0;
  DistinctRows known_rows;                          // with the table, or built-in rows
  std::unordered_set<std::string_view> known_texts;  // from the map; views into the text or the tables
  const bool debug;
  std::vector<std::string> debug_tokens;
};

void NaiveBayesClassifier::score_with_table(std::string_view text, const LikelihoodTable& table, Tally& tally) const {
  alignas(16) Scores unseen_row;
  unseen_row.fill(unseen_log_likelihood_);
  // The rows of the tokens, added a batch at a time in token order.
  std::array<const double*, 64> pending;
  std::size_t pending_count = 0;
  // The table knows the stop words: the words come with them, and a word
  // found as one is dropped as the tokenizer would have dropped it. Phrases
  // are never stop words. Inlined in both loops (the attribute's GNU
  // spelling is the one that reaches a lambda's call operator).
  const LikelihoodTable::Probe probe = table.probe();
  const std::uint8_t* const stop_word = table.stop_word.data();
  const std::array<double, kCategoryCount>* const values = table.values.data();
  const auto add_token = [&](std::string_view token) __attribute__((always_inline)) {
    const std::uint32_t row = probe.row_of(token);
    if (row != LikelihoodTable::kEmpty && stop_word[row]) return;
    ++tally.token_count;
    if (row != LikelihoodTable::kEmpty) tally.known_rows.insert(row);
    if (tally.debug) tally.debug_tokens.emplace_back(token);
    // Every category is summed; those without entries are overwritten later.
    pending[pending_count++] = row == LikelihoodTable::kEmpty ? unseen_row.data() : values[row].data();
    if (pending_count == pending.size()) {
      add_rows(tally.scores, pending.data(), pending_count);
      pending_count = 0;
    }
  };
  UnigramTokens words(text);
  while (std::optional<std::string_view> word = words.next_with_stop_words()) add_token(*word);
  for_each_phrase(text, add_token);
  add_rows(tally.scores, pending.data(), pending_count);
}

void NaiveBayesClassifier::score_builtin(std::string_view text, double unseen, Tally& tally) const {
  // Without the table: the same values, gathered on the spot, one look-up per
  // token. Every category is summed; those without entries are overwritten later.
  const BuiltinWeight* const first_weight = builtin_weight_list().data();
  const double* const log_likelihood = builtin_log_likelihood_.data();
  Scores token_values;
  for_each_token(text, [&](std::string_view token) {
    ++tally.token_count;
    if (tally.debug) tally.debug_tokens.emplace_back(token);
    token_values.fill(unseen);
    if (const std::uint32_t row = builtin_row_of(token); row != kNoBuiltinRow) {
      tally.known_rows.insert(row);
      for (const BuiltinWeight& held : builtin_weights(row)) {
        token_values[index_of(held.category)] = log_likelihood[&held - first_weight];
      }
    }
    for (std::size_t c = 0; c < kCategoryCount; ++c) tally.scores[c] += token_values[c];
  });
}

void NaiveBayesClassifier::score_features(std::string_view text, double unseen, double denominator, std::uint32_t has,
                                          Tally& tally) const {
  // Without the table: the same values, computed on the spot.
  for_each_token(text, [&](std::string_view token) {
    ++tally.token_count;
    if (tally.debug) tally.debug_tokens.emplace_back(token);
    for (const auto& [category, weights] : features_) {
      const std::size_t c = index_of(category);
      if (!(has >> c & 1)) continue;
      const auto it = weights.find(token);
      if (it != weights.end() && tally.known_texts.size() < DistinctRows::kMaxRows) tally.known_texts.insert(it->first);
      tally.scores[c] += it == weights.end() ? unseen : std::log((alpha_ + it->second) / denominator);
    }
  });
}

std::uint32_t NaiveBayesClassifier::evidence_for(Category result, const LikelihoodTable* likelihood, double unseen,
                                                 double denominator, const Tally& tally) const {
  std::uint32_t evidence = 0;
  const auto count_evidence = [&evidence](bool holds) {
    if (holds && evidence < Classification::kEvidenceCap) ++evidence;
  };
  if (result == Category::kGenericText) return 0;
  if (likelihood) {
    const std::size_t c = index_of(result);
    tally.known_rows.for_each([&](std::uint32_t row) { count_evidence(likelihood->values[row][c] > unseen); });
  } else if (builtin_) {
    const BuiltinWeight* const first_weight = builtin_weight_list().data();
    tally.known_rows.for_each([&](std::uint32_t row) {
      bool holds = false;
      for (const BuiltinWeight& held : builtin_weights(row)) {
        if (held.category == result) holds = builtin_log_likelihood_[&held - first_weight] > unseen;
      }
      count_evidence(holds);
    });
  } else if (const auto own = features_.find(result); own != features_.end()) {
    // As the table decides it: a weight too small to lift the likelihood
    // above the unseen value is no evidence.
    for (std::string_view t : tally.known_texts) {
      const auto it = own->second.find(t);
      count_evidence(it != own->second.end() && std::log((alpha_ + it->second) / denominator) > unseen);
    }
  }
  return evidence;
}

namespace {

// A category without feature texts sees only unseen tokens.
void score_bare_categories(Scores& scores, std::uint32_t has, double unseen, std::size_t token_count) {
  constexpr std::uint32_t kEvery = (std::uint64_t{1} << kCategoryCount) - 1;
  if (const std::uint32_t bare = ~has & kEvery; bare != 0) {
    const double bare_score = token_count == 0 ? 0.0 : unseen * static_cast<double>(token_count);
    for (std::uint32_t rest = bare; rest != 0; rest &= rest - 1) scores[std::countr_zero(rest)] = bare_score;
  }
}

struct Softmax {
  double sum = 0.0;
  bool any_nan = false;
};

// Replaces each score by exp(score - max), in category order, and sums them.
Softmax exponentiate_from_max(Scores& scores) {
  double max = -std::numeric_limits<double>::infinity();
  for (const double score : scores) {
    if (score > max) max = score;
  }
  Softmax result;
  // Categories that found none of the text's words share one score, and the
  // few that found some break it into runs: a score equal to either of the
  // last two distinct ones (both zeros count as equal, as exp of either is 1)
  // reuses its exp, which gives the same bits. NaN never equals anything, so
  // the first score and a NaN are always computed.
  double last_behind = std::numeric_limits<double>::quiet_NaN();
  double last_exp = 0.0;
  double before_behind = std::numeric_limits<double>::quiet_NaN();
  double before_exp = 0.0;
  for (double& value : scores) {
    const double behind = value - max;
    if (!(behind == last_behind)) {
      if (behind == before_behind) {
        std::swap(last_behind, before_behind);
        std::swap(last_exp, before_exp);
      } else {
        before_behind = last_behind;
        before_exp = last_exp;
        last_behind = behind;
        last_exp = std::exp(behind);
      }
    }
    value = last_exp;
    result.sum += value;
    result.any_nan |= std::isnan(last_exp);
  }
  return result;
}

// The first two places of the ranking (highest first, ties in category
// order), found in one pass as the sort would: a later category takes a
// place only with a strictly higher value. REQUIRES: no value is NaN.
std::pair<Scored, Scored> top_two(const Scores& values) {
  std::size_t winner = 0;
  std::size_t runner_up = kCategoryCount;
  for (std::size_t c = 1; c < kCategoryCount; ++c) {
    if (values[c] > values[winner]) {
      runner_up = winner;
      winner = c;
    } else if (runner_up == kCategoryCount || values[c] > values[runner_up]) {
      runner_up = c;
    }
  }
  return {Scored{kAllCategories[winner], values[winner]}, Scored{kAllCategories[runner_up], values[runner_up]}};
}

// The whole ranking, sorted; a NaN is placed by the sort's own rules.
ScoreList ranking(const Scores& values) {
  ScoreList pairs;
  for (std::size_t c = 0; c < kCategoryCount; ++c) pairs[c] = Scored{kAllCategories[c], values[c]};
  sort_by_value(pairs);
  return pairs;
}

}  // namespace

Classification NaiveBayesClassifier::classify(std::string_view text) const {
  log::Span span("classify");
  const double denominator = total_weight_ + alpha_ * vocab_size_;
  const LikelihoodTable* const likelihood = table_for(text.size());
  const double unseen = likelihood ? unseen_log_likelihood_ : std::log(alpha_ / denominator);
  const std::uint32_t has = likelihood ? likelihood->has_entries : categories_held();

  Tally tally(debug_enabled());
  if (likelihood) {
    score_with_table(text, *likelihood, tally);
  } else if (builtin_) {
    score_builtin(text, unseen, tally);
  } else {
    score_features(text, unseen, denominator, has, tally);
  }
  score_bare_categories(tally.scores, has, unseen, tally.token_count);

  // From here on `values` holds each category's exp(score - max), in category order.
  Scores& values = tally.scores;
  const Softmax softmax = exponentiate_from_max(values);
  const double sum = softmax.sum;
  // The verdict needs only the first two places; the debug lines list all of them.
  Scored first;
  Scored second;
  if (tally.debug || softmax.any_nan) {
    const ScoreList pairs = ranking(values);
    if (tally.debug) write_debug_lines(tally.debug_tokens, pairs, sum, denominator);
    first = pairs[0];
    second = pairs[1];
  } else {
    std::tie(first, second) = top_two(values);
  }

  const double top = first.value;
  Category result = first.category;
  if (std::abs(values[index_of(Category::kGenericText)] - top) <= kGenericTieTolerance) result = Category::kGenericText;
  const auto confidence = static_cast<float>(top / sum);
  // The best-placed category other than the result: the runner-up, or the
  // winner when the catch-all took its place.
  const Scored& other = result == first.category ? second : first;
  const float margin = max_ignoring_nan(confidence - static_cast<float>(other.value / sum), 0.0F);
  // The evidence: the distinct words of the text that the result's own table holds.
  const std::uint32_t evidence = evidence_for(result, likelihood, unseen, denominator, tally);
  const auto tokens = static_cast<std::uint32_t>(
      std::min<std::size_t>(tally.token_count, std::numeric_limits<std::uint32_t>::max()));
  return Classification{confidence, margin, result, evidence, tokens};
}

namespace {

// The built-in features and the feature library's additions, without the table.
NaiveBayesClassifier seed_features_model() {
  NaiveBayesClassifier model = NaiveBayesClassifier::from_builtin_tables(kSeedAlpha);
  auto library = feature_reader::load(feature_reader::default_feature_lib_path());
  if (library) {
    feature_reader::merge_into_model(model, *library);
  } else {
    log::debug("增量特征库合并跳过（{}），使用种子+语料特征", library.error().display());
  }
  return model;
}

}  // namespace

NaiveBayesClassifier seed_model() {
  NaiveBayesClassifier model = seed_features_model();
  model.build_likelihood_table();
  return model;
}

const NaiveBayesClassifier& classifier() {
  log::Span span("classifier");
  // Built on first use (concurrent first callers wait for it), then only read; never freed.
  static const NaiveBayesClassifier& instance = *[] {
    auto* model = new NaiveBayesClassifier(seed_features_model());
    model->defer_likelihood_table();
    return model;
  }();
  return instance;
}

}  // namespace brevitron
