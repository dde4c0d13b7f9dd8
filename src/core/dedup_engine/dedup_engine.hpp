#pragma once
// Folds repeated lines: every repetition of a line of 12 bytes or more after
// its first occurrence becomes one reference to a dictionary macro whose value
// is the line. The pipeline folds the whole lines of its output with one
// engine in its finishing step; each road or chunk also hands an engine of
// its own to the plugins it calls.
// A repeat is recognised by its text: the macro map is keyed by the text
// itself, so two different lines can never share a token.

#include "core/common/flat_hash_table.hpp"
#include "core/compression/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

// The 64-bit line hash of the macro map and, by default, of the seen set.
std::uint64_t line_hash(std::string_view text);

struct DedupConfig {
  std::uint64_t min_tokens = 3;     // texts under 4 * min_tokens bytes are never folded
  std::uint64_t max_seen = 1000000; // the seen set restarts empty when it holds this many
  std::uint64_t max_macros = 200000;// no new macro once this many exist
  // The seen set holds only this hash of a line; a collision may make a first
  // sighting a macro of its own text, never another line's token. Replaceable
  // so that collisions can be forced.
  std::uint64_t (*hash)(std::string_view) = line_hash;

  // The shortest text that may be folded, in bytes.
  std::uint64_t min_bytes() const;
};

// The replacement of a repeated text: exactly one DictRef token.
using DedupResult = TokenList;

// Used by one thread at a time.
class DedupEngine {
 public:
  explicit DedupEngine(DedupConfig config) : config_(config) {}
  // The reference for a repeated `text`, or nullopt when it stays text. Without
  // a manager the "reference" is the text itself.
  std::optional<DedupResult> dedup_cross_slice(std::string_view text, DictionaryManager* manager);
  // The same rule for a `text` whose line_hash is `text_hash`: the token that
  // stands for it when it repeats. The view lives as long as the engine.
  std::optional<std::string_view> dedup_hashed(std::string_view text, std::uint64_t text_hash,
                                               DictionaryManager* manager);

 private:
  DedupConfig config_;
  FlatStringMap macros_;  // keyed by line_hash
  FlatHashSet64 seen_;    // of config_.hash
};

}  // namespace brevitron
