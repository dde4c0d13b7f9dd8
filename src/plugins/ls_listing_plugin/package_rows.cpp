#include "plugins/ls_listing_plugin/package_rows.hpp"

#include "core/content_analyzer/listing_shapes.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace brevitron {
namespace {

// A row's columns, as the table's head names them.
constexpr std::size_t kStatus = 0;
constexpr std::size_t kArch = 3;
constexpr std::size_t kColumns = 5;
constexpr std::array<std::string_view, kColumns> kColumnNames = {"status", "name", "version", "arch", "description"};
// The padded columns: all but the description.
constexpr std::size_t kPadded = kColumns - 1;
constexpr std::string_view kRulerOpen = "+++-";
constexpr std::string_view kPackagesOpen = " packages";
// Fewer rows than this sharing both status and architecture are written
// with the rows around them, each keeping its architecture.
constexpr std::size_t kMinSharedRun = 6;

using Widths = std::array<std::size_t, kPadded>;
using Row = std::array<std::string_view, kColumns>;

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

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
  if (column != kColumns) return std::nullopt;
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

std::uint64_t tokens_of(std::span<const std::string_view> lines) {
  std::uint64_t tokens = 0;
  for (const std::string_view line : lines) tokens += estimated_model_tokens(line) + 1;
  return tokens;
}

std::uint64_t tokens_of(std::span<const std::string> lines) {
  std::uint64_t tokens = 0;
  for (const std::string& line : lines) tokens += estimated_model_tokens(line) + 1;
  return tokens;
}

// The rows written under one header that gives the values of the `shared`
// columns once.
std::vector<std::string> write_run(std::span<const Row> rows, const std::array<bool, kColumns>& shared) {
  std::string header = fmt::format("{}{}{}", kSharedPrefixTag, rows.size(), kPackagesOpen);
  std::string columns;
  for (std::size_t j = 0; j < kColumns; ++j) {
    if (shared[j]) {
      fmt::format_to(std::back_inserter(header), " {}", rows.front()[j]);
    } else {
      if (!columns.empty()) columns.push_back(' ');
      columns += kColumnNames[j];
    }
  }
  std::vector<std::string> out;
  out.reserve(rows.size() + 1);
  out.push_back(fmt::format("{} ({})", header, columns));
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t j = 0; j < kColumns; ++j) {
      if (shared[j]) continue;
      if (!line.empty()) line.push_back(' ');
      line += row[j];
    }
    out.push_back(std::move(line));
  }
  return out;
}

// A stretch of rows that all read back: written in runs, each under the
// values its rows share, where that costs a model less than the lines.
void write_rows(std::span<const std::string_view> lines, std::span<const Row> rows, std::vector<std::string>& out) {
  const auto same = [](const Row& a, const Row& b) { return a[kStatus] == b[kStatus] && a[kArch] == b[kArch]; };
  // A piece of the stretch: [begin, end) of rows, and whether they share both values.
  struct Piece {
    std::size_t begin;
    std::size_t end;
    bool both;
  };
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i + 1;
    while (end < rows.size() && same(rows[end], rows[i])) ++end;
    const bool both = end - i >= kMinSharedRun;
    if (!both && !pieces.empty() && !pieces.back().both) {
      pieces.back().end = end;
    } else {
      pieces.push_back({i, end, both});
    }
    i = end;
  }
  for (const Piece& piece : pieces) {
    const std::span<const Row> run = rows.subspan(piece.begin, piece.end - piece.begin);
    const std::span<const std::string_view> as_is = lines.subspan(piece.begin, run.size());
    std::array<bool, kColumns> shared{};
    shared[kStatus] = std::all_of(run.begin(), run.end(), [&](const Row& r) { return r[kStatus] == run[0][kStatus]; });
    shared[kArch] = piece.both;
    std::vector<std::string> written = write_run(run, shared);
    if (tokens_of(written) < tokens_of(as_is)) {
      out.insert(out.end(), std::make_move_iterator(written.begin()), std::make_move_iterator(written.end()));
    } else {
      out.insert(out.end(), as_is.begin(), as_is.end());
    }
  }
}

// The restore's reading of a header: the values it shares, by column, and
// the columns each row keeps.
struct RunHeader {
  std::size_t count = 0;
  std::array<std::string_view, kColumns> shared{};
  std::vector<std::size_t> own;
};

std::optional<RunHeader> read_header(std::string_view header) {
  if (!header.starts_with(kSharedPrefixTag)) return std::nullopt;
  header.remove_prefix(kSharedPrefixTag.size());
  const std::size_t digits = ascii_digits_at(header, 0);
  if (digits == 0 || digits > 9 || !header.substr(digits).starts_with(kPackagesOpen)) return std::nullopt;
  RunHeader run;
  for (std::size_t k = 0; k < digits; ++k) run.count = run.count * 10 + static_cast<std::size_t>(header[k] - '0');
  header.remove_prefix(digits + kPackagesOpen.size());
  const std::size_t open = header.find(" (");
  if (open == std::string_view::npos || !header.ends_with(')') || run.count == 0) return std::nullopt;
  std::string_view values = header.substr(0, open);
  std::string_view columns = header.substr(open + 2, header.size() - open - 3);
  std::vector<std::string_view> named;
  while (!columns.empty()) {
    const std::size_t blank = std::min(columns.find(' '), columns.size());
    named.push_back(columns.substr(0, blank));
    columns.remove_prefix(std::min(blank + 1, columns.size()));
  }
  // The columns a row keeps, in the table's order; the others take the
  // shared values in that order. Name, version and description are each row's own.
  std::size_t next = 0;
  for (std::size_t j = 0; j < kColumns; ++j) {
    if (next < named.size() && named[next] == kColumnNames[j]) {
      run.own.push_back(j);
      ++next;
      continue;
    }
    if (j != kStatus && j != kArch) return std::nullopt;
    if (!values.starts_with(' ') || values.size() < 2) return std::nullopt;
    values.remove_prefix(1);
    const std::size_t blank = std::min(values.find(' '), values.size());
    run.shared[j] = values.substr(0, blank);
    if (run.shared[j].empty()) return std::nullopt;
    values.remove_prefix(blank);
  }
  if (next != named.size() || !values.empty()) return std::nullopt;
  return run;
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
  // The widths are the ruler's over the table the run stands in.
  std::optional<Widths> widths;
  for (std::size_t j = i; j-- > 0 && !widths;) {
    if (lines[j].starts_with(kRulerOpen)) widths = read_ruler(lines[j]);
  }
  if (!widths) return std::nullopt;
  std::string restored;
  for (std::size_t k = 0; k < header->count; ++k) {
    std::string resolved;
    std::string_view line = lines[i + 1 + k];
    if (line.contains('$')) {
      resolved = dict.resolve_recursive(line);
      line = resolved;
    }
    Row row = header->shared;
    for (std::size_t n = 0; n < header->own.size(); ++n) {
      const bool last = n + 1 == header->own.size();
      const std::size_t blank = last ? line.size() : line.find(' ');
      if (blank == 0 || blank == std::string_view::npos) return std::nullopt;
      row[header->own[n]] = line.substr(0, blank);
      line.remove_prefix(last ? blank : blank + 1);
    }
    if (row[kPadded].empty()) return std::nullopt;
    restored.push_back(kLiteralMark);
    restored += render(row, *widths);
    restored.push_back('\n');
  }
  out += restored;
  return i + 1 + header->count;
}

std::optional<std::string> write_package_rows(std::string_view text) {
  if (text.contains(kLiteralMark) || text.contains('\r')) return std::nullopt;
  const std::vector<std::string_view> lines = split_lines(text);
  if (std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return l.starts_with(kSharedPrefixTag); })) {
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::optional<Widths> widths;
  bool written = false;
  for (std::size_t i = 0; i < lines.size();) {
    if (std::optional<Widths> ruler = read_ruler(lines[i])) widths = ruler;
    std::vector<Row> rows;
    std::size_t end = i;
    while (widths && end < lines.size()) {
      std::optional<Row> row = read_row(lines[end], *widths);
      if (!row) break;
      rows.push_back(*row);
      ++end;
    }
    if (rows.empty()) {
      out.emplace_back(lines[i]);
      ++i;
      continue;
    }
    const std::size_t before = out.size();
    write_rows(std::span(lines).subspan(i, end - i), rows, out);
    written = written || out.size() != before + rows.size() ||
              !std::equal(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), lines.begin() + static_cast<std::ptrdiff_t>(i));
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
