#include "plugins/vcs_plugin/ai_compact/text_compact.hpp"

#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/lines.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/hunks.hpp"
#include "plugins/vcs_parser_kit/message_lines.hpp"
#include "plugins/vcs_plugin/ai_compact/acknowledgements.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevitron::vcs {
namespace {

// A separator rule shorter than this may be content (a short underline).
constexpr std::size_t kMinSeparatorRuleBytes = 10;

std::string_view strip_trailing_crs(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool is_separator_rule(std::string_view trimmed) {
  if (trimmed.size() < kMinSeparatorRuleBytes) return false;
  const char c = trimmed.front();
  if (c != '*' && c != '-' && c != '=' && c != '_') return false;
  return trimmed.find_first_not_of(c) == std::string_view::npos;
}

// Object counting and delta resolution of fetches and pushes.
bool is_progress_chatter(std::string_view trimmed) {
  std::string lower = text::to_ascii_lower(trimmed);
  std::string_view s = lower;
  if (s.starts_with("remote: ")) s = text::trim(s.substr(8));
  static constexpr std::array<std::string_view, 6> kPhases = {
      "enumerating objects:", "counting objects:", "compressing objects:",
      "unpacking objects:",   "writing objects:",  "resolving deltas:"};
  for (std::string_view phase : kPhases) {
    if (s.starts_with(phase)) return true;
  }
  return s.starts_with("total ") && s.find("delta") != std::string_view::npos &&
         s.find("reused") != std::string_view::npos;
}

bool is_diff_body_line(std::string_view line, const WsContext& context) {
  if (!context.in_diff || line.empty()) return false;
  const char c = line.front();
  if (c != ' ' && c != '+' && c != '-') return false;
  return !line.starts_with("+++") && !line.starts_with("---");
}

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

std::string replace_tabs(std::string_view line, std::string_view with) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\t') {
      out.append(with);
    } else {
      out += c;
    }
  }
  return out;
}

// Tables keep two spaces between columns so that they still read as columns;
// free text needs only one.
std::string generic_spacing(std::string line) {
  if (line.find('\t') == std::string::npos && line.find("  ") == std::string::npos) return line;
  if (line.starts_with("+++") || line.starts_with("---") || line.starts_with("@@") || line.starts_with("diff --")) {
    return line;
  }
  const std::string_view body = text::trim_start(line);
  const std::size_t runs = multi_hws_re().find_all(body).size();
  const std::string lower = text::to_ascii_lower(line);
  bool table = false;
  if (runs > 0) {
    if (lower.find("id") != std::string::npos || lower.find("status") != std::string::npos ||
        lower.find("title") != std::string::npos) {
      table = true;
    } else {
      table = !(runs == 1 && lower.find("workflow") == std::string::npos);
    }
  }
  if (table && body.starts_with("//")) table = false;
  if (table) return multi_hws_re().replace_all(replace_tabs(line, "  "), "  ");
  if (count_occurrences(line, "//") >= 2) return line;
  return multi_hws_re().replace_all(replace_tabs(line, " "), " ");
}

bool is_zone_word(std::string_view word) {
  if ((word.size() == 5 || word.size() == 6) && (word.front() == '+' || word.front() == '-')) {
    return std::all_of(word.begin() + 1, word.end(), text::is_ascii_digit);
  }
  return word.size() >= 2 && word.size() <= 5 && std::all_of(word.begin(), word.end(), text::is_ascii_letter);
}

// "Date: Mon Jan 15 10:30:45 2024 +0100" loses its zone.
std::string cut_date_zone(std::string line) {
  if (!line.starts_with("Date: ") && !line.starts_with("patch ") && !line.starts_with("AuthorDate: ") &&
      !line.starts_with("CommitDate: ")) {
    return line;
  }
  const std::size_t space = line.rfind(' ');
  if (space == std::string::npos) return line;
  std::string_view word = std::string_view(line).substr(space + 1);
  while (!word.empty() && (word.front() == '(' || word.front() == ')')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == '(' || word.back() == ')')) word.remove_suffix(1);
  if (!is_zone_word(word)) return line;
  return std::string(text::trim_end(std::string_view(line).substr(0, space)));
}

// The compact size of `num` for a key-value match: only when it is no longer.
std::string size_value(std::string_view num) {
  const std::optional<std::string> compact = compact_human_size_text(num);
  if (compact && compact->size() <= num.size()) return *compact;
  return std::string(num);
}

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), text::is_ascii_digit); }

// A commit row: an abbreviated or full id (seven or more hex digits, one of
// them a digit) and a blank; a Mercurial changeset row ("CH:"); a Subversion
// revision row ("r96 | ").
bool opens_commit_row(std::string_view line) {
  if (line.starts_with("CH:")) return true;
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view id = line.substr(0, blank);
  if (id.starts_with('r') && all_digits(id.substr(1))) return line.substr(blank).starts_with(" | ");
  if (blank < 7) return false;
  return std::all_of(id.begin(), id.end(), text::is_ascii_hex) && std::any_of(id.begin(), id.end(), text::is_ascii_digit);
}

// A row of a log whose message the compactor joined to it: a commit row, a
// row with a message field ("CM:"), or a fossil timeline row
// ("09:08:57 ddfd6b03c4 <comment>").
bool carries_message(std::string_view line) {
  if (opens_commit_row(line) || line.starts_with("CM:") || line.find(" CM:") != std::string_view::npos) return true;
  if (line.size() < 10 || line[2] != ':' || line[5] != ':' || line[8] != ' ') return false;
  const std::string_view rest = line.substr(9);
  std::string_view id = rest.substr(0, std::min(rest.find(' '), rest.size()));
  if (id.starts_with('[') && id.ends_with(']')) id = id.substr(1, id.size() - 2);
  return id.size() >= 7 && std::all_of(id.begin(), id.end(), text::is_ascii_hex);
}

// "HH:MM" at the start of `s`.
bool opens_with_time(std::string_view s) {
  return s.size() >= 5 && all_digits(s.substr(0, 2)) && s[2] == ':' && all_digits(s.substr(3, 2));
}

// Where a commit row's day stands: a word "YYYY-MM-DD", or "YYYYMMDD" with a
// time after it; the first such word after the id. nullopt when there is none.
struct DayWord {
  std::size_t at = 0;
  std::string_view day;
};

// The field mark of a Mercurial row's date, which stays before the time.
constexpr std::string_view kDateField = "DT:";

std::optional<DayWord> day_word_of(std::string_view line) {
  for (std::size_t at = line.find(' '); at != std::string_view::npos; at = line.find(' ', at + 1)) {
    std::size_t start = at + 1;
    if (line.substr(start).starts_with(kDateField)) start += kDateField.size();
    const std::size_t end = std::min(line.find(' ', start), line.size());
    const std::string_view word = line.substr(start, end - start);
    const bool field = line[start - 1] == ':';
    const bool dashed = !field && word.size() == 10 && all_digits(word.substr(0, 4)) && word[4] == '-' &&
                        all_digits(word.substr(5, 2)) && word[7] == '-' && all_digits(word.substr(8, 2));
    const bool packed = word.size() == 8 && all_digits(word) && end < line.size() && opens_with_time(line.substr(end + 1));
    if (dashed || packed) return DayWord{start, word};
  }
  return std::nullopt;
}

// The row without its day: a time after it, or the row's end, already marks
// where the day stood; between two other words "|" keeps them apart (an
// author's name and a subject would run together).
std::string without_day(std::string_view line, const DayWord& word) {
  const std::size_t end = word.at + word.day.size();
  if (line[word.at - 1] != ' ') {
    // "DT:<day> <time>": the field keeps its mark and its time.
    return std::string(line.substr(0, word.at)) + std::string(line.substr(std::min(end + 1, line.size())));
  }
  std::string out(line.substr(0, word.at - 1));
  if (end == line.size()) return out;
  const std::string_view rest = line.substr(end + 1);
  out += opens_with_time(rest) ? " " : " | ";
  out += rest;
  return out;
}

// Fewer rows of one day save less than the line that names the day costs.
constexpr std::size_t kMinRowsOfOneDay = 2;

// Runs of commit rows of one day with the day written once, as "[<day>]"
// before them. Rows of a day that no neighbour shares keep their day.
std::string days_once(std::string_view prose) {
  const std::vector<std::string_view> lines = text::lines(prose, text::LineBreaks::kLf);
  std::string out;
  out.reserve(prose.size());
  for (std::size_t i = 0; i < lines.size();) {
    const std::optional<DayWord> first = opens_commit_row(lines[i]) ? day_word_of(lines[i]) : std::nullopt;
    // A row's own lines (the files of "svn log -v") stand between two rows of
    // one day without ending the run; the run ends at its last row.
    std::size_t end = i + 1;
    std::size_t rows = 1;
    for (std::size_t at = end; first && at < lines.size(); ++at) {
      if (!opens_commit_row(lines[at])) {
        if (lines[at].empty() || lines[at].starts_with('[')) break;
        continue;
      }
      const std::optional<DayWord> next = day_word_of(lines[at]);
      if (!next || next->day != first->day) break;
      end = at + 1;
      ++rows;
    }
    if (!first || rows < kMinRowsOfOneDay) {
      out.append(lines[i]).push_back('\n');
      ++i;
      continue;
    }
    out.append("[").append(first->day).append("]\n");
    for (; i < end; ++i) {
      const bool row = opens_commit_row(lines[i]);
      out.append(row ? without_day(lines[i], *day_word_of(lines[i])) : std::string(lines[i])).push_back('\n');
    }
  }
  if (!prose.ends_with('\n') && out.ends_with('\n')) out.pop_back();
  return out;
}

}  // namespace

const Regex& multi_hws_re() {
  static const Regex& re = *new Regex(R"([ \t]{2,})");
  return re;
}

const Regex& path_token_re() {
  static const Regex& re = *new Regex(R"(\$P\d+)");
  return re;
}

// A "b" glued to its digits is no unit: "101703b" is an abbreviated commit id.
const Regex& size_bytes_phrase_re() {
  static const Regex& re = *new Regex(R"((?i)\b(?P<num>\d{1,3}(?:,\d{3})+|\d+)(?:\s*bytes?|\s+b)\b)");
  return re;
}

const Regex& size_key_value_re() {
  static const Regex& re = *new Regex(
      R"((?i)\b(?P<key>(?:file(?:\s|-)?size|filesize|size|content(?:\s|-)?length|payload(?:\s|-)?size|blob(?:\s|-)?size))\b(?P<sep>\s*[:=]\s*)(?P<num>\d{1,3}(?:,\d{3})+|\d+)\b)");
  return re;
}

namespace {

// "\"size\": 2048"
const Regex& size_json_key_value_re() {
  static const Regex& re = *new Regex(
      R"re((?i)"(?P<key>(?:file(?:\s|-)?size|filesize|size|content(?:\s|-)?length|payload(?:\s|-)?size|blob(?:\s|-)?size))"(?P<sep>\s*:\s*)(?P<num>\d{1,3}(?:,\d{3})+|\d+)\b)re");
  return re;
}

// "2024-01-15 10:30:45", "2024-01-15T10:30:45.25Z". The fraction goes with
// the seconds: "02:06:10.625929Z" left as "02:06.625929Z" would read as
// fractional minutes.
const Regex& compactable_date_time_re() {
  static const Regex& re =
      *new Regex(R"((?P<y>\d{4})[-/](?P<m>\d{2})[-/](?P<d>\d{2})[T\s]+(?P<h>\d{2}):(?P<mi>\d{2})(?::\d{2}(?:[.,]\d+)?)?)");
  return re;
}

// The line-by-line pass of compact_vcs_text_with_paths: what it remembers
// from one line to the next, and what it makes of each line.
class LineCompactor {
 public:
  LineCompactor(const VcsPlugin& plugin, DictionaryManager* manager, bool generic,
                const vcs_kit::MessageLines* messages)
      : plugin_(plugin), manager_(manager), generic_(generic), messages_(messages) {}

  // Appends what is kept of `read` (a line without its break), with a line feed.
  void take(std::string_view read, std::pmr::string& out) {
    // Code inside a hunk, and the hunk's header, pass through as they are:
    // no rule of this pass may change, drop or fold a line of code.
    const bool in_hunk = hunks_.protects(read);
    const bool diff_body = in_hunk || is_diff_body_line(read, context_);
    update_ws_context_from_line(read, context_);
    if (in_hunk) {
      out.append(read);
      out += '\n';
      previous_.assign(read);
      blank_run_ = 0;
      return;
    }
    if (messages_ != nullptr && messages_->holds(read)) {
      keep_message_line(read, out);
      return;
    }
    std::optional<std::string> line = rewritten(read, diff_body);
    if (!line || !keeps(*line, diff_body)) return;
    out.append(*line);
    out += '\n';
    previous_ = std::move(*line);
  }

 private:
  // The line after the rules that shorten it, or nullopt for one they drop.
  std::optional<std::string> rewritten(std::string_view read, bool diff_body) const {
    const std::string_view trimmed = text::trim(read);
    if (!diff_body && (is_separator_rule(trimmed) || is_progress_chatter(trimmed))) return std::nullopt;
    std::string line(read);
    if (diff_body) return line;
    if (plugin_.compact_leading_ws()) {
      line = compact_leading_ws_with_language_guard(line, context_.language_guard);
      if (generic_) line = generic_spacing(std::move(line));
    }
    // A commit row may carry its message joined to it: the author's words
    // are no acknowledgement, whatever they quote.
    if (carries_message(text::trim_start(line))) return line;
    line = compact_common_vcs_ack_line(line);
    if (line.empty() && text::trim_start(read).starts_with("Transmitting file data")) return std::nullopt;
    return line;
  }

  // A line of a commit message: only its indentation may go and its paths
  // become tokens (both given back on expansion); it is never dropped, even
  // where it repeats the line before it or looks like a rule.
  void keep_message_line(std::string_view read, std::pmr::string& out) {
    blank_run_ = 0;
    std::string line(read);
    if (plugin_.compact_leading_ws()) line = compact_leading_ws_with_language_guard(line, context_.language_guard);
    line = plugin_.rewrite_line_with_paths(plugin_.dictionaryize_paths(), line, manager_);
    out.append(line);
    out += '\n';
    previous_ = std::move(line);
  }

  // Whether the line stays: blank runs are capped, a remote named again and
  // a line equal to the one before it (unless it is code) say nothing new.
  // A kept line outside a diff body gets its paths rewritten here.
  bool keeps(std::string& line, bool diff_body) {
    if (text::trim(line).empty() && plugin_.collapse_blank_lines() && !diff_body) {
      ++blank_run_;
      if (blank_run_ > plugin_.max_blank_lines()) return false;
    } else {
      blank_run_ = 0;
    }
    if (!diff_body) line = cut_date_zone(plugin_.rewrite_line_with_paths(plugin_.dictionaryize_paths(), line, manager_));
    if (line.starts_with("To http") || line.starts_with("From http")) {
      if (have_remote_ && line == last_remote_) return false;
      last_remote_ = line;
      have_remote_ = true;
    }
    return diff_body || line != previous_;
  }

  const VcsPlugin& plugin_;
  DictionaryManager* const manager_;
  const bool generic_;
  const vcs_kit::MessageLines* const messages_;
  WsContext context_;
  vcs_kit::HunkTracker hunks_;
  std::size_t blank_run_ = 0;
  std::string last_remote_;
  bool have_remote_ = false;
  std::string previous_;  // the last kept line; leading empty lines repeat it and go
};

}  // namespace

std::string compact_vcs_text_with_paths(const VcsPlugin& plugin, std::string_view text, DictionaryManager* manager,
                                        Arena& arena, bool generic, const vcs_kit::MessageLines* messages) {
  const std::string clean = text::strip_ansi(text);
  std::pmr::string out(arena.resource());
  out.reserve(clean.size() + 1);
  LineCompactor compactor(plugin, manager, generic, messages);
  std::size_t start = 0;
  while (start <= clean.size()) {
    std::size_t end = clean.find('\n', start);
    if (end == std::string::npos) end = clean.size();
    const std::string_view read = strip_trailing_crs(std::string_view(clean).substr(start, end - start));
    const bool last_piece = end == clean.size();
    start = end + 1;
    // The piece after a final line feed is no line.
    if (last_piece && read.empty() && !clean.empty() && clean.back() == '\n') break;
    compactor.take(read, out);
    if (last_piece) break;
  }
  while (out.ends_with('\n')) out.pop_back();
  return std::string(out);
}

std::optional<std::string> compact_human_size_text(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != ',') digits += c;
  }
  std::string_view s = digits;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;

  constexpr std::uint64_t kUnit = 1024;
  if (value < kUnit) return fmt::format("{}B", value);
  static constexpr std::array<char, 4> kUnits = {'K', 'M', 'G', 'T'};
  double x = static_cast<double>(value) / static_cast<double>(kUnit);
  std::size_t unit = 0;
  while (x >= static_cast<double>(kUnit) && unit + 1 < kUnits.size()) {
    x /= static_cast<double>(kUnit);
    ++unit;
  }
  // A value close to a whole number is written in full precision rather than
  // rounded, so "2080" reads "2.03125K" and not "2.0K".
  if (x - std::floor(x) < 0.05) {
    char buffer[64];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    return std::string(buffer, res.ptr) + kUnits[unit];
  }
  return fmt::format("{:.1f}{}", x, kUnits[unit]);
}

std::string compact_size_mentions_for_text(std::string_view text) {
  return vcs_kit::outside_hunks(text, compact_size_mentions_in_prose);
}

std::string compact_size_mentions_in_prose(std::string_view text) {
  std::string out = size_bytes_phrase_re().replace_all(text, [](const Captures& caps) {
    if (auto compact = compact_human_size_text(caps.str("num"))) return *compact;
    return std::string(caps.str(0));
  });
  out = size_key_value_re().replace_all(out, [](const Captures& caps) {
    return fmt::format("{}{}{}", caps.str("key"), caps.str("sep"), size_value(caps.str("num")));
  });
  return size_json_key_value_re().replace_all(out, [](const Captures& caps) {
    return fmt::format("\"{}\"{}{}", caps.str("key"), caps.str("sep"), size_value(caps.str("num")));
  });
}

void normalize_compact_vcs_conventions(std::string& text, const vcs_kit::MessageLines* messages) {
  if (text.empty()) return;
  // The date-times the messages hold, as written there.
  std::unordered_set<std::string> quoted;
  if (messages != nullptr) {
    for (const std::string& line : messages->lines()) {
      compactable_date_time_re().for_each(line, [&quoted](const Captures& caps) {
        quoted.emplace(caps.str(0));
        return true;
      });
    }
  }
  text = vcs_kit::outside_hunks(text, [&quoted](std::string_view prose) {
    return days_once(compactable_date_time_re().replace_all(prose, [&quoted](const Captures& caps) {
      if (quoted.contains(std::string(caps.str(0)))) return std::string(caps.str(0));
      return fmt::format("{}{}{} {}:{}", caps.str("y"), caps.str("m"), caps.str("d"), caps.str("h"), caps.str("mi"));
    }));
  });
}

std::string prefer_non_expanding(std::string_view text, std::string candidate) {
  return vcs_kit::prefer_non_expanding_stripped(text, std::move(candidate));
}

}  // namespace brevitron::vcs
