#pragma once
// Turns a CompressionOutput back into text: tokens expanded through the
// dictionary, every plugin's own records undone by its decompress (in
// ascending priority), "$PL" tags and "// [FUZZY_DUP]" lines rebuilt, and
// references left in the text expanded once more. Used on one thread.

#include "core/compression/plugin.hpp"
#include "core/compression/types.hpp"
#include "core/metrics/types.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

struct RehydrationError {
  enum class Kind : std::uint8_t { kUnknownToken, kDictResolutionFailed };
  Kind kind = Kind::kUnknownToken;
  std::string token;
  // "E_REHYDRATION_UNKNOWN_TOKEN:{}" or "E_REHYDRATION_DICT_RESOLUTION_FAILED:{}".
  std::string display() const;
};

using RehydrationResult = std::expected<std::string, RehydrationError>;

class RehydrationPipeline {
 public:
  // Takes the dictionary and the registry; sorts the plugins by priority (stable).
  RehydrationPipeline(Dictionary dictionary, PluginList plugins, bool lenient);

  // The plain form: what decompress returns.
  RehydrationResult rehydrate(const CompressionOutput& output) const { return rehydrate_with(output, false); }
  RehydrationResult rehydrate_with(const CompressionOutput& output, bool ai_mode) const;
  RehydrationResult rehydrate_tokens_with(const TokenList& tokens, bool ai_mode) const;

  const PluginList& plugins() const { return plugins_; }

  // A collector that records how long each plugin's decompress took. Updated
  // one call at a time: while another thread is updating it, a record is skipped.
  void set_metrics(std::shared_ptr<MetricsCollector> metrics) { metrics_ = std::move(metrics); }

 private:
  // `expected_size`: what to reserve for the text (the tokens with their references expanded once).
  RehydrationResult tokens_to_text(const TokenList& tokens, bool ai_mode, std::size_t expected_size) const;
  void record_decompress(std::string_view plugin, std::chrono::nanoseconds elapsed) const;

  Dictionary dictionary_;
  PluginList plugins_;
  std::shared_ptr<MetricsCollector> metrics_;
  mutable std::mutex metrics_lock_;
  bool lenient_;
};

// The first reference token of the text that still has the form of one
// ("$P12", "$PK3", "$M7", "$C2", "$D4"); in AI mode "$D" tokens are passed over.
std::optional<std::string> find_unresolved_dict_token(std::string_view text, bool ai_mode);

}  // namespace brevitron
