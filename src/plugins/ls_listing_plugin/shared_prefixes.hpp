#pragma once
// Path listings ("find", "fd", "git ls-files"), search results ("grep -rn",
// "git grep -n", "rg -n"), long listings ("ls -l") and trees ("tree") repeat
// the directory, the file, the mode, links, owner and group, or the branch
// drawing that runs of their lines share. The run's prefix is written once,
// on a header line "[LS] {n} under {prefix}" over the n lines that follow it
// with the prefix cut off; a header may stand among those lines for a longer
// prefix of its own. A long listing's run, "[LS] {n} with {prefix}", cuts
// the prefix off the lines that share it, which then open with the blanks
// that pad their size, and leaves the entries of other modes between them as
// they are. Lossless: the restore writes every line back as it was.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

struct Dictionary;

// What a line of a listing or of search results is.
enum class PathLineKind { kNone, kPath, kMatch, kSized, kLong, kTree };

// "src/a.c:12:text" or "src/a.c-12-text" (a match, or a line of context around
// one) is kMatch; a line that is one path ("./src/a.c", "/usr/include/x.h",
// "src/img/") is kPath; a size, a tab and a path ("du") is kSized; an entry
// of a long listing ("-rw-r--r-- 1 root root 3 Dec 13 03:44 a.txt") is kLong;
// a name under a tree's branch drawing ("│   ├── a.txt") is kTree; anything
// else kNone.
PathLineKind path_line_kind(std::string_view line);

// Whether `line` is an entry of a long listing as GNU ls writes it ("ls -l",
// with "-h", any "--time-style", symbolic links and device files).
bool is_long_entry(std::string_view line);

// Whether `text`, past an optional command line at its head, is a long
// listing ("ls -l", "ls -laR": entries, "total" lines, directory heads and
// blank lines), a tree ("tree", "tree -a -f -L 2": a root line, drawn
// entries and the count of directories and files) or a recursive listing
// ("ls -R": directory heads under the first, each over names), with at
// least `min_lines` entries. A text cut at either end (`cut_ahead`: its
// first line may be missing its head) still is one.
bool is_long_listing(std::string_view text, std::size_t min_lines);
bool is_tree_listing(std::string_view text, std::size_t min_lines, bool cut_ahead);
bool is_recursive_listing(std::string_view text, std::size_t min_lines, bool cut_ahead);

// Whether `text`, past an optional command line at its head, is made of
// listing or search-result lines only (the "--" between groups of context
// and blank lines aside), with at least `min_lines` of them.
bool is_path_listing(std::string_view text, std::size_t min_lines);

// `text` with the prefixes that runs of its lines share written once over
// them where that saves model tokens; nullopt when nothing does, or when the
// text holds a shape its restore would misread ("[LS] " or the literal mark).
std::optional<std::string> write_shared_prefixes(std::string_view text);

// A recursive listing ("ls -R", "ls -lR") with the heads of the directories
// under the first one's written without its path, under "[LS] {n} lines,
// dirs under {dir}/", a large directory's names on one line, "[LS] {n} names: a
// b c", and runs of other entries under the prefixes they share; nullopt
// when the text is no such listing or too short to pay.
std::optional<std::string> write_recursive_listing(std::string_view text);

// The way back: every header line and the lines it governs become the lines
// they stand for, each written as a literal line (see append_literal_line).
// Nullopt when the text holds no header.
std::optional<std::string> restore_shared_prefixes(std::string_view text, const Dictionary& dict);

// The head every header line opens with.
inline constexpr std::string_view kSharedPrefixTag = "[LS] ";

}  // namespace brevitron
