#include "plugins/generic_text_plugin/generic_text_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace brevitron {
namespace {

// Just above the dispatcher's candidate floor of 0.1: always a candidate, never a winner over a real match.
constexpr float kFallbackConfidence = 0.11F;
// Only lines longer than this are worth a macro reference.
constexpr std::size_t kMacroLineBytes = 23;

// What follows a folded line: its count of copies comes after it.
constexpr std::string_view kRepeatMark = " ×";
constexpr RestoreTrigger kRestored[] = {{kRepeatMark, false}};

const Regex& timestamp_pattern() {
  static const Regex& re = *new Regex(R"(^(?:\d{4}-\d{2}-\d{2}[T ])?\d{1,2}:\d{2}:\d{2}(?:[.,]\d+)?\s*)");
  return re;
}

bool is_noise_char(char32_t c, bool progress) {
  if (progress) {
    return text::is_ascii_digit(c) || c == ' ' || c == '#' || c == '%' || c == '-' || c == '.' || c == '=' || c == '>';
  }
  return c == ' ' || c == '#' || c == '*' || c == '-' || c == '.' || c == '=' || c == '>' || c == '_' || c == '~' ||
         c == 0x00B7;
}

bool all_chars(std::string_view text, bool progress) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_noise_char(text::decode_at(text, pos), progress)) return false;
  }
  return true;
}

}  // namespace

bool is_noise_line(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return false;
  if (all_chars(trimmed, false)) return true;
  return trimmed.find('%') != std::string_view::npos && all_chars(trimmed, true);
}

std::string dictionary_line(std::string_view line, DictionaryManager* manager) {
  if (manager == nullptr || line.size() <= kMacroLineBytes) return std::string(line);
  std::string token = manager->get_or_add_macro(line);
  return token.size() < line.size() ? token : std::string(line);
}

void push_repeat(std::vector<std::string>& out, std::string line, std::size_t count) {
  if (count < 2) {
    out.push_back(std::move(line));
  } else {
    out.push_back(fmt::format("{} ×{}", line, count));
  }
}

std::optional<std::pair<std::string_view, std::size_t>> read_repeat(std::string_view line) {
  const std::size_t mark = line.rfind(kRepeatMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view digits = line.substr(mark + kRepeatMark.size());
  // push_repeat writes the count without leading zeros and folds only lines
  // that hold text.
  if (digits.starts_with('0')) return std::nullopt;
  const std::optional<std::size_t> count = text::parse_decimal<std::size_t>(digits);
  const std::string_view head = line.substr(0, mark);
  if (!count || *count < 2 || text::is_blank(head)) return std::nullopt;
  return std::pair{head, *count};
}

std::string dedup_line(const TokenList& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!t.is_marker()) out += t.text;
  }
  return out;
}

Detection GenericTextPlugin::detect(const Slice& slice) const {
  return Detection{!text::is_blank(slice.text()), kFallbackConfidence};
}

namespace {

// The lines of `cleaned` as the steps that look at one line at a time leave
// them, in one pass: line breaks and redrawn line parts dropped, tabs and
// trailing blanks as the options say, runs of blank lines collapsed.
std::vector<std::string> read_lines(std::string_view cleaned, const GenericTextOptions& options) {
  std::vector<std::string> lines;
  std::size_t blank_run = 0;
  std::string_view rest = cleaned;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    // The CR of a CR LF break, then one further CR (so a last line without LF loses its CR too).
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const std::size_t cr = line.rfind('\r'); cr != std::string_view::npos) line = line.substr(cr + 1);
    std::string out(line);
    // A line of blanks only is kept as written: in a diff it is a context line
    // of code, and in any text the reader's file holds it so.
    const bool blank = text::is_blank(out);
    if (options.tabs_to_spaces && !blank) std::replace(out.begin(), out.end(), '\t', ' ');
    if (options.trim_trailing_blanks && !blank) {
      const std::size_t end = out.find_last_not_of(" \t");
      out.resize(end == std::string::npos ? 0 : end + 1);
    }
    if (blank) {
      if (blank_run > 0 && options.collapse_blank_runs) continue;
      ++blank_run;
    } else {
      blank_run = 0;
    }
    lines.push_back(std::move(out));
  }
  return lines;
}

// Each line that opens with a timestamp holds "[T] " and the rest in its place.
void mark_timestamps(std::vector<std::string>& lines) {
  for (std::string& line : lines) {
    if (auto m = timestamp_pattern().find(line)) {
      line = "[T] " + std::string(text::trim_start(std::string_view(line).substr(m->end)));
    }
  }
}

// Runs of one line written once with their count.
std::vector<std::string> fold_repeats(std::vector<std::string> lines) {
  // A line of the text's own that reads as a fold record is kept as written
  // (the compressor marks it literal), but only its order among the kept
  // lines tells it from a record, and a long text is not aligned line by
  // line: a run whose record would equal one of them stays unfolded.
  std::unordered_set<std::string> own_records;
  for (const std::string& line : lines) {
    if (read_repeat(line)) own_records.insert(line);
  }
  std::vector<std::string> folded;
  folded.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i + 1;
    // Blank lines are never folded: " ×2" in their place would be a line of text.
    while (j < lines.size() && lines[j] == lines[i] && !text::is_blank(lines[i])) ++j;
    if (j - i > 1 && !own_records.empty() && own_records.contains(fmt::format("{}{}{}", lines[i], kRepeatMark, j - i))) {
      for (std::size_t k = i; k < j; ++k) folded.push_back(std::move(lines[k]));
    } else {
      push_repeat(folded, std::move(lines[i]), j - i);
    }
    i = j;
  }
  return folded;
}

// Each line another slice holds too, as its shorter reference when it has one.
void dedup_across_slices(std::vector<std::string>& lines, DictionaryManager* manager, DedupEngine& dedup) {
  for (std::string& line : lines) {
    if (auto tokens = dedup.dedup_cross_slice(line, manager)) {
      std::string replacement = dedup_line(*tokens);
      if (!replacement.empty() && replacement.size() < line.size()) line = std::move(replacement);
    }
  }
}

}  // namespace

std::string GenericTextPlugin::compress_text(std::string_view input, DictionaryManager* manager,
                                             DedupEngine& dedup) const {
  const std::string cleaned = text::remove_escape_sequences(input);
  const bool ends_with_lf = !cleaned.empty() && cleaned.back() == '\n';

  std::vector<std::string> lines = read_lines(cleaned, options_);
  if (options_.mark_timestamps) mark_timestamps(lines);
  if (options_.drop_noise_lines) std::erase_if(lines, [](const std::string& l) { return is_noise_line(l); });
  if (options_.fold_repeats) lines = fold_repeats(std::move(lines));
  if (options_.macro_long_lines) {
    for (std::string& line : lines) line = dictionary_line(line, manager);
  }
  if (options_.dedup_across_slices) dedup_across_slices(lines, manager, dedup);

  std::string out;
  out.reserve(cleaned.size() + 16);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  if (ends_with_lf) out.push_back('\n');
  return out;
}

PluginResult GenericTextPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                                         Arena& /*arena*/) const {
  CompressResult result;
  result.tokens.push_back(Token::make_text(compress_text(slice.text(), dict.manager(), dedup)));
  result.plugin = name();
  return result;
}

std::optional<std::string> GenericTextPlugin::restore(std::string_view text, const Dictionary& dict) const {
  if (!text.contains(kRepeatMark)) return std::nullopt;
  std::string out;
  bool changed = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(pos, (lf == std::string_view::npos ? text.size() : lf) - pos);
    const auto repeat = is_literal_line(line) ? std::nullopt : read_repeat(line);
    std::string head;
    if (repeat) head = repeat->first.contains('$') ? dict.resolve_recursive(repeat->first) : std::string(repeat->first);
    // The copies are charged before they are made: a forged count asks for
    // more text than any budget holds, and then the record stays as it is.
    const std::size_t copy_bytes = head.size() + 2;
    if (repeat && repeat->second <= std::numeric_limits<std::size_t>::max() / copy_bytes &&
        ExpansionBudget::charge(repeat->second * copy_bytes)) {
      if (!changed) {
        out.reserve(text.size() + repeat->second * copy_bytes);
        out.append(text.substr(0, pos));
        changed = true;
      }
      for (std::size_t k = 0; k < repeat->second; ++k) {
        out.push_back(kLiteralMark);
        out += head;
        out.push_back('\n');
      }
      if (lf == std::string_view::npos) out.pop_back();
    } else if (changed) {
      out.append(text.substr(pos, next - pos));
    }
    pos = next;
  }
  if (!changed) return std::nullopt;
  return out;
}

RestoreShapes GenericTextPlugin::restore_shapes() const { return {kRestored, {}, false}; }

}  // namespace brevitron
