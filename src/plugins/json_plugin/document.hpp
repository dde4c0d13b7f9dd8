#pragma once
// The body of a "$JSON|" record: one JSON document written back compactly,
// the members of every object in the order the input writes them.

#include "plugins/json_plugin/json_plugin.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

// Documents nested deeper than this are not compacted: they pass unchanged,
// so no input can exhaust the stack of whoever walks the result.
inline constexpr std::size_t kMaxJsonDepth = 128;

// `text` as one compact JSON value, or nullopt when it is not exactly one JSON
// value (white space around it allowed) or nests deeper than kMaxJsonDepth.
// With a manager, strings longer than `options.max_string_len` bytes become
// readable path references and (with `options.keys_to_macros`) keys of
// kMinMacroBytes or more become macro references, registered depth-first in
// the order the input writes them; a string or key that JSON
// writes with an escape keeps its text. Integers keep all their
// digits however long; other numbers are written as the shortest text that
// reads back to the same double. Memory stays near the size of the text: the
// parts that need no reference are written out while the text is read.
std::optional<std::string> compact_json_document(std::string_view text, DictionaryManager* manager,
                                                 const JsonOptions& options);

}  // namespace brevitron
