#pragma once
// Folds repeated lines: every repetition of a line of 12 bytes or more after
// its first occurrence becomes one reference to a dictionary macro whose value
// is the line. The shared engine serves all threads of one compression; the
// local engine serves one run or chunk and the plugins it calls.
// A repeat is recognised by its text: the macro maps are keyed by the text
// itself, so two different lines can never share a token.

#include "core/common/ordered_map.hpp"
#include "core/compression/types.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
class LocalDedupCache {
 public:
  explicit LocalDedupCache(std::size_t reserve) { tokens_.reserve(reserve); }
  const std::string* find(std::string_view text) const {
    auto it = tokens_.find(text);
    return it == tokens_.end() ? nullptr : &it->second;
  }
  void insert(std::string_view text, std::string token) { tokens_.emplace(std::string(text), std::move(token)); }

 private:
  std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>> tokens_;
};

class DedupEngine {
 public:
  explicit DedupEngine(DedupConfig config) : config_(config) {}
  // The reference for a repeated `text`, or nullopt when it stays text. Without
  // a manager the "reference" is the text itself.
  std::optional<DedupResult> dedup_cross_slice(std::string_view text, DictionaryManager* manager);

 private:
  DedupConfig config_;
  std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>> macros_;
  std::unordered_set<std::uint64_t> seen_;
};

class SharedDedupEngine {
 public:
  explicit SharedDedupEngine(DedupConfig config) : config_(config) {}
  // As DedupEngine::dedup_cross_slice, shared by all workers of a call; the
  // local cache answers a worker's repeats without touching shared locks.
  std::optional<DedupResult> dedup_cross_slice_with_local(std::string_view text, const DictionaryEngine& engine,
                                                           LocalDedupCache& cache);

 private:
  static constexpr std::size_t kShards = 16;
  struct MacroShard {
    mutable std::shared_mutex lock;
    std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>> tokens;
  };
  struct SeenShard {
    mutable std::shared_mutex lock;
    std::unordered_set<std::uint64_t> hashes;
  };
  DedupConfig config_;
  // Running totals of the two maps, so the limit checks need no pass over the shards.
  std::atomic<std::size_t> macro_total_{0};
  std::atomic<std::size_t> seen_total_{0};
  std::array<MacroShard, kShards> macros_;
  std::array<SeenShard, kShards> seen_;
};

}  // namespace brevitron
