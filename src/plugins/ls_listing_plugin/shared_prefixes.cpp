#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"

#include <fmt/format.h>

#include <span>
#include <vector>

namespace brevitron {
namespace {

// Headers nest this deep at most: a path of a hundred directories repeated
// on two lines would otherwise nest (and be read back) a hundred deep.
constexpr int kMaxDepth = 8;
// What a header costs a model beyond its prefix: "[LS] 27 under " and its line
// break, in model tokens.
constexpr std::size_t kHeaderTokens = 7;
// Longer lines are no entries of a listing.
constexpr std::size_t kMaxPathLine = 4096;

// About what a prefix costs a model each time it is written: paths split into
// pieces of about three bytes.
std::size_t prefix_tokens(std::size_t bytes) { return (bytes + 2) / 3; }

// The number of ASCII digits at `pos` of `s`.
std::size_t digits_at(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size() && text::is_ascii_digit(s[end])) ++end;
  return end - pos;
}

// The end of the path of a search-result line: the ":" of "path:12:" or the
// "-" of "path-12-" (a line of context); npos when the line has neither.
std::size_t match_path_end(std::string_view line) {
  for (std::size_t p = line.find(':'); p != std::string_view::npos; p = line.find(':', p + 1)) {
    if (p == 0) continue;
    const std::size_t n = digits_at(line, p + 1);
    if (n > 0 && p + 1 + n < line.size() && line[p + 1 + n] == ':') return p;
    // A blank in the path: prose ("Note: 12:"), not a file.
    if (line.substr(0, p).contains(' ')) break;
  }
  for (std::size_t p = line.find('-'); p != std::string_view::npos; p = line.find('-', p + 1)) {
    if (p == 0) continue;
    const std::size_t n = digits_at(line, p + 1);
    if (n > 0 && p + 1 + n < line.size() && line[p + 1 + n] == '-' && line.substr(0, p).contains('.')) return p;
  }
  return std::string_view::npos;
}

// Whether the text after "path:12:" opens like a compiler's or a type
// checker's diagnostic ("5: error: ...", " error: ..."): those tools have
// readers of their own.
bool opens_diagnostic(std::string_view rest) {
  const std::size_t column = digits_at(rest, 0);
  if (column > 0 && column < rest.size() && rest[column] == ':') return true;
  return rest.starts_with(" error:") || rest.starts_with(" warning:") || rest.starts_with(" note:");
}

bool has_control_byte(std::string_view line) {
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && c != '\t' && c != '\r') return true;
  }
  return false;
}

// The lengths at which `line` may be cut into a prefix shared with the lines
// after it: after each "/" of its path, and after the ":" that ends the path
// of a search result. Every cut leaves some of the line.
std::vector<std::size_t> cuts_of(std::string_view line) {
  std::vector<std::size_t> cuts;
  const PathLineKind kind = path_line_kind(line);
  if (kind == PathLineKind::kNone) return cuts;
  const std::size_t path_end = kind == PathLineKind::kMatch ? match_path_end(line) : line.size();
  for (std::size_t p = line.find('/'); p != std::string_view::npos && p < path_end; p = line.find('/', p + 1)) {
    if (p + 1 < line.size()) cuts.push_back(p + 1);
  }
  if (kind == PathLineKind::kMatch && line[path_end] == ':') cuts.push_back(path_end + 1);
  return cuts;
}

// Writes `lines` to `out`, each run that shares a prefix (the cut of the
// run's first line that saves the most) under a header, the run's rest
// grouped the same way one level down.
void group_lines(std::span<const std::string_view> lines, int depth, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    std::size_t best_cut = 0;
    std::size_t best_run = 0;
    std::size_t best_saving = 0;
    if (depth < kMaxDepth) {
      for (const std::size_t cut : cuts_of(line)) {
        const std::string_view prefix = line.substr(0, cut);
        std::size_t run = 1;
        while (i + run < lines.size() && lines[i + run].size() > cut && lines[i + run].starts_with(prefix)) ++run;
        const std::size_t cost = prefix_tokens(cut);
        const std::size_t written = run * cost;
        const std::size_t header = kHeaderTokens + cost;
        if (written > header && written - header > best_saving) {
          best_saving = written - header;
          best_cut = cut;
          best_run = run;
        }
      }
    }
    if (best_run < 2) {
      out.emplace_back(line);
      ++i;
      continue;
    }
    std::vector<std::string_view> rest;
    rest.reserve(best_run);
    for (std::size_t j = i; j < i + best_run; ++j) rest.push_back(lines[j].substr(best_cut));
    const std::size_t header_at = out.size();
    out.emplace_back();
    group_lines(rest, depth + 1, out);
    out[header_at] = fmt::format("{}{} under {}", kSharedPrefixTag, out.size() - header_at - 1, line.substr(0, best_cut));
    i += best_run;
  }
}

// The count and prefix of a header line.
struct Header {
  std::size_t count = 0;
  std::string_view prefix;
};

std::optional<Header> read_header(std::string_view line) {
  if (!line.starts_with(kSharedPrefixTag)) return std::nullopt;
  line.remove_prefix(kSharedPrefixTag.size());
  const std::size_t n = digits_at(line, 0);
  constexpr std::string_view kUnder = " under ";
  if (n == 0 || n > 9 || !line.substr(n).starts_with(kUnder)) return std::nullopt;
  Header header;
  for (std::size_t k = 0; k < n; ++k) header.count = header.count * 10 + static_cast<std::size_t>(line[k] - '0');
  header.prefix = line.substr(n + kUnder.size());
  if (header.count == 0 || header.prefix.empty()) return std::nullopt;
  return header;
}

// A line read back: its text, and whether a header stood over it.
struct ReadLine {
  std::string text;
  bool restored = false;
};

// The lines that `lines` stand for, headers read back, each as its whole
// text; a literal line keeps its mark in front.
void expand_lines(std::span<const std::string_view> lines, int depth, std::vector<ReadLine>& out) {
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::optional<Header> header = depth <= kMaxDepth ? read_header(lines[i]) : std::nullopt;
    if (!header || header->count > lines.size() - i - 1) {
      out.push_back({std::string(lines[i]), depth > 0});
      ++i;
      continue;
    }
    const std::size_t first = out.size();
    expand_lines(lines.subspan(i + 1, header->count), depth + 1, out);
    for (std::size_t k = first; k < out.size(); ++k) {
      std::string& s = out[k].text;
      s.insert(is_literal_line(s) ? 1 : 0, header->prefix);
    }
    i += 1 + header->count;
  }
}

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

// Whether a line is a command line that heads a tool's output: "$ find .",
// "grep -rn x src".
bool is_listing_command(std::string_view line) {
  if (line.starts_with("$ ")) line.remove_prefix(2);
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  for (const std::string_view tool : {"find", "fd", "fdfind", "git", "grep", "egrep", "rg", "ls", "du", "tree"}) {
    if (word == tool) return true;
  }
  return false;
}

}  // namespace

PathLineKind path_line_kind(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty() || line.size() > kMaxPathLine || has_control_byte(line)) return PathLineKind::kNone;
  const auto first = static_cast<unsigned char>(line.front());
  if (first == ' ' || first == '\t' || line.back() == ' ') return PathLineKind::kNone;
  const std::size_t path_end = match_path_end(line);
  if (path_end != std::string_view::npos) {
    const std::string_view path = line.substr(0, path_end);
    const std::size_t number_end = line.find(line[path_end], path_end + 1);
    if (path.contains(' ') || path.contains('\t') || opens_diagnostic(line.substr(number_end + 1))) {
      return PathLineKind::kNone;
    }
    return PathLineKind::kMatch;
  }
  if (line.contains('\t')) return PathLineKind::kNone;
  // Blanks stand in names under an absolute or explicitly relative path only;
  // elsewhere a blank makes prose or a tool's report line.
  const bool rooted = line.starts_with('/') || line.starts_with("./") || line.starts_with("../");
  if (!rooted && line.contains(' ')) return PathLineKind::kNone;
  if (line.ends_with(':') || line.contains("  ") || line.contains("::")) return PathLineKind::kNone;
  return PathLineKind::kPath;
}

bool is_path_listing(std::string_view text, std::size_t min_lines) {
  std::size_t entries = 0;
  std::size_t with_separator = 0;
  bool first = true;
  bool listing = true;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    const bool head = first;
    first = false;
    if (line.empty() || line == "\r" || line == "--") return true;
    if (head && is_listing_command(line)) return true;
    if (path_line_kind(line) == PathLineKind::kNone) {
      listing = false;
      return false;
    }
    ++entries;
    if (line.contains('/')) ++with_separator;
    return true;
  });
  return listing && entries >= min_lines && 2 * with_separator >= entries;
}

std::optional<std::string> write_shared_prefixes(std::string_view text) {
  if (text.contains(kSharedPrefixTag) || text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = split_lines(text);
  std::vector<std::string> out;
  out.reserve(lines.size());
  group_lines(lines, 0, out);
  if (out.size() == lines.size()) return std::nullopt;
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += out[i];
  }
  if (text.ends_with('\n')) joined.push_back('\n');
  return joined;
}

std::optional<std::string> restore_shared_prefixes(std::string_view text, const Dictionary& dict) {
  if (!text.starts_with(kSharedPrefixTag) && !text.contains(std::string("\n").append(kSharedPrefixTag))) {
    return std::nullopt;
  }
  const std::vector<std::string_view> lines = split_lines(text);
  std::vector<ReadLine> out;
  out.reserve(lines.size());
  expand_lines(lines, 0, out);
  if (out.size() == lines.size()) return std::nullopt;
  // The lines that a header stood over are final: literal, their references
  // expanded. The others keep their bytes.
  std::string joined;
  joined.reserve(text.size() * 2);
  for (const ReadLine& line : out) {
    if (line.restored && !is_literal_line(line.text)) {
      append_literal_line(joined, line.text, dict);
    } else {
      joined += line.text;
      joined.push_back('\n');
    }
  }
  if (!text.ends_with('\n') && !out.back().restored) joined.pop_back();
  return joined;
}

}  // namespace brevitron
