#include "core/text/lines.hpp"

#include <algorithm>

namespace brevitron::text {

std::vector<std::string_view> lines(std::string_view text, LineBreaks breaks) {
  std::vector<std::string_view> out;
  // Counted first: growing the list line by line cost several allocations a call.
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for_each_line(text, breaks, [&](std::string_view line) { out.push_back(line); });
  return out;
}

bool lines_rejoin_unchanged(std::string_view text) {
  if (!text.empty() && text.back() != '\n') return false;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 < text.size() && text[cr + 1] == '\n') return false;
  }
  return true;
}

}  // namespace brevitron::text
