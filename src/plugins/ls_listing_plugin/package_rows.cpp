#include "plugins/ls_listing_plugin/package_rows.hpp"

#include "core/content_analyzer/listing_shapes.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/split.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace brevitron {
namespace {

// The most columns a kind of row holds, and those of a package table.
constexpr std::size_t kColumns = 9;
constexpr std::size_t kTableColumns = 5;
// How a kind's row stands in the text, and so how it is read and given back.
enum class RowShape { kDpkg, kApt, kUnpacked, kSetUp, kTriggers, kPolicy, kFetched };
// A kind of row: the word its header gives after the count, the columns a
// row holds (the first `columns` of five), in the order of the row, those
// whose values runs of rows may share, and how many lines a row spans.
// Rows of an install's steps or of a policy hold one word a column.
struct TableKind {
  RowShape shape;
  std::string_view open;
  std::size_t columns;
  std::array<std::string_view, kColumns> names;
  std::array<bool, kColumns> shareable;
  std::size_t lines;
};
// A dpkg table shares its status and architecture; an apt listing its
// suite, architecture and flags ("name/suite version arch [flags]").
constexpr TableKind kDpkgTable = {
    RowShape::kDpkg,      " packages", kTableColumns, {"status", "name", "version", "arch", "description"},
    {true, false, false, true, false}, 1};
constexpr TableKind kAptListing = {
    RowShape::kApt,      " packages", kTableColumns, {"name", "suite", "version", "arch", "flags"},
    {false, true, false, true, true}, 1};
// The steps an install prints for each package: the three lines that unpack
// it ("Selecting previously unselected package x.", "Preparing to unpack
// .../07-x_1.0-2_all.deb ...", "Unpacking x (1.0-2) ..."), its setting up and
// the triggers it runs, each naming the package and its version.
constexpr TableKind kUnpacked = {
    RowShape::kUnpacked, " unpacked", 4, {"index", "name", "version", "arch"}, {false, false, false, true}, 3};
constexpr TableKind kSetUp = {RowShape::kSetUp, " set up", 2, {"name", "version"}, {}, 1};
constexpr TableKind kTriggers = {RowShape::kTriggers, " triggers", 2, {"name", "version"}, {}, 1};
// A package's policy where the installed version is the candidate, from one
// archive besides dpkg's status: seven lines that name the package, its
// version, the archive's pin and where the archive is.
constexpr TableKind kPolicy = {RowShape::kPolicy,
                               " installed = candidate",
                               6,
                               {"name", "version", "pin", "archive", "suite", "arch"},
                               {false, false, true, true, true, true},
                               7};
// An archive an install fetches: "Get:7 http://deb.debian.org/debian
// bookworm/main amd64 ruby-full all 1:3.1 [4952 B]".
constexpr TableKind kFetched = {RowShape::kFetched,
                                " fetched",
                                9,
                                {"index", "archive", "suite", "arch", "name", "package-arch", "version", "size",
                                 "unit"},
                                {false, true, true, true, false, true, false, false, true},
                                1};
constexpr std::array<const TableKind*, 7> kKinds = {&kDpkgTable, &kAptListing, &kUnpacked, &kSetUp,
                                                    &kTriggers,  &kPolicy,     &kFetched};
// The kinds of rows that stand anywhere, with no table's head above them.
constexpr std::array<const TableKind*, 5> kInstallSteps = {&kUnpacked, &kSetUp, &kTriggers, &kPolicy, &kFetched};
constexpr std::size_t kStatus = 0;
constexpr std::size_t kArch = 3;
constexpr std::string_view kAptListingOpen = "Listing...";
// The padded columns: all but the description.
constexpr std::size_t kPadded = kTableColumns - 1;
constexpr std::string_view kRulerOpen = "+++-";
constexpr std::string_view kSelecting = "Selecting previously unselected package ";
constexpr std::string_view kPreparing = "Preparing to unpack .../";
constexpr std::string_view kUnpacking = "Unpacking ";
constexpr std::string_view kSettingUp = "Setting up ";
constexpr std::string_view kTriggersFor = "Processing triggers for ";
constexpr std::string_view kStepClose = ") ...";

using Widths = std::array<std::size_t, kPadded>;
using Row = std::array<std::string_view, kColumns>;

// The widths the ruler draws ("+++-=====-===-====-====="), the
// description's aside; nullopt for another line.
std::optional<Widths> read_ruler(std::string_view line) {
  if (!line.starts_with(kRulerOpen)) return std::nullopt;
  Widths widths{};
  std::size_t column = 0;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t end = std::min(line.find('-', at), line.size());
    const std::string_view piece = line.substr(at, end - at);
    const char drawn = column == 0 ? '+' : '=';
    if (piece.empty() || piece.find_first_not_of(drawn) != std::string_view::npos) return std::nullopt;
    if (column < kPadded) widths[column] = piece.size();
    ++column;
    at = end + 1;
  }
  if (column != kTableColumns) return std::nullopt;
  return widths;
}

std::string render(const Row& row, const Widths& widths) {
  std::string line;
  for (std::size_t j = 0; j < kPadded; ++j) {
    line += row[j];
    if (row[j].size() < widths[j]) line.append(widths[j] - row[j].size(), ' ');
    line.push_back(' ');
  }
  line += row[kPadded];
  return line;
}

// A row of the table: four words and the description after them; nullopt
// when padding it back to `widths` would not give the line as it stands.
std::optional<Row> read_row(std::string_view line, const Widths& widths) {
  Row row;
  std::size_t at = 0;
  for (std::size_t j = 0; j < kPadded; ++j) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = std::min(line.find(' ', start), line.size());
    row[j] = line.substr(start, end - start);
    at = end;
  }
  const std::size_t start = line.find_first_not_of(' ', at);
  if (start == std::string_view::npos) return std::nullopt;
  row[kPadded] = line.substr(start);
  // A header gives the status and architecture before the "(" of its columns.
  if (row[kStatus].contains('(') || row[kArch].contains('(') || line.contains('\t')) return std::nullopt;
  if (render(row, widths) != line) return std::nullopt;
  return row;
}

std::string render_apt(const Row& row) { return fmt::format("{}/{} {} {} {}", row[0], row[1], row[2], row[3], row[4]); }

// A row of an apt listing ("adduser/oldstable,now 3.134 all [installed]");
// nullopt for another line, or flags that hold a blank
// ("[installed,upgradable to: 1.2]"), which a header could not share.
std::optional<Row> read_apt_row(std::string_view line) {
  Row row;
  const std::size_t slash = line.find('/');
  if (slash == 0 || slash == std::string_view::npos || line.substr(0, slash).contains(' ')) return std::nullopt;
  row[0] = line.substr(0, slash);
  std::string_view rest = line.substr(slash + 1);
  for (std::size_t j = 1; j < kTableColumns - 1; ++j) {
    const std::size_t blank = rest.find(' ');
    if (blank == 0 || blank == std::string_view::npos) return std::nullopt;
    row[j] = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
  }
  row[kTableColumns - 1] = rest;
  if (!rest.starts_with('[') || !rest.ends_with(']') || rest.contains(' ') || line.contains('\t')) return std::nullopt;
  if (row[1].contains('(') || row[3].contains('(') || render_apt(row) != line) return std::nullopt;
  return row;
}

// A value an install step's row may hold: one word the header and the row
// can give back as it is, no "(" that would end the header's values early, no
// "$" the restore would read as a reference.
bool is_step_value(std::string_view v) {
  return !v.empty() && v.find_first_of(" \t()$") == std::string_view::npos;
}

// The text between `open` and `close` on `line`; nullopt when it does not
// stand there.
std::optional<std::string_view> between(std::string_view line, std::string_view open, std::string_view close) {
  if (line.size() < open.size() + close.size() || !line.starts_with(open) || !line.ends_with(close)) {
    return std::nullopt;
  }
  return line.substr(open.size(), line.size() - open.size() - close.size());
}

// An install step's lines, rendered from its row.
std::string render_step(const Row& row, const TableKind& kind) {
  switch (kind.shape) {
    case RowShape::kUnpacked: {
      // The archive is named without the name's ":arch" and with a
      // version's epoch colon escaped ("1:3.1" is "1%3a3.1").
      const std::string_view stem = row[1].substr(0, row[1].find(':'));
      std::string version;
      for (const char c : row[2]) {
        if (c == ':') {
          version += "%3a";
        } else {
          version.push_back(c);
        }
      }
      return fmt::format("{}{}.\n{}{}-{}_{}_{}.deb ...\n{}{} ({}{}", kSelecting, row[1], kPreparing, row[0], stem,
                         version, row[3], kUnpacking, row[1], row[2], kStepClose);
    }
    case RowShape::kSetUp:
      return fmt::format("{}{} ({}{}", kSettingUp, row[0], row[1], kStepClose);
    case RowShape::kTriggers:
      return fmt::format("{}{} ({}{}", kTriggersFor, row[0], row[1], kStepClose);
    case RowShape::kPolicy:
      return fmt::format("{0}:\n  Installed: {1}\n  Candidate: {1}\n  Version table:\n *** {1} {2}\n"
                         "        {2} {3} {4} {5} Packages\n        100 /var/lib/dpkg/status",
                         row[0], row[1], row[2], row[3], row[4], row[5]);
    case RowShape::kFetched:
      return fmt::format("Get:{} {} {} {} {} {} {} [{} {}]", row[0], row[1], row[2], row[3], row[4], row[5], row[6],
                         row[7], row[8]);
    case RowShape::kDpkg:
    case RowShape::kApt:
      break;
  }
  return {};
}

// The `count` lines from `lines[i]` on, with the breaks between them: a view
// into the text they were split from.
std::string_view lines_from(std::span<const std::string_view> lines, std::size_t i, std::size_t count) {
  const std::string_view last = lines[i + count - 1];
  return {lines[i].data(), static_cast<std::size_t>(last.data() + last.size() - lines[i].data())};
}

// A "name (version) ..." step after `open`.
std::optional<Row> read_named_step(std::string_view line, std::string_view open) {
  const std::optional<std::string_view> inner = between(line, open, kStepClose);
  if (!inner) return std::nullopt;
  const std::size_t paren = inner->find(" (");
  if (paren == std::string_view::npos) return std::nullopt;
  return Row{inner->substr(0, paren), inner->substr(paren + 2), {}, {}, {}};
}

// The row of the install step of `kind` whose lines open at `lines[i]`;
// nullopt for other lines, or a row that would not give them back as they
// stand.
std::optional<Row> read_step(std::span<const std::string_view> lines, std::size_t i, const TableKind& kind) {
  if (lines.size() - i < kind.lines) return std::nullopt;
  std::optional<Row> row;
  switch (kind.shape) {
    case RowShape::kUnpacked: {
      const std::optional<std::string_view> name = between(lines[i], kSelecting, ".");
      const std::optional<Row> unpacked = read_named_step(lines[i + 2], kUnpacking);
      const std::optional<std::string_view> archive = between(lines[i + 1], kPreparing, ".deb ...");
      if (!name || !unpacked || !archive || unpacked->at(0) != *name) return std::nullopt;
      const std::size_t dash = archive->find('-');
      const std::size_t underscore = archive->rfind('_');
      if (dash == std::string_view::npos || underscore == std::string_view::npos || underscore < dash) {
        return std::nullopt;
      }
      row = Row{archive->substr(0, dash), *name, unpacked->at(1), archive->substr(underscore + 1), {}};
      break;
    }
    case RowShape::kSetUp:
      row = read_named_step(lines[i], kSettingUp);
      break;
    case RowShape::kTriggers:
      row = read_named_step(lines[i], kTriggersFor);
      break;
    case RowShape::kFetched: {
      std::string_view rest = lines[i];
      if (!rest.starts_with("Get:") || !rest.ends_with(']')) return std::nullopt;
      rest = rest.substr(4, rest.size() - 5);
      Row words;
      for (std::size_t w = 0; w < kind.columns; ++w) {
        const std::size_t blank = w + 1 < kind.columns ? rest.find(' ') : rest.size();
        if (blank == std::string_view::npos) return std::nullopt;
        words[w] = rest.substr(0, blank);
        rest.remove_prefix(std::min(blank + 1, rest.size()));
      }
      if (!words[7].starts_with('[')) return std::nullopt;
      words[7].remove_prefix(1);
      row = words;
      break;
    }
    case RowShape::kPolicy: {
      // Read from the lines that hold the values; the render checks the rest.
      const std::optional<std::string_view> version = between(lines[i + 1], "  Installed: ", "");
      const std::optional<std::string_view> origin = between(lines[i + 5], "        ", " Packages");
      // A version table that goes on past the archive and dpkg's status
      // holds more than the row could say.
      const bool table_goes_on = lines.size() > i + kind.lines && lines[i + kind.lines].starts_with(' ');
      if (!lines[i].ends_with(':') || !version || !origin || table_goes_on) return std::nullopt;
      std::array<std::string_view, 4> words;
      std::string_view rest = *origin;
      for (std::size_t w = 0; w < words.size(); ++w) {
        const std::size_t blank = w + 1 < words.size() ? rest.find(' ') : rest.size();
        if (blank == std::string_view::npos) return std::nullopt;
        words[w] = rest.substr(0, blank);
        rest.remove_prefix(std::min(blank + 1, rest.size()));
      }
      row = Row{lines[i].substr(0, lines[i].size() - 1), *version, words[0], words[1], words[2], words[3]};
      break;
    }
    case RowShape::kDpkg:
    case RowShape::kApt:
      return std::nullopt;
  }
  if (!row || !std::all_of(row->begin(), row->begin() + static_cast<std::ptrdiff_t>(kind.columns), is_step_value)) {
    return std::nullopt;
  }
  const std::string rendered = render_step(*row, kind);
  if (lines_from(lines, i, kind.lines) != rendered) return std::nullopt;
  return row;
}

// The rows written under one header that gives the values of the `shared`
// columns once.
std::vector<std::string> write_run(std::span<const Row> rows, const std::array<bool, kColumns>& shared,
                                   const TableKind& kind) {
  std::string header = fmt::format("{}{}{}", kSharedPrefixTag, rows.size(), kind.open);
  std::string columns;
  for (std::size_t j = 0; j < kind.columns; ++j) {
    if (shared[j]) {
      fmt::format_to(std::back_inserter(header), " {}", rows.front()[j]);
    } else {
      if (!columns.empty()) columns.push_back(' ');
      columns += kind.names[j];
    }
  }
  std::vector<std::string> out;
  out.reserve(rows.size() + 1);
  out.push_back(fmt::format("{} ({})", header, columns));
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t j = 0; j < kind.columns; ++j) {
      if (shared[j]) continue;
      if (!line.empty()) line.push_back(' ');
      line += row[j];
    }
    out.push_back(std::move(line));
  }
  return out;
}

// A stretch of rows that all read back, each from its lines in `originals`:
// written in runs, each under the values its rows share, cut where that
// costs a model least, a row kept as it stands where no run pays for it.
void write_rows(std::span<const std::string_view> originals, std::span<const Row> rows, const TableKind& kind,
                std::vector<std::string>& out) {
  using Mask = std::size_t;
  constexpr Mask kMasks = Mask{1} << kColumns;
  Mask shareable = 0;
  for (std::size_t j = 0; j < kColumns; ++j) shareable |= kind.shareable[j] ? Mask{1} << j : 0;
  const auto shared_of = [](Mask mask) {
    std::array<bool, kColumns> shared{};
    for (std::size_t j = 0; j < kColumns; ++j) shared[j] = (mask >> j & 1U) != 0;
    return shared;
  };
  const std::size_t n = rows.size();
  // For each set of shared columns: the tokens of each row written under it
  // (summed from the first row) and of a header over a run from each row.
  std::array<std::vector<std::uint64_t>, kMasks> row_sums;
  std::array<std::vector<std::uint64_t>, kMasks> header_tokens;
  for (Mask mask = 0; mask < kMasks; ++mask) {
    if ((mask & ~shareable) != 0) continue;
    row_sums[mask].assign(n + 1, 0);
    header_tokens[mask].resize(n);
    for (std::size_t r = 0; r < n; ++r) {
      const std::vector<std::string> one = write_run(rows.subspan(r, 1), shared_of(mask), kind);
      header_tokens[mask][r] = estimated_model_tokens(one[0]) + 2;
      row_sums[mask][r + 1] = row_sums[mask][r] + estimated_model_tokens(one[1]) + 1;
    }
  }
  // cost[e]: the least that rows [0, e) cost; start[e]: where the run that
  // ends at e starts, and its shared columns (or npos: row e-1 as it stands).
  constexpr std::size_t kMaxRun = 256;
  constexpr Mask kAsIs = kMasks;
  std::vector<std::uint64_t> cost(n + 1, 0);
  std::vector<std::size_t> start(n + 1, 0);
  std::vector<Mask> masks(n + 1, kAsIs);
  for (std::size_t e = 1; e <= n; ++e) {
    cost[e] = cost[e - 1] + estimated_model_tokens(originals[e - 1]) + kind.lines;
    start[e] = e - 1;
    masks[e] = kAsIs;
    Mask uniform = shareable;
    for (std::size_t b = e; b-- > 0 && e - b <= kMaxRun;) {
      for (std::size_t j = 0; j < kColumns; ++j) {
        if (rows[b][j] != rows[e - 1][j]) uniform &= ~(Mask{1} << j);
      }
      const std::uint64_t run = cost[b] + header_tokens[uniform][b] + row_sums[uniform][e] - row_sums[uniform][b];
      if (run < cost[e]) {
        cost[e] = run;
        start[e] = b;
        masks[e] = uniform;
      }
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t e = n; e > 0; e = start[e]) runs.emplace_back(start[e], e);
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const auto [b, e] = *it;
    if (masks[e] == kAsIs) {
      out.emplace_back(originals[b]);
      continue;
    }
    std::vector<std::string> written = write_run(rows.subspan(b, e - b), shared_of(masks[e]), kind);
    out.insert(out.end(), std::make_move_iterator(written.begin()), std::make_move_iterator(written.end()));
  }
}

// The restore's reading of a header: the values it shares, by column, and
// the columns each row keeps.
struct RunHeader {
  const TableKind* kind = nullptr;
  std::size_t count = 0;
  std::array<std::string_view, kColumns> shared{};
  std::vector<std::size_t> own;
};

std::optional<RunHeader> read_header(std::string_view header) {
  if (!header.starts_with(kSharedPrefixTag)) return std::nullopt;
  header.remove_prefix(kSharedPrefixTag.size());
  const std::size_t digits = ascii_digits_at(header, 0);
  if (digits == 0 || digits > 9) return std::nullopt;
  RunHeader run;
  for (std::size_t k = 0; k < digits; ++k) run.count = run.count * 10 + static_cast<std::size_t>(header[k] - '0');
  header.remove_prefix(digits);
  const std::size_t open = header.find(" (");
  if (open == std::string_view::npos || !header.ends_with(')') || run.count == 0) return std::nullopt;
  std::string_view columns = header.substr(open + 2, header.size() - open - 3);
  std::vector<std::string_view> named;
  while (!columns.empty()) {
    const std::size_t blank = std::min(columns.find(' '), columns.size());
    named.push_back(columns.substr(0, blank));
    columns.remove_prefix(std::min(blank + 1, columns.size()));
  }
  // The columns a row keeps, in the table's order; the others take the
  // shared values in that order. A column no run shares is each row's own.
  for (const TableKind* kind : kKinds) {
    if (!header.substr(0, open).starts_with(kind->open)) continue;
    std::string_view rest = header.substr(kind->open.size(), open - kind->open.size());
    std::size_t next = 0;
    bool read = true;
    run.own.clear();
    run.shared = {};
    for (std::size_t j = 0; j < kind->columns && read; ++j) {
      if (next < named.size() && named[next] == kind->names[j]) {
        run.own.push_back(j);
        ++next;
        continue;
      }
      read = kind->shareable[j] && rest.starts_with(' ') && rest.size() >= 2 && rest[1] != ' ';
      if (!read) break;
      rest.remove_prefix(1);
      const std::size_t blank = std::min(rest.find(' '), rest.size());
      run.shared[j] = rest.substr(0, blank);
      rest.remove_prefix(blank);
    }
    if (read && next == named.size() && rest.empty() && !run.own.empty()) {
      run.kind = kind;
      return run;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> read_package_run(std::span<const std::string_view> lines, std::size_t i,
                                            const Dictionary& dict, std::string& out) {
  std::string resolved_header;
  std::string_view header_line = lines[i];
  if (!header_line.starts_with(kSharedPrefixTag)) return std::nullopt;
  if (header_line.contains('$')) {
    resolved_header = dict.resolve_recursive(header_line);
    header_line = resolved_header;
  }
  const std::optional<RunHeader> header = read_header(header_line);
  if (!header || header->count > lines.size() - i - 1) return std::nullopt;
  // A dpkg table's widths are the ruler's over the table the run stands in.
  const bool dpkg = header->kind == &kDpkgTable;
  std::optional<Widths> widths;
  for (std::size_t j = i; dpkg && j-- > 0 && !widths;) {
    if (lines[j].starts_with(kRulerOpen)) widths = read_ruler(lines[j]);
  }
  if (dpkg && !widths) return std::nullopt;
  std::string restored;
  for (std::size_t k = 0; k < header->count; ++k) {
    std::string resolved;
    std::string_view line = lines[i + 1 + k];
    if (line.contains('$')) {
      resolved = dict.resolve_recursive(line);
      line = resolved;
    }
    Row row = header->shared;
    const bool step = header->kind->shape != RowShape::kDpkg && header->kind->shape != RowShape::kApt;
    for (std::size_t n = 0; n < header->own.size(); ++n) {
      const bool last = n + 1 == header->own.size();
      const std::size_t blank = last ? line.size() : line.find(' ');
      if (blank == 0 || blank == std::string_view::npos) return std::nullopt;
      row[header->own[n]] = line.substr(0, blank);
      line.remove_prefix(last ? blank : blank + 1);
    }
    const auto filled = std::span(row).first(header->kind->columns);
    if (std::ranges::any_of(filled, [](std::string_view v) { return v.empty(); })) return std::nullopt;
    if (step && !std::ranges::all_of(filled, is_step_value)) return std::nullopt;
    const std::string rendered = dpkg ? render(row, *widths)
                                 : header->kind == &kAptListing ? render_apt(row)
                                                                : render_step(row, *header->kind);
    for (const std::string_view piece : text::split_at_lf(rendered)) {
      restored.push_back(kLiteralMark);
      restored += piece;
      restored.push_back('\n');
    }
  }
  out += restored;
  return i + 1 + header->count;
}

bool holds_package_steps(std::string_view text, std::size_t min_rows) {
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  std::size_t rows = 0;
  std::size_t step_lines = 0;
  std::size_t filled = 0;
  for (std::size_t i = 0; i < lines.size();) {
    const TableKind* kind = nullptr;
    for (const TableKind* step : kInstallSteps) {
      if (read_step(lines, i, *step)) {
        kind = step;
        break;
      }
    }
    if (kind) {
      ++rows;
      step_lines += kind->lines;
      filled += kind->lines;
      i += kind->lines;
      continue;
    }
    // The archives an install fetches and dpkg's progress over its database
    // are the install's own lines too.
    const bool install_line = lines[i].starts_with("Get:") || lines[i].starts_with("(Reading database ...");
    if (!lines[i].empty() && !install_line) ++filled;
    ++i;
  }
  // A log that quotes a step or two among its own lines is no install.
  return rows >= min_rows && 3 * step_lines >= filled;
}

std::optional<std::string> write_package_rows(std::string_view text) {
  if (text.contains(kLiteralMark) || text.contains('\r')) return std::nullopt;
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  if (std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return l.starts_with(kSharedPrefixTag); })) {
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::optional<Widths> widths;
  bool apt = false;
  bool written = false;
  for (std::size_t i = 0; i < lines.size();) {
    if (std::optional<Widths> ruler = read_ruler(lines[i])) {
      widths = ruler;
      apt = false;
    } else if (lines[i].starts_with(kAptListingOpen)) {
      apt = true;
    }
    std::vector<Row> rows;
    std::vector<std::string_view> originals;
    const TableKind* kind = apt ? &kAptListing : &kDpkgTable;
    std::size_t end = i;
    while ((apt || widths) && end < lines.size()) {
      std::optional<Row> row = apt ? read_apt_row(lines[end]) : read_row(lines[end], *widths);
      if (!row) break;
      rows.push_back(*row);
      originals.push_back(lines[end]);
      ++end;
    }
    // An install's steps, wherever they stand.
    for (std::size_t k = 0; k < kInstallSteps.size() && rows.empty(); ++k) {
      kind = kInstallSteps[k];
      while (std::optional<Row> row = read_step(lines, end, *kind)) {
        rows.push_back(*row);
        originals.push_back(lines_from(lines, end, kind->lines));
        end += kind->lines;
      }
    }
    if (rows.empty()) {
      out.emplace_back(lines[i]);
      ++i;
      continue;
    }
    const std::size_t before = out.size();
    write_rows(originals, rows, *kind, out);
    const auto written_rows = std::span(out).subspan(before);
    written = written || !std::equal(written_rows.begin(), written_rows.end(), originals.begin(), originals.end());
    i = end;
  }
  if (!written) return std::nullopt;
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k > 0) joined.push_back('\n');
    joined += out[k];
  }
  if (text.ends_with('\n')) joined.push_back('\n');
  if (estimated_model_tokens(joined) >= estimated_model_tokens(text)) return std::nullopt;
  return joined;
}

}  // namespace brevitron
