#include "core/content_analyzer/types.hpp"

#include "core/common/log.hpp"
#include "core/content_classifier/model.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"

#include <array>

namespace brevitron {
namespace {

// Below this the classifier's verdict is a guess; callers treat it as "no category".
constexpr float kMinConfidence = 0.4F;
constexpr std::size_t kDotnetLines = 10;
constexpr std::size_t kCargoLines = 12;
constexpr std::size_t kConfigLines = 40;

constexpr std::array<std::string_view, 1> kTomlIni = {"toml_ini"};

// Calls `visit` with each of the first `limit` lines until it returns true;
// returns whether it did. Anchored tool lines may be indented, so those tests
// see lines without their leading white space; the configuration test must
// not, or the indented context of a diff ("   key = value") reads as settings.
template <typename Visit>
bool any_of_first_lines(std::string_view text, std::size_t limit, bool trim, Visit visit) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos <= text.size(); ++n) {
    if (pos == text.size() && n > 0) break;
    std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (visit(trim ? text::trim_start(line) : line)) return true;
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return false;
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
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

}  // namespace

std::optional<Category> anchored_category(std::string_view text) {
  static_assert(kDotnetLines <= kCargoLines);
  // One walk over the first lines serves both tests: a dotnet line among the
  // first kDotnetLines wins over a cargo line anywhere in the first kCargoLines.
  std::size_t index = 0;
  bool cargo = false;
  const bool dotnet = any_of_first_lines(text, kCargoLines, true, [&](std::string_view line) {
    if (index++ < kDotnetLines && (line.starts_with("dotnet test ") || (line.starts_with("Test run for ") &&
                                                                        line.find(".dll") != std::string_view::npos))) {
      return true;
    }
    cargo = cargo || (line.starts_with("error[E") && line.find("]:") != std::string_view::npos);
    return false;
  });
  if (dotnet) return Category::kDotnet;
  if (cargo) return Category::kCargo;
  return std::nullopt;
}

bool is_config_like_text(std::string_view text) {
  std::size_t headers = 0;
  std::size_t pairs = 0;
  any_of_first_lines(text, kConfigLines, false, [&](std::string_view line) {
    if (line.empty() || line[0] == '#' || line[0] == ';') return false;
    if (line[0] == '[') {
      if (is_section_header(line)) ++headers;
    } else if (is_key_value(line)) {
      ++pairs;
    }
    return false;
  });
  return (headers >= 1 && pairs >= 1) || pairs >= 3;
}

std::optional<Category> ContentAnalyzer::document_category(std::string_view text) const {
  log::Span span("document_category");
  if (auto anchored = anchored_category(text)) return anchored;
  const Classification verdict = classifier().classify(text);
  if (verdict.confidence >= kMinConfidence && verdict.category != Category::kGenericText) return verdict.category;
  return std::nullopt;
}

std::optional<Category> ContentAnalyzer::document_skin(std::string_view text) const {
  log::Span span("document_skin");
  auto category = document_category(text);
  if (category == Category::kSyslog || category == Category::kCiLog || category == Category::kCloudLog) {
    return category;
  }
  return std::nullopt;
}

std::span<const std::string_view> ContentAnalyzer::candidate_plugins_for_slice(const Slice& slice) const {
  log::Span span("candidate_plugins_for_slice");
  const std::string_view text = slice.text();
  if (is_config_like_text(text)) return kTomlIni;
  if (auto anchored = anchored_category(text)) return candidate_plugins(*anchored);
  log::Span fallback("bayesian_fallback");
  const Classification verdict = classifier().classify(text);
  if (verdict.confidence < kMinConfidence || verdict.category == Category::kGenericText) return {};
  return candidate_plugins(verdict.category);
}

}  // namespace brevitron
