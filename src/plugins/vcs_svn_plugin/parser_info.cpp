// Parsers of the listing commands: `svn info` (plain and XML), `svn list` and
// the property commands.

#include "plugins/vcs_svn_plugin/parser.hpp"

#include "core/common/xml_reader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_svn_plugin/parser_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace brevitron::vcs_svn {


namespace {

using Field = std::optional<std::string>;

// What one reading of svn info has gathered. An unset field was not seen or says nothing worth
// showing, such as a "normal" schedule, and is left out of the result. The XML form fills
// `commit_revision`, `depth` and `uuid`, and the plain form `relative_url`, `schedule` and
// `last_revision`. `leftovers` holds text without a field of its own, which is shown at the end.
struct InfoFields {
  Field path, wcroot, url, relative_url, root, revision, kind, schedule, depth, uuid, commit_revision, author,
      last_revision, date;
  std::vector<std::string> leftovers;
};

// One record of "Name: value" parts joined by " | ", for the fields that are known.
void push_group(std::vector<VcsRecord>& records,
                std::initializer_list<std::pair<std::string_view, const Field*>> fields) {
  // Takes pointers to the fields so that unset ones can be skipped while the order of the call is
  // kept: revision 12 and author alice, with no kind between them, give "Rev: 12 | Author: alice".
  // If no field is set, no record is added.
  std::vector<std::string> parts;
  for (const auto& [name, field] : fields) {
    if (*field) parts.push_back(std::string(name) + ": " + **field);
  }
  push_compact_raw_line(records, parts);
}

void push_labeled(std::vector<VcsRecord>& records, std::string_view label, const Field& field) {
  if (field) records.push_back(VcsRecord::labeled(std::string(label), *field));
}

// The command line, also behind a shell prompt ("$ svn info").
bool is_info_header(std::string_view line) {
  return text::starts_with_lower_ascii(vcs::cleaned_command_line(line), "svn info");
}

// Expects a lower-case key. The suffixes include their separator so that "build date" counts as a
// date but "update" doesn't.
bool key_is_dated(std::string_view key) {
  if (key == "date") return true;
  for (std::string_view suffix : {" date", "_date", "-date", " timestamp", "_timestamp", "-timestamp"}) {
    if (key.ends_with(suffix)) return true;
  }
  return false;
}

// "2048 bytes" -> "2K"; nothing when the value is not a plain byte count.
std::optional<std::string> byte_count_form(std::string_view value) {
  const std::string lowered = text::to_ascii_lower(value);
  std::string_view rest = lowered;
  // Only one suffix is removed. "2048 bytes" leaves "2048", while "2 KB" leaves "2 k", which is
  // not all digits, so the caller keeps the value as written.
  for (std::string_view suffix : {" bytes", " byte", "b"}) {
    if (rest.ends_with(suffix)) {
      rest = text::trim(rest.substr(0, rest.size() - suffix.size()));
      break;
    }
  }
  if (!text::is_ascii_digits(rest)) return std::nullopt;
  return compact_human_size_token(rest);
}

// Brings the different words for directories and links to one short form. Other kinds are only
// lower-cased, which lets the caller compare with "file".
std::string node_kind(std::string_view value) {
  const std::string lowered = text::to_ascii_lower(value);
  if (lowered == "dir" || lowered == "directory") return "dir";
  if (lowered == "link" || lowered == "symlink") return "link";
  return lowered;
}

void read_plain_line(std::string_view line, InfoFields& f) {
  // A bare URL is caught before the split at the colon, which would otherwise read its scheme as a
  // field name.
  for (std::string_view scheme : {"https://", "http://", "svn://", "ssh://", "file://"}) {
    if (line.starts_with(scheme)) {
      f.leftovers.emplace_back(line);
      return;
    }
  }
  // Only the first colon separates, so the time in "Last Changed Date: 2024-03-01 09:30:15" keeps
  // its own colons. A line without a colon, a name or a value is kept whole as a leftover.
  const std::size_t colon = line.find(':');
  const std::string_view key = colon == std::string_view::npos ? std::string_view{} : text::trim(line.substr(0, colon));
  const std::string_view value = colon == std::string_view::npos ? std::string_view{} : text::trim(line.substr(colon + 1));
  if (key.empty() || value.empty()) {
    f.leftovers.emplace_back(line);
    return;
  }
  const std::string owned(value);
  // Field names are matched exactly, case included, and a repeated name overwrites the earlier
  // value. The repository UUID is dropped in this form.
  if (key == "Path") f.path = owned;
  else if (key == "Working Copy Root Path") f.wcroot = owned;
  else if (key == "URL") f.url = owned;
  else if (key == "Relative URL") f.relative_url = owned;
  else if (key == "Repository Root") f.root = owned;
  else if (key == "Revision") f.revision = owned;
  else if (key == "Last Changed Author") f.author = owned;
  else if (key == "Last Changed Rev") f.last_revision = owned;
  else if (key == "Schedule") f.schedule = compact_svn_schedule(value);
  else if (key == "Node Kind") {
    std::string kind = node_kind(value);
    // Files are the common case and carry no kind part.
    f.kind = kind == "file" ? Field{} : Field{std::move(kind)};
  } else if (key == "Last Changed Date") f.date = compact_info_timestamp(value);
  else if (key == "Repository UUID") return;
  else {
    // A name without a field of its own still gets its value shortened: "Disk Size: 2048 bytes"
    // becomes "Disk Size: 2K". The name is lower-cased for the tests only and shown as it was
    // written.
    const std::string lowered_key = text::to_ascii_lower(key);
    std::string shown = owned;
    if (key_is_dated(lowered_key)) {
      shown = compact_info_timestamp(value);
    } else if (lowered_key.contains("size") || lowered_key.ends_with("bytes")) {
      if (auto size = byte_count_form(value)) shown = std::move(*size);
    }
    f.leftovers.push_back(std::string(key) + ": " + shown);
  }
}

// Handles tags that have their attributes on the same line. Both tags have a "revision": on a
// commit tag it is the revision of the last change, on an entry tag that of the entry, so the tag
// decides which field is set.
void read_xml_attrs(std::string_view line, InfoFields& f) {
  for (auto& [name, value] : parse_xml_attrs(line)) {
    if (line.starts_with("<commit")) {
      if (name == "revision") f.commit_revision = value;
    } else if (name == "path") {
      f.path = value;
    } else if (name == "kind") {
      f.kind = value;
    } else if (name == "wcroot") {
      f.wcroot = value;
    } else if (name == "revision") {
      f.revision = value;
    }
  }
}

// Attributes of the entry and commit tags as the XML reader sees them. svn
// writes each attribute on a line of its own, which the line reading misses.
class InfoAttributeReader final : public XmlHandler {
 public:
  // Keeps a reference, so the fields must outlive the reader.
  explicit InfoAttributeReader(InfoFields& fields) : fields_(fields) {}

  // Writes into the same fields as the line reading, so a value found here replaces the earlier
  // one. Values are copied into owned strings, since the attributes are only borrowed for the
  // call.
  void start_element(std::string_view name, std::span<const XmlAttribute> attributes, bool) override {
    if (name != "entry" && name != "commit") return;
    for (const auto& [key, value] : attributes) {
      if (name == "commit") {
        if (key == "revision") fields_.commit_revision = std::string(value);
      } else if (key == "path") {
        fields_.path = std::string(value);
      } else if (key == "kind") {
        fields_.kind = std::string(value);
      } else if (key == "wcroot") {
        fields_.wcroot = std::string(value);
      } else if (key == "revision") {
        fields_.revision = std::string(value);
      }
    }
  }
  void end_element(std::string_view) override {}
  // Element text is ignored because the line reading has already taken url, root, author and the
  // rest.
  void text(std::string_view) override {}

 private:
  InfoFields& fields_;
};

// Reads the text twice: first by line, which also works on broken XML, then through the XML reader
// for the attributes. `f.leftovers` must be empty on entry, because `continues_tag` is matched to
// it by index and gets one value for each leftover added here.
void read_xml_form(std::string_view text, InfoFields& f) {
  // Leftovers that continue an "<entry" or "<commit" tag whose attributes stand on lines of their own.
  std::vector<bool> continues_tag;
  bool in_open_tag = false;
  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (is_info_header(line)) return;
    // Saved before the next line can clear the flag, so the line that closes the tag still counts
    // as part of it. With "<entry", then kind="dir", then path=".", the last two become leftovers
    // marked as continuation.
    const bool continuation = in_open_tag;
    if (in_open_tag && line.contains(">")) in_open_tag = false;
    if (line.starts_with("<entry") || line.starts_with("<commit")) {
      read_xml_attrs(line, f);
      in_open_tag = !line.contains(">");
      return;
    }
    static constexpr std::array<std::array<std::string_view, 2>, 7> kTags = {{{"<url>", "</url>"},
                                                                              {"<root>", "</root>"},
                                                                              {"<uuid>", "</uuid>"},
                                                                              {"<wcroot>", "</wcroot>"},
                                                                              {"<depth>", "</depth>"},
                                                                              {"<author>", "</author>"},
                                                                              {"<date>", "</date>"}}};
    // Same order as kTags; the index pairs a tag with its field, so both lists must be changed
    // together.
    Field* const targets[] = {&f.url, &f.root, &f.uuid, &f.wcroot, &f.depth, &f.author, &f.date};
    for (std::size_t i = 0; i < kTags.size(); ++i) {
      if (auto value = xml_tag_text(line, kTags[i][0], kTags[i][1])) {
        *targets[i] = std::move(*value);
        return;
      }
    }
    // Lines with nothing but tags say nothing to the reader and are dropped; visible text is kept.
    if (!is_pure_xml_markup(line)) {
      f.leftovers.emplace_back(line);
      continues_tag.push_back(continuation);
    }
  });
  // Well-formed XML: read the tag attributes properly and drop the attribute
  // lines the line reading kept. Broken XML keeps the line reading alone.
  InfoAttributeReader reader(f);
  // On broken XML the attribute lines stay among the leftovers, since they may be the only trace
  // of those values.
  if (read_xml(text, reader) == XmlReadStatus::kMalformed) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < f.leftovers.size(); ++i) {
    if (!continues_tag[i]) f.leftovers[kept++] = std::move(f.leftovers[i]);
  }
  f.leftovers.resize(kept);
}

// "PROPS:" and the entries, with the target when there is one.
std::string prop_block_line(const std::optional<std::string>& target, const std::vector<std::string>& pending) {
  // With the target "src/a.c" and two entries the line reads "PROPS:src/a.c |
  // svn:eol-style=native; svn:mime-type=text/plain".
  std::string out = "PROPS:";
  if (target) {
    out += *target;
    out += " | ";
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (i > 0) out += "; ";
    out += pending[i];
  }
  return out;
}

// The target of a "Properties on" line: its quoted path, else whatever it names.
std::optional<std::string> prop_target(std::string_view line) {
  // The first attempt accepts only quoted text that looks like a path. A name such as 'trunk' has
  // no slash or dot and is picked up by the plain quote search below. The line must start with
  // "Properties on ", or the cut would remove the wrong characters.
  if (auto path = parse_svn_first_quoted_path(line)) return path;
  std::string_view rest = text::trim(line.substr(std::string_view("Properties on ").size()));
  const std::size_t open = rest.find('\'');
  // Without an opening quote this takes npos as well, so the one test below covers both a missing
  // opening and a missing closing quote.
  const std::size_t close = open == std::string_view::npos ? open : rest.find('\'', open + 1);
  if (close != std::string_view::npos) {
    rest = rest.substr(open + 1, close - open - 1);
  } else {
    while (rest.ends_with(':')) rest.remove_suffix(1);
  }
  rest = text::trim(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool is_yyyy_mm_dd(std::string_view word) {
  // The limit of 4 makes a surplus "-" visible as a fourth part, which fails the count. Month and
  // day are not range checked.
  const std::vector<std::string_view> parts = text::split_n(word, '-', 4);
  return parts.size() == 3 && parts[0].size() == 4 && parts[1].size() == 2 && parts[2].size() == 2 &&
         text::is_ascii_digits(parts[0]) && text::is_ascii_digits(parts[1]) && text::is_ascii_digits(parts[2]);
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

// Leaves the word alone when it is not a number. The index must be in range; callers choose it
// after checking the word count.
void shorten_size_word(std::vector<std::string>& words, std::size_t index) {
  if (auto size = compact_human_size_token(words[index])) words[index] = std::move(*size);
}

}  // namespace

std::string compact_info_timestamp(std::string_view value) {
  // "YYYY-MM-DD HH:MM:SS" with "-" or "/" between the date parts.
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  // More than 18 means at least the 19 characters of kShape, so value[i] stays in range.
  // "2024-03-01 09:30:15 +0100" is cut to its first 19 characters. Unlike compact_log_date_value,
  // this keeps the seconds.
  if (value.size() > 18) {
    bool matches = true;
    for (std::size_t i = 0; i < kShape.size() && matches; ++i) {
      const char c = value[i];
      switch (kShape[i]) {
        case 'd': matches = text::is_ascii_digit(c); break;
        case '-': matches = c == '-' || c == '/'; break;
        default: matches = c == kShape[i];
      }
    }
    if (matches) return std::string(value.substr(0, kShape.size()));
  }
  // Any other form, such as ISO with a "T", is kept whole apart from outer spaces.
  return std::string(text::trim(value));
}

std::optional<std::string> compact_human_size_token(std::string_view text) {
  const auto bytes = detail::parse_u64(text);
  if (!bytes) return std::nullopt;
  constexpr std::uint64_t kStep = 1024;
  // Small counts return the text as given, not a number printed anew.
  if (*bytes < kStep) return std::string(text);
  static constexpr std::array<char, 4> kUnits = {'K', 'M', 'G', 'T'};
  double quotient = static_cast<double>(*bytes) / static_cast<double>(kStep);
  std::size_t unit = 0;
  // Each round moves up one unit: 1048576 starts as 1024 K and becomes 1 M. The second condition
  // stops at "T", so larger counts show more than 1024 T instead of running past kUnits.
  while (quotient >= static_cast<double>(kStep) && unit + 1 < kUnits.size()) {
    quotient /= static_cast<double>(kStep);
    ++unit;
  }
  // Close to a whole number: the exact quotient in its shortest form; otherwise one decimal.
  constexpr double kWholeTolerance = 0.05;
  // 2048 gives exactly 2 and prints "2K", and 1536 gives 1.5 and prints "1.5K". 2000 gives about
  // 1.95, is not close above a whole number, and rounds to "2.0K".
  if (quotient - std::floor(quotient) < kWholeTolerance) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), quotient);
    return std::string(buffer.data(), result.ptr) + kUnits[unit];
  }
  return fmt::format("{:.1f}{}", quotient, kUnits[unit]);
}

// Both tags have to be on the same line. An empty element gives an empty string, not an empty
// optional, so the caller counts it as found.
std::optional<std::string> xml_tag_text(std::string_view line, std::string_view open, std::string_view close) {
  const std::size_t start = line.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  // Searching from behind the opening tag keeps the length in the cut below from going negative.
  const std::size_t end = line.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text::trim(line.substr(start + open.size(), end - start - open.size())));
}

// Skips the tag name and then reads name="value" pairs from left to right: <entry kind="dir"
// path="."> gives ("kind", "dir") and ("path", "."). Only double quotes are understood, and
// entities such as &amp; are not decoded. At the first part that doesn't fit it stops and returns
// the pairs read so far.
std::vector<std::pair<std::string, std::string>> parse_xml_attrs(std::string_view line) {
  std::vector<std::pair<std::string, std::string>> attrs;
  while (line.starts_with('<')) line.remove_prefix(1);
  line = text::trim_start(line);
  const std::size_t name_end = line.find_first_of(" \t\r\n\v\f");
  line = name_end == std::string_view::npos ? std::string_view{} : line.substr(name_end);
  while (true) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) break;
    const std::string_view name = text::trim(line.substr(0, eq));
    std::string_view rest = text::trim_start(line.substr(eq + 1));
    if (!rest.starts_with('"')) break;
    rest.remove_prefix(1);
    const std::size_t quote = rest.find('"');
    if (quote == std::string_view::npos) break;
    if (!name.empty()) attrs.emplace_back(std::string(name), std::string(rest.substr(0, quote)));
    // Continues behind the closing quote, so an "=" inside a value is never taken for the next
    // attribute.
    line = rest.substr(quote + 1);
  }
  return attrs;
}

// Removes the tags and asks whether anything is left: "</entry></info>" leaves nothing,
// "<depth>infinity" leaves "infinity".
bool is_pure_xml_markup(std::string_view line) {
  line = text::trim(line);
  if (line.empty()) return true;
  if (line.size() > 1 && line.starts_with("<?") && line.ends_with(">")) return true;
  std::string kept;
  for (std::string_view piece : text::split_n(line, '<', std::numeric_limits<std::size_t>::max())) {
    const std::size_t close = piece.find('>');
    // A piece without ">" is text or an unfinished tag and is kept whole, so a line such as
    // "<entry" does not count as pure markup.
    kept += close == std::string_view::npos ? piece : piece.substr(close + 1);
  }
  return text::is_blank(kept);
}

// Takes two passes: the first decides between the plain and the XML form, the second fills the
// fields. The records follow in a fixed order whatever the order of the input, with the leftovers
// last.
std::vector<VcsRecord> compact_svn_info_records(std::string_view text) {
  bool header_seen = false;
  bool xml_chosen = false;
  bool xml_looking = false;
  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (is_info_header(line)) {
      header_seen = true;
      if (text::to_ascii_lower(line).contains("xml")) xml_chosen = true;
    } else if (line.starts_with("<?xml") || line.starts_with("<info>")) {
      xml_looking = true;
    }
  });
  // The command line naming xml is enough by itself. Text that only looks like XML also needs an
  // "svn info" line in the block; otherwise it is read as plain lines.
  const bool xml = xml_chosen || (header_seen && xml_looking);

  InfoFields f;
  std::vector<VcsRecord> records;
  if (xml) {
    read_xml_form(text, f);
  } else {
    detail::for_each_trimmed_line(text, [&](std::string_view line) {
      if (!is_info_header(line)) read_plain_line(line, f);
    });
  }
  push_labeled(records, "Path", f.path);
  push_labeled(records, "WCRoot", f.wcroot);
  if (xml) {
    // The first 8 characters tell repositories apart well enough.
    constexpr std::size_t kShownUuidChars = 8;
    Field uuid;
    // Counts characters, not bytes, and steps through them so that the cut can't split a UTF-8
    // sequence. A UUID shorter than 8 characters is not shown.
    if (f.uuid && text::char_count(*f.uuid) >= kShownUuidChars) {
      std::size_t pos = 0;
      for (std::size_t i = 0; i < kShownUuidChars; ++i) text::decode_at(*f.uuid, pos);
      uuid = f.uuid->substr(0, pos);
    }
    push_group(records, {{"URL", &f.url}, {"Repo", &f.root}});
    push_group(records, {{"Rev", &f.revision}, {"Kind", &f.kind}, {"Depth", &f.depth}, {"UUID", &uuid}});
    push_group(records, {{"CommitRev", &f.commit_revision}, {"Author", &f.author}, {"Date", &f.date}});
  } else {
    // The relative URL replaces the full one when both are known, since it is shorter and the
    // repository root stands beside it.
    push_group(records, {f.relative_url ? std::pair{"RelURL", &f.relative_url} : std::pair{"URL", &f.url},
                         {"Repo", &f.root}});
    push_group(records, {{"Rev", &f.revision},
                         {"Kind", &f.kind},
                         {"Sched", &f.schedule},
                         {"Author", &f.author},
                         {"LastRev", &f.last_revision},
                         {"Date", &f.date}});
  }
  push_compact_raw_line(records, f.leftovers);
  return records;
}

std::optional<VcsDocument> SvnInfoParser::parse(std::string_view text) const {
  return vcs_kit::doc_if_any(VcsDocKind::kInfo, compact_svn_info_records(text));
}

// Tells three layouts apart by their columns: dated rows, rows of the verbose listing, and bare
// names. The first two are rebuilt from their words, which reduces the column padding to single
// spaces.
std::optional<VcsDocument> SvnListParser::parse(std::string_view text) const {
  return detail::walk(text, VcsDocKind::kInfo, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "svn list")) return;
    const std::vector<std::string_view> views = text::split_whitespace(line);
    // Owned copies, because the size word may be replaced in place.
    std::vector<std::string> words(views.begin(), views.end());
    // Reading words[0] relies on the walker passing no blank lines.
    const bool dated = (words[0] == "-" && words.size() >= 2) || (is_yyyy_mm_dd(words[0]) && words.size() >= 4);
    if (dated) {
      if (words.size() == 4) {
        shorten_size_word(words, 2);
      } else if (words.size() >= 5) {
        // A time column moves the size by one. "2024-03-01 09:30 alice 2048 a.c" has it at index
        // 3, "2024-03-01 alice 2048 my file.c" at index 2.
        shorten_size_word(words, looks_like_hhmm_token(words[1]) ? 3 : 2);
      }
      records.push_back(VcsRecord::status(std::nullopt, join_words(words)));
      return;
    }
    // "1234 alice 2048 Mar 01 09:30 a.c" passes and becomes "1234 alice 2K Mar 01 09:30 a.c". A
    // directory row has no size, so "Mar" stands at index 2, the number test fails, and the row is
    // kept whole below because it ends with "/".
    const bool verbose = words.size() >= 6 && text::is_ascii_digits(words[0]) && detail::parse_u64(words[2]) &&
                         words[3].size() == 3 && words[4].size() == 2 && looks_like_hhmm_token(words[5]);
    if (verbose) {
      shorten_size_word(words, 2);
      records.push_back(VcsRecord::status(std::nullopt, join_words(words)));
      return;
    }
    if (line.ends_with('/') || looks_like_vcs_path(line)) {
      records.push_back(VcsRecord::status(std::nullopt, std::string(line)));
    } else if (words.back().ends_with('/') || looks_like_vcs_path(words.back())) {
      records.push_back(VcsRecord::status(std::nullopt, words.back()));
    } else {
      records.push_back(VcsRecord::line(std::string(line)));
    }
  });
}

// Closes the current target: afterwards both `target` and `pending` are empty, ready for the next
// one. A target without properties leaves no record.
void flush_prop_block(std::vector<VcsRecord>& records, std::optional<std::string>& target,
                      std::vector<std::string>& pending) {
  // Entries read before any target are written on their own rather than kept
  // for the next target, which they do not belong to.
  if (!pending.empty()) records.push_back(VcsRecord::line(prop_block_line(target, pending)));
  pending.clear();
  target.reset();
}

// Collects entries in `pending` until the next "Properties on" line or the end, then writes them
// as one record. Indentation tells names from values: under a target, "svn:eol-style" indented by
// 2 and "native" by 4 become "svn:eol-style=native". `entry_indent` is the depth of the last name,
// and `entry_is_bare_name` says that its value has not been seen yet.
std::optional<VcsDocument> SvnPropParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::optional<std::string> target;
  std::vector<std::string> pending;
  std::size_t entry_indent = 0;
  bool entry_is_bare_name = false;
  for (std::string_view raw_line : text::lines(text, text::LineBreaks::kLf)) {
    // Only carriage returns are removed here. The leading spaces must survive, as the tests below
    // measure them.
    const std::string_view raw = detail::without_trailing_crs(raw_line);
    const std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    if (text::starts_with_lower_ascii(line, "svn propget") || text::starts_with_lower_ascii(line, "svn propset") ||
        text::starts_with_lower_ascii(line, "svn proplist")) {
      continue;
    }
    if (line.starts_with("Properties on ")) {
      // Has to run before the new target is stored, or the gathered entries would be written under
      // the wrong name.
      flush_prop_block(records, target, pending);
      target = prop_target(line);
      continue;
    }
    constexpr std::string_view kProperty = "property '";
    constexpr std::string_view kSetOn = "' set on '";
    if (line.starts_with(kProperty)) {
      // "property 'svn:eol-style' set on 'src/a.c'" becomes "[set svn:eol-style] src/a.c". Without
      // the middle part the line goes on to the tests below.
      if (const std::size_t at = line.find(kSetOn, kProperty.size()); at != std::string_view::npos) {
        const std::string_view name = line.substr(kProperty.size(), at - kProperty.size());
        std::string_view on = line.substr(at + kSetOn.size());
        while (on.ends_with('\'')) on.remove_suffix(1);
        records.push_back(VcsRecord::labeled("set " + std::string(name), std::string(on)));
        continue;
      }
    }
    // No indentation, so the line is neither a name nor a value. It is recorded at once without
    // closing the open block, and so stands ahead of that block in the result.
    if (text::trim_start(raw).size() == raw.size()) {
      records.push_back(VcsRecord::line(std::string(line)));
      continue;
    }
    // An indented line: a property name (svn writes names two deep and their
    // values deeper), "name: value", or a value line of the last name.
    const std::size_t indent = raw.size() - text::trim_start(raw).size();
    if (!pending.empty() && indent > entry_indent) {
      // The first value line is joined with "=", further lines of the same value with a space.
      pending.back() += entry_is_bare_name ? "=" : " ";
      pending.back() += line;
      entry_is_bare_name = false;
      continue;
    }
    entry_indent = indent;
    // Looks for a colon followed by a space, so the colon inside "svn:eol-style" does not split
    // the name.
    const std::size_t colon = line.find(": ");
    const std::string_view name = colon == std::string_view::npos ? std::string_view{} : text::trim(line.substr(0, colon));
    if (!name.empty() && name.find_first_of(" \t") == std::string_view::npos) {
      pending.push_back(std::string(name) + "=" + std::string(text::trim(line.substr(colon + 1))));
      entry_is_bare_name = false;
    } else if (line.find_first_of(" \t") == std::string_view::npos || pending.empty()) {
      // A name such as "svn:eol-style" stays whole.
      pending.emplace_back(line);
      entry_is_bare_name = true;
    } else {
      // Several words at the depth of a name, or above it, are read as more text of the last
      // entry.
      pending.back() += " ";
      pending.back() += line;
    }
  }
  // No "Properties on" line follows the last block, so it is written here.
  flush_prop_block(records, target, pending);
  return vcs_kit::doc_if_any(VcsDocKind::kInfo, std::move(records));
}

}  // namespace brevitron::vcs_svn
