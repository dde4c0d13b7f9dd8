// Counts of a build log (errors, warnings by signature, notes, undefined
// references), the folding of repeated warnings, and the closing summary line.

#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace brevitron::gcc_log {
namespace {

// The first occurrences of a warning stay in the output; later ones fold.
constexpr std::size_t kShownWarnings = 3;

}  // namespace

std::optional<std::string> gcc_warning_signature(std::string_view line) {
  constexpr std::string_view kWarning = "warning:";
  const std::size_t first = line.find(kWarning);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view message = line.substr(first + kWarning.size());
  message = text::trim(message.substr(0, std::min(message.find(kWarning), message.size())));
  message = text::trim(message.substr(0, std::min(message.find("[-W"), message.size())));

  std::string_view flag = "[unknown]";
  if (const std::size_t open = line.find("[-W"); open != std::string_view::npos) {
    if (const std::size_t close = line.find(']', open); close != std::string_view::npos) {
      flag = line.substr(open, close - open + 1);
    }
  }
  // Joined by appends: every warning line of a log comes here twice.
  std::string signature;
  signature.reserve(flag.size() + 1 + message.size());
  signature.append(flag).append(1, ' ').append(message);
  return signature;
}

bool is_caret_line(std::string_view line) {
  const std::string_view t = text::trim(line);
  return t.contains('^') && t.find_first_not_of("^~ \t") == std::string_view::npos;
}

LevelMarkers level_markers_of(std::string_view text) {
  LevelMarkers markers;
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    const std::string_view head = text.substr(0, colon);
    markers.error = markers.error || head.ends_with("error");
    markers.warning = markers.warning || head.ends_with("warning");
    markers.note = markers.note || head.ends_with("note");
  }
  return markers;
}

namespace {

// A line that reports a failure already counted where it arose: make's
// "make: *** [Makefile:8: app] Error 1" for a failed recipe, and collect2's
// "collect2: error: ld returned 1 exit status" for the linker's errors.
bool is_consequence_line(std::string_view line) {
  if (line.starts_with("collect2: error:")) return true;
  const std::size_t stars = line.find("*** ");
  return stars != std::string_view::npos && line.substr(0, stars).contains("make") && line.contains("] Error ");
}

// Appends " at " and the place of each warning line at `first`..`last`. A
// run of places in one directory names it once, as a shell would:
// "src/{a.c:4:5, b.c:9:1}". Appends nothing when no line names a place.
void append_places(std::vector<std::size_t>::const_iterator first, std::vector<std::size_t>::const_iterator last,
                   const std::vector<std::string_view>& text_lines, std::string& notice) {
  std::string_view group_dir;
  std::size_t group_size = 0;
  std::size_t group_name_at = 0;
  const auto close_group = [&] {
    if (group_size > 1) notice.push_back('}');
  };
  for (auto it = first; it != last; ++it) {
    if (*it >= text_lines.size()) continue;
    const std::string_view place = warning_place(text_lines[*it]);
    if (place.empty()) continue;
    const std::size_t slash = place.find_last_of("/\\");
    const std::string_view dir = slash == std::string_view::npos ? std::string_view{} : place.substr(0, slash + 1);
    const std::string_view name = place.substr(dir.size());
    if (group_size > 0 && !dir.empty() && dir == group_dir) {
      if (group_size == 1) notice.insert(group_name_at, 1, '{');
      notice.append(", ").append(name);
      ++group_size;
      continue;
    }
    close_group();
    notice.append(group_size > 0 ? ", " : " at ").append(dir);
    group_name_at = notice.size();
    notice.append(name);
    group_dir = dir;
    group_size = 1;
  }
  close_group();
}

}  // namespace

void BuildStats::classify_lines(const std::vector<std::string_view>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Quoted source never counts, whatever words it holds: gcc's excerpt
    // ("   12 | /* Error code */") and clang's line above its caret line.
    if (is_caret_line(lines[i]) || (i + 1 < lines.size() && is_caret_line(lines[i + 1]))) continue;
    if (is_gcc_diagnostic_context_line(lines[i])) continue;
    classify(lines[i], i);
  }
}

void BuildStats::classify(std::string_view line, std::size_t index) {
  if (line.contains("undefined reference")) {
    ++undefined_reference_count_;
    return;
  }
  if (is_consequence_line(line)) return;
  const LevelMarkers markers = level_markers_of(line);
  // " Error " holds "Error", whose capital is rare.
  if ((markers.error && !markers.warning) || (line.contains("Error") && line.contains(" Error "))) {
    ++error_count_;
  } else if (markers.warning) {
    warning_lines_[*gcc_warning_signature(line)].push_back(index);
  } else if (markers.note) {
    ++note_count_;
  }
}

const std::vector<std::size_t>* BuildStats::lines_of(std::string_view signature) const {
  const auto it = warning_lines_.find(signature);
  return it == warning_lines_.end() ? nullptr : &it->second;
}

bool BuildStats::should_fold_warning(std::size_t index, std::string_view signature) const {
  const std::vector<std::size_t>* lines = lines_of(signature);
  if (lines == nullptr || lines->size() <= kShownWarnings) return false;
  // Indices are appended in increasing order, so a binary search finds the position.
  const auto it = std::lower_bound(lines->begin(), lines->end(), index);
  if (it == lines->end() || *it != index) return false;
  return static_cast<std::size_t>(it - lines->begin()) >= kShownWarnings;
}

std::string_view warning_place(std::string_view line) {
  const std::size_t marker = line.find("warning:");
  if (marker == std::string_view::npos) return {};
  std::string_view place = text::trim(line.substr(0, marker));
  while (place.ends_with(':')) place = text::trim_end(place.substr(0, place.size() - 1));
  return place;
}

std::optional<std::string> BuildStats::generate_fold_summary(std::string_view signature,
                                                             const std::vector<std::string_view>& text_lines) const {
  const std::vector<std::size_t>* lines = lines_of(signature);
  if (lines == nullptr || lines->size() <= kShownWarnings) return std::nullopt;
  // The message is said once; where each folded copy stands is a fact the
  // reader acts on, so every place is listed.
  std::string notice = fmt::format("[WARNING] Same warning {} repeated {} times (first {} shown, {} more", signature,
                                   lines->size(), kShownWarnings, lines->size() - kShownWarnings);
  append_places(lines->begin() + kShownWarnings, lines->end(), text_lines, notice);
  notice.push_back(')');
  return notice;
}

std::size_t BuildStats::folded_bytes(std::string_view signature,
                                     const std::vector<std::string_view>& text_lines) const {
  const std::vector<std::size_t>* lines = lines_of(signature);
  if (lines == nullptr || lines->size() <= kShownWarnings) return 0;
  std::size_t bytes = 0;
  for (auto it = lines->begin() + kShownWarnings; it != lines->end(); ++it) {
    if (*it >= text_lines.size()) continue;
    bytes += text_lines[*it].size() + 1;
    // The source quoted under the warning folds with it.
    for (std::size_t next = *it + 1; next < text_lines.size(); ++next) {
      const bool quoted = is_gcc_diagnostic_context_line(text_lines[next]) || is_caret_line(text_lines[next]) ||
                          (next + 1 < text_lines.size() && is_caret_line(text_lines[next + 1]));
      if (!quoted) break;
      bytes += text_lines[next].size() + 1;
    }
  }
  return bytes;
}

bool BuildStats::has_issues() const {
  return error_count_ > 0 || !warning_lines_.empty() || undefined_reference_count_ > 0;
}

std::optional<std::string> BuildStats::generate_summary() const {
  if (!has_issues()) return std::nullopt;
  // The parts are written straight into the line, each but the first after ", ".
  constexpr std::string_view kHead = "[SUMMARY] ";
  std::string summary(kHead);
  const auto add = [&summary, kHead](std::uint64_t count, std::string_view what) {
    if (count == 0) return;
    if (summary.size() > kHead.size()) summary += ", ";
    char digits[std::numeric_limits<std::uint64_t>::digits10 + 1];
    summary.append(digits, std::to_chars(std::begin(digits), std::end(digits), count).ptr);
    summary.append(1, ' ').append(what);
  };
  // A failed recipe or link restates errors counted where they arose (in
  // this slice or another one), so it adds none.
  add(error_count_ + undefined_reference_count_, "errors");
  std::uint64_t warnings = 0;
  for (const auto& [signature, lines] : warning_lines_) warnings += lines.size();
  add(warnings, "warnings");
  add(note_count_, "notes");
  if (summary.size() == kHead.size()) return std::nullopt;
  return summary;
}

}  // namespace brevitron::gcc_log
