#pragma once
// A multi-pattern substring matcher (Aho-Corasick) with leftmost-first
// semantics: among matches that start at the same leftmost position, the
// pattern listed first wins. Built once; logically immutable and shareable
// afterwards (its automaton is built on first need, see use_automaton).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

  std::size_t pattern_count() const { return lengths_.size(); }

 private:
  static constexpr std::uint32_t kNoPattern = UINT32_MAX;
  struct State {
    std::uint32_t output = kNoPattern;     // the pattern that spells this state, first-listed
    std::uint32_t dict_link = 0;           // nearest state on the fail chain with an output (0: none)
    bool any_output = false;               // this state or one on its fail chain ends a pattern
  };
  unsigned char fold(unsigned char c) const {
    return (fold_case_ && c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  }
  // A compact copy of the transition table for scanning: bytes that no pattern
  // tells apart share one class, rows hold one entry per class, and an entry is
  // the target's row offset with kOutputBit set when the target ends a pattern.
  // Scanning then costs one small-table step per byte instead of touching a
  // kilobyte-wide state record.
  static constexpr std::uint32_t kOutputBit = 0x80000000U;
  // `next` is the full transition table over `alphabet` (a column per byte
  // that some pattern uses, one for all other bytes, each a byte class), a row
  // per state.
  void build_compact_table(std::vector<std::uint32_t> next, const std::array<std::uint16_t, 256>& alphabet,
                           std::size_t columns) const;
  void build_probes() const;
  void build_pairs(const std::vector<std::string>& patterns) const;
  // Most matchers of a process that compresses one small output search a few
  // kilobytes in all, and building the automaton (a table row per pattern
  // byte, fresh pages each a fault) costs more than comparing the patterns
  // that begin with each text byte. So a matcher searches that way until one
  // text is long or its searches add up (bytes passed plus patterns compared);
  // then one thread builds the automaton and publishes it to every thread.
  // The answers are the same.
  static constexpr std::size_t kAutomatonTextBytes = 4 * 1024;
  static constexpr std::size_t kAutomatonAfterSteps = 32 * 1024;
  // Whether to search `text_bytes` bytes with the automaton, building it here
  // when it is due (false while another thread builds it).
  bool use_automaton(std::size_t text_bytes) const;
  void build_automaton() const;
  bool matches_at(std::size_t pattern, const unsigned char* at) const;
  // Calls visit(pattern, start) for each pattern that stands at each place of
  // `text` from `from` on, places in order and the patterns of a place in list
  // order, until visit returns false. The empty pattern is never visited.
  template <typename Visit>
  void search_by_first_byte(std::string_view text, std::size_t from, Visit visit) const;
  struct Fingerprints;
  // The fingerprint tables, built on first need (see fingerprints()).
  const Fingerprints* fingerprints(std::size_t text_bytes) const;
  const Fingerprints* build_fingerprints() const;
  // The first place at or after `p` where a match could start, or `end`. Called
  // in the start state; the scan goes on from the start state there.
  [[gnu::always_inline]] inline const unsigned char* skip_root(const unsigned char* p,
                                                                const unsigned char* end) const;
  // The automaton's walk over `text` from the start state, `skip` moving it
  // on while it is there. With kEvery, the patterns that occur (a bit each);
  // otherwise non-zero at the first match.
  template <bool kEvery, typename Skip>
  std::uint64_t scan(std::string_view text, Skip skip) const;
  template <bool kEvery, std::size_t Length>
  std::uint64_t scan_wide(std::string_view text, const Fingerprints& f) const;
  template <bool kEvery>
  std::uint64_t scan_any(std::string_view text) const;
  // find's walk from `from` (at most the text's size), with `skip` as above.
  template <typename Skip>
  std::optional<PatternMatch> find_from(std::string_view text, std::size_t from, Skip skip) const;
  template <std::size_t Length>
  std::optional<PatternMatch> find_wide(std::string_view text, std::size_t from, const Fingerprints& f) const;
  [[gnu::always_inline]] inline bool stays_for_eight(const unsigned char* p) const;
  std::uint32_t state_of(std::uint32_t entry) const { return (entry & ~kOutputBit) / class_count_; }

  // The patterns as given, and by their first byte (folded): the patterns
  // whose first byte is c are by_first_[first_begin_[c], first_begin_[c + 1]),
  // in list order. Empty patterns are in neither.
  std::vector<std::string> patterns_;
  std::array<std::uint32_t, 257> first_begin_{};
  std::vector<std::uint32_t> by_first_;
  mutable std::atomic<std::size_t> searched_{0};  // steps of the searches without the automaton
  mutable std::atomic<bool> build_claimed_{false};
  mutable std::atomic<bool> built_{false};

  // The automaton: written by build_automaton alone, before built_ is
  // published, and only read once built_ has been seen.
  mutable std::vector<State> states_;
  mutable std::vector<std::uint32_t> table_;
  mutable std::uint8_t byte_class_[256] = {};
  // Bytes on which the start state stays where it is: long stretches of them
  // are skipped without stepping the automaton.
  mutable bool root_stays_[256] = {};
  // When few bytes leave the start state, the skip compares sixteen text bytes
  // at a time against each of them (one row of sixteen copies per probe). A
  // letter whose two cases both leave is one probe, matched against the text
  // with the 0x20 bit set; those probes come first.
  static constexpr std::size_t kMaxProbes = 16;
  alignas(16) mutable std::uint8_t probe_rows_[kMaxProbes][16] = {};
  mutable std::uint8_t folded_probes_ = 0;
  mutable std::uint8_t probe_count_ = 0;
  mutable bool use_probes_ = false;
  // With few distinct two-byte pattern beginnings, the skip looks for those
  // instead: common letters that begin a pattern then rarely stop it. A row
  // set holds the first byte, the second byte and the bits OR-ed into the text
  // before each compare (0x20 for a folded letter; all ones for the second
  // byte of a one-byte pattern, so that it always agrees).
  static constexpr std::size_t kMaxPairs = 16;
  alignas(16) mutable std::uint8_t pair_rows_[kMaxPairs][4][16] = {};
  mutable std::uint8_t pair_count_ = 0;
  mutable bool use_pairs_ = false;
  // Where the processor has 32-byte shuffles, the scans skip to places where
  // the first (up to) three bytes of some pattern could stand, all patterns at
  // once: patterns go into eight groups, and for each of the first bytes two
  // nibble-indexed tables tell which groups accept a byte with that low and
  // that high half. A place is a candidate when one group accepts all its
  // bytes. Accepting more than the patterns spell only costs time.
  static constexpr std::size_t kMaxFingerprint = 3;
  // Choosing the groups costs more than a short scan saves, and most matchers
  // of a process that compresses one small output never scan much: the tables
  // are built once the matcher's texts add up, and published to every thread.
  // Until then the scans skip with the tables above.
  mutable std::vector<std::string> heads_;  // each pattern's first bytes, folded
  mutable std::size_t min_length_ = 0;      // of the shortest pattern
  mutable std::atomic<const Fingerprints*> fingerprints_{nullptr};
  mutable std::atomic<std::size_t> scanned_bytes_{0};
  mutable std::atomic<bool> fingerprints_claimed_{false};
  mutable std::uint32_t class_count_ = 1;
  mutable std::vector<std::uint64_t> occurs_;  // by state, the patterns ending there; kept up to kMaxOccurring patterns
  std::vector<std::size_t> lengths_;
  std::size_t max_length_ = 0;
  bool fold_case_;
  bool has_empty_ = false;
};

}  // namespace brevitron
