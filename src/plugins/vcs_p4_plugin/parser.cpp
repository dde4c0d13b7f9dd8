/*
 * Reads the printed output of several p4 subcommands and turns it into short records, with small
 * readers for single p4 lines beneath the parsers. A parse walks the trimmed content lines, drops
 * the command line it recognises, tries the line shapes it knows in a fixed order and keeps a line
 * that fits none of them as a plain record. The order of those tests decides how a line that fits
 * two shapes is read. Records are collected in a local vector and leave through `document`, so
 * nothing is remembered between calls.
 */
#include "plugins/vcs_p4_plugin/parser.hpp"

#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace brevitron::vcs_p4 {
namespace {

using vcs_kit::trimmed_content_lines;

// True for an empty string too, since all_of holds over no characters; a caller that needs at
// least one digit has to test for emptiness itself, as `compact_size_metadata_value` does.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), text::is_ascii_digit); }
// Byte offset of the first Unicode white-space character of `text` at or after `from`, or npos.
std::size_t find_space(std::string_view text, std::size_t from = 0) {
  // The loop header has no step because decode_at moves `pos` past the character it reads.
  for (std::size_t pos = from; pos < text.size();) {
    // The offset is saved before decoding, as the result must point at the white space itself and
    // not behind it.
    const std::size_t at = pos;
    if (text::is_unicode_whitespace(text::decode_at(text, pos))) return at;
  }
  return std::string_view::npos;
}

// Removes every repeat of `c` at either end and does not ask for a matching pair, so a quote on
// one side only is cut as well.
std::string_view strip_chars(std::string_view text, char c) {
  while (text.starts_with(c)) text.remove_prefix(1);
  while (text.ends_with(c)) text.remove_suffix(1);
  return text;
}

// Whether the line is the bare command `command`, in any ASCII case.
bool is_command(std::string_view line, std::string_view command) { return text::to_ascii_lower(line) == command; }

// `prefix` must be given in lower case, because only the line is lowered. Unlike `is_command`,
// this also accepts a command followed by options.
bool lower_starts_with(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && text::to_ascii_lower(line.substr(0, prefix.size())) == prefix;
}

std::optional<VcsDocument> document(VcsDocKind kind, std::vector<VcsRecord> records) {
  return vcs_kit::doc_if_any(kind, std::move(records));
}

// A clause "<word> ..." at the start of `t` or after " <word> ": (prefix, clause).
std::optional<std::pair<std::string_view, std::string_view>> split_clause(std::string_view t, std::string_view word) {
  // The blank after the word makes it match as a whole word; "on" does not match inside "only".
  const std::string lead = std::string(word) + " ";
  // A clause at the very start has no blank before it, so the search for `inner` below would miss
  // it.
  if (t.starts_with(lead)) return std::pair{std::string_view{}, t.substr(lead.size())};
  const std::string inner = " " + lead;
  // The first occurrence wins. With the word "by", the text "Change 12 by ann@ws" is found at
  // offset 9 and gives the prefix "Change 12" and the clause "ann@ws".
  const std::size_t at = t.find(inner);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{t.substr(0, at), t.substr(at + inner.size())};
}

// Puts nothing between the two pieces. The prefix from `split_clause` has lost its trailing blank,
// so any blank wanted between them has to come at the front of `rest`.
std::string joined_remainder(std::string_view prefix, std::string_view rest) {
  return std::string(text::trim(std::string(prefix) + std::string(rest)));
}

// "dd:dd:dd" (8) or "dd:dd" (5) at the start of `s`; 0 when neither.
std::size_t clock_length(std::string_view s) {
  // Checks the bounds for both characters, so a short text gives false and is not read past its
  // end.
  const auto pair_at = [&](std::size_t i) { return i + 1 < s.size() && text::is_ascii_digit(s[i]) && text::is_ascii_digit(s[i + 1]); };
  // The longer form is tested first: "12:34:56" also fits the five-character form, which would
  // leave ":56" behind.
  if (s.size() >= 8 && pair_at(0) && s[2] == ':' && pair_at(3) && s[5] == ':' && pair_at(6)) return 8;
  if (s.size() >= 5 && pair_at(0) && s[2] == ':' && pair_at(3)) return 5;
  return 0;
}

// Time words such as "12:34:56" or "10:00:00+02".
bool is_time_like(std::string_view word) {
  // Only the character set and the digit count are checked, not the ranges. "10:00:00+02" passes
  // with eight digits, while "1:2:3" has three and fails.
  if (word.size() < 4 || !word.contains(":")) return false;
  if (!std::all_of(word.begin(), word.end(), [](char c) { return text::is_ascii_digit(c) || c == ':' || c == '+' || c == '-' || c == '.'; })) {
    return false;
  }
  return std::count_if(word.begin(), word.end(), text::is_ascii_digit) >= 4;
}

}  // namespace

std::string process_parser(const VcsParser& parser, std::string_view text) {
  return vcs_kit::process_parser(parser, text, vcs_kit::DriverRule{vcs_kit::HeaderRule::kNone, false});
}

std::optional<std::pair<std::string, std::string>> split_first_token(std::string_view text) {
  text = text::trim_start(text);
  if (text.empty()) return std::nullopt;
  const std::size_t end = find_space(text);
  if (end == std::string_view::npos) return std::pair{std::string(text), std::string()};
  // Only the white space before the remainder goes. Blanks inside it stay, which lets
  // `P4WhereParser` keep a local path with spaces in one piece.
  return std::pair{std::string(text.substr(0, end)), std::string(text::trim_start(text.substr(end)))};
}

std::optional<std::string> parse_p4_depot_spec(std::string_view text) {
  // The marker may stand anywhere in the text: "edit //depot/a.c#3 now" gives "//depot/a.c#3".
  // When no white space follows, find_space returns npos and the substr below takes all that is
  // left.
  const std::size_t start = text.find("//");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view spec = text.substr(start);
  spec = text::trim(spec.substr(0, find_space(spec)));
  if (spec.empty()) return std::nullopt;
  return std::string(spec);
}

std::optional<std::pair<std::string, std::string>> parse_p4_action_path_line(std::string_view line) {
  const std::string_view t = text::trim(line);
  // The blanks around the hyphen are part of the separator, so a hyphen inside a file name such as
  // "my-file.c" does not split the line.
  const std::size_t at = t.find(" - ");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = t.substr(0, at);
  std::optional<std::string> path = parse_p4_depot_spec(before);
  // A depot path wins over a local one even on the action side: "/ws/a.c - merging //depot/a.c#3"
  // gives the path "//depot/a.c#3". Only when the line has no depot path does the text before the
  // separator serve as the path, as in "src/a.c - reverted".
  if (!path) path = parse_p4_depot_spec(t);
  if (!path) path = std::string(text::trim(before));
  if (path->empty()) return std::nullopt;
  return std::pair{std::move(*path), std::string(text::trim(t.substr(at + 3)))};
}

std::optional<std::string> parse_p4_change_number(std::string_view line) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  // Whole words are compared, so "changes" and "unchanged" do not count. Only the first match is
  // looked at, even if a later "change" is the one followed by a number.
  const auto change = std::find_if(words.begin(), words.end(),
                                   [](std::string_view w) { return text::to_ascii_lower(w) == "change"; });
  if (change == words.end() || change + 1 == words.end()) return std::nullopt;
  std::string_view number = *(change + 1);
  while (number.ends_with(':') || number.ends_with('.')) number.remove_suffix(1);
  if (!all_digits(number)) return std::nullopt;
  // The digits are returned as text, so leading zeros stay and no length of number can overflow.
  return std::string(number);
}

std::optional<std::string> compact_p4_files_summary(std::string_view line, std::string_view verb) {
  const std::string lower = text::to_ascii_lower(line);
  const std::string ending = " files " + std::string(verb);
  // The line is lowered for this test only, and a single final full stop is allowed.
  if (!lower.ends_with(ending) && !lower.ends_with(ending + ".")) return std::nullopt;
  const std::vector<std::string_view> words = text::split_whitespace(line);
  if (words.empty() || !all_digits(words.front())) return std::nullopt;
  // Words between the count and "files" are dropped: with the verb "reverted", both "3 files
  // reverted." and "3 opened files reverted" become "3 reverted".
  return fmt::format("{} {}", words.front(), verb);
}

std::string compact_info_timestamp(std::string_view value) {
  constexpr std::size_t kStampBytes = 19;  // "YYYY/MM/DD hh:mm:ss"
  // The length test comes first because the fixed offsets below index into the value without
  // further checks.
  if (value.size() >= kStampBytes) {
    const std::string_view v = value.substr(0, kStampBytes);
    const auto digits = [&](std::size_t from, std::size_t n) { return all_digits(v.substr(from, n)); };
    const auto date_separator = [](char c) { return c == '-' || c == '/'; };
    // Only the shape is checked, with "-" or "/" accepted as date separators and "/" on one side
    // able to go with "-" on the other. A value that passes loses everything after the seconds,
    // such as a time zone.
    if (digits(0, 4) && date_separator(v[4]) && digits(5, 2) && date_separator(v[7]) && digits(8, 2) && v[10] == ' ' &&
        clock_length(v.substr(11)) == 8) {
      return std::string(v);
    }
  }
  return std::string(text::trim(value));
}

std::optional<std::string> compact_size_metadata_value(std::string_view key, std::string_view value) {
  const std::string k = text::to_ascii_lower(text::trim(key));
  const std::string_view trimmed = text::trim(value);
  // The key decides whether the value is a byte count: it contains "size" or ends in "bytes", in
  // any case. Other keys get nothing back, and `P4InfoParser` then keeps their value as it was.
  if ((!k.contains("size") && !k.ends_with("bytes")) || trimmed.empty()) return std::nullopt;
  const std::string lower = text::to_ascii_lower(trimmed);
  std::string_view number = lower;
  // At most one unit ending is removed. A value already scaled, such as "10 KB", is left as "10
  // k", fails the digit test below and is declined.
  if (number.size() >= 6 && number.ends_with(" bytes")) {
    number = text::trim(number.substr(0, number.size() - 6));
  } else if (number.size() >= 5 && number.ends_with(" byte")) {
    number = text::trim(number.substr(0, number.size() - 5));
  } else if (number.ends_with('b')) {
    number = text::trim(number.substr(0, number.size() - 1));
  }
  std::uint64_t bytes = 0;
  if (number.empty() || !all_digits(number)) return std::nullopt;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), bytes);
  // A count too large for 64 bits is reported by from_chars as an error and declined, so the
  // caller keeps the original text.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  // Small counts lose their unit word: "512 bytes" becomes "512".
  if (bytes < 1024) return std::string(number);
  constexpr std::array<char, 4> kUnits = {'K', 'M', 'G', 'T'};
  // This first division already brings the value to K, which is why `unit` starts at 0 for that
  // letter.
  double quotient = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at T, the last unit, so larger counts stay in T with a quotient above 1024. For 1048576
  // the quotient is 1024, one more division follows and the result is "1M".
  while (quotient >= 1024.0 && unit + 1 < kUnits.size()) {
    quotient /= 1024.0;
    ++unit;
  }
  // Whole-looking quotients keep their exact shortest form; others one decimal.
  if (quotient - std::floor(quotient) < 0.05) {
    std::array<char, 64> buffer{};
    // The shortest form of a double fits well within 64 characters, so the error code is not
    // looked at.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), quotient);
    return std::string(buffer.data(), written.ptr) + kUnits[unit];
  }
  return fmt::format("{:.1f}{}", quotient, kUnits[unit]);
}

void push_compact_raw_line(std::vector<VcsRecord>& records, std::vector<std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    // A missing p4 info field arrives here as an empty string; skipping it keeps stray separators
    // out of the line.
    if (text::is_blank(part)) continue;
    if (!joined.empty()) joined += " | ";
    joined += part;
  }
  if (!joined.empty()) records.push_back(VcsRecord::diff_line(std::move(joined)));
}

char detect_p4_opened_action_from_line(std::string_view line) {
  const std::string lower = text::to_ascii_lower(line);
  // The order settles the double actions: "move/delete" gives D and "move/add" gives A, so R is
  // left for a line that names a move with neither. Edits and all other actions end as M.
  if (lower.contains("delete")) return 'D';
  if (lower.contains("add")) return 'A';
  if (lower.contains("move")) return 'R';
  return 'M';
}

std::pair<std::string, std::string> extract_change_field_on(std::string_view text) {
  const std::string_view t = text::trim(text);
  // Without an "on" clause the date is empty and the whole trimmed text comes back as the
  // remainder.
  const auto split = split_clause(t, "on");
  if (!split) return {std::string(), std::string(t)};
  const std::string_view clause = text::trim(split->second);
  // find_space gives npos when the date is the last word; the min turns that into the clause
  // length for both substr calls.
  const std::size_t date_end = std::min(find_space(clause), clause.size());
  std::string date(clause.substr(0, date_end));
  std::erase(date, '/');
  std::string_view after = text::trim_start(clause.substr(date_end));
  // The time is optional. For "on YYYY/MM/DD 10:20:30 by ann@ws" the date becomes "YYYYMMDD", the
  // eight characters of the clock are skipped and "by ann@ws" remains.
  if (const std::size_t clock = clock_length(after); clock > 0) after = text::trim_start(after.substr(clock));
  return {std::move(date), joined_remainder(split->first, after)};
}

std::pair<std::string, std::string> extract_change_field_by(std::string_view text) {
  const std::string_view t = text::trim(text);
  const auto split = split_clause(t, "by");
  if (!split) return {std::string(), std::string(t)};
  const std::string_view clause = split->second;
  // The name ends at a blank, a quote, "*" or "@", or at the end of the clause.
  const std::size_t stop = std::min(clause.find_first_of(" '*@"), clause.size());
  std::string user(clause.substr(0, stop));
  std::size_t rest = stop;
  // The client name is skipped up to the next blank or "*", and that character stays in the
  // remainder. "Change 12 by ann@ws *pending*" gives the user "ann" and the remainder "Change 12
  // *pending*", the blank before the star coming from here.
  if (stop < clause.size() && clause[stop] == '@') rest = std::min(clause.find_first_of("* ", stop), clause.size());
  return {std::move(user), joined_remainder(split->first, clause.substr(rest))};
}

std::optional<VcsDocument> P4ResolveParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  constexpr std::string_view kUsing = "resolved using ";
  for (std::string_view line : trimmed_content_lines(text)) {
    // Only the bare command is dropped. With options behind it the line does not match and stays
    // in the output as a record.
    if (is_command(line, "p4 resolve")) continue;
    if (auto parsed = parse_p4_action_path_line(line)) {
      auto& [path, action] = *parsed;
      const std::string lower = text::to_ascii_lower(action);
      if (lower.starts_with(kUsing)) {
        std::string_view resolution = action;
        // The test above ignored case, this one does not: an action in other capitals keeps its
        // full wording as the status.
        if (resolution.starts_with(kUsing)) resolution.remove_prefix(kUsing.size());
        // Double quotes are removed first, then single ones, so "resolved using 'accept theirs'"
        // gives the status "accept theirs".
        resolution = strip_chars(strip_chars(text::trim(resolution), '"'), '\'');
        records.push_back(
            VcsRecord::status_entry(resolution.empty() ? "resolve" : std::string(resolution), std::move(path)));
        continue;
      }
      // The reason given after "skipped" is not kept, only the path. Actions that are neither
      // resolved nor skipped fall through to the tests on the whole line.
      if (lower.starts_with("skipped")) {
        records.push_back(VcsRecord::status_entry("skip", std::move(path)));
        continue;
      }
    }
    const std::string lower = text::to_ascii_lower(line);
    // Shortens the closing summary: "3 files resolved, 1 conflict remaining." becomes "3 resolved,
    // 1 conflict". Singular and plural need a replacement each, as the "s" stands in the middle of
    // the pattern.
    if (lower.contains("resolved") && lower.contains("conflict")) {
      std::string_view kept = line;
      while (kept.ends_with('.')) kept.remove_suffix(1);
      std::string shortened = vcs_kit::replace_every(std::string(kept), " files ", " ");
      shortened = vcs_kit::replace_every(std::move(shortened), " conflict remaining", " conflict");
      shortened = vcs_kit::replace_every(std::move(shortened), " conflicts remaining", " conflicts");
      records.push_back(VcsRecord::diff_line(std::move(shortened)));
    } else {
      records.push_back(VcsRecord::diff_line(collapse_inline_whitespace(line)));
    }
  }
  return document(VcsDocKind::kStatus, std::move(records));
}

std::optional<VcsDocument> P4RevertParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  for (std::string_view line : trimmed_content_lines(text)) {
    if (is_command(line, "p4 revert")) continue;
    // The action has to be exactly "reverted". A line ending in "was edit, reverted" fails here
    // and in the summary test, and is kept whole with its blanks collapsed. R marks a revert here,
    // while `detect_p4_opened_action_from_line` uses it for a move.
    if (auto parsed = parse_p4_action_path_line(line); parsed && text::to_ascii_lower(parsed->second) == "reverted") {
      records.push_back(VcsRecord::path_entry('R', std::move(parsed->first)));
    } else if (auto summary = compact_p4_files_summary(line, "reverted")) {
      records.push_back(VcsRecord::diff_line(std::move(*summary)));
    } else {
      records.push_back(VcsRecord::diff_line(collapse_inline_whitespace(line)));
    }
  }
  return document(VcsDocKind::kStatus, std::move(records));
}

std::optional<VcsDocument> P4UnshelveParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::optional<std::string> last_change;
  for (std::string_view line : trimmed_content_lines(text)) {
    if (is_command(line, "p4 unshelve")) continue;
    // Tested before the depot path, so a line that names both a change and a file is read as the
    // change.
    if (auto change = parse_p4_change_number(line)) {
      // Compares with the change before it only. Lines for changes 12, 12 and 15 give two commit
      // records, and a later return to 12 would give a third.
      if (change != last_change) {
        records.push_back(VcsRecord::commit(*change));
        last_change = std::move(change);
      }
    } else if (auto spec = parse_p4_depot_spec(line)) {
      // Only the depot path with its revision is kept; the action text after it is dropped.
      records.push_back(VcsRecord::path_entry(std::nullopt, std::move(*spec)));
    } else if (auto summary = compact_p4_files_summary(line, "restored")) {
      records.push_back(VcsRecord::diff_line(std::move(*summary)));
    } else {
      records.push_back(VcsRecord::diff_line(collapse_inline_whitespace(line)));
    }
  }
  return document(VcsDocKind::kLog, std::move(records));
}

std::optional<VcsDocument> P4InfoParser::parse(std::string_view text) const {
  // The values index `slots`, and kSlots sizes that array, so it has to stay last. A new field
  // needs a slot here, a row in `kKeys` and a place in the output at the end.
  enum Slot { kUser, kClient, kHost, kRoot, kCwd, kServer, kServerRoot, kServerDate, kVersion, kCase, kUnicode, kSlots };
  struct Key {
    std::string_view name;
    int slot;  // -1: dropped
  };
  constexpr std::array<Key, 15> kKeys = {{
      {"User name", kUser},
      {"Client name", kClient},
      {"Client host", kHost},
      {"Client root", kRoot},
      {"Current directory", kCwd},
      {"Server address", kServer},
      {"Server root", kServerRoot},
      {"Server date", kServerDate},
      {"Server version", kVersion},
      {"Case Handling", kCase},
      {"Unicode enabled", kUnicode},
      {"Server uptime", -1},
      {"Client address", -1},
      {"Server license", -1},
      {"Client unknown", -1},
  }};
  constexpr std::array<std::string_view, 6> kDateEndings = {" date",      "_date",      "-date",
                                                            " timestamp", "_timestamp", "-timestamp"};
  // Values wait here until all lines are read, so the output order is fixed whatever the order of
  // the input. If a key comes twice, the later value replaces the earlier one.
  std::array<std::optional<std::string>, kSlots> slots;
  std::vector<std::string> others;
  for (std::string_view line : trimmed_content_lines(text)) {
    if (lower_starts_with(line, "p4 info")) continue;
    // The split is at the first colon, so a value that has colons of its own, such as a clock time
    // or a server port, stays whole.
    const std::size_t colon = line.find(':');
    const std::string_view key = colon == std::string_view::npos ? std::string_view{} : text::trim(line.substr(0, colon));
    const std::string_view value = colon == std::string_view::npos ? std::string_view{} : text::trim(line.substr(colon + 1));
    // A line without a colon, or with nothing on one side of it, is no field and is kept as
    // written.
    if (key.empty() || value.empty()) {
      others.emplace_back(line);
      continue;
    }
    // Known names must match exactly, capitals included. Any other spelling is treated as an
    // unknown key and goes to `others`.
    const auto known = std::find_if(kKeys.begin(), kKeys.end(), [&](const Key& k) { return k.name == key; });
    if (known != kKeys.end()) {
      if (known->slot >= 0) slots[known->slot] = std::string(value);
      continue;
    }
    const std::string lower = text::to_ascii_lower(key);
    std::string rewritten;
    // Unknown keys that end like a date lose the tail of their timestamp. The rest are tried as
    // byte counts and keep their value if that is declined.
    if (lower == "date" ||
        std::any_of(kDateEndings.begin(), kDateEndings.end(), [&](std::string_view e) { return lower.ends_with(e); })) {
      rewritten = compact_info_timestamp(value);
    } else {
      rewritten = compact_size_metadata_value(key, value).value_or(std::string(value));
    }
    others.push_back(fmt::format("{}: {}", key, rewritten));
  }
  const auto part = [&](int slot, std::string_view label) {
    if (!slots[slot]) return std::string();
    // The slot holds the server date as printed; it is shortened only here.
    return fmt::format("{}: {}", label, slot == kServerDate ? compact_info_timestamp(*slots[slot]) : *slots[slot]);
  };
  std::vector<VcsRecord> records;
  push_compact_raw_line(records, {part(kUser, "User"), part(kClient, "Client"), part(kHost, "Host")});
  if (slots[kRoot]) records.push_back(VcsRecord::status_entry("Root", *slots[kRoot]));
  if (slots[kCwd]) records.push_back(VcsRecord::status_entry("Cwd", *slots[kCwd]));
  push_compact_raw_line(records, {part(kServer, "Server"), part(kServerRoot, "SRoot")});
  push_compact_raw_line(records, {part(kServerDate, "SDate"), part(kVersion, "Ver"), part(kCase, "Case"),
                                  part(kUnicode, "Unicode")});
  // All unknown fields share one last line, in the order in which they were read.
  push_compact_raw_line(records, std::move(others));
  return document(VcsDocKind::kInfo, std::move(records));
}

std::optional<VcsDocument> P4WhereParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  const auto depot_like = [](std::string_view w) { return w.size() >= 2 && w.starts_with("//"); };
  for (std::string_view line : trimmed_content_lines(text)) {
    if (lower_starts_with(line, "p4 where")) continue;
    const auto first = split_first_token(line);
    const auto second = first ? split_first_token(first->second) : std::nullopt;
    // Three columns are required, the first two starting with "//". A line such as "-//depot/a
    // //ws/a /ws/a", or one whose depot path contains a blank, fails this and is kept as printed.
    if (first && second && depot_like(first->first) && depot_like(second->first) && !second->second.empty()) {
      records.push_back(VcsRecord::status_entry("depot", first->first));
      records.push_back(VcsRecord::status_entry("client", second->first));
      records.push_back(VcsRecord::status_entry("local", second->second));
    } else {
      records.push_back(VcsRecord::diff_line(std::string(line)));
    }
  }
  return document(VcsDocKind::kInfo, std::move(records));
}

std::optional<VcsDocument> P4LabelsParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  constexpr std::string_view kLabel = "Label ";
  for (std::string_view line : trimmed_content_lines(text)) {
    if (lower_starts_with(line, "p4 labels")) continue;
    if (line.starts_with(kLabel)) {
      const std::string_view rest = text::trim(line.substr(kLabel.size()));
      // The first and the last quote bound the description, so an apostrophe inside survives:
      // 'Bob's cut' gives "Bob's cut".
      const std::size_t open = rest.find('\'');
      const std::size_t close = rest.rfind('\'');
      std::string_view description;
      // A lone quote encloses nothing: the description stays empty.
      if (open != std::string_view::npos && close > open) description = text::trim(rest.substr(open + 1, close - open - 1));
      // Only the words before the quote are split, which keeps the description out of the columns.
      // With no quote, `open` is npos and the whole rest is split.
      const std::vector<std::string_view> words = text::split_whitespace(rest.substr(0, open));
      if (words.size() >= 2) {
        std::string record = fmt::format("Label {} {}", words[0], words[1]);
        // The time column is optional: it is written only when the third word looks like a clock
        // time.
        if (words.size() > 2 && is_time_like(words[2])) fmt::format_to(std::back_inserter(record), " {}", words[2]);
        if (words.size() > 3) fmt::format_to(std::back_inserter(record), " {}", words[3]);
        if (!description.empty()) fmt::format_to(std::back_inserter(record), " {}", description);
        records.push_back(VcsRecord::diff_line(std::move(record)));
        continue;
      }
    }
    records.push_back(VcsRecord::diff_line(std::string(line)));
  }
  return document(VcsDocKind::kInfo, std::move(records));
}

std::optional<VcsDocument> P4DirsParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  for (std::string_view line : trimmed_content_lines(text)) {
    if (lower_starts_with(line, "p4 dirs")) continue;
    // Lines that are no depot path, such as an error message, are kept as text and do not become
    // path records.
    if (line.starts_with("//")) {
      records.push_back(VcsRecord::path_entry(std::nullopt, std::string(line)));
    } else {
      records.push_back(VcsRecord::diff_line(std::string(line)));
    }
  }
  return document(VcsDocKind::kInfo, std::move(records));
}

}  // namespace brevitron::vcs_p4
