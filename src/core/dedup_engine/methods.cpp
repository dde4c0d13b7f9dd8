#include "core/dedup_engine/types.hpp"

#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace brevitron {
namespace {

// Bytes per model token in the minimum-length rule.
constexpr std::uint64_t kBytesPerToken = 4;

std::uint64_t min_bytes(const DedupConfig& config) {
  if (config.min_tokens > std::numeric_limits<std::uint64_t>::max() / kBytesPerToken) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return config.min_tokens * kBytesPerToken;
}

DedupResult reference(std::string token) {
  DedupResult result;
  result.push_back(Token::make_ref(std::move(token)));
  return result;
}

// The seen-set key of a line whose line_hash is `text_hash`: the same hash
// unless a caller replaced the hook, so a line is normally hashed once.
std::uint64_t seen_key(const DedupConfig& config, std::string_view text, std::uint64_t text_hash) {
  return config.hash == &line_hash ? text_hash : config.hash(text);
}

}  // namespace

// Eight bytes per step, each step a multiply and a rotate, and a final mix so
// that every input bit reaches the high bits the tables index by and the low
// bits the shards are chosen by. Lines are hashed once each, on every worker.
std::uint64_t line_hash(std::string_view text) {
  constexpr std::uint64_t kMul1 = 0x87C37B91114253D5ULL;
  constexpr std::uint64_t kMul2 = 0x4CF5AD432745937FULL;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(n) * kMul2);
  auto mix_in = [&](std::uint64_t word) {
    h ^= std::rotl(word * kMul1, 31) * kMul2;
    h = std::rotl(h, 27) * 5 + 0x52DCE729;
  };
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    mix_in(word);
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    // The last bytes, with the text's length already in the seed.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    mix_in(word);
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

std::optional<DedupResult> DedupEngine::dedup_cross_slice(std::string_view text, DictionaryManager* manager) {
  if (text.size() < min_bytes(config_)) return std::nullopt;
  const std::uint64_t text_hash = line_hash(text);
  if (auto token = macros_.find(text_hash, text)) return reference(std::string(*token));
  const std::uint64_t hash = seen_key(config_, text, text_hash);
  if (seen_.size() < config_.max_seen) {
    if (seen_.insert(hash)) return std::nullopt;
    // The second sighting (a hash collision only makes a first sighting a macro of its own text).
    if (macros_.size() >= config_.max_macros) return std::nullopt;
    std::string token = manager != nullptr ? manager->get_or_add_macro(text) : std::string(text);
    macros_.insert(text_hash, text, token);
    return reference(std::move(token));
  }
  seen_.clear();
  seen_.insert(hash);
  return std::nullopt;
}

bool SharedDedupEngine::seen_full() const {
  // The running total lacks fewer than kSeenBatch first sightings per shard:
  // further than that below the limit, the shards need not be asked.
  const std::size_t passed = seen_total_.load(std::memory_order_relaxed);
  if (config_.max_seen > kShards * kSeenBatch && passed < config_.max_seen - kShards * kSeenBatch) return false;
  std::size_t exact = 0;
  for (const SeenShard& shard : seen_) exact += shard.count.load(std::memory_order_relaxed);
  return exact >= config_.max_seen;
}

std::optional<Token> SharedDedupEngine::dedup_cross_slice_with_local(std::string_view text,
                                                                      const DictionaryEngine& engine,
                                                                      LocalDedupCache& cache) {
  if (text.size() < min_bytes(config_)) return std::nullopt;
  const std::uint64_t text_hash = line_hash(text);
  MacroShard& macro_shard = macros_[text_hash % kShards];
  const std::uint64_t hash = seen_key(config_, text, text_hash);
  SeenShard& seen_shard = seen_[(hash >> 8) % kShards];
  // Both shared tables are far larger than a cache; their slots for this line
  // load while the local cache is asked.
  flat_hash_detail::prefetch_home(macro_shard.slot_base.load(std::memory_order_relaxed),
                                  macro_shard.slot_shift.load(std::memory_order_relaxed), text_hash, 8);
  flat_hash_detail::prefetch_home(seen_shard.slot_base.load(std::memory_order_relaxed),
                                  seen_shard.slot_shift.load(std::memory_order_relaxed), hash, 8);
  if (auto token = cache.find(text_hash, text)) return Token::make_ref(std::string(*token));
  {
    std::shared_lock lock(macro_shard.lock);
    if (auto found = macro_shard.tokens.find(text_hash, text)) {
      std::string token(*found);
      lock.unlock();
      cache.insert(text_hash, text, token);
      return Token::make_ref(std::move(token));
    }
  }
  if (seen_full()) {
    for (SeenShard& shard : seen_) {
      std::lock_guard lock(shard.lock);
      seen_total_.fetch_sub(shard.count.load(std::memory_order_relaxed) - shard.unpassed, std::memory_order_relaxed);
      shard.count.store(0, std::memory_order_relaxed);
      shard.unpassed = 0;
      shard.hashes.clear();
    }
  }
  {
    std::lock_guard lock(seen_shard.lock);
    const bool first_sighting = seen_shard.hashes.insert(hash);
    seen_shard.slot_base.store(seen_shard.hashes.slot_base(), std::memory_order_relaxed);
    seen_shard.slot_shift.store(seen_shard.hashes.slot_shift(), std::memory_order_relaxed);
    if (first_sighting) {
      seen_shard.count.store(seen_shard.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      if (++seen_shard.unpassed == kSeenBatch) {
        seen_total_.fetch_add(kSeenBatch, std::memory_order_relaxed);
        seen_shard.unpassed = 0;
      }
      return std::nullopt;
    }
  }
  if (macro_total_.load(std::memory_order_relaxed) >= config_.max_macros) return std::nullopt;
  std::string token = engine.add_macro(text);
  {
    std::unique_lock lock(macro_shard.lock);
    if (macro_shard.tokens.insert(text_hash, text, token)) macro_total_.fetch_add(1, std::memory_order_relaxed);
    macro_shard.slot_base.store(macro_shard.tokens.slot_base(), std::memory_order_relaxed);
    macro_shard.slot_shift.store(macro_shard.tokens.slot_shift(), std::memory_order_relaxed);
  }
  cache.insert(text_hash, text, token);
  return Token::make_ref(std::move(token));
}

}  // namespace brevitron
