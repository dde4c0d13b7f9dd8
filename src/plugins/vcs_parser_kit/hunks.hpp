#pragma once
// Where the hunks of a diff are, line by line, so that their bodies (the
// context, removed and added lines of code) reach the reader exactly as the
// tool printed them: no compaction pass may touch code. Reads unified diffs by
// the counts of their "@@" headers, the combined diffs of merges ("@@@"),
// normal diffs ("12c12", "<", "---", ">"), context diffs ("*** 1,3 ****") and
// darcs hunks ("hunk ./a.c 3").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_kit {

// Fed one line at a time, in order, without line ends (a CR at the end is
// part of the line). A hunk ends when its counts are used up or at the first
// line that cannot belong to it, so prose after a diff is never mistaken for
// code.
class HunkTracker {
 public:
  enum class Line : std::uint8_t {
    kOther,   // outside every hunk
    kHeader,  // the line that opens a hunk ("@@ -1,3 +1,4 @@", "12c12", "*** 1,3 ****", "hunk ./a 3")
    kBody,    // a line of the hunk's body
  };

  Line next(std::string_view line);
  // Header and body lines alike must stay as they are.
  bool protects(std::string_view line) { return next(line) != Line::kOther; }

 private:
  // The line's place in the open hunk; nullopt when it cannot belong to it.
  std::optional<Line> continue_hunk(std::string_view line);
  std::optional<Line> continue_unified(std::string_view line);
  // The header that opens a hunk (and the mode it sets), else kOther.
  Line open_hunk(std::string_view line);

  enum class Mode : std::uint8_t { kNone, kUnified, kCombined, kNormal, kContext, kDarcs };
  Mode mode_ = Mode::kNone;
  std::size_t columns_ = 0;  // prefix columns of a combined diff's lines, one per parent
  std::uint64_t old_left_ = 0;
  std::uint64_t new_left_ = 0;
};

// A run of whole lines of a text (each with its line feed, the last maybe
// without), either all inside hunks or all outside. Views into the text.
struct TextRun {
  std::string_view text;
  bool protected_lines = false;
};
[[nodiscard]] std::vector<TextRun> split_at_hunks(std::string_view text);

// `text` with `pass` applied to each run of lines outside the hunks; the
// hunks' lines are copied as they are. A run keeps its final line feed.
template <typename Pass>
std::string outside_hunks(std::string_view text, Pass&& pass) {
  std::string out;
  out.reserve(text.size());
  for (const TextRun& run : split_at_hunks(text)) {
    if (run.protected_lines) {
      out.append(run.text);
      continue;
    }
    std::string changed = pass(run.text);
    if (run.text.ends_with('\n') && !changed.ends_with('\n')) changed += '\n';
    out += changed;
  }
  return out;
}

}  // namespace brevitron::vcs_kit
