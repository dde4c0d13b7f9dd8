#include "plugins/json_plugin/document.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/utils/json.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <exception>
#include <vector>

namespace brevitron {
namespace {

constexpr std::string_view kSpaced = "spaced";
constexpr std::string_view kIndent = "indent=";
constexpr std::string_view kTab = "tab";
constexpr std::size_t kMaxIndentSpaces = 8;

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string whose opening quote stands at `open` (the index of
// its closing quote), or the text's size when it is not closed.
std::size_t string_end(std::string_view text, std::size_t open) {
  std::size_t at = open + 1;
  while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
  return std::min(at, text.size());
}

// A string token of the compact text: its bytes with the quotes, whether it
// is a key, and whether the input writes it with an escape.
struct StringToken {
  std::size_t off = 0;
  std::size_t len = 0;
  bool key = false;
  bool escaped = false;
};

struct Tokens {
  std::string compact;
  std::vector<StringToken> strings;
};

// The text of a document the parser accepted, with the white space between
// its tokens taken out; nullopt when it nests deeper than kMaxJsonDepth.
std::optional<Tokens> read_tokens(std::string_view text) {
  Tokens out;
  out.compact.reserve(text.size());
  std::size_t depth = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (is_json_blank(c)) continue;
    if (c == '"') {
      const std::size_t end = string_end(text, at);
      const std::string_view token = text.substr(at, end + 1 - at);
      out.strings.push_back(StringToken{out.compact.size(), token.size(), false,
                                        token.find('\\') != std::string_view::npos});
      out.compact.append(token);
      at = end;
      continue;
    }
    if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) return std::nullopt;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ':' && !out.strings.empty()) {
      out.strings.back().key = true;
    }
    out.compact.push_back(c);
  }
  return out;
}

// Whether a "$" of `text` opens a word that reads as a reference token: the
// restore would expand it, so such a document is not rewritten.
bool holds_reference_word(std::string_view text) {
  for (std::size_t dollar = text.find('$'); dollar != std::string_view::npos; dollar = text.find('$', dollar + 1)) {
    const std::size_t end = reference_token_end(text, dollar);
    if (has_token_form(text.substr(dollar, end - dollar))) return true;
  }
  return false;
}

// The layout to try for `text`: the white space that opens its second line
// names the indent; a text on one line is tried as spaced.
std::optional<std::string> layout_candidate(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return std::string(kSpaced);
  std::size_t end = lf + 1;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  const std::string_view indent = text.substr(lf + 1, end - lf - 1);
  if (indent == "\t") return std::string(kIndent) + std::string(kTab);
  if (indent.empty() || indent.size() > kMaxIndentSpaces || indent.find('\t') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(kIndent) + std::to_string(indent.size());
}

// Only a string that JSON writes as it is gets a reference: the restore
// writes its value back with JSON escaping, which must give the input's bytes.
bool written_as_is(std::string_view value) { return json_string_size(value) == value.size() + 2; }

bool registers_string(std::string_view value, const JsonOptions& options) {
  return value.size() > options.max_string_len && value.front() != '$' && written_as_is(value);
}

bool registers_key(std::string_view key, const JsonOptions& options) {
  return options.keys_to_macros && key.size() >= kMinMacroBytes && written_as_is(key);
}

// The compact text with its long strings and keys turned into references,
// registered in the order the input writes them.
std::string with_references(const Tokens& tokens, DictionaryManager& manager, const JsonOptions& options) {
  std::string out;
  out.reserve(tokens.compact.size());
  const std::string_view compact = tokens.compact;
  std::size_t copied = 0;
  for (const StringToken& s : tokens.strings) {
    if (s.escaped) continue;
    const std::string_view value = compact.substr(s.off + 1, s.len - 2);
    const bool registers = s.key ? registers_key(value, options) : registers_string(value, options);
    if (!registers) continue;
    out.append(compact.substr(copied, s.off + 1 - copied));
    out.append(s.key ? manager.get_or_add_macro(value) : to_readable_path_token(manager, value));
    copied = s.off + s.len - 1;
  }
  out.append(compact.substr(copied));
  return out;
}

}  // namespace

bool is_json_layout(std::string_view layout) {
  if (layout.empty() || layout == kSpaced) return true;
  if (!layout.starts_with(kIndent)) return false;
  const std::string_view unit = layout.substr(kIndent.size());
  if (unit == kTab) return true;
  std::size_t spaces = 0;
  const auto [end, error] = std::from_chars(unit.data(), unit.data() + unit.size(), spaces);
  return error == std::errc{} && end == unit.data() + unit.size() && unit.size() == 1 && spaces >= 1 &&
         spaces <= kMaxIndentSpaces;
}

std::optional<std::string> lay_out_json(std::string_view compact, std::string_view layout) {
  if (layout.empty()) return std::string(compact);
  const bool lines = layout != kSpaced;
  const std::string_view unit_name = lines ? layout.substr(kIndent.size()) : std::string_view{};
  const std::string unit = unit_name == kTab ? std::string("\t") : std::string(lines ? unit_name[0] - '0' : 0, ' ');
  std::string out;
  out.reserve(compact.size() + compact.size() / 2);
  std::size_t depth = 0;
  const auto new_line = [&] {
    out.push_back('\n');
    for (std::size_t i = 0; i < depth; ++i) out.append(unit);
  };
  for (std::size_t at = 0; at < compact.size(); ++at) {
    const char c = compact[at];
    switch (c) {
      case '"': {
        const std::size_t end = string_end(compact, at);
        out.append(compact.substr(at, end + 1 - at));
        at = end;
        break;
      }
      case '{':
      case '[':
        out.push_back(c);
        if (at + 1 < compact.size() && compact[at + 1] == (c == '{' ? '}' : ']')) {
          out.push_back(compact[++at]);
          break;
        }
        if (++depth > kMaxJsonDepth) return std::nullopt;
        if (lines) new_line();
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        if (lines) new_line();
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        if (lines) {
          new_line();
        } else {
          out.push_back(' ');
        }
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::optional<CompactJson> compact_json_document(std::string_view text, DictionaryManager* manager,
                                                 const JsonOptions& options) {
  if (text.empty() || is_json_blank(text.front()) || is_json_blank(text.back())) return std::nullopt;
  try {
    // The acceptor keeps its own nesting on the heap; read_tokens refuses
    // documents deeper than kMaxJsonDepth before anything walks them.
    if (!nlohmann::json::accept(text.begin(), text.end())) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::optional<Tokens> tokens = read_tokens(text);
  if (!tokens || holds_reference_word(tokens->compact)) return std::nullopt;
  CompactJson out;
  if (tokens->compact.size() != text.size()) {
    std::optional<std::string> layout = layout_candidate(text);
    if (!layout) return std::nullopt;
    const std::optional<std::string> laid = lay_out_json(tokens->compact, *layout);
    if (!laid || *laid != text) return std::nullopt;
    out.layout = std::move(*layout);
  }
  out.body = manager != nullptr ? with_references(*tokens, *manager, options) : std::move(tokens->compact);
  return out;
}

}  // namespace brevitron
