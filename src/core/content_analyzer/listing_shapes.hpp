#pragma once
// The shapes of directory listings and search results: path listings
// ("find", "fd", "git ls-files"), search results ("grep -rn", "git grep -n",
// "rg -n"), sizes ("du"), long listings ("ls -l"), trees ("tree") and
// recursive listings ("ls -R"). The listing reader compacts them; readers of
// other tools call reads_as_listing to leave them alone, whatever words
// their names hold (a "pytest" binary, a "cmake" directory).

#include <cstddef>
#include <string_view>
#include <vector>

namespace brevitron {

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

// Whether `text` reads as a listing of one of the shapes above (search
// results aside), as a listing of bare names one a line ("ls -1", "ls -R" of
// one directory, "du -sh *"), as "find -ls" prints one or as a package
// table (is_package_table, below), with at least `min_lines` entries.
bool reads_as_listing(std::string_view text, std::size_t min_lines);

// Whether `text`, past a "$ " command line at its head, is a linter's or a
// type checker's findings, one a line ("a.py:12:5: F401 ...", "a.py:3:
// error: ..."), at least `min_lines` of them and four for each other line:
// the path reader folds their recurring messages; a test runner's or a
// package tool's reader, whose words the paths may hold, has no use for them.
bool reads_as_findings(std::string_view text, std::size_t min_lines);

// Whether `text` reads as findings (above) that a shell linter wrote in a
// compiler's shape, every one closed by its rule's code ("a.sh:3:7: note:
// ... [SC2086]"): no build stands among them, and the path reader folds
// their recurring messages.
bool reads_as_shell_lint(std::string_view text, std::size_t min_lines);

// An entry of "find -ls": an inode and a block count before a long
// listing's entry; and a text of them, past an optional command line, with
// at least `min_lines` entries.
bool is_find_ls_entry(std::string_view line);
bool is_find_ls_listing(std::string_view text, std::size_t min_lines);

// Pieces of a listing's lines that the listing's writer cuts at. Each of
// them returns positions into its `line` argument.
// The ends of the units of the branch drawing that opens `line` ("│   ",
// "├── "), the last one its connector's; empty when the line is no drawn
// entry with a name.
std::vector<std::size_t> drawing_unit_ends(std::string_view line);
// The end of the group column of a long-listing entry: what runs of entries
// of one mode, link count, owner and group share; 0 for another line.
std::size_t long_entry_group_end(std::string_view line);
// Where the name of a long-listing entry starts (past the blank after its
// date); 0 for another line.
std::size_t long_entry_name_start(std::string_view line);
// The end of the path of a search-result line: the ":" of "path:12:" or the
// "-" of "path-12-" (a line of context); npos when the line has neither.
std::size_t search_result_path_end(std::string_view line);
// The number of ASCII digits at `pos` of `s`.
std::size_t ascii_digits_at(std::string_view s, std::size_t pos);
// Whether `line` holds a control byte other than a tab or a CR.
bool has_listing_control_byte(std::string_view line);
// Whether a line is a command line that heads a tool's output: "$ find .",
// "grep -rn x src", "dpkg -L bash".
bool is_listing_command(std::string_view line);
// A directory's head in a recursive listing: "./src/img:", "/usr/share/doc:".
bool is_listing_directory_head(std::string_view line);

// Whether `text` holds a package table as dpkg lists it ("dpkg -l"): the
// "||/ Name" line of its head over the "+++-====" ruler, and at least
// `min_rows` rows of a status and a name under them; or an apt listing
// ("apt list --installed"): its "Listing..." line over at least `min_rows`
// rows "name/suite version arch [flags]".
bool is_package_table(std::string_view text, std::size_t min_rows);

// Whether `text`, past a command line at its head, is what a package tool
// prints: records of fields with indented continuations ("dpkg -s", "apt
// show", apt's history log), package tables ("dpkg -l"), search results
// ("name - summary"), dependencies ("apt-cache depends", "rdepends"), a
// simulated install ("Inst x (1.0 ...)"), and the logs that dpkg and the
// alternatives system keep. Nearly every filled line must be of these
// shapes, and one of them of a shape only a package tool writes. Such text
// names build tools, compilers and bundlers among its packages and runs
// none: their readers call this to leave it alone.
bool reads_as_package_output(std::string_view text);

}  // namespace brevitron
