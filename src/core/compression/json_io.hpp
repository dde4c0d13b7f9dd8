#pragma once
// The JSON form of CompressionOutput, its tokens, metadata and dictionary:
// compact, fields in declaration order, 32-bit floats in their shortest
// round-trip text. The reader accepts what the writer writes, keys in any
// order, unknown keys skipped, and records given as arrays of field values.

#include "core/common/result.hpp"
#include "core/compression/types.hpp"

#include <string>
#include <string_view>

namespace brevitron {

// Writers never fail. Invalid UTF-8 inside a text is written as U+FFFD so the
// result is always valid UTF-8 (and a valid Python str).
std::string write_output_json(const CompressionOutput& output);
std::string write_tokens_json(const TokenList& tokens);
std::string write_metadata_json(const CompressionMetadata& metadata);
std::string write_dictionary_json(const Dictionary& dictionary);

// On failure the error message is "{reason} at line {L} column {C}", for
// example "missing field `metadata` at line 1 column 52". Nesting deeper
// than 128 levels fails with "recursion limit exceeded"; nothing recurses
// without bound, whatever the input.
[[nodiscard]] Result<CompressionOutput> read_output_json(std::string_view json);

}  // namespace brevitron
