#include "plugins/yaml_plugin/yaml_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/yaml_plugin/prescan.hpp"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <array>
#include <exception>
#include <sstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

constexpr std::string_view kRecordTag = "$YAML|\n";
constexpr std::string_view kRecordTagLine = kRecordTag.substr(0, kRecordTag.size() - 1);
constexpr RestoreTrigger kRestored[] = {{kRecordTagLine, true}};
constexpr float kConfidence = 0.85F;
// Only the head of a slice is looked at for key and list lines.
constexpr std::size_t kDetectLines = 20;
constexpr std::size_t kMinStructuredLines = 4;
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Aliases let a few lines stand for an enormous tree ("billion laughs"). The
// walk may visit this many nodes and copy this many scalar bytes per byte of
// input, plus a floor for small texts; past that the document is treated as
// unreadable and passes unchanged. A document without aliases never comes near.
constexpr std::size_t kNodesPerInputByte = 2;
constexpr std::size_t kBytesPerInputByte = 4;
constexpr std::size_t kBudgetFloor = 64 * 1024;
// The reader itself refuses nesting deeper than about 500 levels; an alias
// that refers to its own anchor would still let the walk nest without end.
constexpr std::size_t kMaxWalkNesting = 1000;

// A mapping key ends with a colon followed by a blank or the end of the line:
// "10:15:01 INFO ..." is a clock, not a key.
const Regex& key_line_re() {
  static const Regex& re = *new Regex(R"(^[a-zA-Z0-9_-]+\s*:(?:\s|$))");
  return re;
}

// The bytes of key_line_re()'s key class, looked up rather than compared:
// detection reads many lines byte by byte.
constexpr std::array<bool, 256> kKeyBytes = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    table[c] = text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '-';
  }
  return table;
}();

bool is_key_byte(char c) { return kKeyBytes[static_cast<unsigned char>(c)]; }

// Whether key_line_re() matches, read byte by byte: the key bytes, the blanks
// and the colon are three disjoint sets, so the match, if any, takes the
// whole run of key bytes and then the whole run of blanks. Only a blank
// outside ASCII, which the pattern knows by its Unicode class, is left to it.
bool is_key_line(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_key_byte(line[at])) ++at;
  if (at == 0) return false;
  while (at < line.size() && text::is_ascii_whitespace(static_cast<unsigned char>(line[at]))) ++at;
  if (at == line.size()) return false;
  if (line[at] == ':') {
    if (at + 1 == line.size()) return true;
    const auto next = static_cast<unsigned char>(line[at + 1]);
    return text::is_ascii_whitespace(next) || (next >= 0x80 && key_line_re().is_match(line));
  }
  return static_cast<unsigned char>(line[at]) >= 0x80 && key_line_re().is_match(line);
}

// A list item: a dash followed by a blank or the end of the line ("---" and
// "--- PASS" are not).
bool is_list_line(std::string_view line) {
  if (!line.starts_with('-')) return false;
  return line.size() == 1 || text::is_ascii_whitespace(static_cast<unsigned char>(line[1]));
}

// Plain scalars that a YAML 1.2 reader takes for null, a boolean or a number.
const Regex& core_typed_re() {
  static const Regex& re = *new Regex(
      R"(^(?:~|null|Null|NULL|true|True|TRUE|false|False|FALSE|[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+|[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$)");
  return re;
}

// What a YAML 1.1 reader takes for a boolean, a number or a merge key besides:
// strings spelled like these are never written plain, so either kind of
// reader reads them back as strings.
const Regex& legacy_typed_re() {
  static const Regex& re = *new Regex(
      R"(^(?:y|Y|yes|Yes|YES|n|N|no|No|NO|on|On|ON|off|Off|OFF|=|<<|[-+]?[0-9][0-9_]*(?:\.[0-9_]*)?(?:[eE][-+]?[0-9]+)?|[-+]?\.[0-9_]+(?:[eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?|[-+]?0b[01_]+|[-+]?0x[0-9a-fA-F_]+|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:(?:[Tt]|[ \t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(?:\.[0-9]*)?(?:[ \t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?)?)$)");
  return re;
}

// Whether a plain scalar with this text is a string for a YAML 1.2 reader.
bool plain_is_string(std::string_view text) { return !text.empty() && !core_typed_re().is_match(text); }

bool looks_typed(std::string_view text) {
  return !plain_is_string(text) || legacy_typed_re().is_match(text);
}

// Printable in any scalar style: no control character, no byte-order mark or
// Unicode line separator. Tabs are refused too, so no style has to escape them.
bool printable(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::decode_at(text, pos);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xFEFF || c == 0x2028 || c == 0x2029 ||
        c == 0xFFFD) {
      return false;
    }
  }
  return true;
}

// A string that needs no quotes anywhere in block style (conservatively: it
// starts with no indicator nor "...", holds no flow indicator, ": " or " #").
// A path such as "./api" is plain as it was written.
bool plain_safe(std::string_view text) {
  if (text.empty() || looks_typed(text) || !printable(text) || text.starts_with("...")) return false;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@` ").find(text.front()) != std::string_view::npos) return false;
  if (text.back() == ' ' || text.back() == ':') return false;
  return text.find_first_of(",[]{}") == std::string_view::npos && text.find(": ") == std::string_view::npos &&
         text.find(" #") == std::string_view::npos;
}

// Every string is written in the style its own text calls for: plain when it
// needs no quotes, else single-quoted when single quotes need no escape, else
// as the writer chooses; a string quoted in the source keeps its quotes where
// they need no escape. A string carries a reference only in one of the
// styles other than the writer's, where putting the original text back in
// place of the reference, byte for byte, gives exactly what the writer writes
// for the original string; otherwise it gets no reference.
enum class Quote : std::uint8_t { kPlain, kSingle, kDouble, kWriter };

bool single_quote_safe(std::string_view text) {
  return !text.empty() && text.find('\'') == std::string_view::npos && printable(text);
}

// Whether the text holds a next line (U+0085), a line or a paragraph
// separator: a YAML 1.1 reader breaks a line there, in quotes too, and drops
// the blanks before it, so only an escape keeps such a string as it is.
bool holds_unicode_break(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::decode_at(text, pos);
    if (c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  }
  return false;
}

// Whether the writer, left to choose, would put a character of `text` as it
// is where a reader needs an escape: a carriage return (written plain, so a
// reader takes it for a line end), DEL (in double quotes but unescaped).
bool writer_leaves_unescaped(std::string_view text) {
  return text.find_first_of("\r\x7F") != std::string_view::npos;
}

// Whether `text` holds a noncharacter (U+FFFE, U+FFFF), which no style can
// write: the writer puts it raw even when asked to escape.
bool holds_noncharacter(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::decode_at(text, pos);
    if (c == 0xFFFE || c == 0xFFFF) return true;
  }
  return false;
}

// The reader takes a quoted scalar that holds nothing but blanks and line
// breaks ('' over two lines, which is "\n") for the blanks alone, dropping
// its line breaks. `value` is what it read, `at` the source from the scalar's
// opening quote.
bool misread_blank_quoted(std::string_view value, std::string_view at) {
  if (at.empty() || (at.front() != '\'' && at.front() != '"')) return false;
  if (value.find_first_not_of(' ') != std::string_view::npos) return false;
  const std::size_t close = at.find(at.front(), 1);
  return at.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1).find('\n') !=
         std::string_view::npos;
}

Quote quote_for(std::string_view text) {
  if (plain_safe(text)) return Quote::kPlain;
  return single_quote_safe(text) ? Quote::kSingle : Quote::kWriter;
}

// The style a string was written in, where writing it again gives the
// source's own bytes: `">=2.11"` stays in double quotes, `'3.12'` in single
// ones and `app:${version}` plain (the text is the user's). Else the style
// its text calls for. `tag` is the reader's: "!" for a quoted scalar, "?"
// for a plain one.
Quote written_quote(std::string_view text, std::string_view tag, const YAML::Mark& mark, std::string_view source) {
  if (mark.pos >= 0 && static_cast<std::size_t>(mark.pos) < source.size() && !text.empty() && printable(text)) {
    const std::string_view at = source.substr(static_cast<std::size_t>(mark.pos));
    if (tag == "?" && at.starts_with(text)) return Quote::kPlain;
    if (tag == "!" && at.front() == '\'' && single_quote_safe(text)) return Quote::kSingle;
    if (tag == "!" && at.front() == '"' && text.find_first_of("\"\\") == std::string_view::npos) {
      return Quote::kDouble;
    }
  }
  return quote_for(text);
}

enum class ScalarKind : std::uint8_t { kNull, kTyped, kString };

// The document as it is written out: scalars keep their text, mappings their order.
struct Value {
  enum class Kind : std::uint8_t { kScalar, kSequence, kMapping };
  Kind kind = Kind::kScalar;
  ScalarKind scalar = ScalarKind::kNull;
  Quote quote = Quote::kWriter;  // strings only
  std::string text;
  std::string tag;           // an explicit tag as the reader resolved it; empty for none
  std::vector<Value> items;  // sequence elements, or mapping keys and values alternating
};

Value string_value(std::string text) {
  Value v;
  v.scalar = ScalarKind::kString;
  v.quote = quote_for(text);
  v.text = std::move(text);
  return v;
}

bool has_explicit_tag(const std::string& tag) { return !tag.empty() && tag != "?" && tag != "!"; }

// Counts the reader's events and gives up past a budget. A well-formed
// stream yields a few events per token, so the count stays linear in the
// input; the reader (0.7) instead loops without end, allocating all the while,
// on a top-level flow collection or quoted scalar followed by a comma ("[],").
class EventBudget final : public YAML::EventHandler {
 public:
  struct Exhausted : std::exception {};
  explicit EventBudget(std::size_t input_size) : left_(kEventsPerInputByte * input_size + kEventFloor) {}

  void OnDocumentStart(const YAML::Mark&) override { tick(); }
  void OnDocumentEnd() override { tick(); }
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { tick(); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { tick(); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override { tick(); }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    tick();
  }
  void OnSequenceEnd() override { tick(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    tick();
  }
  void OnMapEnd() override { tick(); }

 private:
  static constexpr std::size_t kEventsPerInputByte = 4;
  static constexpr std::size_t kEventFloor = 64;
  void tick() {
    if (left_ == 0) throw Exhausted{};
    --left_;
  }
  std::size_t left_;
};

// Whether the reader gets through the whole stream within the event budget.
bool reader_terminates(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  EventBudget budget(text.size());
  try {
    while (parser.HandleNextDocument(budget)) {
    }
  } catch (const EventBudget::Exhausted&) {
    return false;
  }
  return true;
}

// One document, or nothing when the text does not parse or holds another
// number of documents. The reader guards its own recursion depth.
std::optional<YAML::Node> load_single(std::string_view text) {
  // Known refusals skip the reader: a banner over "name: value" lines would
  // cost a parse and a thrown exception to learn the same.
  if (opens_with_multiline_implicit_key(text)) return std::nullopt;
  try {
    // Every line the pipeline gives back ends with a line feed, the last one
    // too, so the document is read as ending with one: a "|" block scalar
    // at its end keeps its final line break when the slice came without it.
    std::string owned(text);
    if (!owned.empty() && owned.back() != '\n') owned.push_back('\n');
    if (!reader_terminates(owned)) return std::nullopt;
    std::vector<YAML::Node> documents = YAML::LoadAll(owned);
    if (documents.size() != 1) return std::nullopt;
    return std::move(documents.front());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The documents of a stream, each with the text of its lines, cut at the lines
// that are exactly "---": empty when there is no such line. The separator
// line itself (with its line end) follows each part but the last, in `seps`.
struct Stream {
  std::vector<std::string_view> parts;
  std::vector<std::string_view> seps;
};

Stream split_stream(std::string_view text) {
  Stream stream;
  std::size_t part_start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(pos, (lf == std::string_view::npos ? text.size() : lf) - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "---") {
      stream.parts.push_back(text.substr(part_start, pos - part_start));
      stream.seps.push_back(text.substr(pos, end - pos));
      part_start = end;
    }
    pos = end;
  }
  if (stream.seps.empty()) return {};
  stream.parts.push_back(text.substr(part_start));
  return stream;
}

// The lines that mark a document's bounds, which its rendering does not
// write: the directives and the "---" before its content, and the "..." after
// it. A reader of the document back needs them where several documents, or a
// directive, follow.
struct Markers {
  std::string head;
  std::string tail;
};

Markers document_markers(std::string_view text) {
  Markers markers;
  bool content = false;
  std::string_view last;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view t = text::trim(line);
    if (t.empty() || t.starts_with('#')) return true;
    if (!content && (line == "---" || line.starts_with('%'))) {
      markers.head.append(line).push_back('\n');
    } else {
      content = true;
    }
    last = line;
    return true;
  });
  if (last == "...") markers.tail = "...\n";
  return markers;
}

bool is_blank_or_comment(std::string_view text) {
  bool blank = true;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    line = text::trim(line);
    blank = blank && (line.empty() || line.starts_with('#'));
  });
  return blank;
}

// Whether every document of a stream of several (a "kubectl get -o yaml" of
// several objects, a multi-object manifest) is a mapping or a list, and one
// at least is there.
bool is_stream_of_collections(const Stream& stream) {
  std::size_t documents = 0;
  for (std::string_view part : stream.parts) {
    if (is_blank_or_comment(part)) continue;
    const std::optional<YAML::Node> document = load_single(part);
    if (!document || !(document->IsMap() || document->IsSequence())) return false;
    ++documents;
  }
  return documents > 0;
}

// The columns by which every line of `text` that is neither blank nor a
// comment is indented (blanks only): a slice that continues a document cut apart by the slicer
// ("    strategy:" under "jobs:" and "  build:" of the slice before) is a block
// that stands at that depth, and is written back at it.
std::size_t block_indent(std::string_view text) {
  std::size_t indent = std::string_view::npos;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    // Comments are not written back, and so do not place the block.
    if (first == std::string_view::npos || line[first] == '\t' || line[first] == '\r' || line[first] == '#') {
      return indent != 0;
    }
    indent = std::min(indent, first);
    return indent != 0;
  });
  return indent == std::string_view::npos ? 0 : indent;
}

// The leading blanks of `line`.
std::size_t indent_of(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

// Whether `rest` (a line after its indent) opens a sequence entry.
bool opens_entry(std::string_view rest) { return rest == "-" || rest.starts_with("- "); }

// The column of the key of a line that ends with "key:" (its value on the
// lines below): after the line's indent and any "- " entry marks before it.
std::size_t key_column(std::string_view line) {
  std::size_t col = indent_of(line);
  while (col < line.size() && line.substr(col).starts_with("- ")) {
    col = std::min(line.size(), line.find_first_not_of(' ', col + 1));
  }
  return col;
}

// Whether the source writes a sequence under a key at the key's own column
// ("steps:" then "- run: make"), as most hand-written YAML does, rather than
// two columns in.
bool writes_sequences_at_key_column(std::string_view text) {
  constexpr std::size_t kNoKey = std::string_view::npos;
  std::size_t key_col = kNoKey;
  bool found = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    const std::size_t indent = indent_of(line);
    if (indent == line.size() || line[indent] == '#') return true;
    if (indent == key_col && opens_entry(line.substr(indent))) {
      found = true;
      return false;
    }
    key_col = line.ends_with(':') ? key_column(line) : kNoKey;
    return true;
  });
  return found;
}

// `rendered` (the writer's layout, which indents a sequence under a key by
// two) with every such sequence moved back to its key's column, the lines
// below it with it. The writer puts text of several lines in double quotes
// on one line, so every line it writes is structure.
std::string sequences_at_key_column(std::string_view rendered) {
  const std::vector<std::string_view> lines = text::lines(rendered, text::LineBreaks::kLf);
  std::vector<std::size_t> keys;  // the key columns whose sequences move, innermost last
  std::string out;
  out.reserve(rendered.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t indent = indent_of(line);
    while (indent < line.size() && !keys.empty() && indent <= keys.back()) keys.pop_back();
    out.append(line.substr(std::min(indent, 2 * keys.size()))).push_back('\n');
    if (line.ends_with(':') && i + 1 < lines.size()) {
      const std::size_t col = key_column(line);
      const std::string_view next = lines[i + 1];
      if (indent_of(next) == col + 2 && opens_entry(next.substr(col + 2))) keys.push_back(col);
    }
  }
  return out;
}

// A plain scalar written over several lines reads back as one line with its
// line breaks folded into blanks, so rendering it would join those lines for
// good: a listing whose lines all begin with "-", or a run of indented lines
// under a key, is text that only happens to parse, not a document. A plain
// scalar that stands in the source exactly as read lay on one line.
// Aliases can make the node graph far larger than the text, or cyclic: the
// look stops after as many nodes as the walk below may visit, leaving the
// bounds to that walk.
bool folds_plain_scalar_lines(const YAML::Node& root, std::string_view source) {
  std::vector<YAML::Node> pending{root};
  std::size_t nodes_left = kNodesPerInputByte * source.size() + kBudgetFloor;
  while (!pending.empty() && nodes_left-- > 0) {
    const YAML::Node node = pending.back();
    pending.pop_back();
    switch (node.Type()) {
      case YAML::NodeType::Scalar: {
        if (node.Tag() != "?") break;  // quoted and block scalars keep their line breaks
        const YAML::Mark mark = node.Mark();
        if (mark.pos < 0 || static_cast<std::size_t>(mark.pos) > source.size()) break;
        const std::string& value = node.Scalar();
        if (source.substr(static_cast<std::size_t>(mark.pos), value.size()) != value) return true;
        break;
      }
      case YAML::NodeType::Sequence:
        for (const YAML::Node& item : node) pending.push_back(item);
        break;
      case YAML::NodeType::Map:
        for (const auto& member : node) {
          pending.push_back(member.first);
          pending.push_back(member.second);
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// Walks the reader's nodes into Values, bounding, registering (when options
// are given) or copying them, within the expansion budget.
class Walker {
 public:
  // `source`, when given, is the text the nodes were read from: a quoted
  // string keeps the quotes it has there.
  Walker(std::size_t input_size, DictionaryManager* manager, const YamlOptions* options, std::string_view source = {})
      : source_(source),
        manager_(manager),
        options_(options),
        nodes_left_(kNodesPerInputByte * input_size + kBudgetFloor),
        bytes_left_(kBytesPerInputByte * input_size + kBudgetFloor) {}

  std::optional<Value> run(const YAML::Node& root) {
    Value out;
    try {
      const bool ok = options_ != nullptr ? transform(root, 0, out) : copy(root, 0, out);
      if (!ok) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return out;
  }

 private:
  bool spend(const YAML::Node& node, std::size_t nesting) {
    const std::size_t bytes = node.IsScalar() ? node.Scalar().size() : 0;
    if (nesting > kMaxWalkNesting || nodes_left_ == 0 || bytes > bytes_left_) return false;
    // A string read wrong, or one no style writes, leaves the document as it is.
    if (node.IsScalar() && (holds_noncharacter(node.Scalar()) || misread(node))) return false;
    --nodes_left_;
    bytes_left_ -= bytes;
    return true;
  }

  bool misread(const YAML::Node& node) const {
    const YAML::Mark mark = node.Mark();
    if (node.Tag() != "!" || mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= source_.size()) return false;
    return misread_blank_quoted(node.Scalar(), source_.substr(static_cast<std::size_t>(mark.pos)));
  }

  Value scalar_of(const YAML::Node& node) const {
    Value v;
    const std::string& tag = node.Tag();
    if (has_explicit_tag(tag)) v.tag = tag;
    if (node.IsNull()) return v;
    v.text = node.Scalar();
    if (!v.tag.empty()) {
      v.scalar = ScalarKind::kTyped;  // its tag says what it is; written as it stands
    } else if (tag == "!" || (plain_is_string(v.text) && !legacy_typed_re().is_match(v.text))) {
      // A plain scalar that a YAML 1.1 reader types (a date, "yes") stays
      // plain, as written: quoted, it would be a string to that reader.
      v.scalar = ScalarKind::kString;
      v.quote = written_quote(v.text, tag, node.Mark(), source_);
    } else {
      v.scalar = ScalarKind::kTyped;
    }
    return v;
  }

  // Appends a pair. A key met again would replace the earlier value and lose
  // its line: text that only looks like YAML (log lines starting "09:14:01
  // watcher: ...") repeats its "keys", so such a document is not rewritten.
  static bool insert(Value& mapping, std::unordered_map<std::string, std::size_t>& index, Value key, Value value) {
    if (key.kind == Value::Kind::kScalar) {
      std::string identity = fmt::format("{}{}\n{}", static_cast<int>(key.scalar), key.tag, key.text);
      if (!index.try_emplace(std::move(identity), mapping.items.size()).second) return false;
    }
    mapping.items.push_back(std::move(key));
    mapping.items.push_back(std::move(value));
    return true;
  }

  bool copy(const YAML::Node& node, std::size_t nesting, Value& out) {
    if (!spend(node, nesting)) return false;
    switch (node.Type()) {
      case YAML::NodeType::Sequence:
        out.kind = Value::Kind::kSequence;
        if (has_explicit_tag(node.Tag())) out.tag = node.Tag();
        for (const YAML::Node& item : node) {
          Value element;
          if (!copy(item, nesting + 1, element)) return false;
          out.items.push_back(std::move(element));
        }
        return true;
      case YAML::NodeType::Map: {
        out.kind = Value::Kind::kMapping;
        if (has_explicit_tag(node.Tag())) out.tag = node.Tag();
        std::unordered_map<std::string, std::size_t> index;
        for (const auto& pair : node) {
          Value key;
          Value value;
          if (!copy(pair.first, nesting + 1, key) || !copy(pair.second, nesting + 1, value)) return false;
          if (!insert(out, index, std::move(key), std::move(value))) return false;
        }
        return true;
      }
      default:
        out = scalar_of(node);
        return true;
    }
  }

  // Every element is kept, however long the list or deep the nesting: the
  // document must come back with the same values.
  bool transform(const YAML::Node& node, std::size_t nesting, Value& out) {
    // The plugin does not descend into tagged values.
    if (has_explicit_tag(node.Tag())) return copy(node, nesting, out);
    switch (node.Type()) {
      case YAML::NodeType::Sequence: {
        if (!spend(node, nesting)) return false;
        out.kind = Value::Kind::kSequence;
        for (const YAML::Node& item : node) {
          Value element;
          if (!transform(item, nesting + 1, element)) return false;
          out.items.push_back(std::move(element));
        }
        return true;
      }
      case YAML::NodeType::Map: {
        if (!spend(node, nesting)) return false;
        out.kind = Value::Kind::kMapping;
        std::unordered_map<std::string, std::size_t> index;
        for (const auto& pair : node) {
          Value key;
          Value value;
          if (!transform_key(pair.first, nesting + 1, key)) return false;
          if (!transform(pair.second, nesting + 1, value)) return false;
          if (!insert(out, index, std::move(key), std::move(value))) return false;
        }
        return true;
      }
      default:
        if (!spend(node, nesting)) return false;
        out = scalar_of(node);
        if (out.scalar == ScalarKind::kString && out.quote != Quote::kWriter && manager_ != nullptr &&
            out.text.size() > options_->max_string_len) {
          out.text = to_readable_path_token(*manager_, out.text);
        }
        return true;
    }
  }

  // A string key, looked at through its tag, becomes a macro reference when
  // long enough and loses its tag; other keys stay as they are.
  bool transform_key(const YAML::Node& node, std::size_t nesting, Value& out) {
    if (!options_->keys_to_macros || !node.IsScalar()) return copy(node, nesting, out);
    const std::string& tag = node.Tag();
    const std::string& text = node.Scalar();
    // A plain key that a YAML 1.1 reader types ("on" of a workflow) stays as
    // written: quoted, it would be another key to that reader.
    const bool is_string = tag == "!" || tag == fmt::format("{}str", kCoreTagPrefix) ||
                           (!tag.starts_with(kCoreTagPrefix) && plain_is_string(text) && !legacy_typed_re().is_match(text));
    if (!is_string) return copy(node, nesting, out);
    if (!spend(node, nesting)) return false;
    out = string_value(text);
    out.quote = written_quote(text, tag, node.Mark(), source_);
    if (out.quote != Quote::kWriter && manager_ != nullptr && text.size() >= kMinMacroBytes) {
      out.text = manager_->get_or_add_macro(text);
    }
    return true;
  }

  std::string_view source_;
  DictionaryManager* manager_;
  const YamlOptions* options_;  // null: copy without any change
  std::size_t nodes_left_;
  std::size_t bytes_left_;
};

void emit_tag(YAML::Emitter& out, const std::string& tag) {
  if (tag.starts_with(kCoreTagPrefix)) {
    out << YAML::SecondaryTag(tag.substr(kCoreTagPrefix.size()));
  } else if (tag.starts_with('!')) {
    out << YAML::LocalTag(tag.substr(1));
  } else {
    out << YAML::VerbatimTag(tag);
  }
}

void emit(YAML::Emitter& out, const Value& v) {
  if (!v.tag.empty()) emit_tag(out, v.tag);
  switch (v.kind) {
    case Value::Kind::kScalar:
      if (v.scalar == ScalarKind::kNull) {
        out << YAML::Null;
        return;
      }
      if (v.scalar == ScalarKind::kString && v.quote == Quote::kSingle) out << YAML::SingleQuoted;
      if (v.scalar == ScalarKind::kString && v.quote == Quote::kDouble) out << YAML::DoubleQuoted;
      // The writer would put these characters as they are, even in plain style.
      if (v.scalar == ScalarKind::kString && v.quote == Quote::kWriter &&
          (holds_unicode_break(v.text) || writer_leaves_unescaped(v.text))) {
        out << YAML::DoubleQuoted << YAML::EscapeNonAscii;
      }
      out << v.text;
      return;
    case Value::Kind::kSequence:
      if (v.items.empty()) out << YAML::Flow;
      out << YAML::BeginSeq;
      for (const Value& item : v.items) emit(out, item);
      out << YAML::EndSeq;
      return;
    case Value::Kind::kMapping:
      if (v.items.empty()) out << YAML::Flow;
      out << YAML::BeginMap;
      for (std::size_t i = 0; i + 1 < v.items.size(); i += 2) {
        out << YAML::Key;
        emit(out, v.items[i]);
        out << YAML::Value;
        emit(out, v.items[i + 1]);
      }
      out << YAML::EndMap;
      return;
  }
}

// Block style, mapping order kept, ending with a line feed.
std::expected<std::string, std::string> render(const Value& value) {
  try {
    YAML::Emitter out;
    emit(out, value);
    if (!out.good()) return std::unexpected(out.GetLastError());
    std::string text(out.c_str(), out.size());
    text.push_back('\n');
    return text;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

Detection YamlPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // Only whether enough lines are structured matters: the count stops where
  // it is reached, or where the lines left can no longer reach it.
  std::size_t structured = 0;
  std::size_t pos = 0;
  for (std::size_t line_count = 0; line_count < kDetectLines && pos < text.size() &&
                                   structured < kMinStructuredLines &&
                                   structured + (kDetectLines - line_count) >= kMinStructuredLines;
       ++line_count) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    // A line opening with an ASCII byte that is no blank has nothing to trim.
    if (const auto first = static_cast<unsigned char>(line.empty() ? ' ' : line.front());
        first >= 0x80 || text::is_ascii_whitespace(first)) {
      line = text::trim_start(line);
    }
    if (is_list_line(line) || is_key_line(line)) ++structured;
  }
  if (structured < kMinStructuredLines) return Detection{false, kConfidence};
  // Lines of plain text read as one long string: a document is a mapping or a list.
  const std::optional<YAML::Node> document = load_single(text);
  if (document) return Detection{document->IsMap() || document->IsSequence(), kConfidence};
  const Stream stream = split_stream(text);
  return Detection{!stream.parts.empty() && is_stream_of_collections(stream), kConfidence};
}

bool YamlPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Four list or key lines are needed, each with a dash or a colon: three
  // line feeds with text after the last.
  if (!profile.has_byte('-') && !profile.has_byte(':')) return false;
  const std::string_view text = profile.text();
  std::size_t next = 0;
  for (std::size_t feeds = 1; feeds < kMinStructuredLines; ++feeds) {
    const std::size_t lf = text.find('\n', next);
    if (lf == std::string_view::npos) return false;
    next = lf + 1;
  }
  return next < text.size();
}

std::expected<std::string, std::string> YamlPlugin::compress_text(std::string_view text,
                                                                  DictionaryManager* manager) const {
  // A next line (U+0085), line or paragraph separator written raw is a line
  // break to a YAML 1.1 reader, which folds the blanks around it, and text to
  // a YAML 1.2 one: the two read different values, so neither reading is
  // written back.
  if (text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos ||
      text.find("\xE2\x80\xA9") != std::string_view::npos) {
    return std::string(text);
  }
  const std::optional<YAML::Node> document = load_single(text);
  if (!document) {
    // A stream of several documents: each is written on its own, and the
    // separator lines stay between them as they were.
    const Stream stream = split_stream(text);
    if (stream.parts.empty() || !is_stream_of_collections(stream)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < stream.parts.size(); ++i) {
      const std::string_view part = stream.parts[i];
      std::string written(part);
      if (!is_blank_or_comment(part)) {
        auto compact = compress_text(part, manager);
        if (!compact) return compact;
        written = std::move(*compact);
        // The separator after it opens a line of its own.
        if (i < stream.seps.size() && !written.empty() && written.back() != '\n') written.push_back('\n');
      }
      out += written;
      if (i < stream.seps.size()) out += stream.seps[i];
    }
    return prefer_non_expanding(text, std::move(out));
  }
  if (folds_plain_scalar_lines(*document, text)) return std::string(text);
  // The writer's rendering, with references when a manager is given; nullopt
  // when the walk refuses the document.
  const auto record_of = [&](DictionaryManager* registry) -> std::optional<std::expected<std::string, std::string>> {
    const std::optional<Value> value = Walker(text.size(), registry, &options_, text).run(*document);
    if (!value) return std::nullopt;
    auto rendered = render(*value);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    // In the source's own layout: a document cut into slices is written back
    // slice by slice, and a slice laid out otherwise than its neighbours would
    // not fit between them.
    if (writes_sequences_at_key_column(text)) *rendered = sequences_at_key_column(*rendered);
    const std::size_t indent = block_indent(text);
    std::string record;
    record.reserve(kRecordTag.size() + rendered->size() + rendered->size() / 8);
    record.append(kRecordTag);
    if (indent == 0) {
      const Markers markers = document_markers(text);
      record.append(markers.head).append(*rendered).append(markers.tail);
    } else {
      text::for_each_line(*rendered, text::LineBreaks::kLf, [&](std::string_view line) {
        if (!line.empty()) record.append(indent, ' ');
        record.append(line).push_back('\n');
      });
    }
    return record;
  };
  // A printed document comes back as written: its comments, its quoting, its
  // indents, its block scalars and anchors are what the reader asked to see.
  // Only a document the writer gives back byte for byte is rewritten, and
  // then only its long strings and keys become references.
  auto as_written = record_of(nullptr);
  if (!as_written) return std::string(text);
  if (!*as_written) return std::unexpected(std::move(as_written->error()));
  if (std::string_view(**as_written).substr(kRecordTag.size()) != text) return std::string(text);
  if (manager == nullptr) return prefer_non_expanding(text, std::move(**as_written));
  auto record = record_of(manager);
  if (!record) return std::string(text);
  if (!*record) return std::unexpected(std::move(record->error()));
  return prefer_non_expanding(text, std::move(**record));
}

PluginResult YamlPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                  Arena& /*arena*/) const {
  auto text = compress_text(slice.text(), dict.manager());
  if (!text) return std::unexpected(ExecutionError::other(fmt::format("yaml writer: {}", text.error())));
  return CompressResult::single_text(std::move(*text), name());
}

// The record's tag line goes wherever it stands (a document cut into several
// slices has one in front of each part); the document's lines are final as
// they are, apart from their references, which decompress expands last.
std::optional<std::string> YamlPlugin::restore(std::string_view text, const Dictionary& /*dict*/) const {
  return rewrite_tagged_lines(kRestored, text,
                              [](std::string_view line, std::string& /*out*/) { return line == kRecordTagLine; });
}

RestoreShapes YamlPlugin::restore_shapes() const { return {kRestored, {}, false}; }

std::string YamlPlugin::normalize(std::string_view text) const {
  const std::optional<YAML::Node> document = load_single(text);
  if (!document) return std::string(text);
  const std::optional<Value> value = Walker(text.size(), nullptr, nullptr, text).run(*document);
  if (!value) return std::string(text);
  auto rendered = render(*value);
  return rendered ? std::move(*rendered) : std::string(text);
}

}  // namespace brevitron
