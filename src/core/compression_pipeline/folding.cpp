// Folding, the finishing step's first stage: each whole line of the output
// that already stood earlier, in output order, becomes a reference to a macro
// whose value is the line with its LF.

#include "core/compression_pipeline/finishing_steps.hpp"

namespace brevitron::finishing {

void fold_in_order(const TokenList& tokens, const std::vector<Piece>& pieces, const std::vector<PieceLines>& found,
                   DedupEngine& engine, DictionaryManager& registry, FoldLists& folds) {
  std::vector<std::vector<Fold>> of(pieces.size());
  std::vector<std::size_t> counts(pieces.size(), 0);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const std::string_view text = tokens[pieces[p].token].text;
    for (const Candidate& line : found[p].lines) {
      const std::string_view view = text.substr(line.begin, line.end - line.begin);
      if (const auto token = engine.dedup_hashed(view, line.hash, &registry)) {
        of[p].push_back({line.begin, line.end, *token});
      }
    }
    counts[p] = of[p].size();
  }
  folds.size_for(counts);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    for (std::size_t k = 0; k < of[p].size(); ++k) folds.set(p, k, of[p][k]);
  }
}

namespace {

// The hashes of one bucket's lines, each with the first folded text of that
// hash once one folds: one table sized for the bucket (the slots of the flat
// tables, never grown), so that a line costs a probe and no allocation.
class Sightings {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  explicit Sightings(std::size_t lines) {
    const std::size_t slots = flat_hash_detail::slots_for(lines);
    hashes_.assign(slots, 0);
    ids_.assign(slots, kNone);
    shift_ = flat_hash_detail::shift_for(slots);
  }

  // The text slot of `hash`, and whether the hash was there already.
  std::pair<std::uint32_t*, bool> find_or_add(std::uint64_t hash) {
    if (hash == 0) {  // 0 marks a free slot: its own place
      const bool before = zero_seen_;
      size_ += before ? 0 : 1;
      zero_seen_ = true;
      return {&zero_id_, before};
    }
    const std::size_t mask = hashes_.size() - 1;
    for (std::size_t i = flat_hash_detail::home_slot(hash, shift_);; i = (i + 1) & mask) {
      if (hashes_[i] == hash) return {&ids_[i], true};
      if (hashes_[i] == 0) {
        hashes_[i] = hash;
        ++size_;
        return {&ids_[i], false};
      }
    }
  }

  std::size_t size() const { return size_; }

 private:
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> ids_;
  unsigned shift_ = 64;
  std::uint32_t zero_id_ = kNone;
  bool zero_seen_ = false;
  std::size_t size_ = 0;
};

// Hash buckets fold_by_hash spreads candidate lines over, by a hash's top byte.
constexpr std::size_t kFoldBuckets = 256;
std::size_t fold_bucket_of(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 56); }

// A candidate line as sorted into its bucket, with its hash at hand: only a
// line that folds is looked up in its piece.
struct BucketPlace {
  std::uint64_t hash;
  std::uint32_t piece;
  std::uint32_t line;
};

// The candidate lines of every piece sorted into hash buckets, each bucket's
// lines in output order; and per line (by its place in output order) a slot
// for the text it folds into, every line starting out staying.
struct BucketedLines {
  std::vector<std::size_t> bucket_begin;  // bucket b's lines are sorted[bucket_begin[b], bucket_begin[b + 1])
  std::unique_ptr<BucketPlace[]> sorted;
  std::unique_ptr<std::uint32_t[]> text_of;
};

// Sorts the `total` candidate lines of `found` into buckets, on the pool:
// pieces are counted and sorted in units of about kUnitLines lines.
// `first[p]` is the place of piece p's first line in output order.
BucketedLines sort_into_buckets(const std::vector<Piece>& pieces, const std::vector<PieceLines>& found,
                                const std::vector<std::size_t>& first, std::size_t total) {
  constexpr std::size_t kUnitLines = 16384;
  std::vector<std::size_t> unit_start{0};
  for (std::size_t p = 0, lines = 0; p < pieces.size(); ++p) {
    lines += found[p].lines.size();
    if (lines >= kUnitLines) {
      unit_start.push_back(p + 1);
      lines = 0;
    }
  }
  if (unit_start.back() != pieces.size()) unit_start.push_back(pieces.size());
  const std::size_t units = unit_start.size() - 1;
  std::vector<std::size_t> at(units * kFoldBuckets, 0);  // unit u's next place in bucket b: at[u * kFoldBuckets + b]
  for_each_part(units, [&](std::size_t u) {
    for (std::size_t p = unit_start[u]; p < unit_start[u + 1]; ++p) {
      for (const Candidate& line : found[p].lines) ++at[u * kFoldBuckets + fold_bucket_of(line.hash)];
    }
  });
  BucketedLines out;
  out.bucket_begin.assign(kFoldBuckets + 1, 0);
  for (std::size_t b = 0, sum = 0; b < kFoldBuckets; ++b) {
    out.bucket_begin[b] = sum;
    for (std::size_t u = 0; u < units; ++u) sum += std::exchange(at[u * kFoldBuckets + b], sum);
    out.bucket_begin[b + 1] = sum;
  }
  // Both written once, each place by one unit: not zeroed first on this thread.
  out.sorted.reset(new BucketPlace[total]);
  advise_huge_pages(out.sorted.get(), total * sizeof(BucketPlace));
  out.text_of.reset(new std::uint32_t[total]);
  advise_huge_pages(out.text_of.get(), total * sizeof(std::uint32_t));
  for_each_part(units, [&](std::size_t u) {
    for (std::size_t p = unit_start[u]; p < unit_start[u + 1]; ++p) {
      std::fill_n(out.text_of.get() + first[p], found[p].lines.size(), Sightings::kNone);
      for (std::size_t k = 0; k < found[p].lines.size(); ++k) {
        const std::uint64_t hash = found[p].lines[k].hash;
        out.sorted[at[u * kFoldBuckets + fold_bucket_of(hash)]++] = {hash, static_cast<std::uint32_t>(p),
                                                                     static_cast<std::uint32_t>(k)};
      }
    }
  });
  return out;
}

// Registers one macro per folded text (on the pool: the registry's names
// depend on timing, but numbering names the macros again by first use) and
// writes each piece's folds; `text_of` gives each line's text, or kNone.
void write_hashed_folds(const std::vector<Piece>& pieces, const std::vector<PieceLines>& found,
                        const std::vector<std::size_t>& first, const std::uint32_t* text_of,
                        const std::vector<std::string_view>& texts, DictionaryManager& registry,
                        std::vector<std::string>& macro_tokens, FoldLists& folds) {
  constexpr std::uint32_t kStays = Sightings::kNone;
  macro_tokens = registry.get_or_add_macros(texts);
  std::vector<std::size_t> counts(pieces.size(), 0);
  for_each_part(pieces.size(), [&](std::size_t p) {
    counts[p] = static_cast<std::size_t>(std::count_if(text_of + first[p], text_of + first[p + 1],
                                                       [](std::uint32_t id) { return id != kStays; }));
  });
  folds.size_for(counts);
  for_each_part(pieces.size(), [&](std::size_t p) {
    std::size_t written = 0;
    for (std::size_t k = 0; k < found[p].lines.size(); ++k) {
      const std::uint32_t id = text_of[first[p] + k];
      if (id == kStays) continue;
      folds.set(p, written++, {found[p].lines[k].begin, found[p].lines[k].end, macro_tokens[id]});
    }
  });
}

}  // namespace

bool fold_by_hash(const TokenList& tokens, const std::vector<Piece>& pieces,
                  const std::vector<PieceLines>& found, const DedupConfig& config, DictionaryManager& registry,
                  std::vector<std::string>& macro_tokens, FoldLists& folds) {
  // The candidates of piece p are [first[p], first[p + 1]) in output order.
  std::vector<std::size_t> first(pieces.size() + 1, 0);
  for (std::size_t p = 0; p < pieces.size(); ++p) first[p + 1] = first[p] + found[p].lines.size();
  const std::size_t total = first.back();
  // Fewer lines are walked in order sooner than the pool's workers wake.
  constexpr std::size_t kPoolLines = 16384;
  if (total < kPoolLines) return false;
  // Per line that folds, the first line of its hash that folded: the hashes
  // alone decide on the pool, bucket by bucket, without reading any line.
  constexpr std::uint32_t kStays = Sightings::kNone;
  const BucketedLines bucketed = sort_into_buckets(pieces, found, first, total);
  const std::vector<std::size_t>& bucket_begin = bucketed.bucket_begin;
  const BucketPlace* sorted = bucketed.sorted.get();
  std::uint32_t* text_of = bucketed.text_of.get();
  std::vector<std::vector<std::string_view>> firsts(kFoldBuckets);
  std::atomic<std::size_t> distinct{0};
  for_each_part(kFoldBuckets, [&](std::size_t b) {
    Sightings sightings(bucket_begin[b + 1] - bucket_begin[b]);
    for (std::size_t i = bucket_begin[b]; i < bucket_begin[b + 1]; ++i) {
      const auto [id, seen_before] = sightings.find_or_add(sorted[i].hash);
      if (!seen_before) continue;
      if (*id == Sightings::kNone) {
        const Candidate& line = found[sorted[i].piece].lines[sorted[i].line];
        *id = static_cast<std::uint32_t>(firsts[b].size());
        firsts[b].push_back(
            std::string_view(tokens[pieces[sorted[i].piece].token].text).substr(line.begin, line.end - line.begin));
      }
      text_of[first[sorted[i].piece] + sorted[i].line] = *id;
    }
    distinct.fetch_add(sightings.size(), std::memory_order_relaxed);
  });
  if (distinct.load() >= config.max_seen) return false;
  // Every folded text gets one macro. A line is read once more, in output
  // order on the pool, to check that it is the text of the first line of
  // its hash (the first lines' texts stay at hand in the cache); the rare line
  // whose hash alone matched gets a macro of its own text afterwards.
  std::vector<std::string_view> texts;
  for (const auto& bucket : firsts) texts.insert(texts.end(), bucket.begin(), bucket.end());
  std::vector<std::size_t> text_base(kFoldBuckets + 1, 0);
  for (std::size_t b = 0; b < kFoldBuckets; ++b) text_base[b + 1] = text_base[b] + firsts[b].size();
  firsts = {};
  const auto line_text = [&](std::size_t p, const Candidate& line) {
    return std::string_view(tokens[pieces[p].token].text).substr(line.begin, line.end - line.begin);
  };
  std::vector<std::vector<std::uint32_t>> collided(pieces.size());
  for_each_part(pieces.size(), [&](std::size_t p) {
    for (std::size_t k = 0; k < found[p].lines.size(); ++k) {
      std::uint32_t& id = text_of[first[p] + k];
      if (id == kStays) continue;
      const Candidate& line = found[p].lines[k];
      id = static_cast<std::uint32_t>(text_base[fold_bucket_of(line.hash)] + id);
      if (texts[id] != line_text(p, line)) collided[p].push_back(static_cast<std::uint32_t>(k));
    }
  });
  std::unordered_map<std::string_view, std::uint32_t> collided_text;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    for (const std::uint32_t k : collided[p]) {
      const std::string_view text = line_text(p, found[p].lines[k]);
      const auto [it, added] = collided_text.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
      if (added) texts.push_back(text);
      text_of[first[p] + k] = it->second;
    }
  }
  if (texts.size() > config.max_macros) return false;
  if (texts.empty()) return true;

  write_hashed_folds(pieces, found, first, text_of, texts, registry, macro_tokens, folds);
  return true;
}

}  // namespace brevitron::finishing
