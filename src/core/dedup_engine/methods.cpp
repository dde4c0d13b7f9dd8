#include "core/dedup_engine/types.hpp"

#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"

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

}  // namespace

std::uint64_t line_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::optional<DedupResult> DedupEngine::dedup_cross_slice(std::string_view text, DictionaryManager* manager) {
  if (text.size() < min_bytes(config_)) return std::nullopt;
  if (auto it = macros_.find(text); it != macros_.end()) return reference(it->second);
  const std::uint64_t hash = config_.hash(text);
  if (seen_.size() < config_.max_seen) {
    if (!seen_.contains(hash)) {
      seen_.insert(hash);
      return std::nullopt;
    }
    // The second sighting (a hash collision only makes a first sighting a macro of its own text).
    if (macros_.size() >= config_.max_macros) return std::nullopt;
    std::string token = manager != nullptr ? manager->get_or_add_macro(text) : std::string(text);
    macros_.emplace(std::string(text), token);
    return reference(std::move(token));
  }
  seen_.clear();
  seen_.insert(hash);
  return std::nullopt;
}

std::optional<DedupResult> SharedDedupEngine::dedup_cross_slice_with_local(std::string_view text,
                                                                            const DictionaryEngine& engine,
                                                                            LocalDedupCache& cache) {
  if (text.size() < min_bytes(config_)) return std::nullopt;
  if (const std::string* token = cache.find(text)) return reference(*token);
  const std::uint64_t hash = config_.hash(text);
  MacroShard& macro_shard = macros_[hash % kShards];
  {
    std::shared_lock lock(macro_shard.lock);
    if (auto it = macro_shard.tokens.find(text); it != macro_shard.tokens.end()) {
      cache.insert(text, it->second);
      return reference(it->second);
    }
  }
  if (seen_total_.load(std::memory_order_relaxed) >= config_.max_seen) {
    for (SeenShard& shard : seen_) {
      std::unique_lock lock(shard.lock);
      seen_total_.fetch_sub(shard.hashes.size(), std::memory_order_relaxed);
      shard.hashes.clear();
    }
  }
  {
    SeenShard& shard = seen_[(hash >> 8) % kShards];
    std::unique_lock lock(shard.lock);
    if (shard.hashes.insert(hash).second) {
      seen_total_.fetch_add(1, std::memory_order_relaxed);
      return std::nullopt;
    }
  }
  if (macro_total_.load(std::memory_order_relaxed) >= config_.max_macros) return std::nullopt;
  std::string token = engine.add_macro(text);
  {
    std::unique_lock lock(macro_shard.lock);
    if (macro_shard.tokens.emplace(std::string(text), token).second) {
      macro_total_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  cache.insert(text, token);
  return reference(std::move(token));
}

}  // namespace brevitron
