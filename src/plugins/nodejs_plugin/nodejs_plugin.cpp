#include "plugins/nodejs_plugin/nodejs_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/path_compressor/path_compressor.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/counts.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// The lines from a summariser's trigger line to the end of the slice.
using Lines = std::span<const std::string_view>;

// What a summariser writes (whole lines, each ending in LF) in place of the
// first `consumed` lines it was given. The package installs and the
// TypeScript compiler give a summary only when it is shorter than the lines it
// replaces; the linter, bundler and test runners whenever they recognised a run.
struct Summary {
  std::string text;
  std::size_t consumed = 0;
};

constexpr float kConfidence = 0.85F;
// A linter's findings, this many at least, are the path reader's.
constexpr std::size_t kMinFindingLines = 5;
// Shorter lines cannot hold any of the container prefixes.
constexpr std::size_t kMinContainerLine = 5;
// Exception traces show their frames near the top; looking further only costs time.
constexpr std::size_t kTraceSampleLines = 30;
constexpr std::size_t kMinTraceFrames = 2;

constexpr int kEslintKeptProblems = 10;
constexpr std::size_t kEslintShownLines = 5;
constexpr std::size_t kEslintTopRules = 2;
constexpr std::size_t kWebpackListedAssets = 2;
constexpr std::size_t kJestSummaryWindow = 5;
// Non-blank lines at the head of a whole Jest run up to its first suite verdict
// (npm's two script lines, then the verdict), and at its tail from "Test Suites:"
// to the last line (a blank line may stand among Jest's closing lines).
constexpr std::size_t kJestHeadLines = 3;
constexpr std::size_t kJestTailLines = 8;
constexpr std::size_t kVitestSummaryWindow = 10;

constexpr std::string_view kCheck = "\u2713 ";  // ✓ and a blank
constexpr std::string_view kCross = "\u2717 ";  // ✗ and a blank
constexpr std::string_view kDown = "\u2193 ";   // ↓ and a blank
constexpr std::string_view kHeavyCross = "\u2716";  // ✖, ESLint's closing count
// Jest's --verbose marks of a skipped and a todo test; a passing one is kCheck.
constexpr std::string_view kJestSkipMark = "\u25cb ";  // ○ and a blank
constexpr std::string_view kJestTodoMark = "\u270e ";  // ✎ and a blank
// Jest repeats every failure under this heading when several suites ran.
constexpr std::string_view kJestFailureSummary = "Summary of all failing tests";
// The heading of one failure's report: "● cart 7 › total of file 7".
constexpr std::string_view kJestFailureMark = "\u25cf ";

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// An ASCII case-insensitive substring test; `lower_needle` is lower case.
bool contains_ascii_ci(std::string_view text, std::string_view lower_needle) {
  const auto it = std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(), [](char a, char b) {
    return text::ascii_lower(a) == b;
  });
  return it != text.end() || lower_needle.empty();
}

using infra_tools_common::parse_count;

// A signed decimal (optional sign) that fits 32 bits.
std::optional<std::int32_t> parse_i32(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The first word of `text` that is a count, as a signed 32-bit number: 0 when
// it does not fit, nullopt when there is no such word.
std::optional<std::int32_t> first_count_i32(std::string_view text) {
  const std::optional<std::uint64_t> value = infra_tools_common::first_count(text);
  if (!value) return std::nullopt;
  if (*value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  return static_cast<std::int32_t>(*value);
}

std::string_view word_at(std::string_view text, std::size_t index) {
  const std::vector<std::string_view> words = text::split_whitespace(text);
  return index < words.size() ? words[index] : std::string_view{};
}

// The text between the first " in " and the next one (or the end); nullopt without " in ".
std::optional<std::string_view> after_in(std::string_view line) {
  constexpr std::string_view kIn = " in ";
  const std::size_t at = line.find(kIn);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kIn.size());
  return rest.substr(0, rest.find(kIn));
}

bool starts_with_numeric(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  return text::is_numeric(text::decode_at(text, pos));
}

// The first line of the slice that each summariser's size rule measures against.
std::size_t line_cost(std::string_view line) { return line.size() + 1; }

std::optional<Summary> if_shorter(std::string text, std::size_t consumed, std::size_t input_size) {
  if (text.size() >= input_size) return std::nullopt;
  return Summary{std::move(text), consumed};
}

bool is_tsc_diagnostic(std::string_view line) {
  return contains(line, " - error TS") || contains(line, " - warning TS");
}

// The file of a diagnostic as tsc writes it without colours ("--pretty
// false", or its output piped): "src/a.ts(3,7): error TS2304: ...". Empty
// for any other line.
std::string_view tsc_plain_file(std::string_view line) {
  std::size_t at = line.find("): error TS");
  if (at == std::string_view::npos) at = line.find("): warning TS");
  if (at == std::string_view::npos) return {};
  const std::size_t open = line.rfind('(', at);
  if (open == std::string_view::npos || open == 0 || text::is_ascii_whitespace(line.front())) return {};
  const std::string_view place = line.substr(open + 1, at - open - 1);  // "3,7"
  const std::size_t comma = place.find(',');
  const auto digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (comma == std::string_view::npos || !digits(place.substr(0, comma)) || !digits(place.substr(comma + 1))) {
    return {};
  }
  return line.substr(0, open);
}

bool is_tsc_plain_diagnostic(std::string_view line) { return !tsc_plain_file(line).empty(); }

// What the compiler prints under a diagnostic: blank lines, indented message
// chains, related locations and squiggles, and code lines behind their line
// number gutter ("12   count = 3;"). Anything else is the next tool's output,
// which must not disappear with the diagnostic when no "Found N errors" follows.
bool is_tsc_excerpt(std::string_view line) {
  if (text::is_blank(line)) return true;
  std::size_t pos = 0;
  if (text::is_unicode_whitespace(text::decode_at(line, pos))) return true;
  std::size_t digits = 0;
  while (digits < line.size() && text::is_ascii_digit(line[digits])) ++digits;
  return digits > 0 && (digits == line.size() || line[digits] == ' ');
}

// "path:line:column", as tsc names a place in its pretty form.
bool is_tsc_place(std::string_view place) {
  if (place.empty() || place.find(' ') != std::string_view::npos) return false;
  const std::size_t column = place.rfind(':');
  if (column == std::string_view::npos || column == 0) return false;
  const std::size_t row = place.rfind(':', column - 1);
  const auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return row != std::string_view::npos && row != 0 && digits(place.substr(row + 1, column - row - 1)) &&
         digits(place.substr(column + 1));
}

// A place a diagnostic refers to, indented under it in the pretty form:
// "  src/a.ts:1:74 - 'timeout' is declared here.".
bool is_tsc_related_location(std::string_view line) {
  if (line.empty() || !text::is_ascii_whitespace(line.front())) return false;
  const std::string_view t = text::trim(line);
  const std::size_t dash = t.find(" - ");
  return dash != std::string_view::npos && is_tsc_place(t.substr(0, dash));
}

// The same place as tsc 3 and 4 print it: the place alone on its line, its
// code excerpt under it, and then its message, indented
// ("    'timeout' is declared here.").
bool is_tsc_related_place(std::string_view line) {
  return !line.empty() && text::is_ascii_whitespace(line.front()) && is_tsc_place(text::trim(line));
}

// A line of a code excerpt: the line number gutter ("12 count = 3;", the
// number alone on an empty line) or the squiggle under the code ("~~~~").
bool is_tsc_excerpt_code(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.empty() || t.find_first_not_of('~') == std::string_view::npos) return true;
  std::size_t digits = 0;
  while (digits < t.size() && text::is_ascii_digit(t[digits])) ++digits;
  return digits > 0 && (digits == t.size() || t[digits] == ' ');
}

bool is_jest_or_vitest_fail_banner(std::string_view trimmed) {
  return trimmed.starts_with("FAIL") && contains(trimmed, "Tests failed");
}


std::optional<Summary> compress_pnpm_install(Lines lines) {
  std::size_t input_size = 0;
  std::size_t consumed = 0;
  std::uint64_t deprecated = 0;
  std::optional<std::string_view> packages;
  std::optional<std::string_view> progress;
  std::optional<std::string_view> done;
  for (std::string_view line : lines) {
    input_size += line_cost(line);
    const std::string_view t = text::trim(line);
    // pnpm opens each such line with its level; a "DEPRECATED" comment in code is no warning of its.
    if (t.starts_with("WARN") && contains_ascii_ci(t, "deprecated")) {
      ++deprecated;
    } else if (t.starts_with("Packages: ")) {
      packages = t;
    } else if (t.starts_with("Progress: ")) {
      progress = t;
    } else if (t.starts_with("Done in ")) {
      done = t;
      ++consumed;
      break;
    } else if (!t.empty() &&
               !text::starts_with_any(t, {"Lockfile is up to date", "Already up to date", "Resolution step", "Packages are"})) {
      break;
    }
    ++consumed;
  }
  if (!packages && deprecated == 0) return std::nullopt;
  std::string text = fmt::format("[PNPM] install deprecated={}{}\n", deprecated,
                                 packages ? fmt::format(" {}", *packages) : std::string());
  if (progress) fmt::format_to(std::back_inserter(text), "{}\n", *progress);
  if (done) fmt::format_to(std::back_inserter(text), "{}\n", *done);
  return if_shorter(std::move(text), consumed, input_size);
}

std::optional<Summary> compress_yarn_install(Lines lines) {
  std::size_t input_size = 0;
  std::size_t consumed = 0;
  std::uint64_t warnings = 0;
  std::uint64_t steps = 0;
  std::optional<std::string_view> done;
  for (std::string_view line : lines) {
    input_size += line_cost(line);
    const std::string_view t = text::trim(line);
    if (t.empty() || t.starts_with("yarn install") || t.starts_with("success ") || t.starts_with("info ")) {
      // Banner, progress chatter: consumed without a trace.
    } else if (t.starts_with("warning ")) {
      ++warnings;
    } else if (t.starts_with("[") && contains(t, "/4]")) {
      ++steps;
    } else if (t.starts_with("Done in ")) {
      done = t;
      ++consumed;
      break;
    } else {
      break;
    }
    ++consumed;
  }
  if (warnings == 0 && steps == 0) return std::nullopt;
  std::string text = fmt::format("[YARN] install warnings={} steps={}\n", warnings, steps);
  if (done) fmt::format_to(std::back_inserter(text), "{}\n", *done);
  return if_shorter(std::move(text), consumed, input_size);
}

std::optional<Summary> compress_npm_install(Lines lines) {
  std::size_t input_size = 0;
  std::size_t consumed = 0;
  std::uint64_t deprecated = 0;
  std::uint64_t added = 0;
  std::string_view duration;
  std::optional<std::string_view> audit;
  for (std::string_view line : lines) {
    input_size += line_cost(line);
    if (contains(line, "npm WARN deprecated")) {
      ++deprecated;
    } else if (line.starts_with('>')) {
      // A lifecycle script banner.
    } else if (line.starts_with("added ") && contains(line, " packages")) {
      if (const std::optional<std::uint64_t> count = parse_count(word_at(line, 1))) added = *count;
      if (const std::optional<std::string_view> took = after_in(line)) duration = text::trim(*took);
    } else if (contains(line, "packages are looking for funding") || contains(line, "run `npm fund`")) {
      // Funding notice.
    } else if (contains(line, "found ") && contains(line, " vulnerabilities")) {
      audit = text::trim(line);
      ++consumed;
      break;
    } else if (!text::is_blank(line)) {
      break;
    }
    ++consumed;
  }
  if (added == 0) return std::nullopt;
  // One or two deprecations are not worth a line of their own.
  constexpr std::uint64_t kMinNotedDeprecations = 3;
  std::string text;
  if (deprecated >= kMinNotedDeprecations) {
    fmt::format_to(std::back_inserter(text), "[NPM] {} deprecation warnings suppressed\n", deprecated);
  }
  fmt::format_to(std::back_inserter(text), "added {} packages", added);
  if (!duration.empty()) fmt::format_to(std::back_inserter(text), " in {}", duration);
  text.push_back('\n');
  if (audit) fmt::format_to(std::back_inserter(text), "{}\n", *audit);
  return if_shorter(std::move(text), consumed, input_size);
}

std::optional<Summary> compress_tsc_output_v2(Lines lines) {
  std::size_t input_size = 0;
  std::size_t pos = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::vector<std::string_view> kept;
  while (pos < lines.size() && is_tsc_diagnostic(lines[pos])) {
    const std::string_view diagnostic = lines[pos];
    if (contains(diagnostic, " - error TS")) {
      ++errors;
    } else {
      ++warnings;
    }
    // Every diagnostic is kept: each names a place to fix, and the count
    // above them must be the number listed. The code excerpts go.
    kept.push_back(diagnostic);
    input_size += line_cost(diagnostic);
    ++pos;
    // The indented lines right under it, before the first blank line, are
    // the rest of its message ("Property 'units' is missing in type ..."):
    // often the reason itself, so they stay with it.
    while (pos < lines.size() && !text::is_blank(lines[pos]) && !is_tsc_diagnostic(lines[pos]) &&
           text::is_ascii_whitespace(lines[pos].front())) {
      kept.push_back(lines[pos]);
      input_size += line_cost(lines[pos]);
      ++pos;
    }
    bool in_related = false;
    while (pos < lines.size() && !is_tsc_diagnostic(lines[pos]) && !lines[pos].starts_with("Found ") &&
           !lines[pos].starts_with("error Command") && is_tsc_excerpt(lines[pos])) {
      // A place the diagnostic points to besides its own ("'unit' is
      // declared here") stays; its code excerpt goes. In the older form the
      // message stands under the excerpt, after the place.
      if (is_tsc_related_location(lines[pos])) {
        kept.push_back(lines[pos]);
        in_related = false;
      } else if (is_tsc_related_place(lines[pos])) {
        kept.push_back(lines[pos]);
        in_related = true;
      } else if (in_related && !is_tsc_excerpt_code(lines[pos])) {
        kept.push_back(lines[pos]);
      }
      input_size += line_cost(lines[pos]);
      ++pos;
    }
  }
  if (pos < lines.size() && lines[pos].starts_with("Found ") && contains(lines[pos], " errors")) {
    input_size += line_cost(lines[pos]);
    ++pos;
  }
  if (errors == 0 && warnings == 0) return std::nullopt;
  std::string text = fmt::format("[TSC] {} errors, {} warnings\n", errors, warnings);
  for (std::string_view line : kept) fmt::format_to(std::back_inserter(text), "{}\n", line);
  if (std::optional<Summary> summary = if_shorter(std::move(text), pos, input_size)) return summary;
  // Not worth a summary: the run's lines come back as they were, all taken
  // at once, so the next line is not read again as the start of a run.
  std::string verbatim;
  for (std::string_view line : lines.first(pos)) fmt::format_to(std::back_inserter(verbatim), "{}\n", line);
  return Summary{std::move(verbatim), pos};
}

// tsc's diagnostics without colours, one a line with the rest of a message
// on indented lines under it, in file order. Each stays under the count,
// grouped under its file, which is written once: "src/a.ts" then
// "(3,7): error TS2304: Cannot find name 'foo'.".
std::optional<Summary> compress_tsc_plain_output(Lines lines) {
  std::size_t input_size = 0;
  std::size_t pos = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::string body;
  std::string_view file;
  while (pos < lines.size()) {
    const std::string_view diagnostic = lines[pos];
    const std::string_view this_file = tsc_plain_file(diagnostic);
    if (this_file.empty()) break;
    if (contains(diagnostic.substr(this_file.size()), "): error TS")) {
      ++errors;
    } else {
      ++warnings;
    }
    if (this_file != file) fmt::format_to(std::back_inserter(body), "{}\n", this_file);
    file = this_file;
    fmt::format_to(std::back_inserter(body), "{}\n", diagnostic.substr(this_file.size()));
    input_size += line_cost(diagnostic);
    ++pos;
    while (pos < lines.size() && !text::is_blank(lines[pos]) && text::is_ascii_whitespace(lines[pos].front())) {
      fmt::format_to(std::back_inserter(body), "{}\n", lines[pos]);
      input_size += line_cost(lines[pos]);
      ++pos;
    }
  }
  if (errors + warnings == 0) return std::nullopt;
  std::string text = fmt::format("[TSC] {} errors, {} warnings\n", errors, warnings);
  text += body;
  if (std::optional<Summary> summary = if_shorter(std::move(text), pos, input_size)) return summary;
  std::string verbatim;
  for (std::string_view line : lines.first(pos)) fmt::format_to(std::back_inserter(verbatim), "{}\n", line);
  return Summary{std::move(verbatim), pos};
}

std::optional<Summary> compress_eslint_output(Lines lines) {
  int errors = 0;
  int warnings = 0;
  // Rule counts in first-seen order, so equal counts keep a fixed order.
  std::vector<std::pair<std::string_view, std::uint64_t>> rules;
  std::unordered_map<std::string_view, std::size_t> rule_index;
  std::vector<std::string_view> kept;
  std::size_t consumed = 0;
  for (std::string_view line : lines) {
    const std::string_view t = text::trim(line);
    if (!line.empty() && line.starts_with('/') && contains(line, ".js")) {
      if (errors + warnings < static_cast<int>(kEslintShownLines)) kept.push_back(line);
    } else if (starts_with_numeric(t)) {
      if (contains(line, "  error  ")) {
        ++errors;
        const std::vector<std::string_view> words = text::split_whitespace(line);
        const auto [it, added] = rule_index.emplace(words.back(), rules.size());
        if (added) rules.emplace_back(words.back(), 0);
        ++rules[it->second].second;
      } else if (contains(line, "  warning  ")) {
        ++warnings;
      }
      if (errors + warnings <= kEslintKeptProblems) kept.push_back(line);
    } else if (!t.empty()) {
      if (line.starts_with(kHeavyCross) && contains(line, " problems")) ++consumed;
      break;
    }
    ++consumed;
  }
  if (errors == 0 && warnings == 0) return std::nullopt;
  const int total = errors + warnings;
  std::string text = fmt::format("[ESLINT] {} problems ({} errors, {} warnings)\n", total, errors, warnings);
  if (!rules.empty()) {
    std::stable_sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> top;
    for (std::size_t i = 0; i < rules.size() && i < kEslintTopRules; ++i) {
      top.push_back(fmt::format("{} ({})", rules[i].first, rules[i].second));
    }
    fmt::format_to(std::back_inserter(text), "[ESLINT] Top errors: {}\n", fmt::join(top, ", "));
  }
  if (total > kEslintKeptProblems) {
    fmt::format_to(std::back_inserter(text), "(first 5 errors shown, {} suppressed)\n", total - kEslintKeptProblems);
  }
  for (std::size_t i = 0; i < kept.size() && i < kEslintShownLines; ++i) {
    fmt::format_to(std::back_inserter(text), "{}\n", kept[i]);
  }
  return Summary{std::move(text), consumed};
}

bool is_size_unit(std::string_view word) {
  return word == "bytes" || word == "KiB" || word == "MiB" || word == "GiB" || word == "kB" || word == "MB";
}

std::optional<Summary> compress_webpack_output(Lines lines) {
  std::vector<std::string> assets;
  std::uint64_t modules = 0;
  std::string_view time_word;
  std::string_view closing;
  std::size_t consumed = 0;
  for (std::string_view line : lines) {
    if (line.starts_with("asset ")) {
      if (assets.size() < kWebpackListedAssets) {
        const std::vector<std::string_view> words = text::split_whitespace(line.substr(6));
        // The size keeps its unit: "140" alone could be bytes or KiB.
        if (words.size() >= 3 && is_size_unit(words[2])) {
          assets.push_back(fmt::format("{} ({} {})", words[0], words[1], words[2]));
        } else if (words.size() >= 2) {
          assets.push_back(fmt::format("{} ({})", words[0], words[1]));
        }
      }
    } else if (contains(line, " modules")) {
      if (const std::optional<std::uint64_t> count = parse_count(word_at(line, 0))) modules += *count;
    } else if (contains(line, "webpack ") && contains(line, " compiled")) {
      if (const std::optional<std::string_view> took = after_in(line)) time_word = word_at(*took, 0);
      closing = text::trim(line);
      ++consumed;
      break;
    } else if (!text::is_blank(line) && !line.starts_with("  ")) {
      break;
    }
    ++consumed;
  }
  if (assets.empty() && modules == 0) return std::nullopt;
  std::string text;
  if (modules > 0) {
    fmt::format_to(std::back_inserter(text), "[WEBPACK] Built {} modules", modules);
    if (const std::size_t ms = time_word.rfind("ms"); ms != std::string_view::npos) {
      std::string_view number = time_word.substr(0, ms);
      if (number.starts_with('+')) number.remove_prefix(1);
      double millis = 0;
      const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), millis);
      if (!number.empty() && ec == std::errc() && end == number.data() + number.size()) {
        fmt::format_to(std::back_inserter(text), " in {:.3f}s", millis / 1000.0);
      }
    }
    text += " (details suppressed)\n";
  }
  if (!assets.empty()) fmt::format_to(std::back_inserter(text), "[WEBPACK] Main assets: {}\n", fmt::join(assets, ", "));
  // webpack's own verdict ("compiled successfully", "compiled with 2 errors") stays as printed.
  if (!closing.empty()) fmt::format_to(std::back_inserter(text), "{}\n", closing);
  return Summary{std::move(text), consumed};
}


// "[JEST] Failed suites: a.test.js, b.test.js (see details below)" (or
// Vitest's heading) and the kept lines of the failures under it.
void append_failures(std::string& text, std::string_view heading, const std::vector<std::string_view>& names,
                     const std::vector<std::string_view>& details) {
  if (!names.empty()) {
    fmt::format_to(std::back_inserter(text), "{} {} (see details below)\n", heading, fmt::join(names, ", "));
  }
  for (std::string_view line : details) fmt::format_to(std::back_inserter(text), "{}\n", line);
}

constexpr std::size_t kNoRepeat = std::numeric_limits<std::size_t>::max();

// A Jest run up to its "Test Suites:" line: the suites that failed, the lines
// kept (failures, notices, skipped and todo tests) and the count of passing
// lines left out.
struct JestBody {
  std::vector<std::string_view> failed_names;
  std::vector<std::string_view> details;
  std::size_t omitted = 0;
  bool failing = false;
  // Where "Summary of all failing tests" starts among the details, and the
  // "FAIL" lines under it.
  std::size_t repeat_from = kNoRepeat;
  std::size_t repeated_verdicts = 0;
  // After "Test Suites:"; empty when the run never reaches it.
  std::string_view suites_line;
  // The index after the "Test Suites:" line.
  std::size_t end = 0;

  void read_failed_suite(std::string_view trimmed) {
    if (repeat_from != kNoRepeat) ++repeated_verdicts;
    // Jest names a failed suite again in its failure summary.
    if (const std::string_view name = word_at(trimmed.substr(5), 0);
        !name.empty() && std::find(failed_names.begin(), failed_names.end(), name) == failed_names.end()) {
      failed_names.push_back(name);
    }
    failing = true;
  }

  void read(std::string_view line) {
    const std::string_view t = text::trim(line);
    if (t.starts_with("PASS ")) {
      failing = false;
      ++omitted;
    } else if (t.starts_with("FAIL ")) {
      read_failed_suite(t);
    } else if (t.starts_with(kCheck)) {
      ++omitted;  // a passing test of a --verbose listing
    } else if (line.starts_with(kJestFailureSummary)) {
      failing = true;
      repeat_from = details.size();
      details.push_back(line);
    } else if (failing) {
      details.push_back(line);
    } else if (t.empty()) {
      return;
    } else if (line.starts_with(' ') || line.starts_with('\t')) {
      // The --verbose listing of a passing suite: its describe titles go, skipped and todo tests stay.
      if (text::starts_with_any(t, {kJestSkipMark, kJestTodoMark})) {
        details.push_back(line);
      } else {
        ++omitted;
      }
    } else {
      details.push_back(line);  // the run's own notices, such as a worker that failed to exit
    }
  }

  // Under "Summary of all failing tests" Jest repeats each failure shown above;
  // when every one of them was, the repeat goes, and the count of its lines is
  // returned. A failure first met there stays.
  std::size_t drop_repeated_failures() {
    if (repeat_from >= details.size()) return 0;
    const auto is_heading = [](std::string_view l) { return text::trim_start(l).starts_with(kJestFailureMark); };
    std::unordered_set<std::string_view> shown;
    for (std::size_t i = 0; i < repeat_from; ++i) {
      if (is_heading(details[i])) shown.insert(text::trim(details[i]));
    }
    const bool all_shown = std::all_of(details.begin() + static_cast<std::ptrdiff_t>(repeat_from) + 1, details.end(),
                                       [&](std::string_view l) { return !is_heading(l) || shown.contains(text::trim(l)); });
    if (!all_shown) return 0;
    const std::size_t repeated = details.size() - repeat_from + repeated_verdicts;
    details.resize(repeat_from);
    return repeated;
  }
};

JestBody read_jest_body(Lines lines) {
  constexpr std::string_view kSuites = "Test Suites:";
  JestBody body;
  for (std::size_t pos = 0; pos < lines.size(); ++pos) {
    if (lines[pos].starts_with(kSuites)) {
      body.suites_line = text::trim(lines[pos].substr(kSuites.size()));
      body.end = pos + 1;
      break;
    }
    body.read(lines[pos]);
  }
  return body;
}

// Jest's closing lines after "Test Suites:", each as printed after its label.
struct JestClosing {
  std::string_view tests_line;
  std::string_view snapshots_line;
  std::string_view time_text;
  // The index after the last closing line; a blank line goes only with a closing line after it.
  std::size_t end = 0;
};

JestClosing read_jest_closing(Lines lines, std::size_t from) {
  JestClosing closing;
  closing.end = from;
  for (std::size_t pos = from, end = std::min(lines.size(), from + kJestSummaryWindow); pos < end; ++pos) {
    const std::string_view line = lines[pos];
    if (line.starts_with("Tests:")) {
      closing.tests_line = text::trim(line.substr(6));
    } else if (line.starts_with("Snapshots:")) {
      closing.snapshots_line = text::trim(line.substr(10));
    } else if (line.starts_with("Time:")) {
      closing.time_text = text::trim(line.substr(5));
    } else if (line.starts_with("Ran all")) {
      // Nothing to keep.
    } else if (text::is_blank(line)) {
      continue;
    } else {
      break;
    }
    closing.end = pos + 1;
  }
  return closing;
}

std::string write_jest_summary(const JestBody& body, const JestClosing& closing, std::size_t repeated) {
  std::string text;
  if (!closing.tests_line.empty()) {
    fmt::format_to(std::back_inserter(text), "[JEST] Tests: {}", closing.tests_line);
    if (!closing.time_text.empty()) fmt::format_to(std::back_inserter(text), " ({})", closing.time_text);
    text += '\n';
  }
  fmt::format_to(std::back_inserter(text), "[JEST] Test Suites: {}\n", body.suites_line);
  // A snapshot count of nothing tells nothing; any other is a result of the run.
  if (!closing.snapshots_line.empty() && closing.snapshots_line != "0 total") {
    fmt::format_to(std::back_inserter(text), "[JEST] Snapshots: {}\n", closing.snapshots_line);
  }
  append_failures(text, "[JEST] Failed suites:", body.failed_names, body.details);
  if (body.omitted > 0) {
    fmt::format_to(std::back_inserter(text), "\u2026 {} lines of passing suites and tests omitted\n", body.omitted);
  }
  if (repeated > 0) {
    fmt::format_to(std::back_inserter(text), "\u2026 {} lines of Jest's repeated failure summary omitted\n", repeated);
  }
  return text;
}

// A Vitest listing: its marks counted, the names of failed tests, and the
// lines of the failure details from its first "FAIL" line on.
struct VitestMarks {
  std::uint64_t passed = 0, failed = 0, skipped = 0;
  std::vector<std::string_view> failed_names;
  std::vector<std::string_view> details;
  // The index after the listing ("Test Files" included).
  std::size_t end = 0;
};

constexpr std::size_t kVitestMarkBytes = 4;  // a three-byte mark and its blank
constexpr std::size_t kMinVitestFilesLine = 10;

VitestMarks read_vitest_marks(Lines lines) {
  VitestMarks marks;
  bool in_details = false;
  std::size_t pos = 0;
  for (; pos < lines.size(); ++pos) {
    const std::string_view line = lines[pos];
    const std::string_view l = text::trim_start(line);
    const bool files_line = l.size() >= kMinVitestFilesLine && l.starts_with("Test Files");
    if (l.starts_with(kCheck)) {
      ++marks.passed;
    } else if (l.starts_with(kCross)) {
      ++marks.failed;
      std::string_view name = text::trim_end(l.substr(kVitestMarkBytes));
      name = name.substr(0, name.find(" ("));
      if (!name.empty()) marks.failed_names.push_back(name);
    } else if (l.starts_with(kDown)) {
      ++marks.skipped;
    } else if (l.starts_with("FAIL  ")) {
      marks.details.push_back(line);
      in_details = true;
    } else if (files_line) {
      ++pos;
      break;
    } else if (in_details) {
      marks.details.push_back(line);
    } else if (!l.empty()) {
      break;
    }
  }
  marks.end = pos;
  return marks;
}

// Vitest's closing count: "Tests  1 failed | 2 passed (3)" and "Duration  1.20s".
struct VitestCounts {
  std::int32_t passed = 0, failed = 0, total = 0;
  // Whether the "Tests" line was read: without it there is no count to state.
  bool counted = false;
  std::string_view time_word;
  std::size_t consumed = 0;
};

void read_vitest_tests_line(std::string_view rest, VitestCounts& counts) {
  counts.counted = true;
  const std::size_t open = rest.rfind('(');
  std::string_view inner = open == std::string_view::npos ? rest : rest.substr(open + 1);
  inner = text::trim(inner.substr(0, inner.find(')')));
  counts.total = parse_i32(word_at(inner, 0)).value_or(0);
  for (std::string_view piece : text::split_n(rest, '|', std::numeric_limits<std::size_t>::max())) {
    if (contains(piece, " passed")) {
      counts.passed = first_count_i32(piece).value_or(0);
    } else if (contains(piece, " failed")) {
      counts.failed = first_count_i32(piece).value_or(0);
    }
  }
}

// Counts from `from` on; `consumed` starts at `from` and grows by one for
// each closing line read (blank lines looked at are not counted).
VitestCounts read_vitest_counts(Lines lines, std::size_t from) {
  VitestCounts counts;
  counts.consumed = from;
  for (std::size_t pos = from, end = std::min(lines.size(), from + kVitestSummaryWindow); pos < end; ++pos) {
    const std::string_view l = text::trim_start(lines[pos]);
    if (l.size() >= kMinVitestFilesLine && l.starts_with("Test Files")) {
      // Counted in the files line, not needed again.
    } else if (l.empty()) {
      continue;
    } else if (l.size() < kVitestMarkBytes + 1) {
      break;
    } else if (l.starts_with("Tests")) {
      read_vitest_tests_line(l.substr(5), counts);
    } else if (l.size() >= 8 && l.starts_with("Duration")) {
      counts.time_word = word_at(l, 1);
    } else {
      if (is_jest_or_vitest_fail_banner(l)) ++counts.consumed;
      break;
    }
    ++counts.consumed;
  }
  return counts;
}

std::string write_vitest_summary(const VitestMarks& marks, const VitestCounts& counts) {
  std::string text = fmt::format("[VITEST] Tests: {} passed, {} failed", counts.passed, counts.failed);
  if (marks.skipped > 0) fmt::format_to(std::back_inserter(text), ", {} skipped", marks.skipped);
  if (counts.total >= 1) {
    fmt::format_to(std::back_inserter(text), " ({} total", counts.total);
    if (!counts.time_word.empty()) fmt::format_to(std::back_inserter(text), ", {}", counts.time_word);
    text.push_back(')');
  }
  text.push_back('\n');
  append_failures(text, "[VITEST] Failed:", marks.failed_names, marks.details);
  return text;
}


std::optional<Summary> compress_jest_output(Lines lines) {
  // Jest's own closing lines carry every count (todo and snapshot figures included), so they are kept as printed
  // rather than re-counted; a run that never reaches "Test Suites:" is left as it is.
  JestBody body = read_jest_body(lines);
  if (body.suites_line.empty()) return std::nullopt;
  const std::size_t repeated = body.drop_repeated_failures();
  const JestClosing closing = read_jest_closing(lines, body.end);
  return Summary{write_jest_summary(body, closing, repeated), closing.end};
}

std::optional<Summary> compress_vitest_output(Lines lines) {
  const VitestMarks marks = read_vitest_marks(lines);
  const VitestCounts counts = read_vitest_counts(lines, marks.end);
  // Without Vitest's own "Tests" line (a list of marks alone, such as a piece of a Jest listing) there is no
  // count to state: the lines stay as they are.
  if ((marks.passed == 0 && marks.failed == 0) || !counts.counted) return std::nullopt;
  return Summary{write_vitest_summary(marks, counts), counts.consumed};
}


// Whether an input with these first and last bytes is one Jest run: it opens
// with a suite's "PASS"/"FAIL" line (after npm's script header, if any) and
// closes with Jest's "Test Suites:" … "Time:" lines.
bool is_whole_jest_run(std::string_view head, std::string_view tail) {
  // The run opens with a suite's verdict, after at most npm's "> pkg@1.0.0 test" and "> jest" lines.
  const std::string plain_head = text::strip_ansi(head);
  bool opens = false;
  std::size_t seen = 0;
  for (const std::string_view line : text::lines(plain_head, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(line);
    if (t.empty()) continue;
    if (++seen > kJestHeadLines) break;
    if (t.starts_with("PASS ") || t.starts_with("FAIL ")) {
      const std::string_view suite = word_at(t.substr(5), 0);
      opens = contains(suite, ".") || contains(suite, "/");
      break;
    }
    if (!t.starts_with("> ")) break;
  }
  if (!opens) return false;
  // It closes with Jest's own count: "Test Suites:" … "Time:", then perhaps "Ran all test suites."
  const std::string plain_tail = text::strip_ansi(tail);
  const std::vector<std::string_view> lines = text::lines(plain_tail, text::LineBreaks::kLf);
  std::size_t last = lines.size();
  while (last > 0 && text::is_blank(lines[last - 1])) --last;
  if (last == 0) return false;
  const std::string_view closing = text::trim(lines[last - 1]);
  if (!closing.starts_with("Ran all test suites") && !closing.starts_with("Time:")) return false;
  for (std::size_t i = last; i > 0 && last - i < kJestTailLines; --i) {
    if (lines[i - 1].starts_with("Test Suites:")) return true;
  }
  return false;
}

// "✓ 12 passed", "✗ 3 failed": a Vitest count line rather than a test result.
bool is_vitest_summary_line(std::string_view line) {
  const std::string_view l = text::trim_start(line);
  if (!l.starts_with(kCheck) && !l.starts_with(kCross)) return false;
  const std::string_view rest = text::trim_start(l.substr(kCheck.size()));
  return !rest.empty() && text::is_ascii_digit(rest.front());
}

// Words of the JavaScript tools: the first list in its own case, the second in any case.
// The mark pytest sets before each line of a failing test's exception.
constexpr std::string_view kPytestErrorMark = "E   ";
// Jest's closing count names no tool, but no other tool prints it.
constexpr std::string_view kJestSuitesLine = "Test Suites: ";
constexpr std::string_view kToolWordsCased[] = {"node_modules", "Error:", "at Module.", kJestSuitesLine};
constexpr std::string_view kToolWordsAnyCase[] = {"pnpm ",   "yarn ",      "npm ",     "jest", "eslint",
                                                  "webpack", "typescript", "error ts", "vite", "vitest"};
// Image builds, whose steps often run npm: the container plugin's input.
constexpr std::string_view kImageBuildWords[] = {"docker build",
                                                 "docker buildx",
                                                 "docker compose",
                                                 "docker-compose",
                                                 "sending build context to docker daemon",
                                                 "successfully built",
                                                 "successfully tagged",
                                                 "failed to solve:",
                                                 "writing image sha256:",
                                                 "naming to docker.io/"};

template <std::size_t... N>
const AhoCorasick* word_matcher(bool any_case, const std::string_view (&... lists)[N]) {
  std::vector<std::string> words;
  (words.insert(words.end(), std::begin(lists), std::end(lists)), ...);
  return new AhoCorasick(words, any_case);
}

// Each matcher is built when detection first needs it: most processes see
// no slice that names a tool, and need only the first.
const AhoCorasick& any_tool_word() {
  static const AhoCorasick& m = *word_matcher(true, kToolWordsCased, kToolWordsAnyCase);
  return m;
}

const AhoCorasick& cased_tool_word() {
  static const AhoCorasick& m = *word_matcher(false, kToolWordsCased);
  return m;
}

const AhoCorasick& any_case_tool_word() {
  static const AhoCorasick& m = *word_matcher(true, kToolWordsAnyCase);
  return m;
}

const AhoCorasick& image_build_word() {
  static const AhoCorasick& m = *word_matcher(true, kImageBuildWords);
  return m;
}

}  // namespace

Detection NodeJsPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // Every outcome but a match has the same confidence, so the checks run
  // cheapest and most selective first: most slices name no tool at all, which
  // one caseless scan over both word lists shows.
  if (!any_tool_word().contains_any(text)) return Detection{false, kConfidence};
  if (!cased_tool_word().contains_any(text) && !any_case_tool_word().contains_any(text)) {
    return Detection{false, kConfidence};
  }
  if (image_build_word().contains_any(text)) return Detection{false, kConfidence};
  // A blame or commit log of a project that uses these tools names them in its code and subjects.
  if (opens_as_git_history(text)) return Detection{false, kConfidence};
  // A Python linter's findings name these tools in their paths ("lexers/javascript.py").
  if (reads_as_findings(text, kMinFindingLines)) return Detection{false, kConfidence};
  // A package tool's output names node, npm and webpack among its packages.
  if (reads_as_package_output(text)) return Detection{false, kConfidence};
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  for (std::string_view line : lines) {
    // "E       KeyError: ..." holds "Error:" too, but the "E" mark is pytest's:
    // a failure report of a Python test run.
    if (line.starts_with(kPytestErrorMark)) return Detection{false, kConfidence};
    const std::string_view l = text::trim_start(line);
    if (l.size() < kMinContainerLine) continue;
    if (text::starts_with_any(l, {"CONTAINER ID", "=> [internal]", "kubectl ", "deployment.apps/", "statefulset.apps/",
                            "daemonset.apps/", "waiting for deployment"}) ||
        (l.starts_with("Step ") && contains(l, " : "))) {
      return Detection{false, kConfidence};
    }
  }
  // A test run's failures print frames too; its closing count says whose they are.
  if (std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return l.starts_with(kJestSuitesLine); })) {
    return Detection{true, kConfidence};
  }
  std::size_t frames = 0;
  for (std::size_t i = 0; i < lines.size() && i < kTraceSampleLines; ++i) {
    const std::string_view l = text::trim_start(lines[i]);
    if (l.starts_with("at ") && contains(l, "(") && text::contains_any(l, {".js:", ".cjs:", ".mjs:", ".ts:"})) ++frames;
  }
  // Frames of a thrown error: the exception plugin's input, not tool output.
  return Detection{frames < kMinTraceFrames, kConfidence};
}

// Every match names a tool word of one of the two lists, in any ASCII case.
bool NodeJsPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  const auto may = [&](std::string_view word) { return profile.may_contain(word); };
  return std::any_of(std::begin(kToolWordsCased), std::end(kToolWordsCased), may) ||
         std::any_of(std::begin(kToolWordsAnyCase), std::end(kToolWordsAnyCase), may);
}

namespace {

// A line the driver drops without a trace: Jest's or Vitest's bare verdict, whose counts the summaries state.
std::optional<Summary> drop_line(Lines /*lines*/) { return Summary{{}, 1}; }

// A summariser and the test of the lines from the current one that lets it try.
struct SummariserRule {
  bool (*opens)(Lines lines);
  std::optional<Summary> (*summarise)(Lines lines);
};

// In the order they are tried: the first rule whose test holds and whose
// summariser takes lines replaces them; a line no rule takes is kept.
constexpr SummariserRule kSummariserRules[] = {
    {[](Lines lines) {
       const std::string_view l = text::trim_start(lines.front());
       return (!l.starts_with("npm WARN") && contains(l, "WARN") && contains_ascii_ci(l, "deprecated")) ||
              l.starts_with("Packages: ");
     },
     compress_pnpm_install},
    {[](Lines lines) {
       return text::starts_with_any(text::trim_start(lines.front()),
                                    {"yarn install", "[1/4] Resolving packages", "warning "});
     },
     compress_yarn_install},
    {[](Lines lines) {
       const std::string_view line = lines.front();
       return contains(line, "npm WARN deprecated") || (contains(line, "added ") && contains(line, " packages"));
     },
     compress_npm_install},
    {[](Lines lines) { return is_tsc_diagnostic(lines.front()); }, compress_tsc_output_v2},
    {[](Lines lines) { return is_tsc_plain_diagnostic(lines.front()); }, compress_tsc_plain_output},
    // ESLint's file heading, with a "line:column" problem under it.
    {[](Lines lines) {
       return lines.front().starts_with('/') && contains(lines.front(), ".js") && lines.size() > 1 &&
              starts_with_numeric(text::trim(lines[1]));
     },
     compress_eslint_output},
    {[](Lines lines) {
       const std::string_view line = lines.front();
       return line.starts_with("asset ") || (contains(line, "webpack ") && contains(line, " compiled"));
     },
     compress_webpack_output},
    {[](Lines lines) { return is_jest_or_vitest_fail_banner(text::trim(lines.front())); }, drop_line},
    {[](Lines lines) {
       const std::string_view t = text::trim(lines.front());
       return t.starts_with("PASS ") || t.starts_with("FAIL ");
     },
     compress_jest_output},
    {[](Lines lines) { return is_vitest_summary_line(lines.front()); }, drop_line},
    {[](Lines lines) { return text::starts_with_any(text::trim_start(lines.front()), {kCheck, kCross, kDown}); },
     compress_vitest_output},
};

// What the first rule that takes the lines from the current one writes in their place.
std::optional<Summary> first_summary(Lines lines) {
  for (const SummariserRule& rule : kSummariserRules) {
    if (!rule.opens(lines)) continue;
    if (std::optional<Summary> summary = rule.summarise(lines); summary && summary->consumed > 0) return summary;
  }
  return std::nullopt;
}

}  // namespace

std::string NodeJsPlugin::apply_advanced_compression(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < lines.size();) {
    if (const std::optional<Summary> summary = first_summary(Lines(lines).subspan(i))) {
      out += summary->text;
      i += summary->consumed;
      continue;
    }
    out += lines[i];
    out.push_back('\n');
    ++i;
  }
  return out;
}

namespace {

// One tsc run: it opens with a diagnostic (after the command's prompt or
// npm's "> pkg@1.0.0 build" lines) and closes with tsc's count ("Found 12
// errors in 3 files."), perhaps followed by its table of errors per file.
// Read in pieces, each diagnostic with its excerpt is a piece of its own and
// the count is no longer stated over the list.
// Without colours tsc states no count: a run of its diagnostics ends with the
// last one, or the indented rest of its message.
// Whether a line cut from its start could be what is left of a row of tsc's
// table of errors per file ("     2  src/a.ts:3"): a file and its first
// line, perhaps after the count, ending in a digit.
bool could_end_a_table_row(std::string_view t) {
  if (t.empty() || !text::is_ascii_digit(t.back())) return false;
  std::size_t words = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    pos = t.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) break;
    ++words;
    pos = t.find(' ', pos);
  }
  return words <= 2;
}

bool is_whole_tsc_run(std::string_view head, std::string_view tail) {
  const std::string plain_head = text::strip_ansi(head);
  bool opens = false;
  bool opens_plain = false;
  for (const std::string_view line : text::lines(plain_head, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(line);
    if (t.empty() || t.starts_with("> ") || (t.starts_with("$ ") && contains(t, "tsc"))) continue;
    opens = is_tsc_diagnostic(t) && !t.starts_with("$ ");
    opens_plain = is_tsc_plain_diagnostic(line);
    break;
  }
  if (opens_plain) {
    const std::vector<std::string_view> lines = text::lines(tail, text::LineBreaks::kLf);
    for (std::size_t i = lines.size(); i > 0; --i) {
      const std::string_view line = lines[i - 1];
      if (text::is_blank(line)) continue;
      if (is_tsc_plain_diagnostic(line)) return true;
      if (!text::is_ascii_whitespace(line.front())) return false;
    }
    return false;
  }
  if (!opens) return false;
  const std::string plain_tail = text::strip_ansi(tail);
  const std::vector<std::string_view> lines = text::lines(plain_tail, text::LineBreaks::kLf);
  std::size_t rows = 0;
  for (std::size_t i = lines.size(); i > 0; --i) {
    const std::string_view t = text::trim(lines[i - 1]);
    if (t.starts_with("Found ") && contains(t, " error")) return true;
    // Below the count only the table of errors per file: its heading and
    // rows of a count and a file.
    if (t.empty() || t == "Errors  Files") continue;
    if (starts_with_numeric(t)) {
      ++rows;
      continue;
    }
    // A run over thousands of files has a table longer than the tail: the
    // tail is rows to its first line, which its cut may have split, leaving
    // the end of a row ("12.ts:2", "  src/m0012.ts:2").
    return i == 1 && rows != 0 && tail != head && could_end_a_table_row(t);
  }
  return rows != 0 && tail != head;
}

}  // namespace

bool NodeJsPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  return is_whole_jest_run(head, tail) || is_whole_tsc_run(head, tail);
}

PluginResult NodeJsPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  // Another command after a prompt comes back as written.
  static const AhoCorasick& own_words =
      *new AhoCorasick({"npm", "node", "yarn", "pnpm", "npx", "jest", "vitest", "tsc", "eslint", "webpack", "PASS ",
                        "FAIL ", "TAP version", "# tests ", ".js:", ".ts:"});
  const auto is_node_part = [](std::string_view part) { return own_words.contains_any(part); };
  std::string summarised = infra_tools_common::compact_own_parts(input, is_node_part, [](std::string_view part) {
    return apply_advanced_compression(part);
  });
  std::string with_paths = replace_paths_in_text_scoped(summarised, dict.manager(), nullptr).into_string();
  return CompressResult::single_text(prefer_non_expanding(input, std::move(with_paths)), name());
}

}  // namespace brevitron
