#pragma once
// Two ways of shortening the paths of a text.
// PathCompressor: the directory prefixes that several paths share become "$P"
// tokens of its own table, numbered by its own counter; it registers nothing
// in the run's registry, and what becomes of its table is the caller's choice.
// replace_paths_in_text_scoped: path-like words become readable path tokens of
// the run's registry, line by line, leaving diff headers, web addresses and
// words with "@" or "=" alone.

#include "core/common/ordered_map.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron {

class Arena;
class DictionaryManager;

// Built by its caller with all four fields, e.g. PathCompressor{{}, 1, 10, 2}.
// Used by one thread at a time.
struct PathCompressor {
  OrderedMap<std::string> prefixes;  // token ("$P" and a number) -> prefix; grows, never emptied
  std::uint64_t next_id = 1;         // the number of the next token
  std::size_t min_prefix_len = 0;    // prefixes shorter than this many bytes are never counted
  std::size_t min_occurrences = 0;   // prefixes counted fewer times are never chosen

  // Finds the paths of `text` ("/" and then letters, digits, "_", ".", "/", "-"),
  // chooses the prefixes that several of them share (longest first; a shorter
  // prefix is passed over once any path under it is covered by a longer choice),
  // adds a token for each choice, and writes the token of every prefix of the
  // table (earlier calls' included) where the prefix ends at a path boundary.
  // A text without a path comes back as a copy and leaves the table unchanged.
  std::string extract_and_compress_from_text(std::string_view text);
};

// A text that is the caller's input, a copy in the caller's arena, or a string
// of its own. view() lives as long as that storage (and this object, when owned).
class MaybeOwnedText {
 public:
  static MaybeOwnedText borrowed(std::string_view text) { return MaybeOwnedText(text, std::nullopt); }
  static MaybeOwnedText owned(std::string text) { return MaybeOwnedText({}, std::move(text)); }

  std::string_view view() const { return owned_ ? std::string_view(*owned_) : borrowed_; }
  bool is_owned() const { return owned_.has_value(); }
  std::string into_string() && { return owned_ ? std::move(*owned_) : std::string(borrowed_); }

 private:
  MaybeOwnedText(std::string_view borrowed, std::optional<std::string> owned)
      : borrowed_(borrowed), owned_(std::move(owned)) {}

  std::string_view borrowed_;
  std::optional<std::string> owned_;
};

// Replaces every path-like word outside diff header lines by its readable path
// token (to_readable_path_token), keeping the line structure byte for byte.
// Returns the input itself when nothing changed (always without a manager);
// otherwise the new text, copied into `arena` when one is given, else owned.
// Safe to call from several threads with one shared manager.
MaybeOwnedText replace_paths_in_text_scoped(std::string_view text, DictionaryManager* manager, Arena* arena);

// Whether the line, after its leading white space, begins like a diff header
// ("--- ", "+++ ", "diff --git ", "rename from ", ...).
bool is_vcs_diff_header_line(std::string_view line);

}  // namespace brevitron
