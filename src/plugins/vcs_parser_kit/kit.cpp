/*
 * Decides the final form of a parsed or compacted block: the new text alone, the new text under
 * the block's first non-blank line, or the source text unchanged. The driver template renders the
 * records and hands them to finish_rendered, while anchor_guard runs a step itself and inspects
 * the output. The size gates compare a finished candidate with its source. No state is kept
 * between calls.
 */
#include "plugins/vcs_parser_kit/kit.hpp"

#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"

namespace brevitron::vcs_kit {

std::string_view header_line(std::string_view text) {
  for (std::string_view line : text::lines(text)) {
    if (!text::is_blank(line)) return line;
  }
  return {};
}

std::string finish_rendered(std::string_view text, std::optional<std::string> rendered, HeaderRule rule) {
  if (!rendered) return std::string(text);
  const std::string_view header = header_line(text);
  if (rule == HeaderRule::kLead) {
    std::string buffer;
    buffer.reserve(header.size() + 1 + rendered->size());
    buffer.append(header);
    buffer += '\n';
    buffer += *rendered;
    const std::string_view trimmed = text::trim(buffer);
    return trimmed.empty() ? std::string(text) : std::string(trimmed);
  }
  const std::string_view trimmed = text::trim(*rendered);
  // Here records existed but rendered to blank text. A parser that recognised nothing has already
  // left through the nullopt return, so it cannot produce the clean marker.
  if (trimmed.empty()) {
    if (rule == HeaderRule::kCleanMarker) return std::string(text::trim(header)) + "\nST:[CLEAN]";
    return std::string(text);
  }
  if (rule == HeaderRule::kPrefixMissing && !header.empty() && !trimmed.starts_with(header)) {
    std::string out(header);
    out += '\n';
    out += trimmed;
    return out;
  }
  return std::string(trimmed);
}

std::string anchor_guard(std::string_view text, const std::function<std::string(std::string_view)>& step,
                         AnchorRule rule) {
  const std::string_view anchor = text::trim(header_line(text));
  std::string output = step(text);
  if (output.empty() || anchor.empty() || output.starts_with(anchor)) return output;
  // Text with a blank first line, such as "\ncmd st\n", does not begin with its trimmed anchor, so
  // without this test an untouched block would show "cmd st" twice.
  if (rule == AnchorRule::kKeepUnchanged && output == text) return output;
  std::string out(anchor);
  out += '\n';
  out += text::trim_start(output);
  return out;
}

// Only `line` is lowered, so `prefix` must be given in lower case.
bool starts_with_any_case(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string prefer_non_expanding_stripped(std::string_view text, std::string candidate) {
  if (without_trailing_breaks(candidate).size() <= without_trailing_breaks(text).size()) return candidate;
  return std::string(text);
}

std::string cost_gate(std::string_view text, std::string candidate) {
  // A tie goes to `text`, whereas the stripped measure above gives it to the candidate.
  if (candidate.size() < text.size()) return candidate;
  return std::string(text);
}

}  // namespace brevitron::vcs_kit
