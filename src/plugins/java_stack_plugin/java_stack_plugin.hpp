#pragma once
// Java and Kotlin stack traces: exception heads, "Caused by:" lines and frame
// lines become "$JEX|", "$JCB|" and "$JST|" records with package names as
// dictionary tokens, which decompress writes back (frames with one tab before
// "at"). Repeated identical exception blocks, frames beyond the twentieth of a
// section and suppressed exceptions after the first fold into notes, and a
// count of the exception types is appended; those do not come back.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryEngine;
class TimestampConverter;

class JavaStackPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "java_stack"; }
  std::uint8_t priority() const override { return 86; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  // Without the run's timestamp converter: bracketed timestamps stay as they are.
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // The lines this plugin writes have their bracketed timestamps made relative
  // to the run's base timestamp.
  PluginResult compress_with_context(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                                     Arena& arena, TimestampConverter& converter) const override;
  // Lines starting with a "$JEX|", "$JCB|" or "$JST|" record become the lines
  // they stand for; every other line keeps its bytes. Every line ends with an LF.
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  // A run of traces: an exception head with a frame below it within the
  // input's first few lines, and a trace's frames (or its "... N more") as
  // the input's last lines, below that trace's head, "Caused by:" or
  // "Suppressed:" line. Read in pieces, each piece would write a count of its
  // own exceptions as if it were the run's.
  bool reads_whole(std::string_view head, std::string_view tail) const override;

  // The whole compaction of a slice; `converter` may be null.
  static std::string compress_lines_to_text(std::string_view text, const DictionaryEngine& dict,
                                            TimestampConverter* converter);
  // Identical exception blocks after the first: one note, then nothing.
  static std::string dedupe_same_stack(std::string_view text);
  // Every stack section keeps at most 20 frame lines and one note for the rest.
  static std::string truncate_deep_stack(std::string_view text);
  // Suppressed exceptions after the first lose their heads and frames to one note.
  static std::string compress_suppressed_exceptions(std::string_view text);
  // `text` with a count of the exception heads of `counted` (the text before
  // repeats were folded) appended.
  static std::string extract_exception_summary(std::string_view text, std::string_view counted);
  // The simple class name of a trace's head line, a thread's uncaught
  // exception or one printed on its own at the line's start, or nullopt.
  static std::optional<std::string> extract_exception_type(std::string_view line);
  // "$PK3.IllegalStateException" for a known kind of simple name, else one
  // package token for the whole name (plain text without a registry).
  static std::string encode_exception_class_name(std::string_view name, const DictionaryEngine& dict);
};

}  // namespace brevitron
