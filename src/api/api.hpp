#pragma once
// The library's two entry points, as the Python module offers them: each
// call builds its own registry and pipeline with the built-in settings.

#include "core/common/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

enum class ApiErrorKind : std::uint8_t {
  kCompression,    // RuntimeError "Compression error: {}"
  kDeserialize,    // ValueError "Deserialize error: {}"
  kDecompression,  // RuntimeError "Decompression error: {}"
};

struct ApiError {
  ApiErrorKind kind;
  std::string message;  // the detail after the prefix
};

using ApiResult = std::expected<std::string, ApiError>;

// The kind of version-control output a caller says its text is, for the
// routing to prefer; kNone leaves the kind to the text's shape.
enum class VcsProfile : std::uint8_t { kNone = 0, kStatus = 1, kLog = 2, kDiff = 3, kOther = 4 };

// What a caller may set for one compress call. The defaults give the output
// of a call that sets nothing.
struct CompressOptions {
  // The version-control compactors, which rewrite what a version-control
  // tool printed into a shorter form of the same facts.
  bool vcs_compact = false;
  VcsProfile vcs_profile = VcsProfile::kNone;
};

// The profile of the name a caller gives ("status", "log", "diff", "other"); nullopt for any other.
std::optional<VcsProfile> vcs_profile_named(std::string_view name);
// A text in line-aligned pieces, in order; joined, they are the text.
using ApiPieces = std::expected<std::vector<std::string>, ApiError>;

// The compact JSON of the CompressionOutput of `text`.
ApiResult compress(std::string_view text, const CompressOptions& options = {});
// The same for a text the caller hands over: it is freed as soon as the
// output is known to cost less than the text (else the output carries it),
// before the output is written.
ApiResult compress_owned(std::string text, const CompressOptions& options = {});
// The same as compress, the JSON written in `buffer`'s room (its contents are
// dropped): a caller making one large call after another hands in the last
// call's result, whose pages are mapped already.
ApiResult compress_into(std::string_view text, std::string buffer, const CompressOptions& options = {});
// Both: a text handed over, and its JSON written in `buffer`'s room.
ApiResult compress_owned_into(std::string text, std::string buffer, const CompressOptions& options = {});
// The text that a CompressionOutput JSON expands to (lenient: unknown tokens stay).
ApiResult decompress(std::string_view output_json);
// The same text in the pieces it is made in, not yet joined, for a caller
// that copies it on anyway (the Python module, into its str). The text is
// first written whole in `room`'s memory (its contents are dropped); the
// large working buffer the call is done with is left in `room` (or an empty
// string), for a caller making one large call after another to hand to the
// next. `owned_json`, when set, is the string `output_json` views, which the
// caller does not read again: it is freed as soon as the output is read from
// it, before the text is written (a JSON refused is left as it was).
ApiPieces decompress_pieces_into(std::string_view output_json, std::string& room, std::string* owned_json = nullptr);

}  // namespace brevitron
