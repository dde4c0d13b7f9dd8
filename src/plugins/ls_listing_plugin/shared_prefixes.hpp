#pragma once
// Path listings ("find", "fd", "git ls-files"), search results ("grep -rn",
// "git grep -n", "rg -n"), long listings ("ls -l") and trees ("tree") repeat
// the directory, the file, the mode, links, owner and group, or the branch
// drawing that runs of their lines share. The run's prefix is written once,
// on a header line "[LS] {n} under {prefix}" over the n entries that follow
// it with the prefix cut off; a header may stand among those lines for a longer
// prefix of its own. A long listing's run, "[LS] {n} with {prefix}", cuts
// the prefix off the lines that share it, which then open with the blanks
// that pad their size, and leaves the entries of other modes between them as
// they are. A header counts the entries that share its prefix; where other
// lines stand among them (a header of a longer prefix, entries of another
// mode) it says so: "[LS] {n} entries under {prefix}". Lossless: the restore
// writes every line back as it was.

#include "core/content_analyzer/listing_shapes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

struct Dictionary;

// `text` with the prefixes that runs of its lines share written once over
// them where that saves model tokens; nullopt when nothing does, or when the
// text holds a shape its restore would misread (a line that would open with
// "[LS] ", or the literal mark).
std::optional<std::string> write_shared_prefixes(std::string_view text);

// A recursive listing ("ls -R", "ls -lR") with the heads of the directories
// under the first one's written without its path, under "[LS] {n} lines,
// dirs under {dir}/" (runs of them under a deeper directory nested the same
// way), a large directory's names on one line, "[LS] {n} names: a b c", and
// runs of other entries under the prefixes they share; nullopt when the text
// is no such listing or too short to pay.
std::optional<std::string> write_recursive_listing(std::string_view text);

// Whether `text` is a search result that writes each file's path once over
// the lines found in it ("rg --heading": a head, "12:text" lines, a blank
// line before the next head), of `min_sections` files at least, a command
// line at its head aside; with `cut_ahead` the text may open inside a file's lines.
bool is_headed_search(std::string_view text, std::size_t min_sections, bool cut_ahead);

// Such a result with the heads of runs of files that share a directory
// written under it, "[LS] {n} lines, dirs under {dir}/", as a recursive
// listing's directories are, where that costs a model less; every found line
// kept as it stands; nullopt when nothing pays.
std::optional<std::string> write_headed_search(std::string_view text);

// A listing of names one a line ("ls -1"), its command line and a
// directory's head at its head aside: each run of names that holds no blank
// written on one line, "[LS] {n} names: a b c", where that costs a model
// less than a line each (a line break and a name cost two tokens, a blank
// and a name one), every other line kept as it stands; nullopt when
// nothing pays.
std::optional<std::string> write_name_lines(std::string_view text);

// What "apt-cache rdepends" and "apt-cache depends" print: runs of names
// one a line under one indent ("  zlib1g-dev", "  |libc6-dev"). Each run is
// written on one line, "[LS] {n} names: a b c", under a header that gives
// the indent back to each, "[LS] 1 under   ", where that costs a model less;
// every other line kept as it stands; nullopt when nothing pays.
std::optional<std::string> write_indented_names(std::string_view text);

// What runs of "apt-cache depends" and "rdepends" lines share before the
// name: the indent, with "apt-cache depends"' kind of dependency after it
// ("  Depends: ", " |Suggests: "). Empty for a line that opens with no blank.
std::string_view dependency_prefix(std::string_view line);

// A log whose lines open with their time: each run of lines logged in the
// same second written under "[LS] {n} under {time}" with the
// time cut off them, where that saves model tokens (the restore is
// restore_shared_prefixes); nullopt when nothing does, or when the text holds
// a shape its restore would misread.
std::optional<std::string> write_stamped_runs(std::string_view text);

// The length of the time that `line` opens with, up to its second, where
// write_stamped_runs may share it; 0 for a line that opens with none.
std::size_t stamp_length(std::string_view line);

// The way back: every header line and the lines it governs become the lines
// they stand for, each written as a literal line (see append_literal_line).
// Nullopt when the text holds no header.
std::optional<std::string> restore_shared_prefixes(std::string_view text, const Dictionary& dict);

// The written lines of a form joined by LF, with a final LF where the text
// they stand for ended with one.
std::string joined_lines(const std::vector<std::string>& lines, bool final_break);

// The head every header line opens with.
inline constexpr std::string_view kSharedPrefixTag = "[LS] ";

}  // namespace brevitron
