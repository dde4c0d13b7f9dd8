#include "core/literal_lines/literal.hpp"

#include "core/common/join.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"

#include <algorithm>
#include <deque>
#include <vector>

namespace brevitron {
namespace {

constexpr std::string_view kRelativeTimeOpen = "[T+";
constexpr std::string_view kRelativeTimeClose = "ms] ";
constexpr std::string_view kPipelineText = "[Pipeline]";

// The rewritten lines' text is gathered in blocks of about a quarter of the
// text, within these bounds: one block for most texts, blocks of a megabyte
// for a large one.
constexpr std::size_t kMinBlockBytes = 256;
constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 20;

// The length of a "[T+<n>ms] " prefix at the start of `line` (the distance may
// be negative), or 0.
std::size_t relative_time_prefix(std::string_view line) {
  if (!line.starts_with(kRelativeTimeOpen)) return 0;
  std::size_t pos = kRelativeTimeOpen.size();
  if (pos < line.size() && line[pos] == '-') ++pos;
  const std::size_t digits = pos;
  while (pos < line.size() && text::is_ascii_digit(line[pos])) ++pos;
  if (pos == digits || !line.substr(pos).starts_with(kRelativeTimeClose)) return 0;
  return pos + kRelativeTimeClose.size();
}

}  // namespace

void append_literal_line(std::string& out, std::string_view line, const Dictionary& dict) {
  out.push_back(kLiteralMark);
  if (line.find('$') == std::string_view::npos) {
    out.append(line);
  } else {
    out += dict.resolve_recursive(line);
  }
  out.push_back('\n');
}

std::optional<std::string> read_back_literal_lines(std::string_view text) {
  const bool first = !text.empty() && text.front() == kLiteralMark;
  const char marked_line[] = {'\n', kLiteralMark};
  if (!first && text.find(std::string_view(marked_line, 2)) == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == kLiteralMark) ++pos;
    const std::size_t lf = text.find('\n', pos);
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    out.append(text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

std::optional<std::string> rewrite_tagged_lines(std::span<const RestoreTrigger> tags, std::string_view text,
                                                const std::function<bool(std::string_view, std::string&)>& rewrite) {
  // The next line start at or after a position that opens with each tag.
  std::vector<std::size_t> next(tags.size(), 0);
  const auto find_from = [&](std::size_t i, std::size_t from) {
    if (from == 0 && text.starts_with(tags[i].text)) return std::size_t{0};
    for (std::size_t at = text.find(tags[i].text, std::max<std::size_t>(from, 1)); at != std::string_view::npos;
         at = text.find(tags[i].text, at + 1)) {
      if (text[at - 1] == '\n') return at;
    }
    return std::string_view::npos;
  };
  for (std::size_t i = 0; i < tags.size(); ++i) next[i] = find_from(i, 0);
  // What stands for each rewritten line is kept in blocks that never grow
  // past the size they were made with, so views into them stay valid; the
  // result is copied once, at the end, into a string of its size (a large
  // text grown by appending is copied again with every reallocation).
  std::vector<std::string_view> pieces;
  std::deque<std::string> blocks;
  const std::size_t block_bytes = std::clamp(text.size() / 4, kMinBlockBytes, kMaxBlockBytes);
  const auto keep = [&](std::string_view made) {
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < made.size()) {
      blocks.emplace_back().reserve(std::max(block_bytes, made.size()));
    }
    std::string& block = blocks.back();
    const std::size_t at = block.size();
    block.append(made);
    return std::string_view(block).substr(at);
  };
  bool changed = false;
  std::size_t copied = 0;
  std::string replaced;
  while (true) {
    const std::size_t begin = *std::min_element(next.begin(), next.end());
    if (begin == std::string_view::npos) break;
    const std::size_t lf = text.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::size_t after = lf == std::string_view::npos ? text.size() : lf + 1;
    replaced.clear();
    if (rewrite(text.substr(begin, end - begin), replaced)) {
      changed = true;
      pieces.push_back(text.substr(copied, begin - copied));
      pieces.push_back(keep(replaced));
      copied = after;
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (next[i] != std::string_view::npos && next[i] < after) next[i] = find_from(i, after);
    }
    if (after >= text.size()) break;
  }
  if (!changed) return std::nullopt;
  pieces.push_back(text.substr(copied));
  return join_views(pieces);
}

bool is_pipeline_tag_at(std::string_view line, std::size_t pos) {
  if (!line.substr(pos).starts_with(kPipelineTagTrigger.text)) return false;
  if (pos != 0 && pos != relative_time_prefix(line)) return false;
  const std::size_t after = pos + kPipelineTagTrigger.text.size();
  return after == line.size() || line[after] == ' ';
}

std::optional<std::string> expand_pipeline_tag(std::string_view line) {
  std::size_t pos = 0;
  if (!is_pipeline_tag_at(line, pos)) {
    pos = relative_time_prefix(line);
    if (pos == 0 || !is_pipeline_tag_at(line, pos)) return std::nullopt;
  }
  std::string out;
  out.reserve(line.size() + kPipelineText.size());
  out.append(line.substr(0, pos));
  out.append(kPipelineText);
  out.append(line.substr(pos + kPipelineTagTrigger.text.size()));
  return out;
}

}  // namespace brevitron
