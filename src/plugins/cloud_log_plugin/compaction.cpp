/*
 * Shortens cloud records and writes them as "$CL" lines. append_cloud_meta_line names providers
 * and sources, and append_cloud_record_messages folds repeats and prints one line per distinct
 * record, using the helpers that shorten times, sources and message fields. CSV exports with
 * tracebacks take their own way in: physical lines are glued into records by quote balance,
 * parsed, and handed to the same two writers. One error test serves both the "$CL" lines and the
 * plain log lines, so a record gets the same "!" in either form. The functions share no mutable
 * state; the writers append to the caller's string.
 */
#include "plugins/cloud_log_plugin/compaction.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/json.hpp"
#include "plugins/cloud_log_plugin/tabular.hpp"
#include "plugins/cloud_log_plugin/word_lists.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>
#include <vector>

namespace brevitron::cloud_log {
namespace {

// The spaces are part of the separator, so a bare "|" inside a value does not split it.
constexpr std::string_view kFieldSeparator = " | ";
constexpr std::string_view kExampleKeys[] = {"sample", "samples", "example", "examples", "示例"};
// Every spelling of error and worse among the cloud services' and syslog's level names.
constexpr std::string_view kErrorLevels[] = {"CRITICAL", "CRIT", "SEVERE", "ERROR", "ERR",       "FATAL",
                                             "PANIC",    "ALERT", "EMERG", "EMERGENCY"};
// Kept in lower case because contains_error_signal lowers the text before it searches.
constexpr std::string_view kErrorWords[] = {"error", "exception", "traceback", "fatal", "panic"};
// Only a traceback that starts a line of its own marks a CSV export with multi-line records.
constexpr std::string_view kTracebackLine = "Traceback (most recent call last):\n";
// Sources named on the meta line.
constexpr std::size_t kMetaSources = 3;
// Bytes kept of the last piece of a source path.
constexpr std::size_t kSourceTailBytes = 8;

// Yields at least one piece: text without the separator comes back whole, and empty text gives one
// empty piece. The separator must not be empty, or the position would never advance.
std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find(separator, pos);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(pos));
      return pieces;
    }
    pieces.push_back(text.substr(pos, at - pos));
    pos = at + separator.size();
  }
}

// Delivery time and rating are left out when the offer says nothing about them.
bool is_meaningful(const std::optional<std::string>& value) {
  return value && !value->empty() && *value != "None" && *value != "null";
}

// A stated level decides alone: an INFO record that mentions "error" is not marked. The message's
// words count only when the record has no level.
bool reports_error(const CloudRecord& record, std::string_view compacted) {
  return record.level ? is_error_level(*record.level) : contains_error_signal(compacted);
}

// The trimmed text, cut to `limit` characters with "<TRUNCATED>" appended when longer.
std::string compact_long_value(std::string_view text, std::size_t limit) {
  const std::string_view trimmed = text::trim(text);
  std::size_t pos = 0;
  std::size_t chars = 0;
  // The limit counts characters, while pos moves in bytes, so the cut falls between characters.
  // With a limit of 3, "abc" ends the loop at the end of the text and stays whole, and "abcd"
  // becomes "abc<TRUNCATED>".
  while (pos < trimmed.size() && chars < limit) {
    text::decode_at(trimmed, pos);
    ++chars;
  }
  if (pos >= trimmed.size()) return std::string(trimmed);
  return fmt::format("{}<TRUNCATED>", trimmed.substr(0, pos));
}

// The message without the log prefixes that repeats of it may or may not carry.
std::string normalize_cloud_message_for_dedupe(std::string_view message) {
  std::string_view current = text::trim(message);
  // Prefixes can be nested, so stripping repeats until neither shape matches or the bound is
  // reached. "[INFO] 2024-01-01T10:00:00Z 1a-2b done" becomes "done", and so does "[x] INFO:
  // done". The result serves only as part of the folding key; the printed message keeps its
  // prefix.
  for (int strip = 0; strip < kMaxDedupeStrips; ++strip) {
    if (current.size() >= 7 && current.starts_with("[INFO] ")) {
      // "[INFO] <time> <request id> <message>": the shape of a function runtime's own prefix.
      const std::size_t a = current.find(' ');
      const std::size_t b = current.find(' ', a + 1);
      // Without a second space, c takes npos as well; searching from npos + 1 would wrap to 0 and
      // find the first space again.
      const std::size_t c = b == std::string_view::npos ? b : current.find(' ', b + 1);
      if (c != std::string_view::npos && contains(current.substr(a + 1, b - a - 1), "T") &&
          contains(current.substr(b + 1, c - b - 1), "-")) {
        // The "T" in the second word and the "-" in the third tell a time and a request id from
        // ordinary words. Text that fails this test still falls through to the bracket check
        // below.
        current = current.substr(c + 1);
        continue;
      }
    }
    constexpr std::string_view kBracketInfo = "] INFO: ";
    if (current.starts_with("[")) {
      if (const std::size_t at = current.find(kBracketInfo); at != std::string_view::npos) {
        current = current.substr(at + kBracketInfo.size());
        continue;
      }
    }
    break;
  }
  return std::string(current);
}

}  // namespace

// The compacted message is used only for the error test; the line returned carries the original
// text without its trailing white space. A record that reports no error comes back as that text
// alone.
std::string cloud_record_log_line(const CloudRecord& record) {
  const std::string_view message = text::trim_end(record.message);
  if (!reports_error(record, compact_cloud_record_message(record.message))) return std::string(message);
  // Where it failed, and the mark a reader scans for; the time and the level
  // are in the message already.
  std::string line = "!";
  if (record.source && !text::trim(*record.source).empty()) {
    line += compact_cloud_source(*record.source);
    line += ": ";
  }
  line += message;
  return line;
}

// Folding works within one call. compress_cloud_records calls this once for each run of records
// between placed lines, so repeats on either side of such a line stay separate.
void append_cloud_record_messages(std::string& out, std::span<const CloudRecord> records) {
  // A record folds only into an earlier one of the same second, level, source
  // and message, and the line says how many records it stands for: a repeated
  // error must not hide under an INFO copy, nor a count get lost.
  struct Fold {
    const CloudRecord* first;
    std::string message;
    std::size_t count;
  };
  std::vector<Fold> folds;
  // Maps a key to a position in folds, not to a pointer, because folds may reallocate as it grows.
  std::unordered_map<std::string, std::size_t> index;
  for (const CloudRecord& record : records) {
    std::string message = compact_cloud_record_message(record.message);
    const bool error = reports_error(record, message);
    // Control characters separate the parts, and "\x1e" stands for an absent level or source, so
    // absent and empty stay distinct. The source goes in uncut: two sources that print alike after
    // compaction still get their own lines.
    const std::string key = fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}", compact_cloud_time(record.time),
                                        record.level.value_or("\x1e"), record.source.value_or("\x1e"), error,
                                        normalize_cloud_message_for_dedupe(message));
    // folds.size() is read before the push below, so it is the index the new fold will get. For a
    // known key nothing is inserted and `at` leads to the earlier fold.
    const auto [at, added] = index.try_emplace(key, folds.size());
    if (added) {
      folds.push_back(Fold{&record, std::move(message), 1});
    } else {
      ++folds[at->second].count;
    }
  }
  for (const Fold& fold : folds) {
    const CloudRecord& record = *fold.first;
    // fold.message is the compacted message of the first record, so this repeats the result that
    // went into the key.
    if (reports_error(record, fold.message)) out.push_back('!');
    out += "$CL|REC|";
    if (!record.time.empty()) fmt::format_to(std::back_inserter(out), "t={}|", compact_cloud_time(record.time));
    if (record.level) fmt::format_to(std::back_inserter(out), "lvl={}|", *record.level);
    if (record.source) fmt::format_to(std::back_inserter(out), "src={}|", compact_cloud_source(*record.source));
    if (fold.count > 1) fmt::format_to(std::back_inserter(out), "n={}|", fold.count);
    fmt::format_to(std::back_inserter(out), "msg={}\n", text::trim_end(fold.message));
  }
}

// Writes nothing for fewer than two records. The count covers the records passed in, before
// folding, so it can exceed the number of "REC" lines that follow.
void append_cloud_meta_line(std::string& out, std::span<const CloudRecord> records) {
  std::set<std::string_view> providers;
  std::set<std::string_view> sources;
  for (const CloudRecord& record : records) {
    providers.insert(record.provider);
    if (record.source) sources.insert(*record.source);
  }
  if (records.size() < 2) return;
  // The first sources by name, then compacted: two that meet count once.
  std::set<std::string> compacted;
  // Counts the original sources, not the compacted names. With five sources, of which two among
  // the first three shorten to the same text, the line names two and adds "(+2 more)".
  std::size_t taken = 0;
  for (auto it = sources.begin(); it != sources.end() && taken < kMetaSources; ++it, ++taken) {
    compacted.insert(compact_cloud_source(*it));
  }
  std::string named = fmt::format("{}", fmt::join(compacted, ","));
  // The sources not named are counted, so a reader knows the list is not all.
  if (sources.size() > taken) fmt::format_to(std::back_inserter(named), " (+{} more)", sources.size() - taken);
  fmt::format_to(std::back_inserter(out), "$CL|META|providers={}|sources={}|records={}\n",
                 fmt::join(providers, ","), named, records.size());
}

// Splits the message into key=value segments and shortens each value on its own. Text before the
// first separator opens a segment even without "=", and a segment without "=" is copied uncut.
std::string compact_cloud_record_message(std::string_view message) {
  std::vector<std::string> segments;
  for (std::string_view raw : split_on(message, kFieldSeparator)) {
    const std::string_view piece = text::trim(raw);
    // A piece without "=" belongs to the value before it: "a=1 | b | c=2" gives the segments "a=1
    // | b" and "c=2", so the length limit applies to the whole value.
    if (contains(piece, "=") || segments.empty()) {
      segments.emplace_back(piece);
    } else {
      segments.back().append(kFieldSeparator).append(piece);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += kFieldSeparator;
    const std::string_view segment = text::trim(segments[i]);
    // Only the first "=" splits, so "q=a=b" has the key "q" and the value "a=b".
    const std::size_t eq = segment.find('=');
    if (eq == std::string_view::npos) {
      out += segment;
      continue;
    }
    const std::string_view key = segment.substr(0, eq);
    fmt::format_to(std::back_inserter(out), "{}={}", key, compact_structured_field_value(key, segment.substr(eq + 1)));
  }
  return out;
}

// Example keys match exactly, case included. Their values are first tried as an offer list, and
// only a value that is none is cut at the limit for examples.
std::string compact_structured_field_value(std::string_view key, std::string_view value) {
  const std::string_view name = text::trim(key);
  if (std::find(std::begin(kExampleKeys), std::end(kExampleKeys), name) != std::end(kExampleKeys)) {
    if (auto offers = compact_offer_examples(value)) return *offers;
    return compact_long_value(value, kExampleValueLimit);
  }
  return compact_long_value(value, kFieldValueLimit);
}

// Rewrites a list of shop offers as short rows; none when the value holds no quoted "shop" key. An
// offer at pos 1 from shop A with price 9.5 and currency EUR becomes "pos1:A:9.5EUR". Missing pos,
// shop or price print as "-", a missing currency as nothing.
std::optional<std::string> compact_offer_examples(std::string_view value) {
  const std::string_view trimmed = text::trim(value);
  if (!contains(trimmed, "'shop'") && !contains(trimmed, "\"shop\"")) return std::nullopt;
  std::vector<std::string> rows;
  // Splitting at "}," takes the closing brace off each piece but the last, so the fields are read
  // from objects that may be unterminated.
  for (std::string_view piece : split_on(trimmed, "},")) {
    if (rows.size() == kMaxOfferRows) break;
    const std::string shop = extract_object_field(piece, "shop").value_or("-");
    std::optional<std::string> price = extract_object_field(piece, "price_value");
    // The price text is consulted only when the numeric field is absent.
    if (!price) price = extract_object_field(piece, "price_text");
    const std::string currency = extract_object_field(piece, "currency").value_or("");
    const std::string pos = extract_object_field(piece, "pos").value_or("-");
    std::string row = fmt::format("pos{}:{}:{}{}", pos, shop, price.value_or("-"), currency);
    if (const auto eta = extract_object_field(piece, "delivery_eta"); is_meaningful(eta)) {
      fmt::format_to(std::back_inserter(row), " eta={}", *eta);
    }
    if (const auto rating = extract_object_field(piece, "rating"); is_meaningful(rating)) {
      fmt::format_to(std::back_inserter(row), " rating={}", *rating);
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return std::nullopt;
  return fmt::format("[{}]", fmt::join(rows, ";"));
}

// Returns a copy, so the result does not depend on the lifetime of `text`.
std::optional<std::string> extract_object_field(std::string_view text, std::string_view field) {
  // Offer lists come as a Python repr as often as JSON, and their writers
  // escape nothing.
  const std::string_view keys[] = {field};
  const std::optional<std::string_view> value =
      read_json_fields(text, keys, {.single_quotes = true, .backslash_escapes = false}).front();
  if (!value) return std::nullopt;
  return std::string(*value);
}

// Compares the whole level without regard to case but does not trim it: "err" matches, "ERROR:"
// does not.
bool is_error_level(std::string_view level) {
  const std::string upper = text::to_ascii_upper(level);
  return std::find(std::begin(kErrorLevels), std::end(kErrorLevels), upper) != std::end(kErrorLevels);
}

bool is_warning_or_worse_level(std::string_view level) {
  const std::string upper = text::to_ascii_upper(level);
  return upper == "WARNING" || upper == "WARN" || is_error_level(upper);
}

// Finds the words inside longer ones too, so "ValueError" counts.
bool contains_error_signal(std::string_view text) { return text::contains_any(text::to_ascii_lower(text), kErrorWords); }

// Drops fractions, a "Z" and a "+" offset: "2024-05-01T10:00:01.250+02:00" becomes "2024-05-01
// 10:00:01". An offset that starts with "-" stays. Text without a "T", or with nothing left after
// it, is only trimmed.
std::string compact_cloud_time(std::string_view time) {
  const std::string_view trimmed = text::trim(time);
  const std::size_t t = trimmed.find('T');
  if (t == std::string_view::npos) return std::string(trimmed);
  const std::string_view rest = trimmed.substr(t + 1);
  const std::string_view time_of_day = rest.substr(0, rest.find_first_of("+.Z"));
  if (time_of_day.empty()) return std::string(trimmed);
  return fmt::format("{} {}", trimmed.substr(0, t), time_of_day);
}

// Keeps the first two pieces and the start of the last, dropping those between: "a/b/c/0123456789"
// becomes "a/b/01234567". Sources with fewer than three pieces stay as they are.
std::string compact_cloud_source(std::string_view source) {
  const std::vector<std::string_view> pieces = split_on(source, "/");
  if (pieces.size() < 3) return std::string(source);
  std::string_view last = pieces.back();
  // Cut only where a character starts, so the short form stays valid UTF-8.
  if (last.size() > kSourceTailBytes && (static_cast<unsigned char>(last[kSourceTailBytes]) & 0xC0) != 0x80) {
    last = last.substr(0, kSourceTailBytes);
  }
  return fmt::format("{}/{}/{}", pieces[0], pieces[1], last);
}

// Reads a CSV export whose quoted fields span lines; none unless a traceback line occurs, the
// first line parses as a header and at least one record parses.
std::optional<std::vector<CloudRecord>> collect_multiline_csv_records(std::string_view text) {
  if (!contains(text, kTracebackLine)) return std::nullopt;
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  if (lines.empty()) return std::nullopt;
  const auto header = parse_csv_header(text::trim(lines.front()));
  if (!header) return std::nullopt;

  std::vector<std::string> record_texts;
  std::string collected;
  bool open = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Puts back the line break that splitting removed, so a quoted traceback keeps its lines.
    if (open) collected.push_back('\n');
    collected += lines[i];
    open = true;
    // Balanced quotes end a record. A line that opens a quoted field leaves them unbalanced, and
    // the following lines are added until one closes it.
    if (csv_quotes_balanced(collected)) {
      record_texts.push_back(std::move(collected));
      collected.clear();
      open = false;
    }
  }
  // A last record whose quote never closes is still handed to the parser rather than dropped here.
  if (open && !text::is_blank(collected)) record_texts.push_back(std::move(collected));

  std::vector<CloudRecord> records;
  for (const std::string& record_text : record_texts) {
    // Rows the parser rejects are skipped without failing the others.
    if (auto record = parse_csv_record(*header, record_text)) records.push_back(std::move(*record));
  }
  if (records.empty()) return std::nullopt;
  return records;
}

// compress_cloud_records tries this before its line-by-line collection, so a result here settles
// the output.
std::optional<std::string> render_multiline_csv_records(std::string_view text) {
  const auto records = collect_multiline_csv_records(text);
  if (!records) return std::nullopt;
  std::string out;
  append_cloud_meta_line(out, *records);
  append_cloud_record_messages(out, *records);
  return out;
}

// Tells whether `text` ends outside a quoted field. It keeps no state between calls, so the caller
// passes the whole record collected so far. For "a""b" with its outer quotes, the first quote
// opens, the inner pair is skipped and the last one closes, which gives true.
bool csv_quotes_balanced(std::string_view text) {
  bool in_quotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    if (!in_quotes) {
      in_quotes = true;
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      ++i;  // an escaped quote
    } else {
      // The character skipped next cannot be a quote, since the branch above would have taken the
      // pair, so no opening quote is missed.
      in_quotes = false;
      ++i;  // the character after a closing quote is passed over too
    }
  }
  return !in_quotes;
}

}  // namespace brevitron::cloud_log
