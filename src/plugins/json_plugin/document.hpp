#pragma once
// The body of a "$JSON|" record: one JSON document with the white space
// between its tokens taken out, every token (string, number, literal) as the
// input writes it, and the layout that puts the white space back byte for byte.

#include "plugins/json_plugin/json_plugin.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

// Documents nested deeper than this are not compacted: they pass unchanged,
// so no input can exhaust the stack of whoever walks the result, and a
// layout never indents a line further than this many steps.
inline constexpr std::size_t kMaxJsonDepth = 128;

// How the printer that wrote a document laid it out. Empty: no white space
// at all. "spaced": one line, ", " between values and ": " after keys (what
// Python's json.dumps writes by default). "indent=N" (N spaces, 1 to 8) or
// "indent=tab": every value of a non-empty array or object on a line of its
// own, indented one step per level, ": " after keys, "[]" and "{}" for empty
// ones (jq, json.dumps with an indent, JSON.stringify, kubectl, Go, serde).
struct CompactJson {
  std::string layout;
  std::string body;
};

// `text` as one compact JSON value with its layout, or nullopt when it is not
// exactly one JSON value (no white space before or after it), nests deeper
// than kMaxJsonDepth, holds a word that reads as a reference token, or is
// laid out in a way no layout above gives back byte for byte. With a
// manager, strings longer than `options.max_string_len` bytes become readable
// path references and (with `options.keys_to_macros`) keys of kMinMacroBytes
// or more become macro references, registered in the order the input writes
// them; a string or key the input writes with an escape keeps its text.
std::optional<CompactJson> compact_json_document(std::string_view text, DictionaryManager* manager,
                                                 const JsonOptions& options);

// Whether `layout` is one of the layouts above.
bool is_json_layout(std::string_view layout);

// The compact JSON text `compact` laid out by `layout` (a layout
// is_json_layout accepts), or nullopt when it nests deeper than
// kMaxJsonDepth. Strings are copied as they stand.
std::optional<std::string> lay_out_json(std::string_view compact, std::string_view layout);

}  // namespace brevitron
