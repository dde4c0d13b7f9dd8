#pragma once
// Python tracebacks: headers, frame lines and exception lines become "$PY|"
// records with paths and unknown exception types as dictionary tokens, and
// decompress writes the traceback lines back; a frame in the file of the frame
// above it leaves its path out. Before that, repeats of a traceback and
// repeated chained-exception separators may be folded into notes; what those
// notes stand for does not come back. Every frame of a stack is kept.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryEngine;

class PythonTracebackPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "python_traceback"; }
  // Its output's tail (failure lists, summaries, panics) holds none of the
  // head's marks: as the sticky plugin it keeps what no specific plugin claims.
  std::uint8_t priority() const override { return 80; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Lines holding a "$PY|" record become the traceback lines it stands for
  // (text glued before a record goes on a line of its own); every other line
  // keeps its bytes. Every line ends with an LF.
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  // A run of tracebacks is read whole, so that its count of exception types
  // is the whole run's.
  bool reads_whole(std::string_view head, std::string_view tail) const override;

  // The exception-like name before the first colon of a line ("ValueError" of
  // "  ValueError: bad"), or nullopt; a text with blanks in it is no name.
  static std::optional<std::string> extract_exception_type(std::string_view line);
  // The class a traceback's exception line names, exception-like or not
  // ("KeyboardInterrupt", "Exit" of "Exit: 1"), or nullopt.
  static std::optional<std::string> raised_name(std::string_view line);
  // Keeps each distinct traceback and notes the repeats of one already
  // written; appends a count of the tracebacks by the class they raised,
  // unless they are one failure (a single chain) shown whole.
  static std::string dedupe_similar_exceptions(std::string_view text);
  // Keeps the first chained-exception separator and one note for the others.
  static std::string compress_chained_exceptions(std::string_view text);
  // The record lines of a text (paths and unknown types registered when the
  // engine has a registry).
  static std::string encode_records(std::string_view text, const DictionaryEngine& dict);
};

}  // namespace brevitron
