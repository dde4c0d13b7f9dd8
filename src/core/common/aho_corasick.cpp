#include "core/common/aho_corasick.hpp"

#include "core/common/cpu_features.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <deque>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace brevitron {
namespace {

#if defined(__x86_64__)
// Byte k is non-zero when some group accepts the `Length` bytes at p + k.
// `low` and `high` are the nibble tables of each fingerprint position.
template <std::size_t Length>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i fingerprint_groups(const __m256i (&low)[Length],
                                                                             const __m256i (&high)[Length],
                                                                             const unsigned char* p) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i groups = _mm256_set1_epi8(-1);
  // Unrolled, so that the tables stay in registers across a scan's blocks.
#pragma GCC unroll 4
  for (std::size_t j = 0; j < Length; ++j) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j));
    const __m256i by_low = _mm256_shuffle_epi8(low[j], _mm256_and_si256(at, nibble));
    const __m256i by_high = _mm256_shuffle_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(at, 4), nibble));
    groups = _mm256_and_si256(groups, _mm256_and_si256(by_low, by_high));
  }
  return groups;
}

// Bit k: byte k of `groups` is non-zero.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t accepted_places(__m256i groups) {
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
}

// The first place at or after `p` where some group accepts the next bytes,
// over the tables of one matcher. Where fewer than 32 + Length - 1 bytes are
// left they are copied into a padded block, and only places where the
// shortest pattern still fits count. Returns `end` when there is none.
//
// A scan comes back here a byte or so past each place returned, and most
// places are no match: the block's other candidates are kept, and while the
// scan is still inside the block the next one is taken from them instead of
// the block's bytes being looked up again. The places are the same. One skip
// serves one scan, whose places only move forward.
template <std::size_t Length>
class FingerprintSkip {
 public:
  [[gnu::target("avx2")]] FingerprintSkip(const std::uint8_t (*rows)[2][32], std::size_t min_length)
      : min_length_(min_length) {
    for (std::size_t j = 0; j < Length; ++j) {
      low_[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[j][0]));
      high_[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[j][1]));
    }
  }

  // The kept block's answer inline in the scan; the blocks' search, which
  // most calls do not reach, out of line.
  [[gnu::always_inline]] inline const unsigned char* operator()(const unsigned char* p, const unsigned char* end) {
    if (p < block_end_) {
      // Bit k of the kept mask is the place block_end_ - 32 + k.
      const std::uint32_t rest = kept_ >> (p - (block_end_ - 32));
      if (rest != 0) return p + std::countr_zero(rest);
      p = block_end_;
      if (p >= end) return end;
    }
    return search(p, end);
  }

 private:
  [[gnu::target("avx2"), gnu::noinline]] const unsigned char* search(const unsigned char* p,
                                                                      const unsigned char* end) {
    // Two blocks a round where the text is long: most rounds find nothing,
    // and one test serves both.
    while (end - p >= static_cast<std::ptrdiff_t>(64 + Length - 1)) {
      const __m256i first = fingerprint_groups<Length>(low_, high_, p);
      const __m256i second = fingerprint_groups<Length>(low_, high_, p + 32);
      const __m256i both = _mm256_or_si256(first, second);
      if (!_mm256_testz_si256(both, both)) {
        if (!_mm256_testz_si256(first, first)) return keep(p, accepted_places(first));
        return keep(p + 32, accepted_places(second));
      }
      p += 64;
    }
    if (end - p >= static_cast<std::ptrdiff_t>(32 + Length - 1)) {
      const __m256i groups = fingerprint_groups<Length>(low_, high_, p);
      if (!_mm256_testz_si256(groups, groups)) return keep(p, accepted_places(groups));
      p += 32;
    }
    return search_tail(p, end);
  }

  // The last bytes, fewer than a block and its fingerprint's reach.
  [[gnu::target("avx2"), gnu::noinline]] const unsigned char* search_tail(const unsigned char* p,
                                                                           const unsigned char* end) {
    const auto left = static_cast<std::size_t>(end - p);
    if (left < min_length_) return end;
    const std::size_t starts = left - min_length_ + 1;
    alignas(32) unsigned char block[64 + Length] = {};
    std::memcpy(block, p, left);
    for (std::size_t base = 0; base < starts; base += 32) {
      std::uint32_t mask = accepted_places(fingerprint_groups<Length>(low_, high_, block + base));
      if (starts - base < 32) mask &= (1U << (starts - base)) - 1;
      if (mask != 0) return keep(p + base, mask);
    }
    return end;
  }

  // The first candidate of the block at `at`, keeping the block's mask.
  const unsigned char* keep(const unsigned char* at, std::uint32_t mask) {
    block_end_ = at + 32;
    kept_ = mask;
    return at + std::countr_zero(mask);
  }

  __m256i low_[Length];
  __m256i high_[Length];
  std::size_t min_length_;
  const unsigned char* block_end_ = nullptr;  // past the kept block; null before the first
  std::uint32_t kept_ = 0;
};
#endif

// A rough share of each byte in developer output, in tenths. Grouping
// patterns by it keeps common bytes (spaces, lower-case letters) out of groups
// that would otherwise accept only rare ones. Whole numbers, so that a group's
// weight is the same however its bytes were gathered.
constexpr std::uint32_t byte_weight(unsigned c) {
  if (c == ' ') return 160;
  if (c >= 'a' && c <= 'z') return 50;
  if (c >= '0' && c <= '9') return 30;
  if (c >= 'A' && c <= 'Z') return 15;
  if (c < 0x80) return 10;
  return 3;
}

// The weight of a set of bytes (a bit per byte), from a few population
// counts rather than a walk over its bytes: merging groups is most of what
// building the fingerprint tables costs, and a process pays for it on its
// first long text. The space and the digits lie in the first word, the
// letters in the second, every byte of the last two weighs the same.
constexpr std::uint64_t kDigitBits = std::uint64_t{0x3FF} << ('0' - 0);
constexpr std::uint64_t kUpperBits = std::uint64_t{0x3FFFFFF} << ('A' - 64);
constexpr std::uint64_t kLowerBits = std::uint64_t{0x3FFFFFF} << ('a' - 64);
constexpr std::uint64_t kSpaceBit = std::uint64_t{1} << ' ';

constexpr std::uint32_t weight_of(const std::array<std::uint64_t, 4>& bytes) {
  const auto count = [](std::uint64_t bits) { return static_cast<std::uint32_t>(std::popcount(bits)); };
  const std::uint32_t space = count(bytes[0] & kSpaceBit);
  const std::uint32_t digits = count(bytes[0] & kDigitBits);
  const std::uint32_t upper = count(bytes[1] & kUpperBits);
  const std::uint32_t lower = count(bytes[1] & kLowerBits);
  const std::uint32_t other = count(bytes[0]) + count(bytes[1]) - space - digits - upper - lower;
  return space * byte_weight(' ') + digits * byte_weight('0') + upper * byte_weight('A') +
         lower * byte_weight('a') + other * byte_weight('!') + (count(bytes[2]) + count(bytes[3])) * byte_weight(0x80);
}

// Every byte alone weighs what byte_weight says.
static_assert([] {
  for (unsigned c = 0; c < 256; ++c) {
    std::array<std::uint64_t, 4> one{};
    one[c / 64] = std::uint64_t{1} << (c % 64);
    if (weight_of(one) != byte_weight(c)) return false;
  }
  return true;
}());

// The bytes a group accepts at each fingerprint position (a bit per byte),
// with their weights.
struct FingerprintGroup {
  std::array<std::array<std::uint64_t, 4>, 3> bytes{};
  std::array<std::uint32_t, 3> weight{};

  bool accepts(std::size_t j, std::size_t c) const { return ((bytes[j][c / 64] >> (c % 64)) & 1U) != 0; }
  void accept(std::size_t j, std::size_t c) {
    if (accepts(j, c)) return;
    bytes[j][c / 64] |= std::uint64_t{1} << (c % 64);
    weight[j] += byte_weight(static_cast<unsigned>(c));
  }
};

// The skip's tables accept a byte for a group when some byte of the group
// has its low half and some its high half: every mix of the two. The union
// is widened to those mixes, so that its weight is what the skip will pass
// ("$" and 0x10 together pass the space, 0x20, as well).
// Only called where the processor has AVX2 (see build_fingerprints), and so
// the population count instruction.
#if defined(__x86_64__)
[[gnu::target("popcnt")]]
#endif
FingerprintGroup merged(const FingerprintGroup& a, const FingerprintGroup& b, std::size_t length) {
  FingerprintGroup out = a;
  for (std::size_t j = 0; j < length; ++j) {
    std::array<std::uint64_t, 4> all{};
    for (std::size_t w = 0; w < 4; ++w) all[w] = a.bytes[j][w] | b.bytes[j][w];
    // A word holds four rows of 16 bytes that share their high half. `lows`:
    // the low halves found in any row; each row that has one takes them all.
    std::uint64_t lows = 0;
    for (std::size_t w = 0; w < 4; ++w) lows |= all[w] | (all[w] >> 32);
    lows = (lows | (lows >> 16)) & 0xFFFFU;
    const std::uint64_t every_row = lows * 0x0001000100010001U;
    for (std::size_t w = 0; w < 4; ++w) {
      // The top bit of each 16-bit row: set when the row has any bit.
      constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFU;
      const std::uint64_t tops = (((all[w] & kLow15) + kLow15) | all[w]) & ~kLow15;
      all[w] |= every_row & ((tops >> 15) * 0xFFFFU);
    }
    out.bytes[j] = all;
    out.weight[j] = weight_of(all);
  }
  return out;
}

// How often a group accepts a place, roughly (exact: at most 3 positions of
// at most 256 bytes of weight at most 160 fit easily).
std::int64_t acceptance(const FingerprintGroup& g, std::size_t length) {
  std::int64_t cost = 1;
  for (std::size_t j = 0; j < length; ++j) cost *= g.weight[j];
  return cost;
}

#if defined(__x86_64__)
// One group per distinct beginning (the first `length` bytes) of `heads`, in
// the order first seen, and those beginnings. A position past a short
// pattern's end accepts every byte.
std::vector<FingerprintGroup> head_groups(const std::vector<std::string>& heads, std::size_t length, bool fold_case,
                                          std::vector<std::string>& seen) {
  std::vector<FingerprintGroup> groups;
  std::unordered_set<std::string> seen_set;
  FingerprintGroup any_byte;
  for (std::size_t c = 0; c < 256; ++c) any_byte.accept(0, c);
  for (const std::string& full_head : heads) {
    const std::string head = full_head.substr(0, length);
    if (!seen_set.insert(head).second) continue;
    seen.push_back(head);
    FingerprintGroup g;
    for (std::size_t j = 0; j < length; ++j) {
      if (j >= head.size()) {
        g.bytes[j] = any_byte.bytes[0];
        g.weight[j] = any_byte.weight[0];
        continue;
      }
      // `head` is folded already; with folding, both cases of a letter pass
      // (the upper case first, as bytes are accepted in ascending order).
      const auto h = static_cast<unsigned char>(head[j]);
      if (fold_case && h >= 'a' && h <= 'z') g.accept(j, h - 0x20U);
      g.accept(j, h);
    }
    groups.push_back(g);
  }
  return groups;
}

// Many beginnings: neighbours in sorted order share leading bytes, so they
// are merged into at most `limit` runs first, to keep the greedy merging cheap.
void merge_sorted_neighbours(std::vector<FingerprintGroup>& groups, const std::vector<std::string>& seen,
                             std::size_t length, std::size_t limit) {
  if (groups.size() <= limit) return;
  std::vector<std::size_t> order(groups.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&seen](std::size_t a, std::size_t b) { return seen[a] < seen[b]; });
  std::vector<FingerprintGroup> chunks;
  const std::size_t per_chunk = (groups.size() + limit - 1) / limit;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k % per_chunk == 0) {
      chunks.push_back(groups[order[k]]);
    } else {
      chunks.back() = merged(chunks.back(), groups[order[k]], length);
    }
  }
  groups = std::move(chunks);
}

// The two groups whose union adds the least acceptance merge until `target` remain.
void merge_cheapest_pairs(std::vector<FingerprintGroup>& groups, std::size_t length, std::size_t target) {
  if (groups.size() <= target) return;
  // What merging each pair would add, kept from one round to the next: a
  // merge changes only the pairs of the merged group.
  std::vector<std::int64_t> own(groups.size());
  for (std::size_t k = 0; k < groups.size(); ++k) own[k] = acceptance(groups[k], length);
  auto merge_cost = [&](std::size_t a, std::size_t b) {
    return acceptance(merged(groups[a], groups[b], length), length) - own[a] - own[b];
  };
  std::vector<std::vector<std::int64_t>> cost(groups.size(), std::vector<std::int64_t>(groups.size(), 0));
  for (std::size_t a = 0; a < groups.size(); ++a) {
    for (std::size_t b = a + 1; b < groups.size(); ++b) cost[a][b] = merge_cost(a, b);
  }
  while (groups.size() > target) {
    std::size_t best_a = 0;
    std::size_t best_b = 1;
    std::int64_t best_cost = 0;
    for (std::size_t a = 0; a < groups.size(); ++a) {
      for (std::size_t b = a + 1; b < groups.size(); ++b) {
        if ((a == 0 && b == 1) || cost[a][b] < best_cost) {
          best_cost = cost[a][b];
          best_a = a;
          best_b = b;
        }
      }
    }
    groups[best_a] = merged(groups[best_a], groups[best_b], length);
    own[best_a] = acceptance(groups[best_a], length);
    const auto gone = static_cast<std::ptrdiff_t>(best_b);
    groups.erase(groups.begin() + gone);
    own.erase(own.begin() + gone);
    cost.erase(cost.begin() + gone);
    for (std::vector<std::int64_t>& row : cost) row.erase(row.begin() + gone);
    for (std::size_t x = 0; x < groups.size(); ++x) {
      if (x < best_a) cost[x][best_a] = merge_cost(x, best_a);
      if (x > best_a) cost[best_a][x] = merge_cost(best_a, x);
    }
  }
}
#endif

// Texts at least this long get the fingerprint tables at once; shorter ones
// count towards kFingerprintAfterBytes.
constexpr std::size_t kFingerprintTextBytes = 16 * 1024;
constexpr std::size_t kFingerprintAfterBytes = 64 * 1024;

// What `slot` publishes, built by `build` on the first thread to claim it.
// Meanwhile another thread gets null, or with `wait` waits for it.
template <typename T, typename Build>
const T* build_once(std::atomic<const T*>& slot, std::atomic<bool>& claimed, bool wait, Build build) {
  if (claimed.exchange(true, std::memory_order_acq_rel)) {
    if (!wait) return nullptr;
    slot.wait(nullptr, std::memory_order_acquire);
    return slot.load(std::memory_order_acquire);
  }
  const T* built = build();
  slot.store(built, std::memory_order_release);
  slot.notify_all();
  return built;
}

}  // namespace

struct AhoCorasick::Fingerprints {
  alignas(32) std::uint8_t rows[kMaxFingerprint][2][32] = {};
  std::uint8_t length = 0;  // 0: not used
};

struct AhoCorasick::Automaton {
  std::vector<State> states;
  // A compact copy of the transition table for scanning: bytes that no
  // pattern tells apart share one class, rows hold one entry per class, and an
  // entry is the target's row offset with kOutputBit set when the target ends
  // a pattern. Scanning then costs one small-table step per byte instead of
  // touching a kilobyte-wide state record.
  std::vector<std::uint32_t> table;
  std::uint32_t class_count = 1;
  std::uint8_t byte_class[256] = {};
  // Bytes on which the start state stays where it is: long stretches of them
  // are skipped without stepping the automaton.
  bool root_stays[256] = {};
  // When few bytes leave the start state, the skip compares sixteen text bytes
  // at a time against each of them (one row of sixteen copies per probe). A
  // letter whose two cases both leave is one probe, matched against the text
  // with the 0x20 bit set; those probes come first.
  static constexpr std::size_t kMaxProbes = 16;
  alignas(16) std::uint8_t probe_rows[kMaxProbes][16] = {};
  std::uint8_t folded_probes = 0;
  std::uint8_t probe_count = 0;
  bool use_probes = false;
  // With few distinct two-byte pattern beginnings, the skip looks for those
  // instead: common letters that begin a pattern then rarely stop it. A row
  // set holds the first byte, the second byte and the bits OR-ed into the text
  // before each compare (0x20 for a folded letter; all ones for the second
  // byte of a one-byte pattern, so that it always agrees).
  static constexpr std::size_t kMaxPairs = 16;
  alignas(16) std::uint8_t pair_rows[kMaxPairs][4][16] = {};
  std::uint8_t pair_count = 0;
  bool use_pairs = false;
  // Where the processor has 32-byte shuffles, the scans skip to places where
  // the first (up to) three bytes of some pattern could stand, all patterns at
  // once: patterns go into eight groups, and for each of the first bytes two
  // nibble-indexed tables tell which groups accept a byte with that low and
  // that high half. A place is a candidate when one group accepts all its
  // bytes. Accepting more than the patterns spell only costs time. Choosing
  // the groups costs more than a short scan saves: the tables are built once
  // the matcher's texts add up (see fingerprints()), from these.
  std::vector<std::string> heads;  // each pattern's first bytes, folded
  std::size_t min_length = 0;      // of the shortest pattern
  std::vector<std::uint64_t> occurs;  // by state, the patterns ending there; kept up to kMaxOccurring patterns

  std::uint32_t state_of(std::uint32_t entry) const { return (entry & ~kOutputBit) / class_count; }
  // `next` is the full transition table over `alphabet` (a column per byte
  // that some pattern uses, one for all other bytes, each a byte class), a row
  // per state.
  void build_compact_table(std::vector<std::uint32_t> next, const std::array<std::uint16_t, 256>& alphabet,
                           std::size_t columns);
  void build_probes();
  void build_pairs(const std::vector<std::string>& patterns, bool fold_case);
  // The phases of build_automaton, in order.
  // A transition the trie does not hold, until the fail links fill it in.
  static constexpr std::uint32_t kNoTransition = UINT32_MAX;
  // The scan's byte classes: a column per byte some pattern uses (an upper
  // case letter in its lower case's column when case is folded), and one
  // column for all other bytes.
  struct Columns {
    std::array<std::uint16_t, 256> of_byte{};
    std::size_t count = 0;
  };
  static Columns byte_columns(const std::vector<std::string>& patterns, bool fold_case);
  // The patterns' trie: its states, and the transition table (a row of
  // `columns.count` per state) with kNoTransition where the trie has none.
  std::vector<std::uint32_t> build_trie(const std::vector<std::string>& patterns, const Columns& columns);
  // Which patterns end in each state of the trie, before the fail chains add theirs.
  void mark_occurring(const std::vector<std::string>& patterns, const std::vector<std::uint32_t>& next,
                      const Columns& columns);
  // Breadth-first: fail links, dictionary links and the full transition table.
  void link_failures(std::vector<std::uint32_t>& next, std::size_t columns);
  void build_heads(const std::vector<std::string>& patterns, bool fold_case, std::size_t max_length);
  [[gnu::always_inline]] inline bool stays_for_eight(const unsigned char* p) const;
  // The first place at or after `p` where a match could start, or `end`. Called
  // in the start state; the scan goes on from the start state there.
  [[gnu::always_inline]] inline const unsigned char* skip_root(const unsigned char* p,
                                                                const unsigned char* end) const;
};

AhoCorasick::AhoCorasick(const std::vector<std::string>& patterns, bool ascii_case_insensitive)
    : patterns_(patterns), fold_bits_(ascii_case_insensitive ? 0x20 : 0), fold_case_(ascii_case_insensitive) {
  std::size_t indexed = 0;
  for (const std::string& pattern : patterns) {
    max_length_ = std::max(max_length_, pattern.size());
    has_empty_ = has_empty_ || pattern.empty();
    indexed += pattern.empty() ? 0 : 1;
  }
  if (indexed > kMaxByFirst) {
    // Too many for the first-byte index; a set this large is searched with
    // the automaton from the start.
    build_claimed_.store(true, std::memory_order_relaxed);
    automaton_.store(build_automaton(), std::memory_order_release);
    return;
  }
  // Counted into first_begin_[c + 1], summed into where each first byte's run
  // ends, and moved back one place while the patterns are placed.
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    const auto first = static_cast<unsigned char>(pattern[0]);
    ++first_begin_[fold(first) + 1];
    if (pattern.size() == 1) {
      const unsigned bit = first | fold_bits_;
      one_byte_filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      has_one_byte_ = true;
    } else {
      const std::uint32_t slot = pair_slot(first, static_cast<unsigned char>(pattern[1]));
      pair_filter_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
  }
  for (std::size_t c = 1; c <= 256; ++c) first_begin_[c] = static_cast<std::uint16_t>(first_begin_[c] + first_begin_[c - 1]);
  by_first_.resize(indexed);
  for (std::size_t p = patterns.size(); p-- > 0;) {
    if (patterns[p].empty()) continue;
    const unsigned char first = fold(static_cast<unsigned char>(patterns[p][0]));
    by_first_[--first_begin_[first + 1]] = static_cast<std::uint16_t>(p);
  }
  // Each first_begin_[c + 1] now holds where c's run begins; shift them back.
  for (std::size_t c = 0; c < 256; ++c) first_begin_[c] = first_begin_[c + 1];
  first_begin_[256] = static_cast<std::uint16_t>(indexed);
  build_nibble_filter();
}

void AhoCorasick::build_nibble_filter() {
#if defined(__x86_64__)
  if (!cpu_has_ssse3()) return;
  // Distinct beginnings (by their hashed pair) take the groups in turn, and a
  // repeated one joins its group; one-byte patterns share the last group when
  // there are any, so that only it accepts any second byte.
  std::uint8_t group_of[1U << kPairBits] = {};  // by hashed pair: the group's bit, 0 for none yet
  const std::size_t groups = has_one_byte_ ? 7 : 8;
  std::size_t turn = 0;
  // `c` is folded: with folding, a lower-case letter stands for both cases,
  // which differ in the high half only.
  auto accept = [this](std::size_t j, unsigned char c, std::uint8_t bit) {
    nibble_rows_[j][0][c & 0x0F] |= bit;
    nibble_rows_[j][1][c >> 4] |= bit;
    if (fold_case_ && c >= 'a' && c <= 'z') nibble_rows_[j][1][(c - 0x20) >> 4] |= bit;
  };
  for (const std::string& pattern : patterns_) {
    if (pattern.empty()) continue;
    const unsigned char first = fold(static_cast<unsigned char>(pattern[0]));
    if (pattern.size() == 1) {
      const std::uint8_t bit = 0x80;
      accept(0, first, bit);
      for (std::size_t n = 0; n < 16; ++n) {
        nibble_rows_[1][0][n] |= bit;
        nibble_rows_[1][1][n] |= bit;
      }
      continue;
    }
    const unsigned char second = fold(static_cast<unsigned char>(pattern[1]));
    const std::uint32_t slot = pair_slot(first, second);
    if (group_of[slot] == 0) {
      group_of[slot] = static_cast<std::uint8_t>(1U << turn);
      turn = (turn + 1) % groups;
    }
    const std::uint8_t bit = group_of[slot];
    accept(0, first, bit);
    accept(1, second, bit);
  }
  use_nibbles_ = true;
#endif
}

const AhoCorasick::Automaton* AhoCorasick::automaton(std::size_t text_bytes) const {
  if (const Automaton* built = automaton_.load(std::memory_order_acquire)) return built;
  if (text_bytes < kAutomatonTextBytes && searched_.load(std::memory_order_relaxed) < kAutomatonAfterSteps) {
    return nullptr;
  }
  // One thread builds. The others search a short text without the automaton
  // until it publishes, and wait for it with a long one: searched without it,
  // a long text (a chunk of a large input, met by every worker at once) costs
  // far more than the build.
  return build_once(automaton_, build_claimed_, text_bytes >= kAutomatonTextBytes,
                    [this] { return build_automaton(); });
}

const AhoCorasick::Automaton* AhoCorasick::build_automaton() const {
  auto* a = new Automaton;
  const Automaton::Columns columns = Automaton::byte_columns(patterns_, fold_case_);
  std::vector<std::uint32_t> next = a->build_trie(patterns_, columns);
  if (patterns_.size() <= kMaxOccurring) a->mark_occurring(patterns_, next, columns);
  a->link_failures(next, columns.count);
  a->build_compact_table(std::move(next), columns.of_byte, columns.count);
  a->build_pairs(patterns_, fold_case_);
  a->build_heads(patterns_, fold_case_, max_length_);
  return a;
}

AhoCorasick::Automaton::Columns AhoCorasick::Automaton::byte_columns(const std::vector<std::string>& patterns,
                                                                     bool fold_case) {
  // The automaton is built over the bytes the patterns use, not over all 256:
  // every other byte sends every state where it sends the start state, so one
  // shared column stands for all of them. Matchers are built on a process's
  // first call, and a row of 256 entries per state made that build cost
  // milliseconds for the larger keyword sets.
  //
  // The columns are the scan's byte classes as they are (bytes share a class
  // when every state sends them to the same place). Bytes of one column do by
  // construction, and no two columns ever agree: a byte that some pattern uses
  // leads from the state just before it in that pattern to a child one level
  // deeper, where any other byte leads to another child or, along the fail
  // chain, no deeper than that state. Columns are numbered in the order of
  // their first byte; upper-case letters are looked up as their lower case.
  std::array<bool, 256> used{};
  for (const std::string& pattern : patterns) {
    for (char ch : pattern) used[fold(static_cast<unsigned char>(ch), fold_case)] = true;
  }
  Columns columns;
  std::array<std::uint16_t, 256>& alphabet = columns.of_byte;
  std::array<bool, 256> numbered{};
  constexpr std::uint16_t kUnnumbered = UINT16_MAX;
  std::uint16_t other_column = kUnnumbered;  // the bytes no pattern uses
  for (std::size_t c = 0; c < 256; ++c) {
    const unsigned char folded = fold(static_cast<unsigned char>(c), fold_case);
    if (!used[folded]) {
      if (other_column == kUnnumbered) other_column = static_cast<std::uint16_t>(columns.count++);
      alphabet[c] = other_column;
    } else if (folded != c) {
      // An upper-case letter: its column is its lower case's, numbered here
      // when the upper case comes first.
      if (!numbered[folded]) {
        alphabet[folded] = static_cast<std::uint16_t>(columns.count++);
        numbered[folded] = true;
      }
      alphabet[c] = alphabet[folded];
    } else if (!numbered[c]) {
      alphabet[c] = static_cast<std::uint16_t>(columns.count++);
      numbered[c] = true;
    }
  }
  return columns;
}

std::vector<std::uint32_t> AhoCorasick::Automaton::build_trie(const std::vector<std::string>& patterns,
                                                               const Columns& columns) {
  const std::size_t width = columns.count;
  // At most one state per pattern byte, plus the start state. Room for all of
  // them up front: grown a state at a time, the table would be copied into
  // fresh pages at every doubling.
  std::size_t states_at_most = 1;
  for (const std::string& pattern : patterns) states_at_most += pattern.size();
  states.reserve(states_at_most);
  std::vector<std::uint32_t> next;
  next.reserve(states_at_most * width);
  next.assign(width, kNoTransition);
  states.emplace_back();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    if (patterns[p].empty()) continue;
    std::uint32_t s = 0;
    for (char ch : patterns[p]) {
      const std::size_t c = columns.of_byte[static_cast<unsigned char>(ch)];
      if (next[s * width + c] == kNoTransition) {
        next[s * width + c] = static_cast<std::uint32_t>(states.size());
        states.emplace_back();
        next.resize(next.size() + width, kNoTransition);
      }
      s = next[s * width + c];
    }
    // A later duplicate of the same text never wins over the first.
    if (states[s].output == kNoPattern) states[s].output = static_cast<std::uint32_t>(p);
  }
  for (State& s : states) s.any_output = s.output != kNoPattern;
  return next;
}

void AhoCorasick::Automaton::mark_occurring(const std::vector<std::string>& patterns,
                                            const std::vector<std::uint32_t>& next, const Columns& columns) {
  // Duplicates included; the fail chain's are added by link_failures, parents
  // before children.
  occurs.assign(states.size(), 0);
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    if (patterns[p].empty()) continue;
    std::uint32_t s = 0;
    for (char ch : patterns[p]) s = next[s * columns.count + columns.of_byte[static_cast<unsigned char>(ch)]];
    occurs[s] |= std::uint64_t{1} << p;
  }
}

void AhoCorasick::Automaton::link_failures(std::vector<std::uint32_t>& next, std::size_t columns) {
  std::vector<std::uint32_t> fail(states.size(), 0);
  std::deque<std::uint32_t> queue;
  for (std::size_t c = 0; c < columns; ++c) {
    std::uint32_t& t = next[c];
    if (t == kNoTransition) {
      t = 0;
    } else {
      queue.push_back(t);
    }
  }
  while (!queue.empty()) {
    const std::uint32_t s = queue.front();
    queue.pop_front();
    const std::uint32_t f = fail[s];
    states[s].dict_link = states[f].output != kNoPattern ? f : states[f].dict_link;
    states[s].any_output = states[s].output != kNoPattern || states[f].any_output;
    if (!occurs.empty()) occurs[s] |= occurs[f];
    for (std::size_t c = 0; c < columns; ++c) {
      std::uint32_t& t = next[s * columns + c];
      if (t == kNoTransition) {
        t = next[f * columns + c];
      } else {
        fail[t] = next[f * columns + c];
        queue.push_back(t);
      }
    }
  }
}

void AhoCorasick::Automaton::build_heads(const std::vector<std::string>& patterns, bool fold_case,
                                         std::size_t max_length) {
  min_length = max_length;
  heads.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    min_length = std::min(min_length, pattern.size());
    std::string head;
    for (std::size_t j = 0; j < kMaxFingerprint && j < pattern.size(); ++j) {
      head += static_cast<char>(fold(static_cast<unsigned char>(pattern[j]), fold_case));
    }
    heads.push_back(std::move(head));
  }
}

AhoCorasick::~AhoCorasick() {
  delete fingerprints_.load();
  delete automaton_.load();
}

const AhoCorasick::Fingerprints* AhoCorasick::fingerprints(const Automaton& a, std::size_t text_bytes) const {
  if (const Fingerprints* built = fingerprints_.load(std::memory_order_acquire)) return built;
  if (text_bytes < kFingerprintTextBytes &&
      scanned_bytes_.fetch_add(text_bytes, std::memory_order_relaxed) < kFingerprintAfterBytes) {
    return nullptr;
  }
  // One thread builds; the others scan a short text without the tables until
  // it publishes, and wait for them with a long one, as for the automaton.
  return build_once(fingerprints_, fingerprints_claimed_, text_bytes >= kFingerprintTextBytes,
                    [&] { return build_fingerprints(a); });
}

const AhoCorasick::Fingerprints* AhoCorasick::build_fingerprints(const Automaton& a) const {
  auto* out = new Fingerprints;
#if defined(__x86_64__)
  if (has_empty_ || a.heads.empty() || !cpu_has_avx2()) return out;
  // A pattern shorter than the fingerprint lets its group accept any byte
  // where it has none.
  const std::size_t length = std::min(kMaxFingerprint, max_length_);
  // A one-byte pattern of a common byte (a letter, a digit, a space) is found
  // by the byte-wise skip within a few bytes, and setting up the wide scan
  // would cost more. A rare one ("$", a control byte) leaves long stretches
  // for the wide scan to pass, its group accepting any byte after it.
  const bool common_one_byte = std::any_of(a.heads.begin(), a.heads.end(), [](const std::string& head) {
    return head.size() == 1 && byte_weight(static_cast<unsigned char>(head[0])) > 10;
  });
  if (common_one_byte) return out;
  // Each distinct beginning is a group of its own, then the two groups whose
  // union adds the least acceptance merge until eight remain.
  constexpr std::size_t kGroups = 8;
  constexpr std::size_t kGreedyLimit = 64;
  std::vector<std::string> seen;
  std::vector<FingerprintGroup> groups = head_groups(a.heads, length, fold_case_, seen);
  merge_sorted_neighbours(groups, seen, length, kGreedyLimit);
  merge_cheapest_pairs(groups, length, kGroups);
  // A byte passes a position for a group when the group accepts some byte
  // with its low half and some byte with its high half: never fewer bytes
  // than the group's own.
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const auto bit = static_cast<std::uint8_t>(1U << k);
    for (std::size_t j = 0; j < length; ++j) {
      for (std::size_t w = 0; w < 4; ++w) {
        for (std::uint64_t bytes = groups[k].bytes[j][w]; bytes != 0; bytes &= bytes - 1) {
          const std::size_t c = 64 * w + static_cast<std::size_t>(std::countr_zero(bytes));
          for (std::size_t lane = 0; lane < 32; lane += 16) {
            out->rows[j][0][lane + (c & 0x0F)] |= bit;
            out->rows[j][1][lane + (c >> 4)] |= bit;
          }
        }
      }
    }
  }
  out->length = static_cast<std::uint8_t>(length);
#endif
  return out;
}

void AhoCorasick::Automaton::build_compact_table(std::vector<std::uint32_t> next,
                                                 const std::array<std::uint16_t, 256>& alphabet, std::size_t columns) {
  for (std::size_t c = 0; c < 256; ++c) byte_class[c] = static_cast<std::uint8_t>(alphabet[c]);
  class_count = static_cast<std::uint32_t>(columns);
  table = std::move(next);
  for (std::uint32_t& entry : table) {
    const std::uint32_t target = entry;
    entry = target * class_count;
    if (states[target].any_output) entry |= kOutputBit;
  }
  for (std::size_t c = 0; c < 256; ++c) root_stays[c] = table[byte_class[c]] == 0;
  build_probes();
}

void AhoCorasick::Automaton::build_pairs(const std::vector<std::string>& patterns, bool fold_case) {
  // {first byte, its OR bits, second byte, its OR bits}
  std::vector<std::array<std::uint8_t, 4>> pairs;
  auto folded_bits = [fold_case](unsigned char c) -> std::uint8_t { return fold_case && c >= 'a' && c <= 'z' ? 0x20 : 0; };
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    const unsigned char first = fold(static_cast<unsigned char>(pattern[0]), fold_case);
    std::array<std::uint8_t, 4> pair = {first, folded_bits(first), 0xFF, 0xFF};
    if (pattern.size() >= 2) {
      const unsigned char second = fold(static_cast<unsigned char>(pattern[1]), fold_case);
      pair[2] = second;
      pair[3] = folded_bits(second);
    }
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
  }
  if (pairs.empty() || pairs.size() > kMaxPairs) return;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    for (std::size_t j = 0; j < 4; ++j) {
      std::fill(std::begin(pair_rows[k][j]), std::end(pair_rows[k][j]), pairs[k][j]);
    }
  }
  pair_count = static_cast<std::uint8_t>(pairs.size());
  use_pairs = true;
}

void AhoCorasick::Automaton::build_probes() {
  // x | 0x20 equals a lower-case letter only when x is that letter in either
  // case, so a folded probe hits exactly the two bytes it stands for.
  std::vector<std::uint8_t> folded;
  std::vector<std::uint8_t> raw;
  for (std::size_t c = 0; c < 256; ++c) {
    if (root_stays[c]) continue;
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower && !root_stays[c - 0x20]) {
      folded.push_back(static_cast<std::uint8_t>(c));
    } else if (!(upper && !root_stays[c + 0x20])) {
      raw.push_back(static_cast<std::uint8_t>(c));
    }
  }
  if (folded.size() + raw.size() > kMaxProbes) return;
  folded_probes = static_cast<std::uint8_t>(folded.size());
  probe_count = static_cast<std::uint8_t>(folded.size() + raw.size());
  folded.insert(folded.end(), raw.begin(), raw.end());
  for (std::size_t k = 0; k < folded.size(); ++k) {
    std::fill(std::begin(probe_rows[k]), std::end(probe_rows[k]), folded[k]);
  }
  use_probes = true;
}

bool AhoCorasick::Automaton::stays_for_eight(const unsigned char* p) const {
  return root_stays[p[0]] & root_stays[p[1]] & root_stays[p[2]] & root_stays[p[3]] & root_stays[p[4]] &
         root_stays[p[5]] & root_stays[p[6]] & root_stays[p[7]];
}

const unsigned char* AhoCorasick::Automaton::skip_root(const unsigned char* p, const unsigned char* end) const {
#if defined(__SSE2__)
  // No match starts before the first place where a pattern's first two bytes
  // could stand, so the scan may resume from the start state there.
  if (use_pairs) {
    const auto* rows = reinterpret_cast<const __m128i*>(pair_rows);
    while (end - p >= 17) {
      const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      __m128i hit = _mm_setzero_si128();
      for (std::size_t k = 0; k < pair_count; ++k) {
        const __m128i* row = rows + 4 * k;
        const __m128i first = _mm_cmpeq_epi8(_mm_or_si128(at, _mm_load_si128(row + 1)), _mm_load_si128(row));
        const __m128i second =
            _mm_cmpeq_epi8(_mm_or_si128(next, _mm_load_si128(row + 3)), _mm_load_si128(row + 2));
        hit = _mm_or_si128(hit, _mm_and_si128(first, second));
      }
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (mask != 0) return p + std::countr_zero(mask);
      p += 16;
    }
  }
#endif
  // Where leaving bytes are dense the table decides within a few bytes; only
  // after eight clean bytes is a long clean stretch likely enough for the
  // wide scan to pay.
  if (end - p >= 8 && stays_for_eight(p)) {
    p += 8;
#if defined(__SSE2__)
    if (use_probes) {
      const __m128i case_bit = _mm_set1_epi8(0x20);
      const auto* rows = reinterpret_cast<const __m128i*>(probe_rows);
      while (end - p >= 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i folded = _mm_or_si128(raw, case_bit);
        __m128i hit = _mm_setzero_si128();
        std::size_t k = 0;
        for (; k < folded_probes; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(folded, _mm_load_si128(rows + k)));
        for (; k < probe_count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(raw, _mm_load_si128(rows + k)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
      }
    }
#endif
    while (end - p >= 8 && stays_for_eight(p)) p += 8;
  }
  while (p != end && root_stays[*p]) ++p;
  return p;
}

template <bool kEvery, typename Skip>
[[gnu::always_inline]] inline std::uint64_t AhoCorasick::scan(const Automaton& a, std::string_view text,
                                                              Skip skip) const {
  // Row offsets stay far below the output bit: a state count times class count
  // that reached it would need gigabytes of table.
  const std::uint32_t* table = a.table.data();
  const std::uint8_t* byte_class = a.byte_class;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  // Every pattern's bit, for stopping early; a set of 64 patterns or more fills the word
  // (and a plain presence test, which has more patterns, never needs it).
  std::uint64_t all = ~std::uint64_t{0};
  if constexpr (kEvery) {
    if (pattern_count() < kMaxOccurring) all = (std::uint64_t{1} << pattern_count()) - 1;
  }
  std::uint64_t found = 0;
  std::uint32_t s = 0;
  while (p != end) {
    if (s == 0) {
      p = skip(p, end);
      if (p == end) break;
    }
    s = table[s + byte_class[*p++]];
    if ((s & kOutputBit) != 0) {
      if constexpr (!kEvery) return 1;
      s &= ~kOutputBit;
      found |= a.occurs[s / a.class_count];
      if (found == all) break;
    }
  }
  return found;
}

#if defined(__x86_64__)
template <bool kEvery, std::size_t Length>
[[gnu::target("avx2")]] std::uint64_t AhoCorasick::scan_wide(const Automaton& a, std::string_view text,
                                                             const Fingerprints& f) const {
  // No match starts before the first place where a pattern's first bytes
  // could stand.
  return scan<kEvery>(a, text, FingerprintSkip<Length>(f.rows, a.min_length));
}
#endif

template <bool kEvery>
std::uint64_t AhoCorasick::scan_any(const Automaton& a, std::string_view text) const {
#if defined(__x86_64__)
  if (const Fingerprints* f = fingerprints(a, text.size())) {
    switch (f->length) {
      case 1:
        return scan_wide<kEvery, 1>(a, text, *f);
      case 2:
        return scan_wide<kEvery, 2>(a, text, *f);
      case 3:
        return scan_wide<kEvery, 3>(a, text, *f);
      default:
        break;
    }
  }
#endif
  return scan<kEvery>(a, text, [&a](const unsigned char* p, const unsigned char* end) { return a.skip_root(p, end); });
}

bool AhoCorasick::matches_at(std::size_t pattern, const unsigned char* at) const {
  const std::string& text = patterns_[pattern];
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (fold(at[k]) != fold(static_cast<unsigned char>(text[k]))) return false;
  }
  return true;
}

#if defined(__x86_64__)
[[gnu::target("ssse3")]] const unsigned char* AhoCorasick::skip_by_nibbles(const unsigned char* p,
                                                                         const unsigned char* end) const {
  const auto* rows = reinterpret_cast<const __m128i*>(nibble_rows_);
  const __m128i low0 = _mm_load_si128(rows);
  const __m128i high0 = _mm_load_si128(rows + 1);
  const __m128i low1 = _mm_load_si128(rows + 2);
  const __m128i high1 = _mm_load_si128(rows + 3);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  while (end - p >= 17) {
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i groups = _mm_and_si128(_mm_shuffle_epi8(low0, _mm_and_si128(at, nibble)),
                                   _mm_shuffle_epi8(high0, _mm_and_si128(_mm_srli_epi16(at, 4), nibble)));
    groups = _mm_and_si128(groups, _mm_shuffle_epi8(low1, _mm_and_si128(next, nibble)));
    groups = _mm_and_si128(groups, _mm_shuffle_epi8(high1, _mm_and_si128(_mm_srli_epi16(next, 4), nibble)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(groups, _mm_setzero_si128()))) ^ 0xFFFFU;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p;
}
#endif

std::size_t AhoCorasick::next_candidate(const unsigned char* bytes, std::size_t i, std::size_t size) const {
  auto pair_hit = [&](std::size_t at) {
    const std::uint32_t slot = pair_slot(bytes[at], bytes[at + 1]);
    return ((pair_filter_[slot / 64] >> (slot % 64)) & 1U) != 0;
  };
  auto one_byte_hit = [&](std::size_t at) {
    const unsigned bit = bytes[at] | fold_bits_;
    return ((one_byte_filter_[bit / 64] >> (bit % 64)) & 1U) != 0;
  };
#if defined(__x86_64__)
  if (use_nibbles_) {
    while (size - i >= 17) {
      i = static_cast<std::size_t>(skip_by_nibbles(bytes + i, bytes + size) - bytes);
      if (size - i < 17) break;
      if ((has_one_byte_ && one_byte_hit(i)) || pair_hit(i)) return i;
      ++i;
    }
  }
#endif
  if (!has_one_byte_) {
    // The last byte starts no pattern of two bytes or more.
    for (; i + 1 < size; ++i) {
      if (pair_hit(i)) return i;
    }
    return size;
  }
  for (; i < size; ++i) {
    if (one_byte_hit(i) || (i + 1 < size && pair_hit(i))) return i;
  }
  return size;
}

template <typename Visit>
void AhoCorasick::search_by_first_byte(std::string_view text, std::size_t from, Visit visit) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = from;
  std::size_t compared = 0;
  for (; i < text.size(); ++i) {
    i = next_candidate(bytes, i, text.size());
    if (i == text.size()) break;
    const std::size_t room = text.size() - i;
    const unsigned char first = fold(bytes[i]);
    bool stop = false;
    for (std::uint32_t k = first_begin_[first]; k < first_begin_[first + 1] && !stop; ++k) {
      const std::uint32_t pattern = by_first_[k];
      ++compared;
      if (patterns_[pattern].size() <= room && matches_at(pattern, bytes + i)) stop = !visit(pattern, i);
    }
    if (stop) {
      ++i;
      break;
    }
  }
  searched_.fetch_add(i - from + compared, std::memory_order_relaxed);
}

bool AhoCorasick::contains_any(std::string_view text) const {
  if (has_empty_) return true;
  if (const Automaton* a = automaton(text.size())) return scan_any<false>(*a, text) != 0;
  bool found = false;
  search_by_first_byte(text, 0, [&](std::uint32_t, std::size_t) {
    found = true;
    return false;
  });
  return found;
}

std::uint64_t AhoCorasick::occurring(std::string_view text) const {
  assert(pattern_count() <= kMaxOccurring);
  std::uint64_t found = 0;
  // The empty pattern occurs in every text; the scan reports the others.
  if (has_empty_) {
    for (std::size_t p = 0; p < patterns_.size(); ++p) {
      if (patterns_[p].empty()) found |= std::uint64_t{1} << p;
    }
  }
  if (const Automaton* a = automaton(text.size())) return found | scan_any<true>(*a, text);
  search_by_first_byte(text, 0, [&](std::uint32_t pattern, std::size_t) {
    found |= std::uint64_t{1} << pattern;
    return true;
  });
  return found;
}

template <typename Skip>
[[gnu::always_inline]] inline std::optional<PatternMatch> AhoCorasick::find_from(const Automaton& a,
                                                                                 std::string_view text,
                                                                                 std::size_t from, Skip skip) const {
  std::optional<PatternMatch> best;
  if (has_empty_) {
    for (std::size_t p = 0; p < patterns_.size(); ++p) {
      if (patterns_[p].empty()) {
        best = PatternMatch{p, from, from};
        break;
      }
    }
  }
  auto consider = [&](std::uint32_t pattern, std::size_t end) {
    const std::size_t start = end - patterns_[pattern].size();
    if (!best || start < best->start || (start == best->start && pattern < best->pattern)) {
      best = PatternMatch{pattern, start, end};
    }
  };
  const std::uint32_t* table = a.table.data();
  const std::uint8_t* byte_class = a.byte_class;
  std::uint32_t entry = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = from; i < text.size(); ++i) {
    if (entry == 0) {
      // Bytes before the first place where a match could start can neither
      // end nor begin one.
      i = static_cast<std::size_t>(skip(bytes + i, bytes + text.size()) - bytes);
      if (i == text.size()) break;
    }
    // Every match still to come ends after i, so it starts after i + 1 - max_length.
    if (best && i + 1 > best->start + max_length_) break;
    entry = table[(entry & ~kOutputBit) + byte_class[bytes[i]]];
    if ((entry & kOutputBit) == 0) continue;
    for (std::uint32_t t = a.state_of(entry); t != 0; t = a.states[t].dict_link) {
      if (a.states[t].output != kNoPattern) consider(a.states[t].output, i + 1);
    }
  }
  return best;
}

#if defined(__x86_64__)
template <std::size_t Length>
[[gnu::target("avx2")]] std::optional<PatternMatch> AhoCorasick::find_wide(const Automaton& a, std::string_view text,
                                                                            std::size_t from,
                                                                            const Fingerprints& f) const {
  return find_from(a, text, from, FingerprintSkip<Length>(f.rows, a.min_length));
}
#endif

std::optional<PatternMatch> AhoCorasick::find(std::string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  const Automaton* a = automaton(text.size() - from);
  if (a == nullptr) {
    // The first place where some pattern stands, and the first-listed of those
    // that stand there; the empty pattern stands at `from`.
    std::optional<PatternMatch> best;
    if (has_empty_) {
      const auto empty = std::find_if(patterns_.begin(), patterns_.end(),
                                      [](const std::string& pattern) { return pattern.empty(); }) -
                         patterns_.begin();
      best = PatternMatch{static_cast<std::size_t>(empty), from, from};
    }
    search_by_first_byte(text, from, [&](std::uint32_t pattern, std::size_t at) {
      if (best && (at > best->start || pattern > best->pattern)) return false;
      best = PatternMatch{pattern, at, at + patterns_[pattern].size()};
      return false;
    });
    return best;
  }
#if defined(__x86_64__)
  if (const Fingerprints* f = fingerprints(*a, text.size() - from)) {
    switch (f->length) {
      case 1:
        return find_wide<1>(*a, text, from, *f);
      case 2:
        return find_wide<2>(*a, text, from, *f);
      case 3:
        return find_wide<3>(*a, text, from, *f);
      default:
        break;
    }
  }
#endif
  return find_from(*a, text, from,
                   [a](const unsigned char* p, const unsigned char* end) { return a->skip_root(p, end); });
}

template <typename Skip>
[[gnu::always_inline]] inline void AhoCorasick::each_start_from(const Automaton& a, std::string_view text,
                                                                std::size_t from, Skip skip, StartVisitor visit,
                                                                void* context) const {
  // Matches are met at their ends, so a place's first-listed pattern is known
  // only once no match that starts there can still end: the scan is
  // max_length_ bytes past it. Until then the place waits here, the waiting
  // places in order (a few: matches overlap over a pattern's length). A match
  // met later starts after every waiting place that it does not join.
  std::vector<PatternMatch> waiting;
  const auto release = [&](std::size_t before) {
    std::size_t k = 0;
    for (; k < waiting.size() && waiting[k].start < before; ++k) visit(context, waiting[k]);
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(k));
  };
  const auto wait = [&](std::uint32_t pattern, std::size_t end) {
    const std::size_t start = end - patterns_[pattern].size();
    auto at = waiting.end();
    while (at != waiting.begin() && (at - 1)->start >= start) --at;
    if (at != waiting.end() && at->start == start) {
      if (pattern < at->pattern) *at = PatternMatch{pattern, start, end};
    } else {
      waiting.insert(at, PatternMatch{pattern, start, end});
    }
  };
  const std::uint32_t* table = a.table.data();
  const std::uint8_t* byte_class = a.byte_class;
  std::uint32_t entry = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = from; i < text.size(); ++i) {
    if (entry == 0) {
      i = static_cast<std::size_t>(skip(bytes + i, bytes + text.size()) - bytes);
      if (i == text.size()) break;
    }
    entry = table[(entry & ~kOutputBit) + byte_class[bytes[i]]];
    if ((entry & kOutputBit) == 0) continue;
    for (std::uint32_t t = a.state_of(entry); t != 0; t = a.states[t].dict_link) {
      if (a.states[t].output != kNoPattern) wait(a.states[t].output, i + 1);
    }
    // A match that starts at or before i + 1 - max_length_ has ended by now.
    if (i + 1 >= max_length_) release(i + 2 - max_length_);
  }
  release(text.size());
}

#if defined(__x86_64__)
template <std::size_t Length>
[[gnu::target("avx2")]] void AhoCorasick::each_start_wide(const Automaton& a, std::string_view text, std::size_t from,
                                                          const Fingerprints& f, StartVisitor visit,
                                                          void* context) const {
  each_start_from(a, text, from, FingerprintSkip<Length>(f.rows, a.min_length), visit, context);
}
#endif

void AhoCorasick::each_start(std::string_view text, std::size_t from, StartVisitor visit, void* context) const {
  if (from > text.size()) return;
  if (has_empty_) {
    // The empty pattern starts everywhere; this case is rare enough to walk.
    for (auto m = find(text, from); m; m = find(text, m->start + 1)) visit(context, *m);
    return;
  }
  const Automaton* a = automaton(text.size() - from);
  if (a == nullptr) {
    // The patterns of a place come in list order: the first is the one.
    std::size_t last = std::string_view::npos;
    search_by_first_byte(text, from, [&](std::uint32_t pattern, std::size_t at) {
      if (at != last) visit(context, PatternMatch{pattern, at, at + patterns_[pattern].size()});
      last = at;
      return true;
    });
    return;
  }
#if defined(__x86_64__)
  if (const Fingerprints* f = fingerprints(*a, text.size() - from)) {
    switch (f->length) {
      case 1:
        return each_start_wide<1>(*a, text, from, *f, visit, context);
      case 2:
        return each_start_wide<2>(*a, text, from, *f, visit, context);
      case 3:
        return each_start_wide<3>(*a, text, from, *f, visit, context);
      default:
        break;
    }
  }
#endif
  each_start_from(*a, text, from, [a](const unsigned char* p, const unsigned char* end) { return a->skip_root(p, end); },
                  visit, context);
}

std::vector<PatternMatch> AhoCorasick::find_all(std::string_view text) const {
  std::vector<PatternMatch> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    auto m = find(text, from);
    if (!m) break;
    out.push_back(*m);
    from = m->end > m->start ? m->end : m->end + 1;
  }
  return out;
}

}  // namespace brevitron
