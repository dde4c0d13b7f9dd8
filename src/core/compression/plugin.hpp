#pragma once
// The interface of every content plugin. Plugins hold no mutable state after
// construction: every operation is const, so one plugin object serves several
// worker threads at once. Only the dispatcher's isolation boundary catches what
// a plugin throws.

#include "core/compression/types.hpp"

#include <chrono>
#include <memory>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

class Arena;
class DedupEngine;
class DictionaryEngine;
class SliceProfile;
class TimestampConverter;
struct Dictionary;
struct Slice;

// The failure of one plugin compression.
struct ExecutionError {
  enum class Kind : std::uint8_t { kPluginPanic, kTimeout, kInvalidResult, kOther };
  Kind kind = Kind::kOther;
  std::string message;                      // kOther
  std::chrono::milliseconds duration{0};    // kTimeout

  static ExecutionError panic() { return {Kind::kPluginPanic, {}, {}}; }
  static ExecutionError other(std::string m) { return {Kind::kOther, std::move(m), {}}; }

  // "E_EXECUTION_PLUGIN_PANIC", "E_EXECUTION_TIMEOUT:1.5s", "E_EXECUTION_INVALID_RESULT", "E_EXECUTION_OTHER:{}".
  std::string display() const;
};

using PluginResult = std::expected<CompressResult, ExecutionError>;

struct Detection {
  bool matched = false;
  float confidence = 0.0F;
};

// How the dispatcher weighs a plugin's match against the others'.
enum class RoutingRole : std::uint8_t {
  // Knows one kind of tool output or document.
  kSpecific,
  // Applies to any text (paths, prose): ranked after every specific plugin
  // that claims the slice, and kept as the sticky plugin only while none does.
  kGeneric,
  // Specific, and recognises its output by a head (a command line) that the
  // later slices of the same output do not repeat: as the sticky plugin it
  // keeps the following slices that no specific plugin claims.
  kDocumentHead,
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  // Registry name: a static text such as "web_log".
  virtual std::string_view name() const = 0;
  // Lower wins among candidates of equal confidence; decompress runs in ascending order.
  virtual std::uint8_t priority() const = 0;
  // Must not throw in a well-behaved plugin; the dispatcher isolates it anyway.
  virtual Detection detect(const Slice& slice) const = 0;
  // False only when `detect` of this slice would not match, or would match with
  // a confidence of at most 0.1, which ranks nothing: the dispatcher then skips
  // the detector. `profile` is of the slice's content. By default the detector
  // always runs.
  virtual bool may_detect(const Slice& slice, const SliceProfile& profile) const;
  virtual PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                                Arena& arena) const = 0;
  // The only compress entry the dispatcher calls; by default ignores the converter.
  virtual PluginResult compress_with_context(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                                             Arena& arena, TimestampConverter& converter) const;
  // Runs over the whole rehydrated text: the text with this plugin's records
  // restored, or nullopt when there is nothing of its own in it. Most plugins
  // restore nothing in most texts, so a large text is copied only where
  // something changes.
  virtual std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const;
  // `restore`, or the text as it is.
  std::string decompress(std::string_view text, const Dictionary& dict) const;
  // Followers that re-compress the text tokens of this plugin's result.
  virtual std::vector<std::string_view> next_plugins() const;
  virtual std::string normalize(std::string_view text) const;
  virtual std::optional<std::string> unwrap(std::string_view text) const;
  // (envelope, body) of a wrapped document.
  virtual std::optional<std::pair<std::string, std::string>> peel_document(std::string_view text) const;
  virtual RoutingRole routing_role() const { return RoutingRole::kSpecific; }
};

// The registry: plugin objects in registry order, owned by the list.
using PluginList = std::vector<std::unique_ptr<Plugin>>;

}  // namespace brevitron
