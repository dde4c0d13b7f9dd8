#pragma once
// Path listings ("find", "fd", "git ls-files") and search results ("grep -rn",
// "git grep -n", "rg -n") repeat the directory, or the file, that runs of
// their lines share. The run's prefix is written once, on a header line
// "[LS] {n} under {prefix}" over the n lines that follow it with the prefix
// cut off; a header may stand among those lines for a longer prefix of its
// own. Lossless: the restore writes every line back as it was.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

struct Dictionary;

// What a line of a listing or of search results is.
enum class PathLineKind { kNone, kPath, kMatch, kSized };

// "src/a.c:12:text" or "src/a.c-12-text" (a match, or a line of context around
// one) is kMatch; a line that is one path ("./src/a.c", "/usr/include/x.h",
// "src/img/") is kPath; a size, a tab and a path ("du") is kSized; anything
// else kNone.
PathLineKind path_line_kind(std::string_view line);

// Whether `text`, past an optional command line at its head, is made of
// listing or search-result lines only (the "--" between groups of context
// and blank lines aside), with at least `min_lines` of them.
bool is_path_listing(std::string_view text, std::size_t min_lines);

// `text` with the prefixes that runs of its lines share written once over
// them where that saves model tokens; nullopt when nothing does, or when the
// text holds a shape its restore would misread ("[LS] " or the literal mark).
std::optional<std::string> write_shared_prefixes(std::string_view text);

// The way back: every header line and the lines it governs become the lines
// they stand for, each written as a literal line (see append_literal_line).
// Nullopt when the text holds no header.
std::optional<std::string> restore_shared_prefixes(std::string_view text, const Dictionary& dict);

// The head every header line opens with.
inline constexpr std::string_view kSharedPrefixTag = "[LS] ";

}  // namespace brevitron
