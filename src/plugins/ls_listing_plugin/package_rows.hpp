#pragma once
// A package table ("dpkg -l") pads every row to the columns its ruler line
// ("+++-====-====-====-====") draws, and most rows share their status ("ii")
// and architecture ("amd64", "all") with the rows around them. A run of rows
// is written under a header that gives the shared values once and names the
// columns each row keeps, one blank apart:
//   [LS] 312 packages ii all (name version description)
//   adduser 3.134 add and remove users and groups
// and a run of rows that share fewer values keeps those of its own:
//   [LS] 3 packages ii (name version arch description)
// An install's steps for each package ("Unpacking x (1.0-2) ...", "Setting
// up x (1.0-2) ...") are written the same way, a run of rows under
// "[LS] 17 unpacked all (index name version)", "[LS] 9 set up (name version)"
// or "[LS] 4 triggers (name version)", and the archives it fetches under
// "[LS] 6 fetched http://deb.debian.org/debian bookworm/main amd64 all kB (index
// name version size)"; and so is apt's policy of each package
// whose installed version is the candidate, from one archive:
// "[LS] 12 installed = candidate 500 http://deb.debian.org/debian bookworm/main
// amd64 (name version)".
// The table's head and ruler stay as they are. Lossless: the restore pads
// each row back to the widths of the ruler above it, and a row is written so
// only where that gives it back as it stood.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brevitron {

struct Dictionary;

// `text` with the rows of each package table in it written in runs under
// their shared values, every other line as it stands; nullopt when that
// costs a model no less, or the text holds a shape the restore would
// misread (a line that opens with the header's tag, a literal mark, a
// carriage return).
std::optional<std::string> write_package_rows(std::string_view text);

// Whether `text` holds at least `min_rows` of an install's package steps or
// of apt's policies of packages, filling a third of its lines or more.
bool holds_package_steps(std::string_view text, std::size_t min_rows);

// Reads the run whose header is `lines[i]` back, padded to the nearest
// ruler above it, appending its rows to `out` as literal lines (each ended
// by an LF); where the next line to read is, or nullopt (and `out` as it
// was) when the line is no such header or the lines under it do not hold
// what it says.
std::optional<std::size_t> read_package_run(std::span<const std::string_view> lines, std::size_t i,
                                            const Dictionary& dict, std::string& out);

}  // namespace brevitron
