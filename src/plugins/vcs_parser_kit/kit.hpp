#pragma once
// The shared shape of every version-control tool module's parsers: a stateless
// parser reads a whole block into a document of records, a driver renders the
// records one per line under the module's header rule, and the block comes back
// unchanged when nothing was recognised. Each module instantiates these
// templates with its own record type, so records never cross between modules.

#include "core/common/log.hpp"
#include "core/utils/mod.hpp"

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron::vcs_kit {

enum class VcsDocKind { kStatus = 0, kLog = 1, kDiff = 2, kInfo = 3 };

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

// Runs `parser` over `text` and renders its records under `rule`. Never fails.
template <typename Record>
std::string process_parser(const VcsParser<Record>& parser, std::string_view text, DriverRule rule) {
  std::optional<log::Span> span;
  if (rule.span) span.emplace("process_parser");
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

// Line rules shared by the code-hosting and review CLI modules.

// Each line of `text` (split at LF, a CR before it dropped), trimmed, blank ones
// skipped, through `rule`: the line to write, or nullopt to drop it. The written
// lines joined with "\n", without a final line feed.
template <typename Rule>
std::string rewrite_lines(std::string_view text, Rule rule) {
  std::string out;
  bool first = true;
  for (std::string_view raw : text::lines(text)) {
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

[[nodiscard]] bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes);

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

// One or more ASCII digits, optionally after one "+", whose value fits in `bits` bits.
[[nodiscard]] bool is_unsigned_number(std::string_view word, unsigned bits);
// A year-month-day word: exactly 10 bytes with '-' as the fifth.
[[nodiscard]] bool looks_like_date(std::string_view word);

// The pieces joined with `separator`.
[[nodiscard]] std::string join(std::span<const std::string> pieces, std::string_view separator);
[[nodiscard]] std::string join(std::span<const std::string_view> pieces, std::string_view separator);

}  // namespace brevitron::vcs_kit
