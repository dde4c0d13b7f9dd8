/*
 * Counts how often text keys occur and renders the counts as compact report text: ranked
 * "key:count" lists, trimmed texts, and short tokens that stand for addresses and agents. Tally
 * does the counting, first in a small array and then in a hash table, and copies its entries out
 * into a key-ordered Counter. Ranking a Counter picks the keys that get tokens, and the token
 * tables built from that ranking are then handed back to the rendering functions. Keys without a
 * token appear as trimmed text.
 */
#include "plugins/web_log_plugin/counters.hpp"

#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <span>

namespace brevitron::web_log {
namespace {

// The limit counts bytes of the key itself; a cut key also gets "...", so it can take 83 bytes.
constexpr std::size_t kTopKeyBytes = 80;
constexpr std::size_t kTokenRefBytes = 28;

// Pointers to the first `n` entries of the counter in counter order: higher
// count first, ties in key order. Only the first few are ever wanted, so
// they are selected rather than the whole counter sorted.
std::vector<const Counter::value_type*> ranked(const Counter& counter, std::size_t n) {
  struct Ranked {
    const Counter::value_type* entry;
    std::size_t position;  // in key order, as the counter yields its keys
  };
  std::vector<Ranked> entries;
  entries.reserve(counter.size());
  for (const auto& entry : counter) entries.push_back(Ranked{&entry, entries.size()});
  // Count, then key order: no two entries tie, so the first n are the same
  // as those of a stable sort by count.
  const auto before = [](const Ranked& a, const Ranked& b) {
    return a.entry->second != b.entry->second ? a.entry->second > b.entry->second : a.position < b.position;
  };
  // partial_sort needs its middle inside the range, so asking for 10 entries of a counter of 3
  // must come down to 3.
  const std::size_t taken = std::min(n, entries.size());
  // Entries past `taken` are left in no particular order, which is why the loop below stops there.
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(taken), entries.end(), before);
  std::vector<const Counter::value_type*> out;
  out.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) out.push_back(entries[i].entry);
  return out;
}

// One "key:count" pair of a list joined by ",", written by appends: a format
// call per entry costs more than the entry's bytes.
template <typename Key, typename Render>
void append_entry(std::string& out, bool first, const Key& key, std::size_t count, Render render) {
  if (!first) out.push_back(',');
  render(out, key);
  out.push_back(':');
  append_number(out, count);
}

// `render` must append the key to the string it is given; two entries come out as "a:3,b:1", an
// empty counter as an empty text.
template <typename Render>
std::string render_top(const Counter& counter, std::size_t n, Render render) {
  const auto entries = ranked(counter, n);
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    append_entry(out, i == 0, entries[i]->first, entries[i]->second, render);
  }
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Appends trim_to(key, n) without building it apart when nothing is cut.
void append_trimmed(std::string& out, std::string_view key, std::size_t n) {
  if (key.size() <= n) {
    out += key;
  } else {
    out += trim_to(key, n);
  }
}

// Appends token_ref(key, table).
void append_token_ref(std::string& out, std::string_view key, const TokenTable& table) {
  if (auto it = table.find(key); it != table.end()) {
    out += it->second;
  } else {
    append_trimmed(out, key, kTokenRefBytes);
  }
}

}  // namespace

// The largest 64-bit number has 20 digits, so 24 bytes suffice and `ec` needs no check. to_chars
// writes no terminator; `end` marks the length.
void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

// Looks the key up as a view first, so a string is built just for a new key, which starts at 0 and
// is raised to 1 below.
void inc(Counter& counter, std::string_view key) {
  auto it = counter.find(key);
  if (it == counter.end()) it = counter.emplace(std::string(key), 0).first;
  ++it->second;
}

namespace {

// Equal keys, told apart by their last byte first: keys of one length
// (addresses, statuses) mostly differ there, and comparing in full costs a call.
bool same_key(std::string_view a, std::string_view b) {
  // The empty test must come before back(), which is undefined on an empty view.
  return a.size() == b.size() && (a.empty() || (a.back() == b.back() && a == b));
}

}  // namespace

// Tries the key counted last, then a linear search of few_, then the hash table. An empty many_
// means the keys still live in few_. Each path that finds or adds a key must refresh last_key_ and
// last_count_, since the shortcut writes through that pointer.
void Tally::inc(std::string_view key) {
  if (last_count_ != nullptr && same_key(key, last_key_)) {
    ++*last_count_;
    return;
  }
  if (many_.empty()) {
    for (std::size_t i = 0; i < few_count_; ++i) {
      auto& [seen, count] = few_[i];
      if (same_key(seen, key)) {
        ++count;
        last_key_ = seen;
        last_count_ = &count;
        return;
      }
    }
    if (few_count_ < kFewKeys) {
      auto& [added, count] = few_[few_count_++];
      added = key;
      count = 1;
      last_key_ = added;
      last_count_ = &count;
      return;
    }
    // A new key found few_ full: its entries move to the hash table, which is used from here on.
    // Probing masks the hash with the slot count minus one, so 8 * kFewKeys has to be a power of
    // two.
    many_.reserve(4 * kFewKeys);
    slots_.assign(8 * kFewKeys, 0);
    for (std::size_t i = 0; i < few_count_; ++i) {
      many_.push_back(Entry{few_[i].first, few_[i].second, std::hash<std::string_view>{}(few_[i].first)});
      place(many_.size() - 1);
    }
    // With the array emptied, count() goes on to the table instead of finding stale counts here.
    // count_new then points last_count_ away from few_.
    few_count_ = 0;
  }
  count_new(key);
}

namespace {

constexpr std::uint64_t kSlotEntryBits = 0xFFFFFFFFULL;

// A slot packs the upper 32 bits of the hash with the entry's index plus one. The plus one keeps a
// used slot from being 0, the mark of a free one: index 0 with an upper half of zeros is stored as
// 1. The index plus one must fit in 32 bits.
std::uint64_t slot_of(std::uint64_t hash, std::size_t index) {
  return (hash & ~kSlotEntryBits) | static_cast<std::uint64_t>(index + 1);
}

}  // namespace

// Linear probing from the hash's low bits, wrapping at the end. Keys are not compared, so the
// entry must not be in the table yet, and a free slot must exist or the search would not end.
void Tally::place(std::size_t index) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(many_[index].hash) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot_of(many_[index].hash, index);
}

// Adds one to the key's entry, or appends an entry with count 1 once the probe meets a free slot.
// It therefore also serves keys already in the table, not just new ones.
void Tally::count_new(std::string_view key) {
  const std::uint64_t hash = std::hash<std::string_view>{}(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) break;
    // Comparing the upper hash halves rejects most other keys without reading their entries;
    // same_key settles the rest.
    if ((slot & ~kSlotEntryBits) != (hash & ~kSlotEntryBits)) continue;
    Entry& e = many_[static_cast<std::size_t>(slot & kSlotEntryBits) - 1];
    if (same_key(e.key, key)) {
      ++e.count;
      last_key_ = e.key;
      last_count_ = &e.count;
      return;
    }
  }
  many_.push_back(Entry{key, 1, hash});
  // Keeps at least half the slots free so that probes stay short and end. With 64 slots, 31
  // entries fit (32 * 2 = 64), while the 32nd gives 66 and doubles the table. Rebuilding uses the
  // stored hashes and places the new entry along with the old ones.
  if ((many_.size() + 1) * 2 > slots_.size()) {
    slots_.assign(slots_.size() * 2, 0);
    for (std::size_t i = 0; i < many_.size(); ++i) place(i);
  } else {
    place(many_.size() - 1);
  }
  // Taken after push_back, which may have moved the entries and left earlier pointers dangling.
  last_key_ = many_.back().key;
  last_count_ = &many_.back().count;
}

std::size_t Tally::count(std::string_view key) const {
  for (std::size_t i = 0; i < few_count_; ++i) {
    if (few_[i].first == key) return few_[i].second;
  }
  // No table has been set up yet at this point, and the mask below needs one.
  if (many_.empty()) return 0;
  const std::uint64_t hash = std::hash<std::string_view>{}(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask; slots_[i] != 0; i = (i + 1) & mask) {
    const Entry& e = many_[static_cast<std::size_t>(slots_[i] & kSlotEntryBits) - 1];
    if (e.key == key) return e.count;
  }
  return 0;
}

Counter Tally::counter() const {
  Counter out;
  for_each([&](std::string_view key, std::size_t count) { out.emplace(key, count); });
  return out;
}

// The chosen entries land in key order, not by rank, so a reader has to rank them again by count.
Counter Tally::head(std::size_t n) const {
  Counter out;
  for_each_top(*this, n, [&](std::string_view key, std::size_t count) { out.emplace(key, count); });
  return out;
}

// Keys ranked past kRankedEntries are dropped here, so the token tables built from this list do
// not number them.
std::vector<CounterEntry> sorted_counts(const Counter& counter) {
  const auto entries = ranked(counter, kRankedEntries);
  std::vector<CounterEntry> out;
  out.reserve(std::min(entries.size(), kRankedEntries));
  for (std::size_t i = 0; i < entries.size() && i < kRankedEntries; ++i) out.emplace_back(*entries[i]);
  return out;
}

std::string top_entries(const Counter& counter, std::size_t n) {
  return render_top(counter, n, [](std::string& out, const std::string& key) { append_trimmed(out, key, kTopKeyBytes); });
}

std::string top_entries(const Tally& tally, std::size_t n) {
  std::string out;
  append_top_entries(out, tally, n);
  return out;
}

// Whole means are written without a decimal, others rounded to one: 9 over 3 gives "3", 10 over 4
// gives "2.5". No samples give "-", which also avoids dividing by zero.
std::string mean_ms_text(std::uint64_t sum_ms, std::uint64_t count) {
  if (count == 0) return "-";
  if (sum_ms % count == 0) return std::to_string(sum_ms / count);
  return fmt::format("{:.1f}", static_cast<double>(sum_ms) / static_cast<double>(count));
}

// `first` tracks this list rather than whether `out` is empty, so a list appended after other text
// does not begin with a comma.
void append_top_entries(std::string& out, const Tally& tally, std::size_t n) {
  const auto render = [](std::string& to, std::string_view key) { append_trimmed(to, key, kTopKeyBytes); };
  bool first = true;
  for_each_top(tally, n, [&](std::string_view key, std::size_t count) {
    append_entry(out, first, key, count, render);
    first = false;
  });
}

std::string top_entries_tok(const Counter& counter, std::size_t n, const TokenTable& table) {
  return render_top(counter, n, [&](std::string& out, const std::string& key) { append_token_ref(out, key, table); });
}

// Steps the cut back over UTF-8 continuation bytes so that no character is split: "é" after "a"
// fills bytes 1 and 2, so n = 2 backs off to 1 and gives "a...". The dots come on top of n.
// text[cut] is in range because the text is longer than n.
std::string trim_to(std::string_view text, std::size_t n) {
  if (text.size() <= n) return std::string(text);
  std::size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out;
  out.reserve(cut + 3);
  out.append(text.substr(0, cut)).append("...");
  return out;
}

void append_trim_collapsed(std::string& out, std::string_view text, std::size_t n) {
  // An ASCII text's white space is the blank and \t to \r; any other text
  // goes through the full collapse.
  if (!text::is_ascii(text)) {
    out += trim_to(text::collapse_whitespace(text), n);
    return;
  }
  // Written in place: an ASCII cut never backs off, so a text longer than n
  // keeps its first n bytes and "...".
  const std::size_t start = out.size();
  bool blank_pending = false;
  for (char c : text) {
    if (text::is_ascii_whitespace(static_cast<unsigned char>(c))) {
      // White space is held back until another character follows, so trailing blanks vanish;
      // leading ones are dropped because nothing has been written since `start`.
      blank_pending = out.size() > start;
      continue;
    }
    if (blank_pending) out.push_back(' ');
    blank_pending = false;
    out.push_back(c);
    // One byte past the cut settles it: the text is longer than n.
    if (out.size() - start > n) break;
  }
  if (out.size() - start > n) {
    // The last step may have added a blank and a character, so the text can be two bytes too long.
    // For "a  b c" and n = 3, the loop stops at "a b c" and this leaves "a b...".
    out.resize(start + n);
    out += "...";
  }
}

std::string token_ref(std::string_view key, const TokenTable& table) {
  std::string out;
  append_token_ref(out, key, table);
  return out;
}

namespace {

// "-" for an empty set, the token of its one member, or "Mixed(n)".
template <typename Set>
std::string set_ref(const Set& set, const TokenTable& table) {
  if (set.empty()) return "-";
  if (set.size() == 1) return token_ref(*set.begin(), table);
  return fmt::format("Mixed({})", set.size());
}

}  // namespace

std::string token_set_ref(const TextSet& set, const TokenTable& table) { return set_ref(set, table); }

std::string token_set_ref(const ViewSet& set, const TokenTable& table) { return set_ref(set, table); }

TokenTable build_ip_tokens(const Counter& ip_counts, const TextSet& scanner_ips) {
  TokenTable table;
  // One address, the first in the set, gets this token even if it is not among the ranked ones.
  // Other scanners are numbered like ordinary clients.
  if (!scanner_ips.empty()) table.emplace(*scanner_ips.begin(), "$IP_ATK");
  std::size_t number = 1;
  for (const auto& [ip, count] : sorted_counts(ip_counts)) {
    // Skipping before the number is taken leaves no gap: if the scanner ranks second, the first
    // and third addresses become $IP1 and $IP2.
    if (table.contains(ip)) continue;
    std::string token("$IP");
    append_number(token, number++);
    table.emplace(ip, std::move(token));
  }
  return table;
}

// The order of the tests decides, since an agent can hold several of these words: crawlers such as
// Googlebot also send "Mozilla/", so the browser test comes last. The words are lower case to
// match the folded copy.
std::string_view ua_token_base(std::string_view ua) {
  const std::string folded = text::to_ascii_lower(ua);
  if (contains(folded, "kube-probe")) return "$UA_KUBE";
  if (contains(folded, "elb-healthchecker")) return "$UA_ELB";
  if (contains(folded, "googlebot")) return "$UA_BOT_GOOGLE";
  if (contains(folded, "bingbot")) return "$UA_BOT_BING";
  if (contains(folded, "python-requests")) return "$UA_REQ";
  if (contains(folded, "curl/") || contains(folded, "wget/")) return "$UA_CLI";
  if (contains(folded, "mozilla/")) return "$UA_BROWSER";
  return "$UA";
}

// The first agent of a base gets it bare, later ones with their position added. Tokens stay
// distinct as long as each call has a new position and no base ends in a digit, as holds for
// ua_token_base.
std::string unique_token(std::string_view base, std::size_t position, TextSet& given) {
  if (!given.contains(base)) {
    given.emplace(base);
    return std::string(base);
  }
  std::string token = fmt::format("{}{}", base, position);
  given.insert(token);
  return token;
}

TokenTable build_ua_tokens(const Counter& ua_counts) {
  TokenTable table;
  TextSet given;
  std::size_t position = 1;
  for (const auto& [ua, count] : sorted_counts(ua_counts)) {
    // The position advances for every agent, numbered or not: browser, curl, browser become
    // $UA_BROWSER, $UA_CLI and $UA_BROWSER3.
    table.emplace(ua, unique_token(ua_token_base(ua), position++, given));
  }
  return table;
}

// Slowest first, records without a duration last. Equal durations, or two missing ones, give false
// both ways, as a sort's comparison requires.
bool slow_record_before(const WebAccessRecord* a, const WebAccessRecord* b) {
  if (a->duration_ms.has_value() != b->duration_ms.has_value()) return a->duration_ms.has_value();
  return a->duration_ms.has_value() && *a->duration_ms > *b->duration_ms;
}

}  // namespace brevitron::web_log
