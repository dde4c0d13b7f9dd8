#include "core/content_analyzer/content_analyzer.hpp"

#include "core/common/log.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/content_classifier/model.hpp"
#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace brevitron {
namespace {

// Below this the classifier's verdict is a guess; callers treat it as "no category".
constexpr float kMinConfidence = 0.4F;
// The classifier weighs only the words it knows, so a few words of one
// category in a text of hundreds (a commit message that says "module" and
// "another", a status line that says "update") make it sure of that category.
// A verdict must rest on distinct words of its own category: two at least,
// and one more per hundred tokens of the text up to four. Real tool output
// shows its category's words at that rate or above; stray words do not.
constexpr std::uint32_t kMinEvidence = 2;
constexpr std::uint32_t kMaxEvidenceNeeded = 4;
constexpr std::uint32_t kTokensPerEvidence = 100;

std::uint32_t evidence_needed(std::uint32_t tokens) {
  const std::uint32_t by_size = tokens / kTokensPerEvidence + (tokens % kTokensPerEvidence != 0 ? 1 : 0);
  return std::clamp(by_size, kMinEvidence, kMaxEvidenceNeeded);
}
constexpr std::size_t kDotnetLines = 10;
constexpr std::size_t kCargoLines = 12;
constexpr std::size_t kConfigLines = 40;

constexpr std::array<std::string_view, 1> kTomlIni = {"toml_ini"};
// A piece of a commit log or diff is version control's, whatever tool its code
// and messages name: the classifier weighs those words alone.
constexpr std::array<std::string_view, 2> kVersionControl = {"vcs", "git_diff"};
// A text of nothing but JSON lines is a structured log, whatever runtime's
// words its fields hold (a Node logger's serialised error, a Python logger's
// traceback string): the readers of JSON records come first.
constexpr std::array<std::string_view, 5> kJsonLines = {"ndjson", "db_log", "cloud_log", "kubernetes_docker",
                                                         "web_log"};
// Fewer JSON lines than this are too few to call the text a log.
constexpr std::size_t kMinJsonLines = 3;

bool is_json_lines_piece(std::string_view text, bool last_line_cut = false) {
  if (last_line_cut) {
    const std::size_t last_break = text.rfind('\n');
    text = text.substr(0, last_break == std::string_view::npos ? 0 : last_break);
  }
  std::size_t records = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text::trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (!line.starts_with('{') || !line.ends_with('}')) return false;
    ++records;
  }
  return records >= kMinJsonLines;
}

bool is_key_char(char c) {
  return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '-' ||
         c == '.';
}

bool is_section_header(std::string_view line) {
  if (line.empty() || line[0] != '[') return false;
  const std::size_t close = line.find(']', 1);
  if (close == std::string_view::npos || close == 1) return false;
  for (char c : line.substr(1, close - 1)) {
    if (!is_key_char(c)) return false;
  }
  const std::string_view after = text::trim_start(line.substr(close + 1));
  return after.empty() || after[0] == '#';
}

bool is_key_value(std::string_view line) {
  if (line.empty() || !is_key_char(line[0])) return false;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  for (char c : line.substr(0, eq)) {
    if (!is_key_char(c) && c != ' ' && c != '\t') return false;
  }
  return true;
}

// What the first lines of a text tell before the classifier is asked: one
// walk serves the configuration test (its first `config_lines` lines) and the
// anchored tool lines (the first `anchor_lines`, at most kCargoLines).
struct FirstLines {
  std::size_t headers = 0;
  std::size_t pairs = 0;
  bool dotnet = false;
  bool cargo = false;

  bool config_like() const { return (headers >= 1 && pairs >= 1) || pairs >= 3; }

  // Counts a section header or key-value line; comments and blank lines count for nothing.
  void read_config_line(std::string_view line) {
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
      if (is_section_header(line)) ++headers;
    } else if (is_key_value(line)) {
      ++pairs;
    }
  }

  // Line `n` (from 0) of the text, read for the anchored tool lines until a
  // dotnet line is seen.
  void read_anchor_line(std::size_t n, std::string_view line) {
    if (dotnet || !may_anchor(line)) return;
    const std::string_view trimmed = text::trim_start(line);
    dotnet = n < kDotnetLines && (trimmed.starts_with("dotnet test ") ||
                                  (trimmed.starts_with("Test run for ") && trimmed.find(".dll") != std::string_view::npos));
    cargo = cargo || (trimmed.starts_with("error[E") && trimmed.find("]:") != std::string_view::npos);
  }

  // An anchored line opens, after its indentation, with 'd', 'T' or 'e': one
  // that opens with any other ASCII byte but white space is none.
  static bool may_anchor(std::string_view line) {
    const auto lead = static_cast<unsigned char>(line.empty() ? ' ' : line[0]);
    return lead == 'd' || lead == 'T' || lead == 'e' || lead >= 0x80 || text::is_ascii_whitespace(lead);
  }

  // A dotnet line among the first kDotnetLines wins over a cargo line
  // anywhere in the first kCargoLines.
  std::optional<Category> anchored() const {
    if (dotnet) return Category::kDotnet;
    if (cargo) return Category::kCargo;
    return std::nullopt;
  }
};

// The walk ends as soon as the text reads as configuration, which no later
// line can undo; `anchored()` is then incomplete, and callers ask it only of
// texts that are not configuration. Anchored tool lines may be indented, so
// those tests see lines without their leading white space; the configuration
// test must not, or the indented context of a diff ("   key = value") reads
// as settings.
FirstLines read_first_lines(std::string_view text, std::size_t config_lines, std::size_t anchor_lines) {
  static_assert(kDotnetLines <= kCargoLines);
  FirstLines seen;
  const std::size_t limit = std::max(config_lines, anchor_lines);
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos <= text.size(); ++n) {
    if (pos == text.size() && n > 0) break;
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (n < config_lines) {
      seen.read_config_line(line);
      if (seen.config_like()) break;
    }
    if (n < anchor_lines) seen.read_anchor_line(n, line);
    if (lf == std::string_view::npos || (n + 1 >= config_lines && (seen.dotnet || n + 1 >= anchor_lines))) break;
    pos = lf + 1;
  }
  return seen;
}

// The pipeline asks for the category of a small input as a document and
// then, when two plugins take its one slice, for that slice's: the same text
// twice, and the classifier's words cost as much the second time. Each
// thread keeps its last verdict on a short text; the classifier is built
// once and never changes, so the verdict stands.
constexpr std::size_t kRememberedTextBytes = 16 * 1024;

Classification classify(std::string_view text) {
  if (text.size() > kRememberedTextBytes) return classifier().classify(text);
  struct Last {
    std::string text;
    Classification verdict;
    bool held = false;
  };
  thread_local Last last;
  if (last.held && last.text == text) return last.verdict;
  last.held = false;
  last.verdict = classifier().classify(text);
  last.text.assign(text);
  last.held = true;
  return last.verdict;
}

}  // namespace

std::optional<Category> accepted_category(const Classification& verdict) {
  if (verdict.confidence < kMinConfidence || verdict.category == Category::kGenericText) return std::nullopt;
  if (verdict.evidence < evidence_needed(verdict.tokens)) return std::nullopt;
  return verdict.category;
}

std::optional<Category> anchored_category(std::string_view text) {
  return read_first_lines(text, 0, kCargoLines).anchored();
}

bool is_config_like_text(std::string_view text) { return read_first_lines(text, kConfigLines, 0).config_like(); }

std::optional<Category> ContentAnalyzer::document_category(std::string_view text) const {
  log::Span span("document_category");
  if (auto anchored = anchored_category(text)) return anchored;
  return accepted_category(classify(text));
}

std::optional<Category> ContentAnalyzer::document_skin(std::string_view text) const {
  log::Span span("document_skin");
  auto category = document_category(text);
  if (category == Category::kSyslog || category == Category::kCiLog || category == Category::kCloudLog) {
    return category;
  }
  return std::nullopt;
}

std::optional<std::string_view> ContentAnalyzer::json_lines_seed(std::string_view head, bool head_cut,
                                                                 std::optional<std::string_view> classified) const {
  if (!is_json_lines_piece(head, head_cut)) return std::nullopt;
  if (classified && std::find(kJsonLines.begin(), kJsonLines.end(), *classified) != kJsonLines.end()) {
    return classified;
  }
  return kJsonLines.front();
}

std::span<const std::string_view> ContentAnalyzer::candidate_plugins_for_slice(const Slice& slice) const {
  log::Span span("candidate_plugins_for_slice");
  const std::string_view text = slice.text();
  if (is_version_control_piece(text)) return kVersionControl;
  if (is_json_lines_piece(text)) return kJsonLines;
  const FirstLines first_lines = read_first_lines(text, kConfigLines, kCargoLines);
  if (first_lines.config_like()) return kTomlIni;
  if (auto anchored = first_lines.anchored()) return candidate_plugins(*anchored);
  log::Span fallback("bayesian_fallback");
  const auto category = accepted_category(classify(text));
  if (!category) return {};
  return candidate_plugins(*category);
}

}  // namespace brevitron
