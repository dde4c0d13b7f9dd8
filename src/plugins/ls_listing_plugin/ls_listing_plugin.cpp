#include "plugins/ls_listing_plugin/ls_listing_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/model_tokens.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"
#include "plugins/ls_listing_plugin/long_entries.hpp"
#include "plugins/ls_listing_plugin/package_rows.hpp"
#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include <fmt/format.h>

#include <iterator>
#include <vector>

namespace brevitron {
namespace {

// Fewer entries than this are no listing worth a header: the text stays as it is.
constexpr std::size_t kMinEntries = 5;
constexpr float kConfidence = 0.9F;
// A text of paths or search results alone is surely a listing: above the
// readers that know a tool by the words its paths hold.
constexpr float kPathListingConfidence = 0.95F;
// Fewer path lines than this save nothing worth a header.
constexpr std::size_t kMinPathLines = 3;
// Bare names ("ls -1") need more of them to read as a listing rather than a
// few words one a line.
constexpr std::size_t kMinNameLines = 8;
// An install of fewer packages than this prints too few steps to pay for a header.
constexpr std::size_t kMinPackageSteps = 3;
constexpr RestoreTrigger kRestored[] = {{kSharedPrefixTag, true}};

// Whether a line may open with the listing's date: four "\d" characters
// (other scripts' digits are wider than a byte) and a "-". Most lines of a
// log fail on their first byte and never reach the pattern.
bool may_open_with_date(std::string_view line) {
  constexpr std::size_t kYearDigits = 4;
  for (std::size_t i = 0; i < kYearDigits; ++i) {
    if (i == line.size()) return false;
    const auto b = static_cast<unsigned char>(line[i]);
    if (b >= 0x80) return true;
    if (!text::is_ascii_digit(b)) return false;
  }
  return line.size() > kYearDigits && line[kYearDigits] == '-';
}

bool is_listing_section_head(std::string_view first, std::string_view second) {
  // A section of a recursive long listing ("./src/img:", "total 12").
  return first.size() > 1 && first.ends_with(':') && second.starts_with("total ") && second.size() > 6 &&
         second.find_first_not_of("0123456789.,KMGTPEZY", 6) == std::string_view::npos;
}

// Whether `head` opens with a package table's head ("Desired=...",
// "Listing..."), past one command line.
bool opens_package_table(std::string_view head) {
  const auto opens = [](std::string_view s) { return s.starts_with("Desired=") || s.starts_with("Listing..."); };
  if (opens(head)) return true;
  const std::size_t lf = head.find('\n');
  return lf != std::string_view::npos && opens(head.substr(lf + 1));
}

// Whether the last line of `tail` is a package table's row ("ii  bash  5.2
// ...", "bash/now 5.2 amd64 [installed]").
bool ends_with_package_row(std::string_view tail) {
  tail = text::trim_end(tail);
  const std::size_t lf = tail.rfind('\n');
  if (lf == std::string_view::npos) return false;
  const std::string_view last = tail.substr(lf + 1);
  return is_package_table(fmt::format("||/ \n+++-=\n{}", last), 1) ||
         is_package_table(fmt::format("Listing...\n{}", last), 1);
}

// Whether `text` is a package tool's list of dependencies ("apt-cache
// rdepends", "depends"): package output whose filled lines are mostly
// packages named alone under an indent ("  zlib1g-dev"), or under the kind
// of dependency ("  Depends: libc6").
bool is_dependency_names(std::string_view text) {
  std::size_t filled = 0;
  std::size_t named = 0;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (text::trim(line).empty()) return;
    ++filled;
    const std::string_view prefix = dependency_prefix(line);
    const std::string_view name = line.substr(prefix.size());
    // A virtual package a dependency names: "<python3:any>".
    const bool named_dependency = prefix.ends_with(": ") && name.size() > 2 && name.starts_with('<') && name.ends_with('>');
    if (!prefix.empty() && (named_dependency || name.find_first_of(" \t:<>/") == std::string_view::npos)) ++named;
  });
  return named >= kMinNameLines && 2 * named >= filled && reads_as_package_output(text);
}

}  // namespace

const Regex& listing_line_re() {
  static const Regex& re = *new Regex(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\s+\d+\s+\S)");
  return re;
}

const Regex& listing_entry_re() {
  static const Regex& re =
      *new Regex(R"(^(?P<date>\d{4}-\d{2}-\d{2}) (?P<time>\d{2}:\d{2}:\d{2})\s+(?P<size>\d+)\s+(?P<path>\S.*)$)");
  return re;
}

Detection LsListingPlugin::detect(const Slice& slice) const {
  // A package table's head and ruler say what it is, whatever its rows' words.
  if (is_package_table(slice.text(), 1) || holds_package_steps(slice.text(), kMinPackageSteps) ||
      is_dependency_names(slice.text())) {
    return Detection{true, kPathListingConfidence};
  }
  std::size_t lines = 0;
  std::size_t entries = 0;
  // The first two lines that hold text, as a recursive long listing opens each
  // directory's section: "./src/img:" and "total 12".
  std::string_view first;
  std::string_view second;
  text::for_each_line(slice.text(), text::LineBreaks::kLf, [&](std::string_view line) {
    line = text::trim_start(line);
    if (line.empty()) return;
    ++lines;
    if (lines == 1) first = text::trim_end(line);
    if (lines == 2) second = text::trim_end(line);
    if ((may_open_with_date(line) && listing_line_re().is_match(line)) || is_long_entry(line)) ++entries;
  });
  // A section of a recursive listing is a listing at any length: its head
  // says so, where a few entries alone would not.
  const bool section = is_listing_section_head(first, second);
  // At least half of the lines that hold text must be entries.
  if (entries >= (section ? 1 : kMinEntries) && 2 * entries >= lines) return Detection{true, kConfidence};
  // "find -ls" entries hold their paths whole, which the path reader shortens.
  if (is_path_listing(slice.text(), kMinPathLines) || is_tree_listing(slice.text(), kMinPathLines, false) ||
      is_recursive_listing(slice.text(), kMinPathLines, false) ||
      is_headed_search(slice.text(), kMinPathLines, false) ||
      (reads_as_listing(slice.text(), kMinNameLines) && !is_find_ls_listing(slice.text(), kMinNameLines))) {
    return Detection{true, kPathListingConfidence};
  }
  return Detection{false, kConfidence};
}

// Entries need a "-" (in the date, or in the mode of a long listing) and a
// blank, and five of them five lines; the date-time entries a ":" besides.
// Paths hold a "/"; bare names ("ls -1") no blank, sizes ("du -sh *") a tab,
// matches in the searched directory's own files ("setup.py:3:") a "." and a ":".
// An install's steps hold a version in parentheses and a "."; a tree drawn
// in UTF-8 the 0x94 that every box-drawing character it uses holds.
bool LsListingPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  constexpr unsigned char kBoxDrawingByte = 0x94;
  if (!profile.has_byte('\n')) return false;
  return (profile.has_byte('-') && profile.has_byte(' ')) || (profile.has_byte('(') && profile.has_byte('.')) ||
         (profile.has_byte(kBoxDrawingByte) && profile.has_byte(' ')) || profile.has_byte('/') ||
         !profile.has_byte(' ') || profile.has_byte('\t') || (profile.has_byte('.') && profile.has_byte(':'));
}

namespace {

// A line that names where the entries under it are: a recursive listing's
// "./src:" or a long listing's "total 136". The count header goes above
// these, as over the entries they introduce.
bool is_listing_context(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() > 1 && t.ends_with(':') && t.find(' ') == std::string_view::npos) return true;
  return t.size() > 6 && t.starts_with("total ") &&
         t.find_first_not_of("0123456789.,KMGTPEZY", 6) == std::string_view::npos;
}

}  // namespace

std::string compact_listing(std::string_view text) {
  struct Row {
    std::string_view raw;
    std::string text;
    bool entry = false;
  };
  std::vector<Row> rows;
  std::size_t entries = 0;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim_start(raw);
    // The first line that holds text heads the listing; lines ahead of it are
    // left out, as before, since they hold nothing.
    if (rows.empty()) {
      if (line.empty()) continue;
      rows.push_back({raw, {}, false});
      continue;
    }
    if (auto entry = listing_entry_re().captures(line)) {
      // Date and time are written from their groups, not as the line's first
      // bytes: "\d" also takes digits of other scripts, which are wider than one byte.
      rows.push_back({raw,
                      fmt::format("{} {} {} {}", entry->str("date"), entry->str("time"), entry->str("size"),
                                  text::trim_end(entry->str("path"))),
                      true});
      ++entries;
    } else {
      rows.push_back({raw, {}, false});
    }
  }
  if (entries < kMinEntries) return std::string(text);
  // The listing claims its entries only: every other line (a command, "wc -l"
  // counts beside it, a blank line) keeps its bytes and its place. The count
  // header stands over the listing: after the last such line ahead of the
  // first entry, or else after the first line.
  std::size_t first_entry = 0;
  while (!rows[first_entry].entry) ++first_entry;
  std::size_t header_after = 0;
  for (std::size_t i = first_entry; i-- > 1;) {
    if (!text::trim(rows[i].raw).empty() && !is_listing_context(rows[i].raw)) {
      header_after = i;
      break;
    }
  }
  // A recursive listing ("ls -lR") counts each directory under its own
  // head ("./src:"): one count over all of them would be read as the first
  // directory's.
  std::vector<std::size_t> counts(rows.size(), 0);
  std::size_t sections = 0;
  std::size_t section = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].entry) {
      if (section == rows.size()) break;
      if (counts[section]++ == 0) ++sections;
    } else if (is_listing_context(rows[i].raw) && text::trim(rows[i].raw).ends_with(':')) {
      section = i;
    }
  }
  const bool per_section = sections >= 2 && section != rows.size();
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += rows[i].entry ? std::string_view(rows[i].text) : rows[i].raw;
    if (per_section ? counts[i] > 0 : i == header_after) {
      fmt::format_to(std::back_inserter(out), "\n[LS] {} entries", per_section ? counts[i] : entries);
    }
  }
  return out;
}

PluginResult LsListingPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                       Arena& /*arena*/) const {
  const std::string plain = text::strip_ansi(slice.text());
  if (is_package_table(plain, 1) || holds_package_steps(plain, kMinPackageSteps)) {
    // Its rows under the values they share, where that costs a model less.
    std::optional<std::string> rows = write_package_rows(plain);
    if (rows && estimated_model_tokens(*rows) < estimated_model_tokens(slice.text())) {
      return CompressResult::single_text(std::move(*rows), name());
    }
    return CompressResult::single_text(prefer_non_expanding(slice.text(), plain), name());
  }
  if (is_dependency_names(plain)) {
    // Each run of names under one indent on one line.
    std::optional<std::string> names = write_indented_names(plain);
    if (names && estimated_model_tokens(*names) < estimated_model_tokens(slice.text())) {
      return CompressResult::single_text(std::move(*names), name());
    }
    return CompressResult::single_text(prefer_non_expanding(slice.text(), plain), name());
  }
  std::string compact = compact_listing(plain);
  if (compact != plain) return CompressResult::single_text(prefer_non_expanding(slice.text(), compact), name());
  // Every other listing keeps its lines, the runs of them that share a
  // prefix written under it, or its names on one line.
  std::optional<std::string> grouped =
      is_headed_search(plain, kMinPathLines, false)     ? write_headed_search(plain)
      : is_recursive_listing(plain, kMinPathLines, false) ? write_recursive_listing(plain)
                                                          : std::nullopt;
  if (!grouped) grouped = write_shared_prefixes(plain);
  if (!grouped) grouped = write_name_lines(plain);
  // A long listing's entries under the keys of their modes, owners and
  // groups, where that costs less than the runs that share a prefix.
  if (std::optional<std::string> keyed = is_long_listing(plain, kMinPathLines) ? write_long_entries(plain) : std::nullopt;
      keyed && (!grouped || estimated_model_tokens(*keyed) < estimated_model_tokens(*grouped))) {
    grouped = std::move(keyed);
  }
  // A reader pays in model tokens: a names line is a few bytes longer than
  // the lines it joins, and cheaper to read.
  if (!grouped || estimated_model_tokens(*grouped) > estimated_model_tokens(slice.text())) {
    return CompressResult::single_text(prefer_non_expanding(slice.text(), plain), name());
  }
  return CompressResult::single_text(std::move(*grouped), name());
}

std::optional<std::string> LsListingPlugin::restore(std::string_view text, const Dictionary& dict) const {
  return restore_shared_prefixes(text, dict);
}

// A header governs the lines after it: the restore reads the whole text.
RestoreShapes LsListingPlugin::restore_shapes() const { return {kRestored, {}, true}; }

bool LsListingPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  // Both ends may be cut inside a line, which is no entry.
  constexpr std::size_t kCutEnds = 32 * 1024;
  if (head.size() >= kCutEnds && !head.ends_with('\n')) head = head.substr(0, head.rfind('\n') + 1);
  if (tail.size() >= kCutEnds) tail = tail.substr(tail.find('\n') + 1);
  const bool cut = tail.size() >= kCutEnds;
  // A package table's rows are padded to the ruler at its head: a table
  // from its head (past a command line) to its last row.
  return (opens_package_table(head) && is_package_table(head, 1) && ends_with_package_row(tail)) ||
         (is_path_listing(head, kMinPathLines) && is_path_listing(tail, 1)) ||
         (is_long_listing(head, kMinPathLines) && is_long_listing(tail, 1)) ||
         (is_tree_listing(head, kMinPathLines, false) && is_tree_listing(tail, 1, cut)) ||
         (is_recursive_listing(head, kMinPathLines, false) && is_recursive_listing(tail, 1, cut)) ||
         (is_headed_search(head, kMinPathLines, false) && is_headed_search(tail, 1, cut));
}

}  // namespace brevitron
