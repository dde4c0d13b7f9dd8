#include "core/dedup_engine/dedup_engine.hpp"

#include "core/dictionary/token_registry.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace brevitron {
namespace {

// Bytes per model token in the minimum-length rule.
constexpr std::uint64_t kBytesPerToken = 4;

}  // namespace

std::uint64_t DedupConfig::min_bytes() const {
  if (min_tokens > std::numeric_limits<std::uint64_t>::max() / kBytesPerToken) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return min_tokens * kBytesPerToken;
}

// Eight bytes per step, each step a multiply and a rotate, and a final mix so
// that every input bit reaches the high bits the tables index by.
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
  if (text.size() < config_.min_bytes()) return std::nullopt;
  const auto token = dedup_hashed(text, line_hash(text), manager);
  if (!token) return std::nullopt;
  DedupResult result;
  result.push_back(Token::make_ref(std::string(*token)));
  return result;
}

std::optional<std::string_view> DedupEngine::dedup_hashed(std::string_view text, std::uint64_t text_hash,
                                                          DictionaryManager* manager) {
  if (text.size() < config_.min_bytes()) return std::nullopt;
  if (auto token = macros_.find(text_hash, text)) return token;
  // The seen set's key: the same hash unless a caller replaced the hook, so a line is normally hashed once.
  const std::uint64_t hash = config_.hash == &line_hash ? text_hash : config_.hash(text);
  if (seen_.size() >= config_.max_seen) {
    seen_.clear();
    seen_.insert(hash);
    return std::nullopt;
  }
  if (seen_.insert(hash)) return std::nullopt;
  // The second sighting (a hash collision only makes a first sighting a macro of its own text).
  if (macros_.size() >= config_.max_macros) return std::nullopt;
  const std::string token = manager != nullptr ? manager->get_or_add_macro(text) : std::string(text);
  macros_.insert(text_hash, text, token);
  return macros_.find(text_hash, text);
}

}  // namespace brevitron
