#pragma once
// The naive Bayes content classifier: weighted feature texts per category,
// additively smoothed likelihoods, a softmax over the 30 category scores.
// One process-wide instance, built from the built-in word tables and the
// optional feature library, serves every classification.

#include "core/common/ordered_map.hpp"
#include "core/content_classifier/category.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron {

// Feature text -> weight; looked up by view.
using WeightTable = std::unordered_map<std::string, double, StringViewHash, std::equal_to<>>;
using FeatureMap = std::unordered_map<Category, WeightTable>;

// A verdict: the winner's probability, its lead over the runner-up, the
// winner, and the evidence it rests on: how many distinct words (or phrases)
// of the text the winner's own table holds (counted up to kEvidenceCap), of
// how many tokens the text gave.
struct Classification {
  static constexpr std::uint32_t kEvidenceCap = 255;

  float confidence = 0.0F;
  float margin = 0.0F;
  Category category = Category::kGenericText;
  std::uint32_t evidence = 0;
  std::uint32_t tokens = 0;

  friend bool operator==(const Classification&, const Classification&) = default;
};

// Build with from_features, add with append_features, then call
// build_likelihood_table once; after that the object is only read, and
// classify may run on any number of threads at once.
class NaiveBayesClassifier {
 public:
  NaiveBayesClassifier(NaiveBayesClassifier&&) noexcept;
  NaiveBayesClassifier& operator=(NaiveBayesClassifier&&) noexcept;
  ~NaiveBayesClassifier();

  // A negative `alpha` becomes 1.0 (zero stays zero); a non-positive weight
  // total becomes 1.0 so that the likelihoods stay finite.
  static NaiveBayesClassifier from_features(FeatureMap features, double alpha);
  // The same model as from_features(seed_features(), alpha), reading the
  // built-in tables in place: nothing is copied until append_features
  // first needs a map (which then becomes seed_features()).
  static NaiveBayesClassifier from_builtin_tables(double alpha);

  // Adds the pairs to the category's weights (a text already held gets the
  // weight added to it). Pairs whose weight is not a positive finite number,
  // or that would make a weight or the total infinite, are skipped. Drops the
  // likelihood table: call build_likelihood_table again before classifying.
  void append_features(Category category, std::vector<std::pair<std::string, double>> pairs);

  void build_likelihood_table();
  // Builds the likelihood table on first need instead of now. Texts are scored
  // on the spot (the same verdicts) until one is long or those classified add
  // up; then the first caller that needs the table builds it, once, for every
  // thread. A process that classifies one small output never pays for the
  // table's pages. Dropped, like the table, by append_features.
  void defer_likelihood_table();

  // Never fails; the empty text and texts without known words give
  // kGenericText. With KQ_CC_DBG set, writes the text's tokens and all 30
  // probabilities to standard error.
  Classification classify(std::string_view text) const;

  // The features held in the map: for a model on the built-in tables, none
  // until append_features has copied the tables in.
  const FeatureMap& features() const { return features_; }
  double total_weight() const { return total_weight_; }
  double vocab_size() const { return vocab_size_; }
  double alpha() const { return alpha_; }
  // Whether the table is built (a deferred one once it has been needed).
  bool has_likelihood_table() const;
  // Meaningful only while the table is present.
  double unseen_log_likelihood() const { return unseen_log_likelihood_; }

 private:
  // The log-likelihood of every feature text under every category, one row
  // per distinct text, so that scoring a token costs one hash look-up. A
  // category that does not hold the text has the unseen value in the row.
  // The look-up is an open-addressed slot array (a token is hashed once and
  // usually compared once) instead of a node-based map.
  struct LikelihoodTable {
    struct Slot {
      std::uint32_t row = kEmpty;
      std::uint32_t tag = 0;  // the low half of the text's hash
    };
    // Nearly every token is at most eight bytes long. Such a text is its own
    // key: its bytes as one integer, with its size (which tells "ab" from
    // "ab\0"), so that its look-up neither hashes a string nor reads the text.
    struct ShortSlot {
      std::uint64_t key = 0;
      std::uint32_t row = kEmpty;
      std::uint32_t size = 0;
    };
    static constexpr std::size_t kShortBytes = 8;
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    std::vector<std::string> texts;  // by row
    std::vector<std::array<double, kCategoryCount>> values;
    // By row: the text is a stop word, which the tokenizer drops before any
    // scoring. Holding them here lets one look-up both drop and score.
    std::vector<std::uint8_t> stop_word;
    // Bit c: category c holds feature texts (one without any sees only unseen tokens).
    std::uint32_t has_entries = 0;
    std::vector<Slot> slots;  // a power of two, at most half full
    // The rows of the texts of at most kShortBytes bytes once more: a power of
    // two, at most a quarter full, indexed by the top bits of the key's hash.
    std::vector<ShortSlot> short_slots;
    unsigned short_shift = 64;  // 64 minus log2 of the slot count
    std::size_t short_count = 0;
    std::size_t longest_text = 0;

    // What a look-up reads, copied out of the table: a loop of look-ups holds
    // it in registers instead of reloading it through the table after every
    // call the compiler cannot see into.
    struct Probe {
      const Slot* slots;
      std::size_t mask;
      const std::string* texts;
      std::size_t longest_text;
      const ShortSlot* short_slots;
      std::size_t short_mask;
      unsigned short_shift;

      // The row of `text`, or kEmpty. Inlined into the scoring loop.
      [[gnu::always_inline]] inline std::uint32_t row_of(std::string_view text) const;
    };
    Probe probe() const;

    // The row of `text`, or kEmpty: one look-up through a fresh probe.
    std::uint32_t row_of(std::string_view text) const;
    void add_row(std::string_view text, const std::array<double, kCategoryCount>& row);
    // Room for `rows` rows, so that adding them moves nothing. REQUIRES: the table is empty.
    void reserve(std::size_t rows);
    // Puts `slot` into short_slots, which has a free slot.
    void insert_short(const ShortSlot& slot);
  };

  struct DeferredTable;
  struct Tally;

  // The phases of classify. Scoring sums each category's log-likelihood over
  // the text's tokens: with the table, on the spot from the built-in tables,
  // or on the spot from the map (only categories in `has`).
  void score_with_table(std::string_view text, const LikelihoodTable& table, Tally& tally) const;
  void score_builtin(std::string_view text, double unseen, Tally& tally) const;
  void score_features(std::string_view text, double unseen, double denominator, std::uint32_t has,
                      Tally& tally) const;
  // How many of the text's distinct known words lift `result` above the
  // unseen likelihood, up to Classification::kEvidenceCap.
  std::uint32_t evidence_for(Category result, const LikelihoodTable* likelihood, double unseen, double denominator,
                             const Tally& tally) const;

  NaiveBayesClassifier();

  LikelihoodTable make_likelihood_table() const;
  // The table to score a text of `text_bytes` bytes with: the built one, the
  // deferred one (built here when the text needs it), or null to score on the spot.
  const LikelihoodTable* table_for(std::size_t text_bytes) const;

  // The most rows the likelihood table can have: every feature text and every
  // stop word, as though none were shared.
  std::size_t rows_at_most() const;
  // Bit c: category c holds feature texts.
  std::uint32_t categories_held() const;

  FeatureMap features_;
  // The features are the built-in tables, read in place; features_ is empty.
  bool builtin_ = false;
  // With the built-in tables: the log-likelihood of each weight of
  // builtin_weight_list, worked out once, so that scoring on the spot takes
  // no logarithm per token. A few pages, where the table takes a hundred.
  std::vector<double> builtin_log_likelihood_;
  double total_weight_ = 1.0;
  double vocab_size_ = 0.0;
  double alpha_ = 1.0;
  std::optional<LikelihoodTable> likelihood_;
  std::unique_ptr<DeferredTable> deferred_;
  double unseen_log_likelihood_ = 0.0;
};

// The built-in seed and corpus features, the feature library's additions and
// the likelihood table: a fresh, complete classifier. Reads the library anew.
NaiveBayesClassifier seed_model();

// The process-wide classifier: seed_model's features, built on first use
// (concurrent first callers wait for the one build) and shared read-only
// until exit; its likelihood table is deferred (see defer_likelihood_table).
const NaiveBayesClassifier& classifier();

}  // namespace brevitron
