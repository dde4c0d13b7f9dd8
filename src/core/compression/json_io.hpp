#pragma once
// The JSON form of CompressionOutput, its tokens, metadata and dictionary:
// compact, fields in declaration order, 32-bit floats in their shortest
// round-trip text. The reader accepts what the writer writes, keys in any
// order, unknown keys skipped, and records given as arrays of field values.

#include "core/common/result.hpp"
#include "core/compression/records.hpp"

#include <string>
#include <string_view>

namespace brevitron {

// Writers never fail. Invalid UTF-8 inside a text is written as U+FFFD so the
// result is always valid UTF-8 (and a valid Python str). Floats are written
// as the shortest text that reads back to the same 32-bit value: plain
// decimal with at least one fractional digit ("1.0", "0.25") when
// 1e-5 <= |x| < 1e16, otherwise an exponent form ("1e-7", "1.5e16"); a
// non-finite float is written as null.
std::string write_output_json(const CompressionOutput& output);
// The same text; a large output's token texts and list, and its dictionary,
// are freed on the worker pool while it is written, rather than by the caller
// afterwards. `output` keeps its metadata; its tokens and dictionary are
// unspecified.
std::string write_output_json(CompressionOutput&& output);
// The same text, written in `buffer`'s room (its contents are dropped): a
// caller that writes one large output after another hands in the last one,
// whose pages are mapped already, instead of faulting in fresh ones.
std::string write_output_json(CompressionOutput&& output, std::string buffer);
std::string write_tokens_json(const TokenList& tokens);
std::string write_metadata_json(const CompressionMetadata& metadata);

// On failure the error (code kBadInput) reads "{reason} at line {L} column {C}",
// for example "missing field `metadata` at line 1 column 52": L and C are
// one-based, C counts bytes, and the place is where the reader stopped.
// Nesting deeper than 128 levels fails with "recursion limit exceeded";
// nothing recurses without bound, whatever the input. Safe to call from
// several threads at once.
[[nodiscard]] Result<CompressionOutput> read_output_json(std::string_view json);

}  // namespace brevitron
