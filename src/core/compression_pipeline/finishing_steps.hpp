#pragma once
// What the stages of the finishing step share: the output cut into pieces
// for the pool, the folds that repeated lines become, the registry as the
// numbering reads it, and the words of the output. Folding (folding.cpp) and
// numbering (numbering.cpp) fill them in; finishing.cpp runs the stages in
// order and writes the tokens again. Only the pipeline's own files include
// this.

#include "core/common/flat_hash_table.hpp"
#include "core/common/huge_pages.hpp"
#include "core/common/join.hpp"
#include "core/common/ordered_map.hpp"
#include "core/common/pool.hpp"
#include "core/compression/records.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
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

namespace brevitron::finishing {

// Texts are read in pieces of about this size, each cut just after an LF, on the worker pool.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// One task's share of the token list: a token other than text, a whole short
// text, or a run of whole lines of a long one (its last piece may end without an LF).
struct Piece {
  std::size_t token = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

inline std::vector<Piece> cut_pieces(const TokenList& tokens) {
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
inline constexpr std::size_t kUnitBytes = std::size_t{1} << 20;
inline constexpr std::size_t kTokenWeight = 64;

// The tokens of a chunk's list, each whole, grouped in units: unit u is
// pieces [units[u], units[u + 1]). A chunk is one task among many on the
// pool, so its texts are not cut: a text renamed whole is written once,
// where one renamed in pieces would be copied again to join them.
struct Layout {
  std::vector<Piece> pieces;
  std::vector<std::size_t> units;

  std::size_t unit_count() const { return units.size() - 1; }
};

inline Layout lay_out(const TokenList& tokens) {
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

inline std::size_t find_in(std::string_view text, std::size_t from, std::size_t end, char byte) {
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
inline bool has_literal_line(std::string_view text, std::size_t from, std::size_t to, bool at_line_start) {
  for (std::size_t at = find_in(text, from, to, kLiteralMark); at != std::string_view::npos;
       at = find_in(text, at + 1, to, kLiteralMark)) {
    if (at == 0 ? at_line_start : text[at - 1] == '\n') return true;
  }
  return false;
}

// An output under this many bytes is finished on the caller's thread alone:
// its loops take less time than the pool takes to start, and a process that
// makes one such call (a hook, once per command) would otherwise load and
// start the pool for it.
inline constexpr std::size_t kPoolOutputBytes = std::size_t{256} << 10;

// Whether the output being finished on this thread is finished without the
// pool; set for the length of one finishing by FinishingAlone.
inline thread_local bool t_finishing_alone = false;

class FinishingAlone {
 public:
  explicit FinishingAlone(bool alone) : before_(std::exchange(t_finishing_alone, alone)) {}
  FinishingAlone(const FinishingAlone&) = delete;
  FinishingAlone& operator=(const FinishingAlone&) = delete;
  ~FinishingAlone() { t_finishing_alone = before_; }

 private:
  bool before_;
};

// Calls f(i) for every i in [0, count): on the pool when there are several,
// unless the output is finished alone. Each f(i) writes its own results only,
// so the order they run in changes nothing.
template <typename F>
void for_each_part(std::size_t count, const F& f) {
  if (t_finishing_alone) {
    for (std::size_t i = 0; i < count; ++i) f(i);
  } else {
    for_each_index(count, f);
  }
}

// From this many dictionary values on, they are read or written on the pool;
// fewer are done sooner than its workers wake (a small call never wakes it).
inline constexpr std::size_t kPoolValues = 4096;

// Calls f(i) for every i in [0, count) of dictionary values: on the pool
// from kPoolValues on.
template <typename F>
void for_each_value(std::size_t count, const F& f) {
  if (count >= kPoolValues) {
    for_each_part(count, f);
  } else {
    for (std::size_t i = 0; i < count; ++i) f(i);
  }
}

// Token-shaped words, looked up by view.
using WordSet = std::unordered_set<std::string, StringViewHash, std::equal_to<>>;

// Byte ranges of a text, in order.
using RangeList = std::vector<std::pair<std::size_t, std::size_t>>;

// Adds the byte range of every literal line of `text` to `out`.
inline void add_literal_lines(std::string_view text, bool at_line_start, RangeList& out) {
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
inline bool inline_dictionary_at(std::string_view text, std::size_t pos) {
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
  for_each_part(holders.size(), [&](std::size_t h) { found[h] = of(holders[h]); });
  std::unordered_map<std::size_t, Found> ranges;
  ranges.reserve(holders.size());
  for (std::size_t h = 0; h < holders.size(); ++h) ranges.emplace(holders[h], std::move(found[h]));
  return ranges;
}

// Whether the output is at the start of a line where token `i` begins. Texts
// may follow each other here (they are joined after numbering), but never
// inside a line.
inline bool starts_line(const TokenList& tokens, std::size_t i) {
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
                   DedupEngine& engine, DictionaryManager& registry, FoldLists& folds);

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
                  std::vector<std::string>& macro_tokens, FoldLists& folds);

// ---- Numbering -----------------------------------------------------------

struct RegistryEntry {
  TokenCategory category;
  std::string_view token;  // the registry's own copy, which outlives every rewrite of the tokens
  const std::string* value;  // the registry's own too
  std::uint32_t index;  // of the entry in the view
};

// Every entry of the registry, found by its token: an open-addressed table of
// entry indices, as every word of the output that has a token's form is looked up.
class RegistryView {
 public:
  // `on_pool`: the categories are copied on the pool (for a large output).
  explicit RegistryView(const DictionaryManager& registry, bool on_pool = false) {
    // Views of the registry's strings, not copies: a large output's registry
    // holds megabytes of values, nearly all of them only read here.
    const auto copy = [&](std::size_t c) { entries_[c] = registry.entry_views(static_cast<TokenCategory>(c)); };
    if (on_pool) {
      for_each_part(kTokenCategories, copy);
    } else {
      for (std::size_t c = 0; c < kTokenCategories; ++c) copy(c);
    }
    std::size_t total = 0;
    for (const auto& category : entries_) total += category.size();
    by_index_.reserve(total);
    for (std::size_t c = 0; c < kTokenCategories; ++c) {
      for (const auto& [token, value] : entries_[c]) {
        by_index_.push_back({static_cast<TokenCategory>(c), token, value, static_cast<std::uint32_t>(by_index_.size())});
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
  std::vector<DictionaryManager::EntryView> entries_[kTokenCategories];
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
                         const RangeList* own);

// The new names of a view's entries, by entry index: looked up by the
// view's own table as every word of the output is written, and given without
// building a map of a hundred thousand names on one thread.
class NewNames {
 public:
  explicit NewNames(const RegistryView& view) : view_(&view), names_(view.size()), as_value_(view.size(), nullptr) {}

  void set(std::uint32_t index, std::string name) {
    names_[index] = std::move(name);
    as_value_[index] = nullptr;
  }
  // The entry is written as its value (the registry's string, not a copy:
  // a large output may write megabytes of values so).
  void set_value(std::uint32_t index, const std::string* value) { as_value_[index] = value; }
  const std::string& of(std::uint32_t index) const {
    return as_value_[index] != nullptr ? *as_value_[index] : names_[index];
  }
  // The new name of `word`, or null when it is not a renamed entry's token.
  const std::string* find(std::string_view word) const {
    const RegistryEntry* entry = view_->find(word);
    if (entry == nullptr) return nullptr;
    const std::string& name = of(entry->index);
    return name.empty() ? nullptr : &name;
  }

 private:
  const RegistryView* view_;
  std::vector<std::string> names_;
  std::vector<const std::string*> as_value_;
};

std::string rename_words(std::string_view text, std::size_t begin, std::size_t end, const NewNames& names,
                         const RangeList* own);

// Whether a name is taken: a word of the input or output in a token's form.
using Taken = std::function<bool(std::string_view)>;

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
                      std::vector<std::uint32_t>& order, WordSet& foreign);

// The registry tokens that `tokens` use, read on the pool.
References find_references(const TokenList& tokens, const RegistryView& view);

// Writes every token that names a registry token again, on the pool.
void rename_references(TokenList& tokens, const References& refs,
                       const std::unordered_map<std::string_view, std::string>& renamed);

// Whether a name is taken: a word of the input or output in a token's form.
// Most runs have none: their names are then handed out without a look-up.
Taken taken_names(const DictionaryManager& registry, const WordSet& foreign);

// Names the entries of `order` (entry indices) in that order (see
// fold_and_number in finishing.hpp) into `renamed`, and returns their values in
// the new names, in that order.
std::vector<std::string> name_references(const std::vector<std::uint32_t>& order, const Taken& taken,
                                         const RegistryView& view, NewNames& renamed);

// The dictionary of exactly the entries of `order`, named in `renamed`, with
// `values` in their new names (taken from it), and its directories.
Dictionary dictionary_of(const std::vector<std::uint32_t>& order, const RegistryView& view, const NewNames& renamed,
                         std::vector<std::string>& values, const Taken& taken);

// The entries of `order` whose references do not pay for their dictionary
// line (see reference_pays, numbering.cpp): a path or a line named once, a short word named
// a few times. They are written in place of their references instead, and
// leave `order`; the result marks them by entry index. Only entries whose
// values name no other entry go, so that what the others count stays true.
std::vector<char> take_out_unpaid_entries(const std::vector<UnitWords>& words, const RegistryView& view,
                                          std::vector<std::uint32_t>& order);

}  // namespace brevitron::finishing
