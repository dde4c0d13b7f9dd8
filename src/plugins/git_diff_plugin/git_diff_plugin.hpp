#pragma once
// Unified diffs as version-control tools print them. Compress keeps every
// header and every changed line, keeps `context_lines` lines of context on each
// side of a group of changes and replaces longer runs of context by a count,
// splitting the hunk there so that every header matches the lines under it.
// Kept lines are the input's lines byte for byte.
// Not reversible: decompress leaves every text as it is.

#include "core/compression/plugin.hpp"
#include "core/content_analyzer/run_ends.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace brevitron {

class Regex;

class GitDiffPlugin final : public Plugin {
 public:
  explicit GitDiffPlugin(std::uint64_t context_lines = 1) : context_lines_(context_lines) {}

  std::string_view name() const override { return "git_diff"; }
  std::uint8_t priority() const override { return 160; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  bool reads_whole(std::string_view head, std::string_view tail) const override { return is_whole_diff(head, tail); }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // The shortened diff, before the never-expand rule: every line ends with an LF.
  std::string compact_diff(std::string_view text) const;

 private:
  std::uint64_t context_lines_;
};

// "diff --git a/<old> b/<new>" and a hunk header whose two ranges both carry a
// count. Neither is multi-line: "^" is the start of the text matched.
const Regex& diff_header_re();
const Regex& hunk_header_re();

}  // namespace brevitron
