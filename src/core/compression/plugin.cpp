/*
 * Supplies the behaviour a content plugin inherits when it overrides nothing: detection is never
 * skipped, nothing is restored or unwrapped, and text passes through unchanged. Decompression
 * chains the virtual restore with the reading back of literal lines, so a plugin changes it by
 * overriding restore.
 */
#include "core/compression/plugin.hpp"

#include "core/literal_lines/literal.hpp"

namespace brevitron {

std::string ExecutionError::display() const {
  switch (kind) {
    case Kind::kPluginException:
      return "E_EXECUTION_PLUGIN_PANIC";
    case Kind::kOther:
      return "E_EXECUTION_OTHER:" + message;
  }
  // Reached only if kind holds a value outside the enumerators, since the switch returns for both.
  return "E_EXECUTION_OTHER:" + message;
}

PluginResult Plugin::compress_with_context(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                                           Arena& arena, TimestampConverter& /*converter*/) const {
  return compress(slice, dict, dedup, arena);
}

bool Plugin::may_detect(const Slice& /*slice*/, const SliceProfile& /*profile*/) const { return true; }

std::optional<std::string> Plugin::restore(std::string_view /*text*/, const Dictionary& /*dict*/) const {
  return std::nullopt;
}

RestoreShapes Plugin::restore_shapes() const { return {}; }

std::string Plugin::decompress(std::string_view text, const Dictionary& dict) const {
  std::optional<std::string> restored = restore(text, dict);
  // The view points into restored or the caller's text without copying, so restored may be moved
  // from only after the read-back is done.
  const std::string_view result = restored ? std::string_view(*restored) : text;
  std::optional<std::string> read_back = read_back_literal_lines(result);
  if (read_back) return std::move(*read_back);
  return restored ? std::move(*restored) : std::string(text);
}std::vector<std::string_view> Plugin::next_plugins() const { return {}; }

std::string Plugin::normalize(std::string_view text) const { return std::string(text); }

std::optional<std::string> Plugin::unwrap(std::string_view /*text*/) const { return std::nullopt; }

std::optional<std::pair<std::string, std::string>> Plugin::peel_document(std::string_view /*text*/) const {
  return std::nullopt;
}

}  // namespace brevitron
