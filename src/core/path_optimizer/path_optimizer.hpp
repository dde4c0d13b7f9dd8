#pragma once
// The inline path dictionary of compacted build logs: a last line "paths: "
// that lists what the path tokens of the text stand for, so that a model that
// reads only the text can see the paths. The writer lists the run's tokens;
// the optimizer at once expands them again and, where it saves model tokens,
// rewrites the path lines over directory prefixes of its own, numbered "$P1",
// "$P2", ... within that one text. Those tokens are not entries of the run's
// Dictionary, so the way back (expand_inline_path_blocks) reads them from the
// text's own line before anything consults the run's dictionary.
// Every function here is pure apart from the writer's snapshot of the registry,
// and may run on any number of threads at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

class DictionaryManager;
struct Dictionary;

// Settings of the writer and the optimizer. Costs and savings are in model
// tokens (one per started four characters).
struct PathDictionaryOptions {
  std::int64_t min_prefix_uses = 2;         // first pass: unassigned path lines a prefix must cover
  std::int64_t min_nested_prefix_uses = 2;  // nested pass: the same for a prefix under a first-pass token
  std::int64_t entry_extra_cost = 0;        // first pass: added to the cost of every new entry
  std::int64_t min_total_savings = 0;       // first pass: least total savings for the rewrite to happen
  std::int64_t nested_use_extra_cost = 1;   // nested pass: added to the cost of every use of a nested token
  std::uint64_t min_token_occurrences = 2;  // writer: least occurrences for a token to be listed
  bool enabled = true;                      // when false, writer and optimizer return their input
  bool nested_pass = true;                  // optimizer: run the nested pass

  friend bool operator==(const PathDictionaryOptions&, const PathDictionaryOptions&) = default;
};

// A copy of the process-wide options (the defaults above; nothing changes them).
PathDictionaryOptions current_path_dictionary_options();

// The head of an inline path dictionary line, at the line's first byte.
inline constexpr std::string_view kInlinePathsPrefix = "paths: ";

// Whether a line of `text` starts with kInlinePathsPrefix (a text that may hold an inline path dictionary).
inline bool holds_inline_path_dictionary(std::string_view text) {
  return text.starts_with(kInlinePathsPrefix) || text.find("\npaths: ") != std::string_view::npos;
}

// One (token, value) pair of an inline path dictionary.
using PathEntry = std::pair<std::string, std::string>;

// The entries of one inline path dictionary line (one that begins with
// "paths: "): pieces cut at ";", trimmed, cut at the first "="; kept when the
// token begins with "$P" and the value is not empty. Empty for any other line.
std::vector<PathEntry> read_inline_path_entries(std::string_view line);

// A path line read apart: status ("?? ", "M ", " M ", or empty for a bare
// path), the trimmed path, and a trailing " (...)" annotation or empty.
// Views point into the line that was read.
struct VcsPathLine {
  std::string_view status_prefix;
  std::string_view path;
  std::string_view suffix;
};

// Reads a status line (second or third byte a blank, or "?? ") or a bare path
// line (no blank, a separator or a leading "."; headers such as "commit " refused).
std::optional<VcsPathLine> parse_vcs_path_line(std::string_view line);
// The second half of the above for status lines: splits the rest into path and suffix.
std::optional<VcsPathLine> split_path_with_suffix(std::string_view status_prefix, std::string_view rest);

// `text` with every listed token replaced by its value at token boundaries,
// longest tokens first (among equal lengths the highest number first); a value
// put in is subject to the replacements that follow. A hostile list whose
// values nest into a runaway expansion leaves the text unchanged.
std::string replace_all_path_tokens(std::string_view text, const std::vector<PathEntry>& entries);

// Rewrites a text that carries "paths: " lines: their tokens are expanded, the
// path lines are rewritten over the prefixes that pay off, and one new
// "paths: " line is appended; when nothing pays off, the tokens stay expanded
// and no line is written. A text without a usable "paths: " line, or with the
// options disabled, comes back unchanged.
std::string optimize_path_dictionary_blocks_with_options(std::string_view text, const PathDictionaryOptions& options);

// `text` with every path token ("$P" and digits, ending where a token ends)
// that `path_of` knows replaced by its path; the others stay. One pass over the
// text, so a plugin can expand its own tokens without copying the registry.
std::string expand_known_path_tokens(std::string_view text,
                                     const std::function<std::optional<std::string>(std::string_view)>& path_of);

// Appends a "paths: " line listing the path tokens that `text` uses (those
// occurring at least `min_token_occurrences` times and known to the registry's
// snapshot, with their full paths) and hands the result to the optimizer.
// Without a registry, or without a known token, a copy of the text.
std::string append_optimized_inline_path_dictionary_with_options(std::string_view text,
                                                                 const DictionaryManager* manager,
                                                                 const PathDictionaryOptions& options);

// The way back: every inline "paths: " line of `text` (one with a usable
// entry) is taken out, and the tokens that the optimizer wrote at the head of
// the path lines above it (back to the previous such line) are replaced by the
// full paths that the line lists. Tokens that the line does not list are left
// for the run's dictionary; the text after the last such line is untouched.
// A text without such a line comes back unchanged. Literal lines (starting
// with kLiteralMark) are neither dictionary lines nor path lines. With
// `literal_with`, each line rewritten is written as a literal line with the
// references of that dictionary expanded too, so no later stage reads the
// paths put back into it.
std::string expand_inline_path_blocks(std::string_view text, const Dictionary* literal_with = nullptr);

// What one inline "paths: " line of a text governs, as expand_inline_path_blocks
// reads it back: the lines from the first whose head token the line lists
// through the line itself. Within that span the listed tokens at the head of a
// path line, and the "paths: " line as a whole, are numbered by the text and
// not by the run's dictionary; every other token there is the run's.
struct InlinePathSpan {
  std::size_t begin = 0;  // first byte of the first line that uses a listed token, else of the "paths: " line
  std::size_t end = 0;    // first byte after the "paths: " line
  // [begin, end) of each head token the line lists, and last of the "paths: " line itself.
  std::vector<std::pair<std::size_t, std::size_t>> own;
  std::vector<std::string> names;  // the tokens the line lists
};

// The spans of every inline "paths: " line of `text`, in text order; empty for
// a text without one.
std::vector<InlinePathSpan> inline_path_spans(std::string_view text);

}  // namespace brevitron
