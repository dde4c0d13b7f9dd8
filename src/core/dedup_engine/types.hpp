#pragma once
// Folds repeated lines: every repetition of a line of 12 bytes or more after
// its first occurrence becomes one reference to a dictionary macro whose value
// is the line. The shared engine serves all threads of one compression; the
// local engine serves one run or chunk and the plugins it calls.
// A repeat is recognised by its text: the macro maps are keyed by the text
// itself, so two different lines can never share a token.

#include "core/common/flat_hash_table.hpp"
#include "core/compression/types.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryEngine;
class DictionaryManager;

// The 64-bit line hash of the seen sets (the same on every thread).
std::uint64_t line_hash(std::string_view text);

struct DedupConfig {
  std::uint64_t min_tokens = 3;     // texts under 4 * min_tokens bytes are never folded
  std::uint64_t max_seen = 1000000; // the seen set restarts empty when it holds this many
  std::uint64_t max_macros = 200000;// no new macro once this many exist
  // The seen sets hold only this hash of a line; a collision may make a first
  // sighting a macro of its own text, never another line's token. Replaceable
  // so that collisions can be forced.
  std::uint64_t (*hash)(std::string_view) = line_hash;
};

// The replacement of a repeated text: exactly one DictRef token.
using DedupResult = TokenList;

// A run's or chunk's own answers for lines the shared engine already folded.
// Keyed by line_hash of the text (which the engine computes once per line).
class LocalDedupCache {
 public:
  // Room for `expected` lines, taken when the first one arrives.
  explicit LocalDedupCache(std::size_t expected) : tokens_(expected) {}
  // The returned view lives as long as the cache.
  std::optional<std::string_view> find(std::uint64_t text_hash, std::string_view text) const {
    return tokens_.find(text_hash, text);
  }
  void insert(std::uint64_t text_hash, std::string_view text, std::string_view token) {
    tokens_.insert(text_hash, text, token);
  }

 private:
  FlatStringMap tokens_;
};

class DedupEngine {
 public:
  explicit DedupEngine(DedupConfig config) : config_(config) {}
  // The reference for a repeated `text`, or nullopt when it stays text. Without
  // a manager the "reference" is the text itself.
  std::optional<DedupResult> dedup_cross_slice(std::string_view text, DictionaryManager* manager);

 private:
  DedupConfig config_;
  FlatStringMap macros_;  // keyed by line_hash
  FlatHashSet64 seen_;    // of config_.hash
};

class SharedDedupEngine {
 public:
  explicit SharedDedupEngine(DedupConfig config) : config_(config) {}
  // As DedupEngine::dedup_cross_slice, shared by all workers of a call; the
  // local cache answers a worker's repeats without touching shared locks.
  // Every line of a call is offered here, so the reference comes back as the
  // one DictRef token itself rather than in a list of one.
  std::optional<Token> dedup_cross_slice_with_local(std::string_view text, const DictionaryEngine& engine,
                                                     LocalDedupCache& cache);

 private:
  // Every worker offers every line, so the shards are many (a worker rarely
  // waits for another, and growing one shard's table holds up few lines) and
  // each sits on cache lines of its own.
  static constexpr std::size_t kShards = 256;
  // Macros are sharded and keyed by line_hash, seen hashes by config_.hash.
  // Each shard also publishes where its table's probe for a hash would start,
  // updated under its lock and read without it: a worker prefetches both
  // shards' slots for a new line before it takes either lock. A stale address
  // only makes the prefetch useless, never a read wrong.
  struct alignas(64) MacroShard {
    mutable std::shared_mutex lock;
    FlatStringMap tokens;
    std::atomic<std::uintptr_t> slot_base{0};
    std::atomic<unsigned> slot_shift{64};
  };
  struct alignas(64) SeenShard {
    std::mutex lock;
    FlatHashSet64 hashes;
    // The shard's size, written under its lock and read without it when the
    // total must be exact; and how many of those the running total lacks.
    std::atomic<std::size_t> count{0};
    std::size_t unpassed = 0;
    std::atomic<std::uintptr_t> slot_base{0};
    std::atomic<unsigned> slot_shift{64};
  };
  // Whether the seen hashes have reached config_.max_seen (exactly, as the shards count them).
  bool seen_full() const;

  // Read for every line and never written: kept off the counters' cache lines,
  // which the workers write.
  alignas(64) DedupConfig config_;
  // Running totals of the two maps, so the limit checks need no pass over the
  // shards. A shard passes its first sightings on to seen_total_ in batches
  // of kSeenBatch: one shared counter bumped by every worker for every new line
  // kept its cache line moving between cores. Near the limit the shards' own
  // counts are added up, so the limit still holds to the line.
  static constexpr std::size_t kSeenBatch = 16;
  alignas(64) std::atomic<std::size_t> seen_total_{0};
  alignas(64) std::atomic<std::size_t> macro_total_{0};
  std::array<MacroShard, kShards> macros_;
  std::array<SeenShard, kShards> seen_;
};

}  // namespace brevitron
