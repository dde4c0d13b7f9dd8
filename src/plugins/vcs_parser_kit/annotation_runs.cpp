#include "plugins/vcs_parser_kit/annotation_runs.hpp"

#include <algorithm>

namespace brevitron::vcs_kit {

std::string write_annotation_runs(std::string_view text, const AnnotationReader& read, std::string_view origin_end) {
  // The final line feed ends the last line and opens none.
  const bool final_feed = text.ends_with('\n');
  const std::string_view body = final_feed ? text.substr(0, text.size() - 1) : text;
  std::string out;
  out.reserve(text.size());
  std::string current;  // the origin of the run being written
  bool restate = true;  // a line that is no row stands between: the next row names its origin again
  bool any_row = false;
  // Lines end at each line feed only: a carriage return before it is part of the code.
  for (std::size_t start = 0; start <= body.size() && !body.empty();) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    const std::string_view line = body.substr(start, end - start);
    start = end + 1;
    std::optional<AnnotatedRow> row = read(line);
    if (row && row->origin.empty() && current.empty()) row.reset();
    if (!row) {
      out.append(line);
      out += '\n';
      restate = true;
      continue;
    }
    // A line of code written exactly as an origin line would read as one
    // ("while 1:" under hg's "user rev:" columns); indented, it cannot.
    if (const std::optional<AnnotatedRow> inner = read(row->code);
        inner && inner->code.empty() && row->code.size() == inner->origin.size() + origin_end.size() &&
        row->code.starts_with(inner->origin) && row->code.ends_with(origin_end)) {
      return std::string(text);
    }
    if (!row->origin.empty() && row->origin != current) {
      current = std::move(row->origin);
      restate = true;
    }
    if (restate) {
      out += current;
      out += origin_end;
      out += '\n';
      restate = false;
    }
    out.append(row->code);
    out += '\n';
    any_row = true;
  }
  if (!any_row) return std::string(text);
  if (!final_feed) out.pop_back();
  return out;
}

}  // namespace brevitron::vcs_kit
