#include "plugins/json_plugin/json_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/json.hpp"
#include "core/utils/roi.hpp"
#include "plugins/json_plugin/document.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace brevitron {
namespace {

constexpr std::string_view kRecordTag = "$JSON|";
// Ends the layout name that opens a record's body ("$JSON|indent=2|{...").
constexpr char kLayoutEnd = '|';

constexpr float kWholeDocumentConfidence = 1.0F;
constexpr float kEmbeddedObjectConfidence = 0.85F;
constexpr float kKeyPatternConfidence = 0.8F;
constexpr float kSarifConfidence = 0.95F;
// As many findings as the node reader counts before it leaves a text to the path reader.
constexpr std::size_t kMinFindingLines = 5;

// A SARIF static-analysis log: its "runs", "tool" and "results" members and the
// format's name in its schema or version.
bool is_sarif_log(std::string_view text) {
  const auto has = [text](std::string_view word) { return text.find(word) != std::string_view::npos; };
  return has("\"runs\"") && has("\"tool\"") && has("\"results\"") && (has("sarif") || has("\"ruleId\""));
}

// A quoted key after an opening brace or bracket.
const Regex& key_pattern() {
  static const Regex& re = *new Regex(R"([\{\[]\s*"[^"]+"\s*:)");
  return re;
}

// A necessary condition for `key_pattern()`: a quote with a colon after it,
// and an opening bracket or brace followed, past ASCII white space, by a quote
// or by a non-ASCII byte (the start of a character that may be white space
// too). Each search runs on memchr, where the regex would step byte by byte.
bool may_hold_key_pattern(std::string_view text) {
  const std::size_t quote = text.find('"');
  if (quote == std::string_view::npos || text.find(':', quote) == std::string_view::npos) return false;
  const auto opens_key = [text](std::size_t open) {
    std::size_t i = open + 1;
    while (i < text.size() && text::is_ascii_whitespace(static_cast<unsigned char>(text[i]))) ++i;
    return i < text.size() && (text[i] == '"' || static_cast<unsigned char>(text[i]) >= 0x80);
  };
  for (const char open : {'{', '['}) {
    for (std::size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
      if (opens_key(at)) return true;
    }
  }
  return false;
}

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_json_blanks(std::string_view text) {
  while (!text.empty() && is_json_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_json_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool may_open_value(char c) {
  return c == '{' || c == '[' || c == '"' || c == '-' || text::is_ascii_digit(c) || c == 't' || c == 'f' || c == 'n';
}

// The last byte of a value: a bracket or brace, a quote, a digit, or the end
// of true, false or null.
bool may_close_value(char c) {
  return c == '}' || c == ']' || c == '"' || text::is_ascii_digit(c) || c == 'e' || c == 'l';
}

// Whether a text that opens and closes with a bracket (or a brace) may be one
// JSON document, judged by the bytes next to its two ends only: a log line
// "[10:00:01] app.INFO: ... [] []" or a block of source code "{ int x; }" is not.
bool ends_may_be_json(std::string_view bracketed) {
  const std::string_view inner = trim_json_blanks(bracketed.substr(1, bracketed.size() - 2));
  if (inner.empty()) return true;
  if (!may_close_value(inner.back())) return false;
  return bracketed.front() == '{' ? inner.front() == '"' : may_open_value(inner.front());
}

// An object embedded in a text claims it only when it is JSON and holds
// something: balanced braces alone are in every C-like source file, and "{}"
// stands in YAML and code for an empty default.
bool is_json_object_with_members(std::string_view object) {
  if (trim_json_blanks(object.substr(1, object.size() - 2)).empty()) return false;
  return nlohmann::json::accept(object.begin(), object.end());
}

constexpr RestoreTrigger kRestored[] = {{kRecordTag, true}};

// The record's body with every reference expanded. A reference in the record
// always stands inside a JSON string, so its expansion is written with JSON
// escaping: a key or path holding a quote, a backslash or a control character
// comes back as the same valid JSON. A word that only starts like a reference
// ("$P3abc") is text.
void append_restored_body(std::string& out, std::string_view body, const Dictionary& dict) {
  std::size_t copied = 0;
  std::string quoted;
  for (std::size_t dollar = body.find('$'); dollar != std::string_view::npos;) {
    const std::size_t end = reference_token_end(body, dollar);
    const std::string_view token = body.substr(dollar, end - dollar);
    if (has_token_form(token)) {
      if (std::optional<std::string> value = dict.resolve(token)) {
        out.append(body.substr(copied, dollar - copied));
        quoted.clear();
        append_json_string(quoted, *value);
        out.append(std::string_view(quoted).substr(1, quoted.size() - 2));
        copied = end;
      }
    }
    dollar = body.find('$', std::max(end, dollar + 1));
  }
  out.append(body.substr(copied));
}

// A stream of several objects (one per line, as NDJSON writes them) is not one
// document: keeping only its first object would lose every other record.
bool another_object_follows(std::string_view text, const JsonObjectSpan& first) {
  return extract_json_object(text.substr(first.end)).has_value();
}

}  // namespace

Detection JsonPlugin::detect(const Slice& slice) const {
  const std::string_view trimmed = text::trim(slice.text());
  if (!trimmed.empty() && ((trimmed.front() == '[' && trimmed.back() == ']') ||
                           (trimmed.front() == '{' && trimmed.back() == '}')) &&
      ends_may_be_json(trimmed)) {
    if (trimmed.front() == '[') return Detection{true, kWholeDocumentConfidence};
    // A SARIF log is JSON, but its reading is the report's summary, which
    // the artifact plugin writes: it is left the document.
    if (is_sarif_log(trimmed)) return Detection{true, kSarifConfidence};
    const auto first = extract_json_object(trimmed);
    if (!first || !another_object_follows(trimmed, *first)) return Detection{true, kWholeDocumentConfidence};
    return Detection{true, kEmbeddedObjectConfidence};
  }
  // A linter's findings quote code and values in their messages ("Consider
  // using '{"a": b}'"): an object or a key there is part of one finding's
  // text, and the path reader folds the findings' recurring messages.
  if (reads_as_findings(trimmed, kMinFindingLines)) return Detection{false, 0.0F};
  // So does a package's summary among a package tool's lines ("module to
  // handle JSON like {"a":1}").
  if (reads_as_package_output(trimmed)) return Detection{false, 0.0F};
  if (const auto object = extract_json_object(trimmed); object && is_json_object_with_members(object->text)) {
    return Detection{true, kEmbeddedObjectConfidence};
  }
  return Detection{may_hold_key_pattern(trimmed) && key_pattern().is_match(trimmed), kKeyPatternConfidence};
}

bool JsonPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // A whole document is bracketed or braced, an embedded object braced, and a
  // key pattern is a quoted key and a colon after an opening bracket or brace.
  const bool key = profile.has_byte('"') && profile.has_byte(':');
  return (profile.has_byte('{') && (profile.has_byte('}') || key)) ||
         (profile.has_byte('[') && (profile.has_byte(']') || key));
}

std::string JsonPlugin::compress_text(std::string_view text, DictionaryManager* manager) const {
  // The record is one line ended by its LF: a document is rewritten only when
  // it is the whole text up to its LF, so that the restore gives back every
  // byte (white space around it would not come back as written). A last line
  // without its LF comes back without one from decompress.
  const std::string_view document_text = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  const std::optional<CompactJson> document = compact_json_document(document_text, manager, options_);
  if (!document) return std::string(text);
  std::string record;
  record.reserve(kRecordTag.size() + document->layout.size() + document->body.size() + 2);
  record.append(kRecordTag);
  if (!document->layout.empty()) {
    record.append(document->layout);
    record.push_back(kLayoutEnd);
  }
  record.append(document->body);
  record.push_back('\n');
  return prefer_non_expanding(text, std::move(record));
}

PluginResult JsonPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                  Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text(), dict.manager()), name());
}

std::optional<std::string> JsonPlugin::restore(std::string_view text, const Dictionary& dict) const {
  // A record is one line wherever it stands: compact JSON writes line breaks
  // inside strings as "\n".
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& out) {
    std::string_view body = line.substr(kRecordTag.size());
    std::string_view layout;
    // A body opens with a value ("{", "[", a quote, a digit, a literal); a
    // layout name and its bar stand before it. A record without one is
    // compact JSON as written (and as older outputs wrote every document).
    if (const std::size_t bar = body.find(kLayoutEnd);
        bar != std::string_view::npos && bar > 0 && is_json_layout(body.substr(0, bar))) {
      layout = body.substr(0, bar);
      body.remove_prefix(bar + 1);
    }
    std::string compact;
    append_restored_body(compact, body, dict);
    std::optional<std::string> laid = lay_out_json(compact, layout);
    // A stored output can name a layout its body does not pay for: past the
    // budget, the document comes back compact, the same value on one line.
    if (!laid || !ExpansionBudget::charge(laid->size() - compact.size())) laid = std::move(compact);
    for (std::size_t start = 0; start <= laid->size();) {
      const std::size_t lf = std::min(laid->find('\n', start), laid->size());
      out.push_back(kLiteralMark);
      out.append(std::string_view(*laid).substr(start, lf - start));
      out.push_back('\n');
      start = lf + 1;
    }
    return true;
  });
}

RestoreShapes JsonPlugin::restore_shapes() const { return {kRestored, {}, false}; }

}  // namespace brevitron
