#pragma once
// Counting for the access summary: counters in byte order, top lists, text
// cutting, the address and user-agent token tables, and the sort order of
// slow records. Nothing here keeps state.

#include "core/common/ordered_map.hpp"
#include "plugins/web_log_plugin/web_log_plugin.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevitron::web_log {

// Key -> count (at least 1), iterated in byte order of the keys.
using Counter = std::map<std::string, std::size_t, std::less<>>;
// How many entries of a counter sorted_counts() ranks; the most any reader
// of a counter's order looks at.
constexpr std::size_t kRankedEntries = 10;
// Client address or user agent, exactly as counted -> its token.
using TokenTable = std::map<std::string, std::string, std::less<>>;
// An ordered set of texts (byte order).
using TextSet = std::set<std::string, std::less<>>;
// A set of texts viewed elsewhere, in no order.
using ViewSet = std::unordered_set<std::string_view>;
using CounterEntry = std::pair<std::string, std::size_t>;

void inc(Counter& counter, std::string_view key);
// Appends the decimal digits of `n`, as "{}" formats it.
void append_number(std::string& out, std::uint64_t n);

// Counts like inc() on a Counter, but in a flat list while there are few
// keys and by hashing beyond: a loop that counts a key per record compares
// long keys (user agents) many times over in a tree, while here the tree is
// built once from the distinct keys. The result is the same Counter either way.
// Keys are viewed, not copied: a slice counts record fields it keeps anyway,
// and copying each distinct key cost an allocation per key and per tally.
// REQUIRES: the bytes of every key counted outlive the tally.
class Tally {
 public:
  Tally() = default;
  // The last entry counted points into the tally itself.
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  void inc(std::string_view key);
  std::size_t distinct() const { return few_count_ + many_.size(); }
  // How often `key` was counted; 0 for a key never counted.
  std::size_t count(std::string_view key) const;
  // Calls `visit(key, count)` once per distinct key, in no particular order.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (std::size_t i = 0; i < few_count_; ++i) visit(few_[i].first, few_[i].second);
    for (const Entry& e : many_) visit(e.key, e.count);
  }
  Counter counter() const;
  // The first `n` entries of counter() in counter order (higher count first,
  // ties in byte order of the keys), alone: whatever ranks a counter and reads
  // no further than its first `n` entries reads the same from it, and a slice
  // of many addresses or agents copies ten of them instead of every one.
  Counter head(std::size_t n) const;

 private:
  // Most slices are short: their few distinct keys are found faster by
  // comparing than by hashing, and need no allocation at all.
  static constexpr std::size_t kFewKeys = 16;

  struct Entry {
    std::string_view key;
    std::size_t count;
    std::uint64_t hash;
  };

  void count_new(std::string_view key);
  // Puts entry `index` of many_ in the first free slot from its hash's home.
  void place(std::size_t index);

  // The first few_count_ entries hold the keys while there are at most
  // kFewKeys; none once they have gone to `many_`.
  std::array<std::pair<std::string_view, std::size_t>, kFewKeys> few_;
  std::size_t few_count_ = 0;
  // Beyond kFewKeys, the entries in the order first counted, found through
  // an open-addressing index kept under half full: a slot holds the high
  // half of its entry's hash over the entry's number + 1 (0: a free slot),
  // so a probe compares keys only where the hashes agree. An address or an
  // agent per record made a node allocation per distinct key in a node map.
  std::vector<Entry> many_;
  std::vector<std::uint64_t> slots_;
  // The entry counted last: records often repeat the key of the record before
  // (a method, a status, one agent), and comparing costs less than hashing.
  // Only a new key moves the entries, and counting one points here again.
  std::string_view last_key_;
  std::size_t* last_count_ = nullptr;
};
// The kRankedEntries (at most) entries with the highest counts, ties in byte order of the keys.
std::vector<CounterEntry> sorted_counts(const Counter& counter);
// "key:count,key:count" for the first `n` entries in counter order; keys cut to 80 bytes.
std::string top_entries(const Counter& counter, std::size_t n);
// The same for the counter the tally would give, without building it.
std::string top_entries(const Tally& tally, std::size_t n);
// Appends top_entries(tally, n) to `out`.
void append_top_entries(std::string& out, const Tally& tally, std::size_t n);

// The mean of `count` logged times summing to `sum_ms`: whole when it is,
// else to a tenth, as a route answering in 5.3 ms on average is no 5 ms
// route and one under a millisecond no 0 ms route. "-" for no time at all.
std::string mean_ms_text(std::uint64_t sum_ms, std::uint64_t count);

// Logged times added up, for their mean.
struct MeanMs {
  std::uint64_t sum_ms = 0;
  std::uint64_t count = 0;
  void add(std::uint64_t ms) {
    sum_ms += ms;
    ++count;
  }
  std::string text() const { return mean_ms_text(sum_ms, count); }
};

// Calls `visit(key, count)` for the first `n` entries of the counter the
// tally would give, in that counter's order (higher count first, ties in
// byte order of the keys), without building it.
template <typename Visit>
void for_each_top(const Tally& tally, std::size_t n, Visit visit) {
  // Distinct keys never tie, so ranking by count, then key, gives the same head.
  using Entry = std::pair<std::string_view, std::size_t>;
  // Most tallies hold a few keys (methods, statuses): those are ranked on the stack.
  constexpr std::size_t kInlineEntries = 16;
  std::array<Entry, kInlineEntries> inline_entries;
  std::vector<Entry> heap_entries;
  if (tally.distinct() > kInlineEntries) heap_entries.resize(tally.distinct());
  const std::span<Entry> entries = heap_entries.empty() ? std::span<Entry>(inline_entries.data(), tally.distinct())
                                                        : std::span<Entry>(heap_entries);
  std::size_t filled = 0;
  tally.for_each([&](std::string_view key, std::size_t count) { entries[filled++] = Entry(key, count); });
  const std::size_t taken = std::min(n, entries.size());
  const auto before = [](const Entry& a, const Entry& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(taken), entries.end(), before);
  for (std::size_t i = 0; i < taken; ++i) visit(entries[i].first, entries[i].second);
}
// The same with every key written through `table`.
std::string top_entries_tok(const Counter& counter, std::size_t n, const TokenTable& table);
// At most `n` bytes of the text, followed by "..." when it was cut. A cut never
// splits a UTF-8 character: it backs off to the character's first byte.
std::string trim_to(std::string_view text, std::size_t n);
// Appends trim_to(text::collapse_whitespace(text), n) to `out`, collapsing an
// ASCII text only as far as the cut keeps.
void append_trim_collapsed(std::string& out, std::string_view text, std::size_t n);
// The key's token, or the key cut to 28 bytes.
std::string token_ref(std::string_view key, const TokenTable& table);
// "-" for no text, the token of a single text, "Mixed(n)" for several.
std::string token_set_ref(const TextSet& set, const TokenTable& table);
std::string token_set_ref(const ViewSet& set, const TokenTable& table);

// "$IP_ATK" for the smallest scanner address, then "$IP1", "$IP2", ... over the ten busiest addresses.
TokenTable build_ip_tokens(const Counter& ip_counts, const TextSet& scanner_ips);
// A base token per user-agent kind over the ten busiest; repeats of a base take their position as suffix.
TokenTable build_ua_tokens(const Counter& ua_counts);
std::string_view ua_token_base(std::string_view ua);
std::string unique_token(std::string_view base, std::size_t position, TextSet& given);

// The order of slow records (used with a stable sort): those with a duration
// first, longer first.
bool slow_record_before(const WebAccessRecord* a, const WebAccessRecord* b);

}  // namespace brevitron::web_log
