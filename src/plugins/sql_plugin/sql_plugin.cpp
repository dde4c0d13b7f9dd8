#include "plugins/sql_plugin/sql_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/privacy_plugin/privacy_plugin.hpp"
#include "plugins/sql_plugin/dump_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace brevitron {
namespace {

// Literals are normalised only in texts longer than this: a short statement
// reads better with its values.
constexpr std::size_t kNormalizeMinBytes = 51;
// Keyword density: 15 keywords per byte of text would be certain (capped below 1).
constexpr float kDensityWeight = 15.0F;
constexpr float kMaxConfidence = 0.95F;
constexpr float kMinConfidence = 0.4F;

// Detection reads the head of a slice only.
constexpr std::size_t kDetectLines = 40;

// A statement: a head word with the word that must go with it ("INSERT INTO",
// "UPDATE t SET", "CREATE TABLE"). `upper` picks the letter case of every
// keyword: SQL is written in one case, prose that happens to hold a keyword
// ("Update README", "Select all files") in mixed case.
std::string statement_pattern(bool upper) {
  const auto k = [upper](std::string_view word) { return upper ? text::to_ascii_upper(word) : std::string(word); };
  return fmt::format(
      R"(\b(?:{}\s+(?:\*|[\w"`(])|{}\s+{}\b|{}\s+\S+\s+{}\b|{}\s+{}\b|(?:{}|{}|{})\s+(?:{}\s+{}\s+)?(?:(?:{}|{}|{})\s+)?(?:{})\b|{}\s+(?:{}\s+)?\w|(?:{}|{})\s+{}\b|{}\s+\w+\s+{}\s*\())",
      k("select"), k("insert"), k("into"), k("update"), k("set"), k("delete"), k("from"), k("create"), k("drop"),
      k("alter"), k("or"), k("replace"), k("unique"), k("temporary"), k("temp"),
      k("table|index|view|schema|database|function|procedure|trigger|sequence|type|extension|role"), k("truncate"),
      k("table"), k("merge"), k("replace"), k("into"), k("with"), k("as"));
}

// Anywhere in a line in capitals (query logs put the statement after a
// prefix); in lower case only where a line starts with it.
const Regex& upper_statement_re() {
  static const Regex& re = *new Regex(statement_pattern(true));
  return re;
}

const Regex& lower_statement_re() {
  static const Regex& re = *new Regex("^" + statement_pattern(false));
  return re;
}

// The words a statement opens with, one per alternative of statement_pattern.
constexpr std::string_view kHeads[] = {"select", "insert", "update",  "delete",  "create", "drop",
                                       "alter",  "truncate", "merge", "replace", "with"};

// Whether `text` opens with `head` (lower-case letters) written in capitals.
bool starts_with_capitals(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && std::equal(head.begin(), head.end(), text.begin(), [](char h, char t) {
           return t == static_cast<char>(h - 'a' + 'A');
         });
}

// Whether `line` holds a statement's head word in capitals, a necessary
// condition for upper_statement_re: each head is two capitals or more, and
// most lines of a log hold few such pairs, so the pattern is spared nearly
// every line that is no SQL.
bool may_hold_upper_statement(std::string_view line) {
  const auto upper = [](char c) { return text::is_ascii_upper(c); };
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (!upper(line[i]) || !upper(line[i + 1])) continue;
    const std::string_view rest = line.substr(i);
    if (std::any_of(std::begin(kHeads), std::end(kHeads),
                    [&](std::string_view head) { return starts_with_capitals(rest, head); })) {
      return true;
    }
  }
  return false;
}

// The same for lower_statement_re: the line opens with a head word, and a
// blank follows it, so the line's first word is that head.
bool may_open_lower_statement(std::string_view first) {
  return std::find(std::begin(kHeads), std::end(kHeads), first) != std::end(kHeads);
}

// Words that open a line of a statement written over several lines.
bool is_clause_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "SELECT", "INSERT",  "UPDATE", "DELETE",  "CREATE",    "DROP",     "ALTER",    "TRUNCATE", "MERGE",
      "REPLACE", "WITH",   "FROM",   "WHERE",   "JOIN",      "LEFT",     "RIGHT",    "INNER",    "OUTER",
      "FULL",   "CROSS",   "ON",     "AND",     "OR",        "GROUP",    "ORDER",    "HAVING",   "LIMIT",
      "OFFSET", "UNION",   "VALUES", "SET",     "INTO",      "RETURNING", "BEGIN",   "COMMIT",   "ROLLBACK",
      "GRANT",  "REVOKE",  "EXPLAIN", "CASE",   "WHEN",      "THEN",     "ELSE",     "END",      "PRIMARY",
      "FOREIGN", "CONSTRAINT", "UNIQUE", "START", "DECLARE",
  };
  for (std::string_view w : kWords) {
    if (word == w) return true;
  }
  return false;
}

// The first word of a line: its run of letters, digits and "_".
std::string_view first_word(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && text::is_ascii_word_byte(static_cast<unsigned char>(line[end]))) ++end;
  return line.substr(0, end);
}

struct StatementShare {
  std::size_t lines = 0;       // counted lines: not blank, no comment
  std::size_t sql = 0;         // lines of statements
  std::size_t statements = 0;  // lines that hold a head word with its partner
};

// How much of the head of `text` is SQL. A line belongs to a statement when
// it holds one, opens with a clause word in capitals, or continues a
// statement still open (a clause word in lower case, a list item ending in
// ",", a closing parenthesis); a statement stays open until a ";".
StatementShare statement_share(std::string_view text) {
  StatementShare share;
  bool open = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view raw) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || line.starts_with("--") || line.starts_with("/*") || line.starts_with('#')) return true;
    ++share.lines;
    const std::string_view word = first_word(line);
    bool sql = false;
    if ((may_hold_upper_statement(line) && upper_statement_re().is_match(line)) ||
        (may_open_lower_statement(word) && lower_statement_re().is_match(line))) {
      ++share.statements;
      sql = true;
    } else if (is_clause_word(word)) {
      sql = true;
    } else if (open) {
      sql = (word == text::to_ascii_lower(word) && is_clause_word(text::to_ascii_upper(word))) ||
            line.ends_with(',') || line.starts_with(')');
    }
    if (sql) ++share.sql;
    open = sql && !line.ends_with(';');
    return share.lines < kDetectLines;
  });
  return share;
}

const Regex& sql_keywords_re() {
  static const Regex& re = *new Regex(
      R"((?i)\b(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|TRUNCATE|MERGE|REPLACE|FROM|WHERE|JOIN|GROUP\s+BY|ORDER\s+BY|HAVING|LIMIT|OFFSET|UNION|ALL|EXISTS|IN|BETWEEN|LIKE|IS\s+NULL|IS\s+NOT\s+NULL)\b)");
  return re;
}

const Regex& insert_word_re() {
  static const Regex& re = *new Regex(R"((?i)INSERT)");
  return re;
}

// "." stops at a line feed: the value list runs to the last ")" of its line.
const Regex& insert_values_re() {
  static const Regex& re = *new Regex(R"((?i)(VALUES\s*)\((?P<vals>.*)\))");
  return re;
}

const Regex& str_literal_re() {
  static const Regex& re = *new Regex(R"('(?:''|[^'])*')");
  return re;
}

const Regex& num_literal_re() {
  static const Regex& re = *new Regex(R"(\b\d+(\.\d+)?\b)");
  return re;
}

const Regex& num_norm_re() {
  static const Regex& re = *new Regex(R"(\b\d+\b)");
  return re;
}

const Regex& str_norm_re() {
  static const Regex& re = *new Regex(R"('.*?')");
  return re;
}

}  // namespace

Detection SqlPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  if (text.size() < options_.min_len) return Detection{false, 0.0F};
  // Statements and query logs only: at least one statement, and at least half
  // of the lines SQL. A commit list with "Update ... from 1.4.2" or a log with
  // one query in it is not, and would lose every number to a placeholder.
  const StatementShare share = statement_share(text);
  if (share.statements == 0 || 2 * share.sql < share.lines) return Detection{false, 0.0F};
  std::size_t keywords = 0;
  sql_keywords_re().for_each(text, [&](const Captures&) {
    ++keywords;
    return true;
  });
  if (keywords == 0) return Detection{false, 0.0F};
  // A statement is SQL however few of the listed keywords it holds: a plain
  // "INSERT INTO t (...) VALUES (...)" or "CREATE TABLE" has one.
  const float density =
      std::min(kDensityWeight * static_cast<float>(keywords) / static_cast<float>(text.size()), kMaxConfidence);
  return Detection{true, std::max(density, kMinConfidence)};
}

bool SqlPlugin::may_detect(const Slice& slice, const SliceProfile& profile) const {
  // A statement's head word is needed, in capitals or in lower case.
  if (slice.text().size() < options_.min_len) return false;
  return profile.may_contain_any(
             {"select", "insert", "update", "delete", "create", "drop", "alter", "truncate", "merge", "replace"});
}

bool SqlPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  return sql::is_whole_dump(head, tail);
}

std::string SqlPlugin::compress_text(std::string_view input) const {
  std::string text = options_.redact ? builtin_redactor().redact_text(input) : std::string(input);
  if (auto summarised = sql::summarise_dump_rows(text)) text = std::move(*summarised);
  if (insert_word_re().is_match(text)) {
    text = insert_values_re().replace_all(text, [&](const Captures& caps) {
      const std::string_view values = caps.str("vals");
      if (values.size() <= options_.max_values_len) return std::string(caps.str(0));
      return fmt::format("{}(... {} bytes truncated ...)", caps.str(1), values.size());
    });
  }
  if (options_.normalize_literals && text.size() >= kNormalizeMinBytes) {
    text = str_literal_re().replace_all(text, "'?'");
    text = num_literal_re().replace_all(text, "?");
  }
  return text;
}

PluginResult SqlPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                 Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text()), name());
}

std::string SqlPlugin::normalize(std::string_view text) const {
  return str_norm_re().replace_all(num_norm_re().replace_all(text, "?"), "'?'");
}

}  // namespace brevitron
