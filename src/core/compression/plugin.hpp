#pragma once
// The interface of every content plugin. Plugins hold no mutable state after
// construction: every operation is const, so one plugin object serves several
// worker threads at once. Only the dispatcher's isolation boundary catches what
// a plugin throws.

#include "core/compression/records.hpp"

#include <chrono>
#include <memory>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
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

// The failure of one plugin compression. kPluginException: the plugin threw a
// C++ exception, caught at the plugin boundary; kOther: the plugin reported a
// failure of its own. Plugins run to completion and their results are taken
// as given, so there is no timeout and no result check to fail.
struct ExecutionError {
  enum class Kind : std::uint8_t { kPluginException, kOther };
  Kind kind = Kind::kOther;
  std::string message;  // kOther

  static ExecutionError plugin_exception() { return {Kind::kPluginException, {}}; }
  static ExecutionError other(std::string m) { return {Kind::kOther, std::move(m)}; }

  // "E_EXECUTION_PLUGIN_PANIC" or "E_EXECUTION_OTHER:{}".
  std::string display() const;
};

using PluginResult = std::expected<CompressResult, ExecutionError>;

struct Detection {
  bool matched = false;
  float confidence = 0.0F;
};

// A text shape that some decompress stage acts on.
struct RestoreTrigger {
  std::string_view text;
  bool line_start = false;  // acts only where the shape opens a line
};

// How a plugin's output meets decompress. Together with the pipeline's own
// stages these shapes drive both the compressor's escape of user lines that a
// stage would alter and decompress's one pass that finds which stages have work.
struct RestoreShapes {
  // What `restore` acts on; decompress calls it only on text holding one of
  // them. Empty: restore is called on every text (whole, in order).
  std::span<const RestoreTrigger> restored;
  // Shapes of the pipeline's own stages that this plugin writes (the "$PL"
  // tag, an inline "paths: " dictionary): written by it, they are its records.
  std::span<const RestoreTrigger> pipeline_records;
  // Restore reads one record together with another line (a dictionary line of
  // the same summary), so it sees the whole text at once; otherwise it may be
  // given any line-aligned piece.
  bool whole_text = false;
};

// One command of a shell transcript: its prompt line as typed, what it
// printed, and the plugin that knows its tool's output.
struct TranscriptStep {
  std::string command;      // the prompt line with its line break; empty for text before the first prompt
  std::string output;       // the lines the command printed, each with its line break
  std::string_view reader;  // registry name of the tool's plugin; empty when no plugin knows the tool
  // The command prints a file or part of one (`cat`, `head`, `jq .`): its
  // output is of the file's kind, which the command line does not tell.
  bool prints_file = false;
};

// How the dispatcher weighs a plugin's match against the others'.
enum class RoutingRole : std::uint8_t {
  // Knows one kind of tool output or document.
  kSpecific,
  // Applies to any text (paths, prose): ranked after every specific plugin
  // that claims the slice, and kept as the sticky plugin only while none does.
  kGeneric,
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
  // Runs over rehydrated text with LF line ends (see RestoreShapes for which
  // text): the text with this plugin's records restored, or nullopt when
  // nothing changes. A restore acts only on lines in its records' exact shapes
  // and leaves every other line byte for byte, literal lines (those starting
  // with kLiteralMark) above all; it writes each line it restores as a literal
  // line with every reference expanded, so that no later stage touches it.
  virtual std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const;
  virtual RestoreShapes restore_shapes() const;
  // What this plugin alone makes of the text: `restore`, and its literal
  // lines read back (one leading kLiteralMark removed from each); the text
  // as it is when the restore changes nothing. References outside its
  // records stay.
  std::string decompress(std::string_view text, const Dictionary& dict) const;
  // Followers that re-compress the text tokens of this plugin's result.
  virtual std::vector<std::string_view> next_plugins() const;
  virtual std::string normalize(std::string_view text) const;
  virtual std::optional<std::string> unwrap(std::string_view text) const;
  // (envelope, body) of a wrapped document.
  virtual std::optional<std::pair<std::string, std::string>> peel_document(std::string_view text) const;
  virtual RoutingRole routing_role() const { return RoutingRole::kSpecific; }
  // Whether an input that begins with `head` and ends with `tail` (its first
  // and last bytes; the two overlap on a short input) is one run or document
  // of this plugin's kind: a CI job, a test session, a document. Such an
  // input is given to this plugin whole, as one slice, since pieces of it
  // read alone would each state a part of the run as if it were all of it.
  // Decided on the two ends only, and only where they leave no doubt.
  virtual bool reads_whole(std::string_view /*head*/, std::string_view /*tail*/) const { return false; }
  // The commands of `text` when it is a shell transcript (prompt lines, each
  // followed by what its command printed), in order; nullopt otherwise. Each
  // command's output is then read only by the plugin of that command's tool.
  virtual std::optional<std::vector<TranscriptStep>> split_transcript(std::string_view /*text*/) const {
    return std::nullopt;
  }
};

// The registry: plugin objects in registry order, owned by the list.
using PluginList = std::vector<std::unique_ptr<Plugin>>;

}  // namespace brevitron
