// Repeated lines are folded here, over the output, rather than as the input is
// read. Folded on reading, a repeat would have to end the paragraph it stands
// in (or the lines would come back out of order), so a pretty-printed JSON
// document with a repeated `"method": "GET",` line would reach its plugin in
// hundreds of pieces, and the worker that reached a line first would decide
// which copy stays text. Here the slicer and the plugins see every line, and
// what they write is read once more in output order: each whole line that already stood earlier
// becomes a reference to a macro whose value is the line with its LF. Plugins
// still compact their own repeats; text that passes through folds here.
//
// Token names are handed out by the registry as workers meet values, so they
// depend on timing; here they are given again in order of first appearance,
// and only entries that something refers to are written.

#include "core/compression_pipeline/finishing.hpp"

#include "core/common/flat_hash_table.hpp"
#include "core/common/huge_pages.hpp"
#include "core/common/join.hpp"
#include "core/common/pool.hpp"
#include "core/common/ordered_map.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/directory_tokens.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/path_optimizer/path_optimizer.hpp"
#include "core/utils/model_tokens.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// Texts are read in pieces of about this size, each cut just after an LF, on the worker pool.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// One task's share of the token list: a token other than text, a whole short
// text, or a run of whole lines of a long one (its last piece may end without an LF).
struct Piece {
  std::size_t token = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::vector<Piece> cut_pieces(const TokenList& tokens) {
  std::vector<Piece> pieces;
  pieces.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view text = tokens[i].text;
    if (!tokens[i].is_text() || text.size() <= kPieceBytes) {
      pieces.push_back({i, 0, text.size()});
      continue;
    }
    for (std::size_t begin = 0; begin < text.size();) {
      std::size_t end = text.size();
      if (begin + kPieceBytes < text.size()) {
        if (const std::size_t lf = text.find('\n', begin + kPieceBytes); lf != std::string_view::npos) end = lf + 1;
      }
      pieces.push_back({i, begin, end});
      begin = end;
    }
  }
  return pieces;
}

// Consecutive pieces read as one task: about this many bytes, a token other
// than text counting as a short line.
constexpr std::size_t kUnitBytes = std::size_t{1} << 20;
constexpr std::size_t kTokenWeight = 64;

// The tokens of a chunk's list, each whole, grouped in units: unit u is
// pieces [units[u], units[u + 1]). A chunk is one task among many on the
// pool, so its texts are not cut: a text renamed whole is written once,
// where one renamed in pieces would be copied again to join them.
struct Layout {
  std::vector<Piece> pieces;
  std::vector<std::size_t> units;

  std::size_t unit_count() const { return units.size() - 1; }
};

Layout lay_out(const TokenList& tokens) {
  Layout layout;
  layout.pieces.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) layout.pieces.push_back({i, 0, tokens[i].text.size()});
  layout.units.push_back(0);
  std::size_t bytes = 0;
  for (std::size_t p = 0; p < layout.pieces.size(); ++p) {
    bytes += layout.pieces[p].end - layout.pieces[p].begin + kTokenWeight;
    if (bytes >= kUnitBytes) {
      layout.units.push_back(p + 1);
      bytes = 0;
    }
  }
  if (layout.units.back() != layout.pieces.size()) layout.units.push_back(layout.pieces.size());
  return layout;
}

std::size_t find_in(std::string_view text, std::size_t from, std::size_t end, char byte) {
  if (from >= end) return std::string_view::npos;
  const void* hit = std::memchr(text.data() + from, byte, end - from);
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// Calls visit(begin, end) for every word of text[from, to) that has a token's
// form, found as expansion finds references: at each "$", the longest run of
// word characters after it.
template <typename Visit>
void for_each_token_word(std::string_view text, std::size_t from, std::size_t to, Visit visit) {
  for (std::size_t dollar = find_in(text, from, to, '$'); dollar != std::string_view::npos;) {
    const std::size_t end = reference_token_end(text, dollar);
    if (end != dollar && has_token_form(text.substr(dollar, end - dollar))) visit(dollar, end);
    dollar = find_in(text, std::max(end, dollar + 1), to, '$');
  }
}

// A line of the output that starts with kLiteralMark is the user's text kept
// literally: no line of it folds, and no word in it is renamed or counted as a
// reference (its token-shaped words only keep new names off their own).

// Whether a line of text[from, to) starts with the literal mark; `at_line_start`
// tells whether position 0 of `text` starts a line of the output.
bool has_literal_line(std::string_view text, std::size_t from, std::size_t to, bool at_line_start) {
  for (std::size_t at = find_in(text, from, to, kLiteralMark); at != std::string_view::npos;
       at = find_in(text, at + 1, to, kLiteralMark)) {
    if (at == 0 ? at_line_start : text[at - 1] == '\n') return true;
  }
  return false;
}

// From this many dictionary values on, they are read or written on the pool;
// fewer are done sooner than its workers wake (a small call never wakes it).
constexpr std::size_t kPoolValues = 4096;

// Calls f(i) for every i in [0, count) of dictionary values: on the pool
// from kPoolValues on.
template <typename F>
void for_each_value(std::size_t count, const F& f) {
  if (count >= kPoolValues) {
    for_each_index(count, f);
  } else {
    for (std::size_t i = 0; i < count; ++i) f(i);
  }
}

// Token-shaped words, looked up by view.
using WordSet = std::unordered_set<std::string, StringViewHash, std::equal_to<>>;

// Byte ranges of a text, in order.
using RangeList = std::vector<std::pair<std::size_t, std::size_t>>;

// Adds the byte range of every literal line of `text` to `out`.
void add_literal_lines(std::string_view text, bool at_line_start, RangeList& out) {
  for (std::size_t at = find_in(text, 0, text.size(), kLiteralMark); at != std::string_view::npos;
       at = find_in(text, at + 1, text.size(), kLiteralMark)) {
    if (!(at == 0 ? at_line_start : text[at - 1] == '\n')) continue;
    const std::size_t lf = find_in(text, at, text.size(), '\n');
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    out.emplace_back(at, end);
    at = end - 1;
  }
}

// Whether an inline "paths: " dictionary line starts at `pos`, a line start.
bool inline_dictionary_at(std::string_view text, std::size_t pos) {
  return text.substr(pos, kInlinePathsPrefix.size()) == kInlinePathsPrefix;
}

// Byte ranges of a text, in order, that a walk in text order passes by.
class Ranges {
 public:
  explicit Ranges(const RangeList* ranges) : ranges_(ranges) {}
  // Whether [begin, end) overlaps a range; positions must not decrease from call to call.
  bool overlaps(std::size_t begin, std::size_t end) {
    if (ranges_ == nullptr) return false;
    if (next_ == 0) {
      // A walk may start anywhere in a long text: the first call searches.
      next_ = static_cast<std::size_t>(
          std::partition_point(ranges_->begin(), ranges_->end(), [&](const auto& r) { return r.second <= begin; }) -
          ranges_->begin());
    }
    while (next_ < ranges_->size() && (*ranges_)[next_].second <= begin) ++next_;
    return next_ < ranges_->size() && (*ranges_)[next_].first < end;
  }

 private:
  const RangeList* ranges_;
  std::size_t next_ = 0;
};

// What of(token) finds in each text of `holders` (repeats allowed), worked
// out on the pool: each walks its whole text.
template <typename Of, typename Found = std::invoke_result_t<Of, std::size_t>>
std::unordered_map<std::size_t, Found> ranges_of_texts(std::vector<std::size_t> holders, Of of) {
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
  std::vector<Found> found(holders.size());
  for_each_index(holders.size(), [&](std::size_t h) { found[h] = of(holders[h]); });
  std::unordered_map<std::size_t, Found> ranges;
  ranges.reserve(holders.size());
  for (std::size_t h = 0; h < holders.size(); ++h) ranges.emplace(holders[h], std::move(found[h]));
  return ranges;
}

// Whether the output is at the start of a line where token `i` begins. Texts
// may follow each other here (they are joined after numbering), but never
// inside a line.
bool starts_line(const TokenList& tokens, std::size_t i) {
  if (i == 0) return true;
  const Token& before = tokens[i - 1];
  return !before.is_ref() && before.text.ends_with('\n');
}

// ---- Folding -------------------------------------------------------------

struct Candidate {
  std::size_t begin = 0;
  std::size_t end = 0;  // just after the LF
  std::uint64_t hash = 0;
};

struct PieceLines {
  std::vector<Candidate> lines;
  bool inline_dictionary = false;  // a line starts with "paths: "
  bool literal = false;            // a line starts with the literal mark
};

struct Fold {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view token;  // lives as long as the engine
};

// Every piece's folds in one list, piece after piece. Folding a large output
// makes a million of them: one block, sized once and written by the pool
// (each place by one thread), spares the page faults and copies of a list per
// piece grown fold by fold, which cost more than the folding itself.
class FoldLists {
 public:
  FoldLists() = default;
  FoldLists(const FoldLists&) = delete;
  FoldLists& operator=(const FoldLists&) = delete;
  ~FoldLists() { release(); }

  // Room for counts[p] folds of each piece p, written by set() before they are read.
  void size_for(const std::vector<std::size_t>& counts) {
    release();
    start_.assign(counts.size() + 1, 0);
    for (std::size_t p = 0; p < counts.size(); ++p) start_[p + 1] = start_[p] + counts[p];
    size_ = start_.back();
    if (size_ == 0) return;
    data_ = std::allocator<Fold>().allocate(size_);
    advise_huge_pages(data_, size_ * sizeof(Fold));
  }
  // The k-th fold of piece p.
  void set(std::size_t p, std::size_t k, const Fold& fold) { std::construct_at(data_ + start_[p] + k, fold); }

  std::span<const Fold> of(std::size_t p) const {
    if (start_.empty()) return {};
    return {data_ + start_[p], start_[p + 1] - start_[p]};
  }
  std::size_t size() const { return size_; }

 private:
  static_assert(std::is_trivially_copyable_v<Fold> && std::is_trivially_destructible_v<Fold>);
  void release() {
    if (data_ != nullptr) std::allocator<Fold>().deallocate(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

  Fold* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::size_t> start_;  // piece p's folds are [start_[p], start_[p + 1])
};

// Which candidate lines fold, walked in output order through `engine`.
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
  for_each_index(units, [&](std::size_t u) {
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
  for_each_index(units, [&](std::size_t u) {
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
  for_each_index(pieces.size(), [&](std::size_t p) {
    counts[p] = static_cast<std::size_t>(std::count_if(text_of + first[p], text_of + first[p + 1],
                                                       [](std::uint32_t id) { return id != kStays; }));
  });
  folds.size_for(counts);
  for_each_index(pieces.size(), [&](std::size_t p) {
    std::size_t written = 0;
    for (std::size_t k = 0; k < found[p].lines.size(); ++k) {
      const std::uint32_t id = text_of[first[p] + k];
      if (id == kStays) continue;
      folds.set(p, written++, {found[p].lines[k].begin, found[p].lines[k].end, macro_tokens[id]});
    }
  });
}

// Which candidate lines fold, the same answer as fold_in_order's without the
// walk through every line on one thread. The engine folds a line when a line
// of the same hash stood before it: its seen set holds hashes, and its
// macros are keyed by text, so a line whose hash alone matched an earlier
// one's still folds, into a macro of its own text. Here the lines are spread
// over buckets by hash and each bucket is walked in output order on the pool.
// False, deciding nothing, where the engine would have emptied its seen set
// or stopped making macros on the way (only the walk in order knows what
// follows then), and for a few lines.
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
  for_each_index(kFoldBuckets, [&](std::size_t b) {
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
  for_each_index(pieces.size(), [&](std::size_t p) {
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

// ---- Numbering -----------------------------------------------------------

struct RegistryEntry {
  TokenCategory category;
  std::string_view token;  // the registry's own copy, which outlives every rewrite of the tokens
  const std::string* value;
  std::uint32_t index;  // of the entry in the view
};

// Every entry of the registry, found by its token: an open-addressed table of
// entry indices, as every word of the output that has a token's form is looked up.
class RegistryView {
 public:
  // `on_pool`: the categories are copied on the pool (for a large output).
  explicit RegistryView(const DictionaryManager& registry, bool on_pool = false) {
    const auto copy = [&](std::size_t c) { entries_[c] = registry.entries(static_cast<TokenCategory>(c)); };
    if (on_pool) {
      for_each_index(kTokenCategories, copy);
    } else {
      for (std::size_t c = 0; c < kTokenCategories; ++c) copy(c);
    }
    std::size_t total = 0;
    for (const auto& category : entries_) total += category.size();
    by_index_.reserve(total);
    for (std::size_t c = 0; c < kTokenCategories; ++c) {
      for (const auto& [token, value] : entries_[c]) {
        by_index_.push_back({static_cast<TokenCategory>(c), token, &value, static_cast<std::uint32_t>(by_index_.size())});
      }
    }
    const std::size_t slots = flat_hash_detail::slots_for(total);
    slots_.assign(slots, kFree);
    shift_ = flat_hash_detail::shift_for(slots);
    for (const RegistryEntry& entry : by_index_) {
      std::size_t i = flat_hash_detail::home_slot(line_hash(entry.token), shift_);
      while (slots_[i] != kFree) i = (i + 1) & (slots - 1);
      slots_[i] = entry.index;
    }
  }

  bool empty() const { return by_index_.empty(); }
  std::size_t size() const { return by_index_.size(); }
  const RegistryEntry& at(std::uint32_t index) const { return by_index_[index]; }
  const RegistryEntry* find(std::string_view token) const {
    if (by_index_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = flat_hash_detail::home_slot(line_hash(token), shift_);; i = (i + 1) & mask) {
      if (slots_[i] == kFree) return nullptr;
      if (by_index_[slots_[i]].token == token) return &by_index_[slots_[i]];
    }
  }

 private:
  static constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::pair<std::string, std::string>> entries_[kTokenCategories];
  std::vector<RegistryEntry> by_index_;
  std::vector<std::uint32_t> slots_;
  unsigned shift_ = 64;
};

// The words of one unit of pieces: registry tokens in order of first
// appearance, and token-shaped words that are not the registry's (literal
// words, an inline dictionary's own tokens), which no new name may take; and
// the tokens whose own ranges (an inline path dictionary's, literal lines)
// must be known before their words are.
struct UnitWords {
  std::vector<std::uint32_t> refs;     // entry indices
  std::vector<std::uint32_t> repeats;  // entry indices named again after their first in the unit
  std::vector<std::string_view> foreign;
  std::vector<std::size_t> holders;
};

// `text[begin, end)` with every word that `name_of` gives a new name for
// (a pointer to it, or null) replaced, the `own` ranges left alone.
template <typename NameOf>
std::string rename_words_by(std::string_view text, std::size_t begin, std::size_t end, const NameOf& name_of,
                            const RangeList* own) {
  // Most short texts name nothing: a copy is all they need.
  if (find_in(text, begin, end, '$') == std::string_view::npos) return std::string(text.substr(begin, end - begin));
  // The text is written once at its length (join_views): new names are often
  // longer, and a megabyte text that outgrew its room would be copied again.
  std::vector<std::string_view> pieces;
  std::size_t copied = begin;
  Ranges own_ranges(own);
  for_each_token_word(text, begin, end, [&](std::size_t b, std::size_t e) {
    if (own_ranges.overlaps(b, e)) return;
    const std::string* name = name_of(text.substr(b, e - b));
    if (name == nullptr) return;
    pieces.push_back(text.substr(copied, b - copied));
    pieces.push_back(*name);
    copied = e;
  });
  pieces.push_back(text.substr(copied, end - copied));
  return join_views(pieces);
}

// `text[begin, end)` with every word that `renamed` maps replaced, the `own` ranges left alone.
std::string rename_words(std::string_view text, std::size_t begin, std::size_t end,
                         const std::unordered_map<std::string_view, std::string>& renamed,
                         const RangeList* own) {
  return rename_words_by(
      text, begin, end,
      [&](std::string_view word) -> const std::string* {
        const auto it = renamed.find(word);
        return it == renamed.end() ? nullptr : &it->second;
      },
      own);
}

// The new names of a view's entries, by entry index: looked up by the
// view's own table as every word of the output is written, and given without
// building a map of a hundred thousand names on one thread.
class NewNames {
 public:
  explicit NewNames(const RegistryView& view) : view_(&view), names_(view.size()) {}

  void set(std::uint32_t index, std::string name) { names_[index] = std::move(name); }
  const std::string& of(std::uint32_t index) const { return names_[index]; }
  // The new name of `word`, or null when it is not a renamed entry's token.
  const std::string* find(std::string_view word) const {
    const RegistryEntry* entry = view_->find(word);
    return entry == nullptr || names_[entry->index].empty() ? nullptr : &names_[entry->index];
  }

 private:
  const RegistryView* view_;
  std::vector<std::string> names_;
};

std::string rename_words(std::string_view text, std::size_t begin, std::size_t end, const NewNames& names,
                         const RangeList* own) {
  return rename_words_by(text, begin, end, [&](std::string_view word) { return names.find(word); }, own);
}

StringMap& category_map(Dictionary& dictionary, TokenCategory category) {
  switch (category) {
    case TokenCategory::kPath: return dictionary.paths;
    case TokenCategory::kPackage: return dictionary.packages;
    case TokenCategory::kMacro: return dictionary.macros;
    case TokenCategory::kCommand: return dictionary.flags;
  }
  return dictionary.macros;
}

// Whether a name is taken: a word of the input or output in a token's form.
using Taken = std::function<bool(std::string_view)>;

// The numbers of the first `count` names of `prefix`, 1 upwards, passing over
// those taken. Each number up to `count` is checked on its own (on the pool
// when there are many), and as many numbers after `count` as were taken among
// them are then sought in order.
std::vector<std::uint64_t> free_numbers(std::string_view prefix, std::size_t count, const Taken& taken) {
  std::vector<char> is_taken(count, 0);
  const auto check = [&](std::size_t i) { is_taken[i] = taken(numbered_token(prefix, i + 1)) ? 1 : 0; };
  for_each_value(count, check);
  std::vector<std::uint64_t> numbers;
  numbers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_taken[i]) numbers.push_back(i + 1);
  }
  for (std::uint64_t number = count + 1; numbers.size() < count; ++number) {
    if (!taken(numbered_token(prefix, number))) numbers.push_back(number);
  }
  return numbers;
}

// The registry tokens that a token list uses: tokens first, in output order,
// then the entries those refer to; with which pieces name any.
struct References {
  Layout layout;
  std::vector<char> piece_has_refs;
  // Per token that holds an inline path dictionary or a literal line: the
  // ranges whose words are not the registry's.
  std::unordered_map<std::size_t, RangeList> own_of;
  std::vector<std::string_view> order;  // views of the registry's own copies
  WordSet foreign;

  const RangeList* own_ranges(std::size_t token) const {
    if (own_of.empty()) return nullptr;
    const auto it = own_of.find(token);
    return it == own_of.end() ? nullptr : &it->second;
  }
};

// Merges the words of units read in output order into `order` (entry
// indices): the registry tokens in order of first appearance, then the entries
// that their values refer to; every other token-shaped word goes to `foreign`.
void order_references(const std::vector<UnitWords>& words, const RegistryView& view,
                      std::vector<std::uint32_t>& order, WordSet& foreign) {
  // Each entry's first appearance is the least (unit, place in the unit's
  // list) that names it, found on the pool. A slot holds that place plus one,
  // 0 while no unit names the entry.
  std::vector<std::atomic<std::uint64_t>> first(view.size());
  const auto place = [](std::size_t u, std::size_t k) { return ((static_cast<std::uint64_t>(u) << 32) | k) + 1; };
  for_each_index(words.size(), [&](std::size_t u) {
    for (std::size_t k = 0; k < words[u].refs.size(); ++k) {
      const std::uint64_t at = place(u, k);
      std::atomic<std::uint64_t>& slot = first[words[u].refs[k]];
      for (std::uint64_t now = slot.load(std::memory_order_relaxed);
           (now == 0 || at < now) && !slot.compare_exchange_weak(now, at, std::memory_order_relaxed);) {
      }
    }
  });
  // The entries in that order are each unit's first appearances in the unit's
  // order, the units one after another: counted per unit, then written to
  // their places, both on the pool.
  const auto is_first = [&](std::size_t u, std::size_t k) {
    return first[words[u].refs[k]].load(std::memory_order_relaxed) == place(u, k);
  };
  std::vector<std::size_t> starts(words.size() + 1, 0);
  for_each_index(words.size(), [&](std::size_t u) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < words[u].refs.size(); ++k) count += is_first(u, k) ? 1 : 0;
    starts[u + 1] = count;
  });
  for (std::size_t u = 0; u < words.size(); ++u) starts[u + 1] += starts[u];
  std::vector<char> referenced(view.size(), 0);
  order.resize(starts.back());
  for_each_index(words.size(), [&](std::size_t u) {
    std::size_t at = starts[u];
    for (std::size_t k = 0; k < words[u].refs.size(); ++k) {
      if (!is_first(u, k)) continue;
      referenced[words[u].refs[k]] = 1;
      order[at++] = words[u].refs[k];
    }
  });
  const auto add_foreign = [&](std::string_view word) {
    if (!foreign.contains(word)) foreign.emplace(word);
  };
  for (const UnitWords& unit : words) {
    for (std::string_view word : unit.foreign) add_foreign(word);
  }
  // The token words of the entries' values: those of the entries the units
  // name are read on the pool, so that walking them in order below only marks
  // and appends; an entry that values alone name has its value read there.
  struct ValueWords {
    std::vector<std::uint32_t> refs;  // entry indices, in the value's order
    std::vector<std::string_view> foreign;
  };
  const auto read_value = [&](std::uint32_t index, ValueWords& out) {
    const std::string_view value = *view.at(index).value;
    for_each_token_word(value, 0, value.size(), [&](std::size_t b, std::size_t e) {
      const std::string_view word = value.substr(b, e - b);
      if (const RegistryEntry* entry = view.find(word)) {
        out.refs.push_back(entry->index);
      } else {
        out.foreign.push_back(word);
      }
    });
  };
  std::vector<ValueWords> named(order.size());
  const auto read_named = [&](std::size_t i) { read_value(order[i], named[i]); };
  for_each_value(named.size(), read_named);
  for (std::size_t i = 0; i < order.size(); ++i) {
    ValueWords later;
    if (i >= named.size()) read_value(order[i], later);
    const ValueWords& value_words = i < named.size() ? named[i] : later;
    for (std::string_view word : value_words.foreign) add_foreign(word);
    for (const std::uint32_t index : value_words.refs) {
      if (std::exchange(referenced[index], 1)) continue;
      order.push_back(index);
    }
  }
}

// Reads the words of unit `u`, passing over the own ranges known so far.
void read_unit(const TokenList& tokens, const RegistryView& view, References& refs, std::size_t u, UnitWords& out) {
  out = UnitWords{};
  FlatHashSet64 seen;
  const Layout& layout = refs.layout;
  for (std::size_t p = layout.units[u]; p < layout.units[u + 1]; ++p) {
    const Piece& piece = layout.pieces[p];
    const Token& token = tokens[piece.token];
    bool has_refs = false;
    const auto note = [&](const RegistryEntry& entry) {
      has_refs = true;
      if (seen.insert(entry.index + 1)) out.refs.push_back(entry.index);
    };
    if (token.is_ref()) {
      if (const RegistryEntry* entry = view.find(token.text)) note(*entry);
      refs.piece_has_refs[p] = has_refs ? 1 : 0;
      continue;
    }
    const std::string_view text = token.text;
    const RangeList* own = refs.own_ranges(piece.token);
    Ranges own_ranges(own);
    bool inline_dictionary = false;
    for_each_token_word(text, piece.begin, piece.end, [&](std::size_t b, std::size_t e) {
      constexpr std::size_t kPrefix = kInlinePathsPrefix.size();
      if (b >= kPrefix && (b == kPrefix || text[b - kPrefix - 1] == '\n') && inline_dictionary_at(text, b - kPrefix)) {
        inline_dictionary = true;
      }
      const RegistryEntry* entry = own_ranges.overlaps(b, e) ? nullptr : view.find(text.substr(b, e - b));
      if (entry == nullptr) {
        out.foreign.push_back(text.substr(b, e - b));
      } else {
        note(*entry);
      }
    });
    refs.piece_has_refs[p] = has_refs ? 1 : 0;
    const bool literal_lines =
        own == nullptr && has_refs && has_literal_line(text, piece.begin, piece.end, starts_line(tokens, piece.token));
    if (own == nullptr && (inline_dictionary || literal_lines)) out.holders.push_back(piece.token);
  }
}

References find_references(const TokenList& tokens, const RegistryView& view) {
  References refs;
  // The words of every unit, read in parallel; the units that hold a text with
  // an inline path dictionary or a literal line are read again with that
  // text's own ranges known.
  refs.layout = lay_out(tokens);
  refs.piece_has_refs.assign(refs.layout.pieces.size(), 0);
  std::vector<UnitWords> words(refs.layout.unit_count());
  for_each_index(words.size(), [&](std::size_t u) { read_unit(tokens, view, refs, u, words[u]); });
  std::vector<std::size_t> holders;
  for (const UnitWords& unit : words) holders.insert(holders.end(), unit.holders.begin(), unit.holders.end());
  refs.own_of = ranges_of_texts(std::move(holders), [&](std::size_t token) {
    RangeList own;
    for (const InlinePathSpan& span : inline_path_spans(tokens[token].text)) {
      own.insert(own.end(), span.own.begin(), span.own.end());
    }
    add_literal_lines(tokens[token].text, starts_line(tokens, token), own);
    std::sort(own.begin(), own.end());
    return own;
  });
  std::vector<std::size_t> again;
  for (std::size_t u = 0; u < words.size(); ++u) {
    for (std::size_t p = refs.layout.units[u]; p < refs.layout.units[u + 1]; ++p) {
      if (refs.own_ranges(refs.layout.pieces[p].token) == nullptr) continue;
      again.push_back(u);
      break;
    }
  }
  for_each_index(again.size(), [&](std::size_t k) {
    read_unit(tokens, view, refs, again[k], words[again[k]]);
  });
  std::vector<std::uint32_t> order;
  order_references(words, view, order, refs.foreign);
  refs.order.reserve(order.size());
  for (const std::uint32_t index : order) refs.order.push_back(view.at(index).token);
  return refs;
}

// Writes every token that names a registry token again, on the pool.
void rename_references(TokenList& tokens, const References& refs,
                       const std::unordered_map<std::string_view, std::string>& renamed) {
  const Layout& layout = refs.layout;
  for_each_index(layout.unit_count(), [&](std::size_t u) {
    for (std::size_t p = layout.units[u]; p < layout.units[u + 1]; ++p) {
      if (refs.piece_has_refs[p] == 0) continue;
      Token& token = tokens[layout.pieces[p].token];
      token.text = token.is_ref() ? renamed.at(token.text)
                                  : rename_words(token.text, 0, token.text.size(), renamed,
                                                 refs.own_ranges(layout.pieces[p].token));
    }
  });
}

// Whether a name is taken: a word of the input or output in a token's form.
// Most runs have none: their names are then handed out without a look-up.
Taken taken_names(const DictionaryManager& registry, const WordSet& foreign) {
  const bool any_taken = registry.has_reserved_words() || !foreign.empty();
  return [&registry, &foreign, any_taken](std::string_view name) {
    return any_taken && (registry.is_reserved(name) || foreign.contains(name));
  };
}

// Names the entries of `order` (entry indices) in that order (see
// fold_and_number in the header) into `renamed`, and returns their values in
// the new names, in that order.
std::vector<std::string> name_references(const std::vector<std::uint32_t>& order, const Taken& taken,
                                         const RegistryView& view, NewNames& renamed) {
  // Each entry's place among those of its category gives its name: the
  // category's numbers are found first, and the names then made on the pool.
  std::vector<std::uint32_t> rank(order.size());
  std::size_t in_category[kTokenCategories] = {};
  for (std::size_t i = 0; i < order.size(); ++i) {
    rank[i] = static_cast<std::uint32_t>(in_category[static_cast<std::size_t>(view.at(order[i]).category)]++);
  }
  std::vector<std::uint64_t> numbers[kTokenCategories];
  for (std::size_t c = 0; c < kTokenCategories; ++c) {
    numbers[c] = free_numbers(token_prefix(static_cast<TokenCategory>(c)), in_category[c], taken);
  }
  const auto name = [&](std::size_t i) {
    const RegistryEntry& entry = view.at(order[i]);
    const std::size_t c = static_cast<std::size_t>(entry.category);
    renamed.set(entry.index, numbered_token(token_prefix(entry.category), numbers[c][rank[i]]));
  };
  // The values in their new words: on the pool when there are many (a small
  // call never wakes it).
  std::vector<std::string> values(order.size());
  const auto rename_value = [&](std::size_t i) {
    const std::string& value = *view.at(order[i]).value;
    values[i] = rename_words(value, 0, value.size(), renamed, nullptr);
  };
  for_each_value(order.size(), name);
  for_each_value(order.size(), rename_value);
  return values;
}

// The dictionary of exactly the entries of `order`, named in `renamed`, with
// `values` in their new names (taken from it), and its directories.
Dictionary dictionary_of(const std::vector<std::uint32_t>& order, const RegistryView& view, const NewNames& renamed,
                         std::vector<std::string>& values, const Taken& taken) {
  Dictionary dictionary;
  // Each category's map is sized once for the entries it takes.
  std::size_t in_category[kTokenCategories] = {};
  for (const std::uint32_t index : order) ++in_category[static_cast<std::size_t>(view.at(index).category)];
  for (std::size_t c = 0; c < kTokenCategories; ++c) category_map(dictionary, static_cast<TokenCategory>(c)).reserve(in_category[c]);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const RegistryEntry& entry = view.at(order[i]);
    category_map(dictionary, entry.category).insert_or_assign(renamed.of(entry.index), std::move(values[i]));
  }
  add_directory_tokens(dictionary, taken, DirectoryOrder::kFirstUse);
  return dictionary;
}

// What a value costs written at each use, in model tokens. It is counted at
// about the fewest tokens it may cost (fewest_model_tokens): a relative path
// or a line of common words ("src/core/compression_pipeline", "template
// <typename Sink>") is read in few whole-word tokens, and the estimate's
// letters-per-token would make a reference pay that costs more than it saves.
// An absolute path keeps the estimate: its dictionary line loses its
// directories to a directory token, so charging its full value there already
// counts it high.
std::uint64_t written_cost(std::string_view value) {
  const bool absolute = !value.empty() && value.front() == '/';
  return absolute ? estimated_model_tokens(value) : fewest_model_tokens(value);
}

// Whether `uses` references (each costing `reference`) and the dictionary
// line that names the value ("token=value" and a line break) cost fewer model
// tokens than the value (costing `written`) written at each use.
bool reference_pays(std::uint64_t uses, std::uint64_t written, std::uint64_t reference) {
  return uses * written > uses * reference + reference + 1 + written + 1;
}

// The entries of `order` whose references do not pay for their dictionary
// line (see reference_pays): a path or a line named once, a short word named
// a few times. They are written in place of their references instead, and
// leave `order`; the result marks them by entry index. Only entries whose
// values name no other entry go, so that what the others count stays true.
std::vector<char> take_out_unpaid_entries(const std::vector<UnitWords>& words, const RegistryView& view,
                                          std::vector<std::uint32_t>& order) {
  std::vector<std::uint64_t> uses(view.size(), 0);
  for (const UnitWords& unit : words) {
    for (const std::uint32_t index : unit.refs) ++uses[index];
    for (const std::uint32_t index : unit.repeats) ++uses[index];
  }
  // What each value costs written, and the entries it names, read on the pool
  // when there are many; the uses they add are summed in order below.
  std::vector<std::uint64_t> written(order.size(), 0);
  std::vector<std::vector<std::uint32_t>> inner(order.size());
  for_each_value(order.size(), [&](std::size_t i) {
    const std::string_view value = *view.at(order[i]).value;
    written[i] = written_cost(value);
    for_each_token_word(value, 0, value.size(), [&](std::size_t b, std::size_t e) {
      if (const RegistryEntry* entry = view.find(value.substr(b, e - b))) inner[i].push_back(entry->index);
    });
  });
  std::vector<char> names_others(view.size(), 0);
  std::size_t in_category[kTokenCategories] = {};
  for (std::size_t i = 0; i < order.size(); ++i) {
    ++in_category[static_cast<std::size_t>(view.at(order[i]).category)];
    for (const std::uint32_t index : inner[i]) ++uses[index];
    if (!inner[i].empty()) names_others[order[i]] = 1;
  }
  inner = {};
  // Whether an entry pays with names as long as `counts` entries of each
  // category get: a category's longest name costs the same for each of its
  // entries. Names grow with the number of entries written, so the choice is
  // made twice: first with every entry counted, then with only those that
  // paid (a long listing's thousands of paths named once would otherwise make
  // the names of the rest too long to pay).
  std::uint64_t reference[kTokenCategories] = {};
  const auto price_names = [&](const std::size_t* counts) {
    for (std::size_t c = 0; c < kTokenCategories; ++c) {
      reference[c] = estimated_model_tokens(numbered_token(token_prefix(static_cast<TokenCategory>(c)), counts[c]));
    }
  };
  const auto pays = [&](std::size_t i) {
    const RegistryEntry& entry = view.at(order[i]);
    return names_others[order[i]] || entry.value->empty() ||
           reference_pays(uses[order[i]], written[i], reference[static_cast<std::size_t>(entry.category)]);
  };
  price_names(in_category);
  std::size_t paying[kTokenCategories] = {};
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (pays(i)) ++paying[static_cast<std::size_t>(view.at(order[i]).category)];
  }
  price_names(paying);
  std::vector<char> unpaid(view.size(), 0);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (pays(i)) {
      order[kept++] = order[i];
    } else {
      unpaid[order[i]] = 1;
    }
  }
  order.resize(kept);
  return unpaid;
}

// Whether piece p is the last of its token.
bool last_of_token(const std::vector<Piece>& pieces, std::size_t p) {
  return p + 1 == pieces.size() || pieces[p + 1].token != pieces[p].token;
}

// Where the tokens that each piece writes go in the written list.
struct WriteCounts {
  std::vector<std::size_t> at;            // the first place a piece opens
  std::vector<char> joins_before;         // its first token is a text that joins the one before
  std::vector<std::size_t> joined_places;  // places that texts of several pieces are joined into
  std::size_t places = 0;                 // the list's length
};

// The places a piece's tokens take, one after another: a text that follows a
// text (a reference written as its value, or the text after it) shares its place.
class PlaceWalk {
 public:
  explicit PlaceWalk(std::size_t first) : next_(first) {}
  // The place of the next token, and whether it joins the one before.
  std::pair<std::size_t, bool> take(bool text) {
    const bool joins = text && last_text_ && any_;
    any_ = true;
    last_text_ = text;
    return {joins ? next_ - 1 : next_++, joins};
  }

 private:
  std::size_t next_;
  bool any_ = false;
  bool last_text_ = false;
};

// Counts what each piece writes, on the pool: a piece of a text that is not
// `cut` writes the token whole (its first piece does), a cut one each text
// between its folds (from `text_from` on) and each fold, and the last piece of
// a text the text after its last fold. A text written next to a text joins it;
// `as_text(reference)` tells whether a reference is written as a text.
template <typename AsText>
WriteCounts write_counts(const TokenList& tokens, const std::vector<Piece>& pieces, const FoldLists& folds,
                         const std::vector<char>& cut, const std::vector<std::size_t>& text_from,
                         const AsText& as_text) {
  struct Written {
    std::size_t count = 0;
    bool first_text = false;
    bool last_text = false;
    std::vector<std::size_t> inner_joins;  // its tokens (by place from its first) that texts join into
  };
  std::vector<Written> written_by(pieces.size());
  for_each_index(pieces.size(), [&](std::size_t p) {
    const Piece& piece = pieces[p];
    Written& w = written_by[p];
    PlaceWalk walk(0);
    const auto add = [&](bool text) {
      const auto [place, joins] = walk.take(text);
      if (joins) {
        if (w.inner_joins.empty() || w.inner_joins.back() != place) w.inner_joins.push_back(place);
        return;
      }
      if (w.count++ == 0) w.first_text = text;
      w.last_text = text;
    };
    const Token& token = tokens[piece.token];
    if (!cut[piece.token]) {
      if (piece.begin == 0) add(token.is_text() || (token.is_ref() && as_text(token.text)));
      return;
    }
    std::size_t from = text_from[p];
    for (const Fold& fold : folds.of(p)) {
      if (fold.begin > from) add(true);
      add(as_text(fold.token));
      from = fold.end;
    }
    if (last_of_token(pieces, p) && from < token.text.size()) add(true);
  });
  WriteCounts counts;
  counts.at.assign(pieces.size() + 1, 0);
  counts.joins_before.assign(pieces.size(), 0);
  bool after_text = false;
  std::size_t places = 0;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    counts.at[p] = places;
    const Written& w = written_by[p];
    if (w.count != 0) {
      if (w.first_text && after_text) {
        counts.joins_before[p] = 1;
        counts.joined_places.push_back(places - 1);
      }
      const std::size_t first_place = places - counts.joins_before[p];
      for (const std::size_t k : w.inner_joins) counts.joined_places.push_back(first_place + k);
      places += w.count - counts.joins_before[p];
      after_text = w.last_text;
    }
  }
  counts.at[pieces.size()] = places;
  counts.places = places;
  return counts;
}

// Work that takes milliseconds on one thread and that the steps after it do
// not read: for a large output it runs on a thread of its own meanwhile (as a
// task of the pool it could wait behind the loops that follow and then run
// alone after them); otherwise right away. wait() is where its result is
// needed: it joins the thread and rethrows what the work threw. `work` must
// outlive the Aside.
class Aside {
 public:
  template <typename Work>
  Aside(bool apart, const Work& work) {
    if (!apart) {
      work();
      return;
    }
    thread_ = std::jthread([this, &work] {
      try {
        work();
      } catch (...) {
        failed_ = std::current_exception();
      }
    });
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;

  void wait() {
    if (!thread_.joinable()) return;
    thread_.join();
    if (failed_) std::rethrow_exception(failed_);
  }

 private:
  std::exception_ptr failed_;
  std::jthread thread_;  // joined before failed_ goes
};

// What an inline path dictionary governs keeps its place (no line of it
// folds) and its own tokens (its words are not the run's); so do literal lines.
struct Kept {
  RangeList governed;
  RangeList own;
};

// Folding and numbering over one output, phase by phase: each phase is a
// member below, run in the order run() gives, and leaves what the next reads
// in the members.
class Finisher {
 public:
  Finisher(TokenList& tokens, const DedupConfig* config, DictionaryManager& registry, EntryChoice choice)
      : tokens_(tokens),
        config_(config),
        registry_(registry),
        choice_(choice),
        pieces_(cut_pieces(tokens)),
        engine_(config == nullptr ? DedupConfig{} : *config) {}

  Dictionary run() {
    find_lines();
    keep_in_place();
    // Everything else is decided in output order, so the first copy of a line stays text.
    if (config_ != nullptr) fold_repeats();
    // A line of tens of bytes each: its room goes to the texts written below.
    std::vector<PieceLines>().swap(found_);

    // An output of megabytes: its registry is copied on the pool, and the list
    // it is written to is made on the pool meanwhile (a small call never wakes it).
    constexpr std::size_t kPoolBytes = std::size_t{4} << 20;
    std::size_t bytes = 0;
    for (const Piece& piece : pieces_) bytes += piece.end - piece.begin;
    large_ = bytes >= kPoolBytes;
    // What each piece writes (see write_counts), and so the written
    // list's length, is known once the folds are: a text that only names a
    // token is written again as one text all the same. Making a million tokens
    // takes milliseconds on one thread: the list is made aside while the words
    // are read and named.
    const std::size_t length = lay_out_folds();
    const auto make_list = [this, length] {
      out_.reserve(length);
      advise_huge_pages(out_.data(), length * sizeof(Token));
      out_.resize(length);
    };
    Aside making(large_, make_list);
    view_.emplace(registry_, large_);
    read_words();
    name_entries();
    // Filling the dictionary's maps takes milliseconds on one thread: it is
    // done aside while the tokens are written below (which read the names and
    // the view only).
    Dictionary dictionary;
    const auto fill_dictionary = [&] { dictionary = dictionary_of(order_, *view_, *renamed_, values_, taken_); };
    Aside filling(large_, fill_dictionary);

    lay_out_places(length);
    making.wait();
    // References written as their values join the texts beside them: the list is shorter.
    out_.resize(counts_.places);
    write_pieces();
    join_parts();
    tokens_ = std::move(out_);
    filling.wait();
    return dictionary;
  }

  // Whether the output was megabytes, finished on the pool.
  bool large() const { return large_; }

  // The parts were copies made only to be joined. The large ones (pieces of
  // texts of megabytes) give their pages back: what is written after the
  // finishing, the output's JSON, takes fresh pages, and would otherwise
  // stack on tens of megabytes that nothing uses any more.
  void give_back_parts() const {
    for (const Parts& piece_parts : parts_) {
      for (const std::string& part : piece_parts.owned) release_pages(part.data(), part.capacity());
    }
  }

 private:
  const RangeList* own_of(std::size_t token) const {
    const auto it = kept_.find(token);
    return it == kept_.end() ? nullptr : &it->second.own;
  }

  // Whole lines long enough to fold, with their hashes, read in parallel; and
  // which pieces hold an inline path dictionary or a literal line.
  void find_lines() {
    const std::uint64_t min_bytes = config_ == nullptr ? 0 : config_->min_bytes();
    found_.resize(pieces_.size());
    for_each_index(pieces_.size(), [&](std::size_t p) {
      const Piece& piece = pieces_[p];
      const Token& token = tokens_[piece.token];
      if (token.is_ref()) return;
      const std::string_view text = token.text;
      PieceLines& lines = found_[p];
      // A piece after a token's first begins a line; the first may continue a
      // line that an earlier token began (a word there is still taken for an
      // inline dictionary, as the dictionary's reader would).
      const bool at_line_start = piece.begin > 0 || starts_line(tokens_, piece.token);
      const bool folds = config_ != nullptr && token.is_text();
      for (std::size_t pos = piece.begin; pos < piece.end;) {
        const std::size_t lf = find_in(text, pos, piece.end, '\n');
        const std::size_t end = lf == std::string_view::npos ? piece.end : lf + 1;
        if (inline_dictionary_at(text, pos)) lines.inline_dictionary = true;
        const bool line_start = pos > piece.begin || at_line_start;
        if (line_start && text[pos] == kLiteralMark) {
          lines.literal = true;
        } else if (folds && line_start && lf != std::string_view::npos && end - pos >= min_bytes) {
          const std::string_view line = text.substr(pos, end - pos);
          lines.lines.push_back({pos, end, line_hash(line)});
        }
        pos = end;
      }
    });
  }

  // The ranges each text holding an inline path dictionary or a literal line keeps.
  void keep_in_place() {
    std::vector<std::size_t> holders;
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      if (found_[p].inline_dictionary || found_[p].literal) holders.push_back(pieces_[p].token);
    }
    kept_ = ranges_of_texts(std::move(holders), [&](std::size_t token) {
      Kept out;
      for (const InlinePathSpan& span : inline_path_spans(tokens_[token].text)) {
        out.governed.emplace_back(span.begin, span.end);
        out.own.insert(out.own.end(), span.own.begin(), span.own.end());
      }
      add_literal_lines(tokens_[token].text, starts_line(tokens_, token), out.own);
      std::sort(out.own.begin(), out.own.end());
      return out;
    });
  }

  // Each whole line that already stood earlier becomes a fold (a reference to
  // its macro), but none that an inline dictionary governs.
  void fold_repeats() {
    for_each_index(pieces_.size(), [&](std::size_t p) {
      const auto spans = kept_.find(pieces_[p].token);
      if (spans == kept_.end()) return;
      Ranges kept_in_place(&spans->second.governed);
      std::erase_if(found_[p].lines, [&](const Candidate& line) { return kept_in_place.overlaps(line.begin, line.end); });
    });
    const bool decided = config_->hash == &line_hash &&
                         fold_by_hash(tokens_, pieces_, found_, *config_, registry_, macro_tokens_, folds_);
    if (!decided) fold_in_order(tokens_, pieces_, found_, engine_, registry_, folds_);
  }

  // Where the text before each piece's first fold starts, and which texts
  // folds cut; gives the written list's length.
  std::size_t lay_out_folds() {
    text_from_.assign(pieces_.size(), 0);
    for (std::size_t p = 0, from = 0; p < pieces_.size(); ++p) {
      if (pieces_[p].begin == 0) from = 0;
      text_from_[p] = from;
      if (!folds_.of(p).empty()) from = folds_.of(p).back().end;
    }
    cut_.assign(tokens_.size(), 0);
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      if (tokens_[pieces_[p].token].is_text() && !folds_.of(p).empty()) cut_[pieces_[p].token] = 1;
    }
    // The names are not known yet: every reference counts as one, and the
    // list may come out shorter once some are written as their values.
    return write_counts(tokens_, pieces_, folds_, cut_, text_from_, [](std::string_view) { return false; }).places;
  }

  // The words of every piece, with each fold standing for its line, in output order.
  void read_words() {
    const RegistryView& view = *view_;
    words_.resize(pieces_.size());
    has_refs_.assign(pieces_.size(), 0);
    for_each_index(pieces_.size(), [&](std::size_t p) {
      const Piece& piece = pieces_[p];
      const Token& token = tokens_[piece.token];
      FlatHashSet64 seen;
      const auto note = [&](std::string_view word) {
        const RegistryEntry* entry = view.find(word);
        if (entry == nullptr) return false;
        has_refs_[p] = 1;
        if (seen.insert(entry->index + 1)) {
          words_[p].refs.push_back(entry->index);
        } else {
          words_[p].repeats.push_back(entry->index);
        }
        return true;
      };
      if (token.is_ref()) {
        note(token.text);
        return;
      }
      const std::string_view text = token.text;
      Ranges own(own_of(piece.token));
      const auto read = [&](std::size_t from, std::size_t to) {
        for_each_token_word(text, from, to, [&](std::size_t b, std::size_t e) {
          const std::string_view word = text.substr(b, e - b);
          if (own.overlaps(b, e) || !note(word)) words_[p].foreign.push_back(word);
        });
      };
      std::size_t pos = piece.begin;
      for (const Fold& fold : folds_.of(p)) {
        read(pos, fold.begin);
        note(fold.token);
        pos = fold.end;
      }
      read(pos, piece.end);
    });
  }

  // The entries written, in order of first use, and their new names; an
  // entry that does not pay for its line is written at each use: its "new
  // name" is its value.
  void name_entries() {
    const RegistryView& view = *view_;
    order_references(words_, view, order_, foreign_);
    renamed_.emplace(view);
    if (choice_ == EntryChoice::kWhereTheyPay) unpaid_ = take_out_unpaid_entries(words_, view, order_);
    for (std::uint32_t index = 0; index < unpaid_.size(); ++index) {
      if (!unpaid_[index]) continue;
      renamed_->set(index, *view.at(index).value);
      any_unpaid_ = true;
    }
    taken_ = taken_names(registry_, foreign_);
    values_ = name_references(order_, taken_, view, *renamed_);
    words_ = {};
  }

  // A text that folds or names a token is written again: cut at its folds, a
  // text between two folds (or before the first, or after the last) is one
  // token, though it may cross from one piece into the next. Each fold stands
  // for the text just before it and its reference; the last piece of a text
  // also for the text after its last fold. Texts that end up side by side
  // (the last of one token and the first of the next, or a reference written
  // as its value and the texts around it) share one place, so the list comes
  // out with its adjacent texts joined. Counted here in output order, the
  // tokens are then written to their places on the pool.
  void lay_out_places([[maybe_unused]] std::size_t length) {
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      if (tokens_[pieces_[p].token].is_text() && has_refs_[p]) cut_[pieces_[p].token] = 1;
    }
    counts_ = write_counts(tokens_, pieces_, folds_, cut_, text_from_,
                           [this](std::string_view token) { return written_as_value(token); });
    assert(counts_.places <= length);
    shared_.assign(counts_.places, 0);  // per place: texts joined into it
    for (const std::size_t place : counts_.joined_places) shared_[place] = 1;
    // Where the text after a piece's last fold goes when it runs on into the
    // next piece: the first token of the next piece that folds or ends the text.
    runs_into_.assign(pieces_.size(), 0);
    for (std::size_t p = pieces_.size(), next = 0; p-- > 0;) {
      if (!cut_[pieces_[p].token]) continue;
      runs_into_[p] = next;
      if (!folds_.of(p).empty() || last_of_token(pieces_, p)) next = first_place(p);
    }
  }

  // The place of a piece's first token.
  std::size_t first_place(std::size_t p) const { return counts_.at[p] - (counts_.joins_before[p] ? 1 : 0); }

  // Whether a reference is written as its value: its entry is not written.
  bool written_as_value(std::string_view token) const {
    const RegistryEntry* entry = any_unpaid_ ? view_->find(token) : nullptr;
    return entry != nullptr && unpaid_[entry->index];
  }

  // A reference token, or the text of its value when the entry is not written.
  Token reference(std::string_view token) const {
    const RegistryEntry* entry = any_unpaid_ ? view_->find(token) : nullptr;
    if (entry != nullptr && unpaid_[entry->index]) return Token::make_text(*entry->value);
    const std::string* name = renamed_->find(token);
    return Token::make_ref(name == nullptr ? std::string(token) : *name);
  }

  // Every piece's tokens to their places; the parts of texts that several
  // pieces (or tokens) make up are kept by their piece, to be joined after.
  void write_pieces() {
    parts_.resize(pieces_.size());
    // Per text written again, its pieces still to be written.
    std::vector<std::atomic<std::uint32_t>> pieces_left(tokens_.size());
    for (const Piece& piece : pieces_) {
      if (cut_[piece.token]) pieces_left[piece.token].fetch_add(1, std::memory_order_relaxed);
    }
    for_each_index(pieces_.size(), [&](std::size_t p) {
      if (!cut_[pieces_[p].token]) {
        write_whole(p);
        return;
      }
      write_cut(p);
      // A piece reads its own bytes only: the last of a text to be written frees it.
      const std::size_t token = pieces_[p].token;
      if (pieces_left[token].fetch_sub(1, std::memory_order_acq_rel) == 1) std::string().swap(tokens_[token].text);
    });
  }

  // Piece p of a token that is not cut: the token, renamed, at its place.
  void write_whole(std::size_t p) {
    const Piece& piece = pieces_[p];
    if (piece.begin != 0) return;
    Token& token = tokens_[piece.token];
    const std::size_t place = first_place(p);
    if (has_refs_[p]) {
      if (token.is_ref()) {
        token = reference(token.text);
      } else {
        token.text = rename_words(token.text, 0, token.text.size(), *renamed_, own_of(piece.token));
      }
    }
    if (shared_[place]) {
      parts_[p].views.emplace_back(place, token.text);  // the token stays until the parts are joined
    } else {
      out_[place] = std::move(token);
    }
  }

  // Piece p of a text cut at its folds: its texts and references at their places.
  void write_cut(std::size_t p) {
    const Piece& piece = pieces_[p];
    const std::string& text = tokens_[piece.token].text;
    const RangeList* own = own_of(piece.token);
    const auto written = [&](std::size_t b, std::size_t e) {
      return has_refs_[p] ? rename_words(text, b, e, *renamed_, own) : text.substr(b, e - b);
    };
    const auto add_part = [&](std::size_t at_place, std::size_t b, std::size_t e) {
      parts_[p].views.emplace_back(at_place, parts_[p].owned.emplace_back(written(b, e)));
    };
    // The text [b, e) at place `at_place`: whole when it began in this piece and has its place alone.
    const auto write = [&](std::size_t at_place, std::size_t b, std::size_t e) {
      if (b >= piece.begin && !shared_[at_place]) {
        out_[at_place] = Token::make_text(written(b, e));
      } else {
        add_part(at_place, std::max(b, piece.begin), e);
      }
    };
    // The places as write_counts counted them.
    PlaceWalk walk(first_place(p));
    std::size_t pos = text_from_[p];
    for (const Fold& fold : folds_.of(p)) {
      if (fold.begin > pos) write(walk.take(true).first, pos, fold.begin);
      Token folded = reference(fold.token);
      const std::size_t place = walk.take(folded.is_text()).first;
      if (folded.is_text() && shared_[place]) {
        parts_[p].views.emplace_back(place, parts_[p].owned.emplace_back(std::move(folded.text)));
      } else {
        out_[place] = std::move(folded);
      }
      pos = fold.end;
    }
    if (last_of_token(pieces_, p)) {
      if (pos < text.size()) write(walk.take(true).first, pos, text.size());
    } else if (std::max(pos, piece.begin) < piece.end) {
      add_part(runs_into_[p], std::max(pos, piece.begin), piece.end);
    }
  }

  // Texts of several parts are joined, each from its parts in output order.
  void join_parts() {
    std::vector<std::vector<std::string_view>> joined;
    std::vector<std::size_t> joined_place;
    for (const Parts& piece_parts : parts_) {
      for (const auto& [place, part] : piece_parts.views) {
        if (joined_place.empty() || joined_place.back() != place) {
          joined_place.push_back(place);
          joined.emplace_back();
        }
        joined.back().push_back(part);
      }
    }
    for_each_index(joined.size(), [&](std::size_t k) {
      out_[joined_place[k]] = Token::make_text(join_views(joined[k]));
    });
  }

  TokenList& tokens_;
  const DedupConfig* config_;
  DictionaryManager& registry_;
  EntryChoice choice_;
  const std::vector<Piece> pieces_;
  std::vector<PieceLines> found_;
  std::unordered_map<std::size_t, Kept> kept_;
  FoldLists folds_;
  std::vector<std::string> macro_tokens_;  // the folds' tokens live here or in the engine
  DedupEngine engine_;
  std::vector<std::size_t> text_from_;  // where the text before the piece's first fold starts
  std::vector<char> cut_;               // per token: written again, cut at its folds or renamed
  TokenList out_;
  std::optional<RegistryView> view_;
  std::vector<UnitWords> words_;
  std::vector<char> has_refs_;
  std::vector<std::uint32_t> order_;
  WordSet foreign_;  // token-shaped words that are not the registry's: read by taken_
  std::optional<NewNames> renamed_;
  std::vector<char> unpaid_;
  bool any_unpaid_ = false;
  Taken taken_;
  std::vector<std::string> values_;
  WriteCounts counts_;
  std::vector<char> shared_;
  std::vector<std::size_t> runs_into_;
  // Parts of the texts that several pieces (or tokens) make up, by place, in
  // output order; the renamed ones are held by their piece.
  struct Parts {
    std::vector<std::pair<std::size_t, std::string_view>> views;
    std::deque<std::string> owned;
  };
  std::vector<Parts> parts_;
  bool large_ = false;
};

}  // namespace

void join_split_lines(TokenList& tokens) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (kept > 0 && tokens[i].is_text() && tokens[kept - 1].is_text() &&
        !tokens[kept - 1].text.ends_with('\n')) {
      tokens[kept - 1].text.append(tokens[i].text);
      continue;
    }
    if (kept != i) tokens[kept] = std::move(tokens[i]);
    ++kept;
  }
  tokens.resize(kept);
}

Dictionary fold_and_number(TokenList& tokens, const DedupConfig* config, DictionaryManager& registry,
                           EntryChoice choice, std::jthread* leftovers) {
  auto finisher = std::make_unique<Finisher>(tokens, config, registry, choice);
  Dictionary dictionary = finisher->run();
  // Giving back the parts' pages is a system call over each, and freeing the
  // tables a million small frees: on the 100 MiB real-log mix about 15 ms on
  // the pool that the rest of the call waited for.
  if (leftovers != nullptr && finisher->large()) {
    *leftovers = std::jthread([finisher = std::move(finisher)] { finisher->give_back_parts(); });
  } else {
    finisher->give_back_parts();
  }
  return dictionary;
}


struct ChunkTokens::State {
  explicit State(const DictionaryManager& chunk) : view(chunk) {}
  RegistryView view;
  References refs;
  std::unordered_map<std::string_view, std::string> renamed;
};

ChunkTokens::ChunkTokens(TokenList& tokens, const DictionaryManager& chunk)
    : tokens_(&tokens), state_(std::make_unique<State>(chunk)) {
  if (!state_->view.empty()) state_->refs = find_references(tokens, state_->view);
}

ChunkTokens::ChunkTokens(ChunkTokens&&) noexcept = default;
ChunkTokens& ChunkTokens::operator=(ChunkTokens&&) noexcept = default;
ChunkTokens::~ChunkTokens() = default;

void ChunkTokens::adopt(DictionaryManager& run) {
  const RegistryView& view = state_->view;
  auto& renamed = state_->renamed;
  renamed.reserve(state_->refs.order.size());
  // An entry whose value names other entries is registered after them, with
  // their names in the run: the value is what the run stores.
  std::unordered_set<std::string_view> in_progress;
  const std::function<void(std::string_view)> adopt_entry = [&](std::string_view old) {
    if (renamed.contains(old) || !in_progress.insert(old).second) return;
    const RegistryEntry& entry = *view.find(old);
    for_each_token_word(*entry.value, 0, entry.value->size(), [&](std::size_t b, std::size_t e) {
      if (const RegistryEntry* inner = view.find(std::string_view(*entry.value).substr(b, e - b))) {
        adopt_entry(inner->token);
      }
    });
    renamed.emplace(old, run.get_or_add_entry(entry.category, rename_words(*entry.value, 0, entry.value->size(), renamed, nullptr)));
  };
  for (std::string_view old : state_->refs.order) adopt_entry(old);
}

void ChunkTokens::rename() {
  if (!state_->renamed.empty()) rename_references(*tokens_, state_->refs, state_->renamed);
  state_.reset();
}

}  // namespace brevitron
