#pragma once
// Finding the lines (as for_each_line reads them under LineBreaks::kLf) that
// hold a word, without walking every line of a text.

#include <cstddef>
#include <string_view>

namespace brevitron::text {

// What stands on the line of `text` that holds byte `at`, before that byte (a
// view into `text`): for detectors whose markers count only at a line's head.
inline std::string_view line_before(std::string_view text, std::size_t at) {
  at = at < text.size() ? at : text.size();
  const std::size_t lf = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
  return text.substr(begin, at - begin);
}

// Whether `holds` is true of a line of `text` (as for_each_line gives it)
// that contains `needle`. The lines are found by searching for `needle`, not
// by walking every line: a detector that needs a rare word costs one search
// on text without it. Each line is asked once. `needle` holds no line feed.
template <typename Pred>
bool any_line_containing(std::string_view text, std::string_view needle, Pred&& holds) {
  for (std::size_t at = text.find(needle); at != std::string_view::npos;) {
    const std::size_t lf_before = text.rfind('\n', at);
    const std::size_t start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t lf = text.find('\n', at);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (holds(line)) return true;
    if (lf == std::string_view::npos) return false;
    at = text.find(needle, lf + 1);
  }
  return false;
}

}  // namespace brevitron::text
