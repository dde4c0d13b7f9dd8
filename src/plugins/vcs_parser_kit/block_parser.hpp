#pragma once
// The shared shape of every version-control tool module's parsers: a stateless
// parser reads a whole block into a document of records, a driver renders the
// records one per line under the module's header rule, and the block comes back
// unchanged when nothing was recognised. Each module instantiates these
// templates with its own record type, so records never cross between modules.

#include "core/common/log.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace brevitron::vcs_kit {

enum class VcsDocKind { kStatus = 0, kLog = 1, kDiff = 2, kInfo = 3 };

// The shape the Git and Mercurial parsers' records share: a kind of the tool's
// own, a text (the path of a status entry) and an optional status text. The
// tool's record derives from it and adds its factories and `render_to`.
template <typename Derived, typename Kind>
class KindedRecord {
 public:
  Kind kind() const { return kind_; }
  // The text, or the path of a status entry.
  const std::string& text() const { return text_; }
  const std::optional<std::string>& status_text() const { return status_; }

  std::string render() const {
    std::string out;
    static_cast<const Derived&>(*this).render_to(out);
    return out;
  }

  bool operator==(const KindedRecord&) const = default;

 protected:
  KindedRecord(Kind kind, std::string text, std::optional<std::string> status = std::nullopt)
      : kind_(kind), text_(std::move(text)), status_(std::move(status)) {}

 private:
  Kind kind_;
  std::string text_;
  std::optional<std::string> status_;
};

template <typename Record>
struct VcsDocument {
  std::vector<Record> records;
  VcsDocKind kind = VcsDocKind::kStatus;
};

// Implementors hold no fields and no state: one instance serves any number of
// calls on any number of threads. `Record` must provide `void render_to(std::string&) const`.
template <typename Record>
class VcsParser {
 public:
  virtual ~VcsParser() = default;
  [[nodiscard]] virtual std::optional<VcsDocument<Record>> parse(std::string_view text) const = 0;
};

// Nothing when `records` is empty, so a parser that recognised nothing returns nothing.
template <typename Record>
std::optional<VcsDocument<Record>> doc_if_any(VcsDocKind kind, std::vector<Record> records) {
  if (records.empty()) return std::nullopt;
  return VcsDocument<Record>{std::move(records), kind};
}

// The same inside a "to_doc_if_any" span, for the modules whose parsers log through one.
template <typename Record>
std::optional<VcsDocument<Record>> to_doc_if_any(VcsDocKind kind, std::vector<Record> records) {
  const log::Span span("to_doc_if_any");
  return doc_if_any(kind, std::move(records));
}

// How a module's driver treats the block's header (command) line.
enum class HeaderRule {
  kLead,           // header line first, then the records; a record-less document yields the header alone
  kPrefixMissing,  // header put in front only when the rendered records do not already begin with it
  kNone,           // records only
  kCleanMarker,    // records only; records that render to nothing give "<header>\nST:[CLEAN]"
};

struct DriverRule {
  HeaderRule header = HeaderRule::kNone;
  bool span = true;  // whether the driver runs inside a "process_parser" span
};

// The first line of `text` whose trimmed form is not empty, untrimmed and
// without its line end; empty when there is none. A view into `text`.
[[nodiscard]] std::string_view header_line(std::string_view text);

// The driver's work after parsing: `rendered` holds the records, each followed
// by one line feed, or nothing when the parser returned nothing.
[[nodiscard]] std::string finish_rendered(std::string_view text, std::optional<std::string> rendered, HeaderRule rule);

// Tests only: while alive, records on this thread the type of every parser
// that `process_parser` runs, so a test can tell which parser a block reached.
class ScopedParserTrace {
 public:
  ScopedParserTrace();
  ~ScopedParserTrace();
  ScopedParserTrace(const ScopedParserTrace&) = delete;
  ScopedParserTrace& operator=(const ScopedParserTrace&) = delete;

  // The innermost trace of this thread, or nullptr.
  static ScopedParserTrace* current();
  void record(std::type_index parser) { parsers_.push_back(parser); }
  const std::vector<std::type_index>& parsers() const { return parsers_; }

 private:
  ScopedParserTrace* previous_;
  std::vector<std::type_index> parsers_;
};

// Runs `parser` over `text` and renders its records under `rule`. Never fails.
template <typename Record>
std::string process_parser(const VcsParser<Record>& parser, std::string_view text, DriverRule rule) {
  std::optional<log::Span> span;
  if (rule.span) span.emplace("process_parser");
  if (ScopedParserTrace* trace = ScopedParserTrace::current()) trace->record(typeid(parser));
  std::optional<VcsDocument<Record>> doc = parser.parse(text);
  if (!doc) return finish_rendered(text, std::nullopt, rule.header);
  std::string rendered;
  for (const Record& record : doc->records) {
    record.render_to(rendered);
    rendered += '\n';
  }
  return finish_rendered(text, std::move(rendered), rule.header);
}

// Whether a guarded step's output that equals its input is kept as it is.
enum class AnchorRule {
  kAnchorUnlessLeading,  // the anchor goes in front whenever the output does not begin with it
  kKeepUnchanged,        // as above, but an output equal to the input is kept
};

// Keeps the block's command line (its header line, trimmed) on top of a compactor's output.
[[nodiscard]] std::string anchor_guard(std::string_view text, const std::function<std::string(std::string_view)>& step,
                                       AnchorRule rule);

// The three never-expand measures; they are not interchangeable.
// Keeps `candidate` when, without trailing LFs then CRs, it is not longer than `text`.
[[nodiscard]] std::string prefer_non_expanding_stripped(std::string_view text, std::string candidate);
// Keeps `candidate` only when it is strictly shorter than `text`.
[[nodiscard]] std::string cost_gate(std::string_view text, std::string candidate);
// The third, which also bounds the full byte length, is core's `prefer_non_expanding` (core/utils/roi.hpp).

// Line helpers the tool modules' parsers share.
// The line without every trailing carriage return. A view into `line`.
inline std::string_view without_trailing_crs(std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Calls `visit(trimmed)` for each line of `text` whose trimmed form is not empty.
template <typename Visit>
void for_each_trimmed_line(std::string_view text, Visit&& visit) {
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (!line.empty()) visit(line);
  }
}

// Runs `step(line, records)` over every trimmed non-empty line and wraps what it collected.
template <typename Record, typename Step>
std::optional<VcsDocument<Record>> walk(std::string_view text, VcsDocKind kind, Step&& step) {
  std::vector<Record> records;
  for_each_trimmed_line(text, [&](std::string_view line) { step(line, records); });
  return doc_if_any(kind, std::move(records));
}


// ---------------------------------------------------------------------------
// Records of the small tool modules (Bazaar, CVS, Darcs, Fossil): one record
// enum rendered in one of two flavours, so each module gets its own record type
// by naming its flavour.

enum class RecordFlavour { kCompact, kPlain };

enum class RecordKind {
  kSection,
  kBranch,
  kPathEntry,
  kStatusEntry,
  kDiffHeader,
  kMessage,
  kAuthor,
  kDate,
  kCommit,
  kOther,
  kDiffLine,
  kHunkHeader,
  kRawLine,
};

// The flavour-free fields: `text` is the text, name, id, path of a path entry,
// word of a status entry or old path of a diff header; `second` is the path of
// a status entry or the new path of a diff header; `status` only in path entries.
struct ToolRecordData {
  RecordKind kind = RecordKind::kRawLine;
  std::string text;
  std::string second;
  std::optional<char> status;

  static ToolRecordData of(RecordKind kind, std::string text) { return {kind, std::move(text), {}, std::nullopt}; }
  static ToolRecordData path_entry(std::optional<char> status, std::string path) {
    return {RecordKind::kPathEntry, std::move(path), {}, status};
  }
  static ToolRecordData status_entry(std::string word, std::string path) {
    return {RecordKind::kStatusEntry, std::move(word), std::move(path), std::nullopt};
  }
  static ToolRecordData diff_header(std::string old_path, std::string new_path) {
    return {RecordKind::kDiffHeader, std::move(old_path), std::move(new_path), std::nullopt};
  }
  bool operator==(const ToolRecordData&) const = default;
};

// Appends the record's line (a diff header's two lines), without a line end.
void render_tool_record(std::string& out, const ToolRecordData& record, RecordFlavour flavour);

template <RecordFlavour Flavour>
struct ToolRecord : ToolRecordData {
  ToolRecord() = default;
  ToolRecord(ToolRecordData data) : ToolRecordData(std::move(data)) {}  // NOLINT: records convert freely

  static ToolRecord section(std::string text) { return of(RecordKind::kSection, std::move(text)); }
  static ToolRecord branch(std::string name) { return of(RecordKind::kBranch, std::move(name)); }
  static ToolRecord path_entry(std::optional<char> status, std::string path) {
    return ToolRecordData::path_entry(status, std::move(path));
  }
  static ToolRecord status_entry(std::string word, std::string path) {
    return ToolRecordData::status_entry(std::move(word), std::move(path));
  }
  static ToolRecord diff_header(std::string old_path, std::string new_path) {
    return ToolRecordData::diff_header(std::move(old_path), std::move(new_path));
  }
  static ToolRecord message(std::string text) { return of(RecordKind::kMessage, std::move(text)); }
  static ToolRecord author(std::string text) { return of(RecordKind::kAuthor, std::move(text)); }
  static ToolRecord date(std::string text) { return of(RecordKind::kDate, std::move(text)); }
  static ToolRecord commit(std::string id) { return of(RecordKind::kCommit, std::move(id)); }
  static ToolRecord other(std::string text) { return of(RecordKind::kOther, std::move(text)); }
  static ToolRecord diff_line(std::string text) { return of(RecordKind::kDiffLine, std::move(text)); }
  static ToolRecord hunk_header(std::string text) { return of(RecordKind::kHunkHeader, std::move(text)); }
  static ToolRecord raw_line(std::string text) { return of(RecordKind::kRawLine, std::move(text)); }

  void render_to(std::string& out) const { render_tool_record(out, *this, Flavour); }
  std::string render() const {
    std::string out;
    render_to(out);
    return out;
  }
};

// Whether `text` reads as a repository path rather than an address, a domain
// suffix, an assignment or prose. Works on bytes and ASCII classes.
[[nodiscard]] bool looks_like_vcs_path(std::string_view text);


// Line rules shared by the code-hosting and review CLI modules.

// Each line of `text` (split at LF, a CR before it dropped), trimmed, blank ones
// skipped, through `rule`: the line to write, or nullopt to drop it. The written
// lines joined with "\n", without a final line feed.
template <typename Rule>
std::string rewrite_lines(std::string_view text, Rule rule) {
  std::string out;
  bool first = true;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    std::optional<std::string> written = rule(line);
    if (!written) continue;
    if (!first) out += '\n';
    out += *written;
    first = false;
  }
  return out;
}

// One row of a hosting tool's digest table: the command's noun and verb
// ("pr list") and the digest of that command's output.
struct CommandDigest {
  std::string_view noun;
  std::string_view verb;
  std::string (*digest)(std::string_view text);
};

// The digest of the first row naming `noun` and `verb`, or nullptr.
[[nodiscard]] constexpr auto pick_digest(std::span<const CommandDigest> rows, std::string_view noun,
                                         std::string_view verb) -> decltype(CommandDigest::digest) {
  for (const CommandDigest& row : rows) {
    if (row.noun == noun && row.verb == verb) return row.digest;
  }
  return nullptr;
}

// Secure web address prefixes of the hosting services (scheme, host, final slash).
inline constexpr std::string_view kGithubWeb = "https://github.com/";
inline constexpr std::string_view kGitlabWeb = "https://gitlab.com/";
inline constexpr std::string_view kAzureDevopsWeb = "https://dev.azure.com/";
inline constexpr std::string_view kBitbucketWeb = "https://bitbucket.org/";

struct Replacement {
  std::string_view from;
  std::string_view to;
};
// Replaces every occurrence of each row's `from` by its `to`, one row after the
// other, each row working on the result of the row before (how the modules
// shorten hosting addresses to "gh:" and the like).
[[nodiscard]] std::string replace_each(std::string_view text, std::span<const Replacement> table);

// A line whose ASCII-lower-cased form holds "conflict", "error:", "failed" or
// "rejected", marked with a leading "!" unless it already begins with one;
// nullopt when it holds none of them.
[[nodiscard]] std::optional<std::string> signal_line(std::string_view line);

// `line` without any leading check marks (U+2713), then trimmed. A view into `line`.
[[nodiscard]] std::string_view strip_check_marks(std::string_view line);

// A line cut at its first ':': the key trimmed and ASCII-lower-cased, the value
// trimmed (a view into the line). nullopt when the line has no ':'.
struct KeyValue {
  std::string key;
  std::string_view value;
};
[[nodiscard]] std::optional<KeyValue> split_key_value(std::string_view line);

// A listing's column-header row: at least 3 of its words are two or more ASCII
// capitals and nothing else, or, with `vocabulary`, at least 3 of its words are
// common header words ("name", "status", "author", ...) in any ASCII case.
[[nodiscard]] bool is_table_header(std::string_view line, bool vocabulary);

// The value of one or more ASCII digits, optionally after one "+"; nothing when it exceeds `max`.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view word, std::uint64_t max);
// One or more ASCII digits, optionally after one "+", whose value fits in `bits` bits.
[[nodiscard]] bool is_unsigned_number(std::string_view word, unsigned bits);
// A year-month-day word: exactly 10 bytes with '-' as the fifth.
[[nodiscard]] bool looks_like_date(std::string_view word);

// The pieces joined with `separator`.
[[nodiscard]] std::string join(std::span<const std::string> pieces, std::string_view separator);
[[nodiscard]] std::string join(std::span<const std::string_view> pieces, std::string_view separator);

}  // namespace brevitron::vcs_kit
