#pragma once
// The fallback plugin: claims every slice that holds any text, at a confidence
// just above the dispatcher's floor, so every other plugin wins over it. With
// the registry's options it drops no line that holds text: it cleans escapes
// and carriage-return overwrites, keeps trailing blanks and every line of
// blanks as written, keeps each line's time and folds runs of identical
// lines into "{} ×{}", which its restore writes out again as the copies.

#include "core/compression/plugin.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

class DictionaryManager;

struct GenericTextOptions {
  // Off in the registry: a run of blank lines is part of what was written (the
  // blank context lines of a diff, the spacing of a file), so it stays whole.
  bool collapse_blank_runs = false;
  // Off in the registry: a trailing blank is part of what was written (the
  // value of a Makefile variable, the empty last column of a tab-separated
  // row), and nothing gives it back once it is gone.
  bool trim_trailing_blanks = false;
  // Off in the registry: a tab indents a code block and separates the
  // columns of a tab-separated row, and a blank in its place is another text.
  bool tabs_to_spaces = false;
  bool fold_repeats = true;
  // Off in the registry: a log's lines are told apart by their times (when a
  // package was installed, which step came first), and nothing gives back a
  // time that "[T] " stands for.
  bool mark_timestamps = false;
  bool drop_noise_lines = false;
  bool macro_long_lines = false;
  bool dedup_across_slices = false;
};

class GenericTextPlugin final : public Plugin {
 public:
  explicit GenericTextPlugin(GenericTextOptions options = {}) : options_(options) {}

  std::string_view name() const override { return "generic_text"; }
  std::uint8_t priority() const override { return 160; }
  Detection detect(const Slice& slice) const override;
  RoutingRole routing_role() const override { return RoutingRole::kGeneric; }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Each fold record ("line ×N") written out as its N lines, literal.
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;

  // The whole compaction of one text (the plugin's compress without the result wrapper).
  std::string compress_text(std::string_view text, DictionaryManager* manager, DedupEngine& dedup) const;

 private:
  GenericTextOptions options_;
};

// A decoration line (only "#*-.=>_~·" and blanks) or a bare progress line
// (a percentage, perhaps with a bar of "=" and ">").
bool is_noise_line(std::string_view line);
// The line, or its macro reference when that is shorter (lines over 23 bytes).
std::string dictionary_line(std::string_view line, DictionaryManager* manager);
// Appends the line, or "{} ×{}" for a run of two or more.
void push_repeat(std::vector<std::string>& out, std::string line, std::size_t count);
// The line and count a fold record stands for; nullopt for any other line.
// Returned views point into `line`.
std::optional<std::pair<std::string_view, std::size_t>> read_repeat(std::string_view line);
// The text of a duplicate reference: its text and reference tokens joined.
std::string dedup_line(const TokenList& tokens);

}  // namespace brevitron
