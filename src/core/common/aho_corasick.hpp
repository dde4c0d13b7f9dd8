#pragma once
// A multi-pattern substring matcher (Aho-Corasick) with leftmost-first
// semantics: among matches that start at the same leftmost position, the
// pattern listed first wins. Built once; logically immutable and shareable
// afterwards (its automaton is built on first need, see use_automaton).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brevitron {

struct PatternMatch {
  std::size_t pattern = 0;  // index into the pattern list
  std::size_t start = 0;
  std::size_t end = 0;      // exclusive
};

class AhoCorasick {
 public:
  // With `ascii_case_insensitive`, ASCII letters match either case.
  explicit AhoCorasick(const std::vector<std::string>& patterns, bool ascii_case_insensitive = false);
  ~AhoCorasick();
  AhoCorasick(const AhoCorasick&) = delete;
  AhoCorasick& operator=(const AhoCorasick&) = delete;

  // Whether any pattern occurs anywhere in `text`.
  bool contains_any(std::string_view text) const;
  // Bit i is set when pattern i occurs anywhere in `text`, overlapping others
  // or not. REQUIRES: at most kMaxOccurring patterns.
  static constexpr std::size_t kMaxOccurring = 64;
  std::uint64_t occurring(std::string_view text) const;
  // The leftmost-first match at or after `from`.
  std::optional<PatternMatch> find(std::string_view text, std::size_t from = 0) const;
  // Non-overlapping leftmost-first matches, left to right.
  std::vector<PatternMatch> find_all(std::string_view text) const;
  // Calls visit(match) for each place at or after `from` where some pattern
  // starts, places in order, with the first-listed of the patterns that start
  // there: the matches that find(text, m.start + 1) reaches one after another,
  // found in one pass over the text.
  template <typename Visit>
  void for_each_start(std::string_view text, std::size_t from, Visit&& visit) const {
    using V = std::remove_reference_t<Visit>;
    each_start(text, from, [](void* v, const PatternMatch& m) { (*static_cast<V*>(v))(m); },
               const_cast<void*>(static_cast<const void*>(std::addressof(visit))));
  }

  std::size_t pattern_count() const { return patterns_.size(); }

 private:
  static constexpr std::uint32_t kNoPattern = UINT32_MAX;
  struct State {
    std::uint32_t output = kNoPattern;     // the pattern that spells this state, first-listed
    std::uint32_t dict_link = 0;           // nearest state on the fail chain with an output (0: none)
    bool any_output = false;               // this state or one on its fail chain ends a pattern
  };
  static unsigned char fold(unsigned char c, bool fold_case) {
    return (fold_case && c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  }
  unsigned char fold(unsigned char c) const { return fold(c, fold_case_); }
  // An entry of the automaton's scan table is the target's row offset, with
  // kOutputBit set when the target ends a pattern.
  static constexpr std::uint32_t kOutputBit = 0x80000000U;
  // The automaton and the scan's skip tables (see aho_corasick.cpp): written
  // by build_automaton alone, then published and only read.
  struct Automaton;
  // Most matchers of a process that compresses one small output search a few
  // kilobytes in all, and building the automaton (a table row per pattern
  // byte, fresh pages each a fault) costs more than comparing the patterns
  // that begin with each text byte. So a matcher searches that way until one
  // text is long or its searches add up (bytes passed plus patterns compared);
  // then one thread builds the automaton and publishes it to every thread.
  // The answers are the same. Until then the matcher holds no automaton
  // state at all: dozens of matchers are made on a process's first call, and
  // each fresh heap page they fill costs a fault.
  static constexpr std::size_t kAutomatonTextBytes = 4 * 1024;
  static constexpr std::size_t kAutomatonAfterSteps = 32 * 1024;
  // The automaton to search `text_bytes` bytes with, built here when it is
  // due; null to search by first byte (also while another thread builds it).
  const Automaton* automaton(std::size_t text_bytes) const;
  const Automaton* build_automaton() const;
  bool matches_at(std::size_t pattern, const unsigned char* at) const;
  // Calls visit(pattern, start) for each pattern that stands at each place of
  // `text` from `from` on, places in order and the patterns of a place in list
  // order, until visit returns false. The empty pattern is never visited.
  template <typename Visit>
  void search_by_first_byte(std::string_view text, std::size_t from, Visit visit) const;
  struct Fingerprints;
  // The fingerprint tables, built on first need (see fingerprints()).
  const Fingerprints* fingerprints(const Automaton& a, std::size_t text_bytes) const;
  const Fingerprints* build_fingerprints(const Automaton& a) const;
  // The automaton's walk over `text` from the start state, `skip` moving it
  // on while it is there. With kEvery, the patterns that occur (a bit each);
  // otherwise non-zero at the first match.
  template <bool kEvery, typename Skip>
  std::uint64_t scan(const Automaton& a, std::string_view text, Skip skip) const;
  template <bool kEvery, std::size_t Length>
  std::uint64_t scan_wide(const Automaton& a, std::string_view text, const Fingerprints& f) const;
  template <bool kEvery>
  std::uint64_t scan_any(const Automaton& a, std::string_view text) const;
  // find's walk from `from` (at most the text's size), with `skip` as above.
  template <typename Skip>
  std::optional<PatternMatch> find_from(const Automaton& a, std::string_view text, std::size_t from, Skip skip) const;
  template <std::size_t Length>
  std::optional<PatternMatch> find_wide(const Automaton& a, std::string_view text, std::size_t from,
                                        const Fingerprints& f) const;
  // for_each_start, with `visit` called as visit(context, match).
  using StartVisitor = void (*)(void*, const PatternMatch&);
  void each_start(std::string_view text, std::size_t from, StartVisitor visit, void* context) const;
  // The automaton's walk for each_start from `from`, with `skip` as above.
  template <typename Skip>
  void each_start_from(const Automaton& a, std::string_view text, std::size_t from, Skip skip, StartVisitor visit,
                       void* context) const;
  template <std::size_t Length>
  void each_start_wide(const Automaton& a, std::string_view text, std::size_t from, const Fingerprints& f,
                       StartVisitor visit, void* context) const;

  // Before the automaton, most text bytes are passed on a filter: a bit per
  // hashed pair of the (folded) first two bytes of the patterns, and a bit per
  // (folded) byte that is a whole pattern. A place whose bytes hit neither
  // starts no match; one that hits is checked against the patterns. Folding
  // sets the 0x20 bit of both sides, which maps a letter's two cases together
  // (and a few other bytes, which only costs a compare).
  static constexpr unsigned kPairBits = 10;
  // The filter's bit for a place whose first two bytes are these.
  std::uint32_t pair_slot(unsigned char first, unsigned char second) const {
    const std::uint32_t two_bytes = (first | static_cast<std::uint32_t>(second) << 8) | (fold_bits_ * 0x0101U);
    return (two_bytes * 0x9E3779B1U) >> (32 - kPairBits);
  }
  // The first place at or after `i` that passes the filter, or `size`.
  [[gnu::always_inline]] inline std::size_t next_candidate(const unsigned char* bytes, std::size_t i,
                                                           std::size_t size) const;
  // Where the processor has byte shuffles, sixteen places at a time are first
  // passed on a coarser filter: the patterns' first two bytes go into eight
  // groups, and for each of the two bytes two nibble-indexed tables tell which
  // groups accept a byte with that low and that high half (a one-byte
  // pattern's group accepts any second byte). A place passes when one group
  // accepts both its bytes: every place where a pattern starts, and others
  // (more as groups fill); the places that pass are then checked on the pair
  // filter. Returns the first place at or after `p` that passes, or a place
  // with fewer than seventeen bytes left from it.
  const unsigned char* skip_by_nibbles(const unsigned char* p, const unsigned char* end) const;
  void build_nibble_filter();

  // The patterns as given, and by their first byte (folded): the patterns
  // whose first byte is c are by_first_[first_begin_[c], first_begin_[c + 1]),
  // in list order. Empty patterns are in neither. Sixteen bits hold the index
  // of every set small enough to search this way; a larger one is built into
  // the automaton at once.
  static constexpr std::size_t kMaxByFirst = UINT16_MAX;
  std::vector<std::string> patterns_;
  std::array<std::uint16_t, 257> first_begin_{};
  std::vector<std::uint16_t> by_first_;
  std::uint64_t pair_filter_[(1U << kPairBits) / 64] = {};
  std::uint64_t one_byte_filter_[4] = {};
  alignas(16) std::uint8_t nibble_rows_[2][2][16] = {};  // [byte][low, high half][nibble]: groups
  bool use_nibbles_ = false;
  mutable std::atomic<std::size_t> searched_{0};  // steps of the searches without the automaton
  mutable std::atomic<bool> build_claimed_{false};
  mutable std::atomic<const Automaton*> automaton_{nullptr};
  // Fingerprint tables for the automaton's scans, built once the matcher's
  // texts add up (see fingerprints()).
  static constexpr std::size_t kMaxFingerprint = 3;
  mutable std::atomic<const Fingerprints*> fingerprints_{nullptr};
  mutable std::atomic<std::size_t> scanned_bytes_{0};
  mutable std::atomic<bool> fingerprints_claimed_{false};
  std::size_t max_length_ = 0;
  std::uint8_t fold_bits_ = 0;  // 0x20 when folding, for the filters
  bool fold_case_;
  bool has_empty_ = false;
  bool has_one_byte_ = false;
};

}  // namespace brevitron
