#include "plugins/smart_path_plugin/types.hpp"

#include "core/dictionary_engine/types.hpp"
#include "core/path_compressor/types.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace brevitron {
namespace {

constexpr float kPathConfidence = 0.9F;
// Above the dispatcher's floor, below any plugin that knows the tool.
constexpr float kDeferredConfidence = 0.15F;

bool starts_with_any(std::string_view line, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return line.starts_with(p); });
}

bool contains(std::string_view line, std::string_view needle) { return line.find(needle) != std::string_view::npos; }

bool contains_any(std::string_view line, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return contains(line, n); });
}

// "#5 [internal] load build definition": a numbered step of a container build.
bool is_numbered_build_step(std::string_view line) {
  if (!line.starts_with('#') || !contains(line, "[internal]")) return false;
  std::size_t end = 1;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == 1) return false;
  if (end == line.size()) return true;
  std::size_t next = end;
  return text::is_unicode_whitespace(text::decode_at(line, next));
}

std::string replace_paths(std::string_view text, DictionaryManager* manager) {
  return std::move(replace_paths_in_text_scoped(text, manager, nullptr)).into_string();
}

// How common a byte is in logs, roughly (higher is more common).
int commonness(char c) {
  // Lower-case letters from the rarest to the most common in English text.
  constexpr std::string_view kLetters = "zqxjkvbpygfwmucldrhsnioate";
  if (c == ' ') return 40;
  if (c >= 'a' && c <= 'z') return 10 + static_cast<int>(kLetters.find(c));
  if (c == '/' || c == '.' || c == ':' || c == '-' || c == '_') return 20;
  if (c >= '0' && c <= '9') return 8;
  if (c >= 'A' && c <= 'Z') return 5;
  return 3;
}

// A substring search anchored on the needle's rarest byte: a search from the
// first byte stops at every blank or "e" of a slice, this one at far fewer
// candidates. Finds exactly what std::string_view::find finds.
class Needle {
 public:
  explicit Needle(std::string_view text) : text_(text) {
    for (std::size_t i = 1; i < text_.size(); ++i) {
      if (commonness(text_[i]) < commonness(text_[anchor_])) anchor_ = i;
    }
  }

  bool in(std::string_view hay) const {
    if (hay.size() < text_.size()) return false;
    // The anchor of a match at `start` sits at start + anchor_, for start from
    // 0 to hay.size() - text_.size().
    const char* at = hay.data() + anchor_;
    const char* const last = hay.data() + (hay.size() - text_.size()) + anchor_;
    while (at <= last) {
      at = static_cast<const char*>(std::memchr(at, text_[anchor_], static_cast<std::size_t>(last - at) + 1));
      if (at == nullptr) return false;
      const char* const start = at - anchor_;
      // Most candidates differ at the first or last byte: test those before the call.
      if (start[0] == text_.front() && start[text_.size() - 1] == text_.back() &&
          std::memcmp(start, text_.data(), text_.size()) == 0) {
        return true;
      }
      ++at;
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t anchor_ = 0;
};

// Whether a slice holds each text that a tool line may hold anywhere: a line
// can hold one only when its slice does, so the per-line search is skipped
// for the rest.
struct AnywhereTexts {
  bool test_result = true;
  bool docker = true;
  bool node_internal = true;
  bool jest = true;
  bool tool_names = true;

  static AnywhereTexts of(std::string_view text) {
    static const auto& needles = *new std::array<Needle, 10>{
        Needle(" test result:"),  Needle("docker build"), Needle("docker compose"),
        Needle("docker-compose"), Needle("node:internal/"), Needle("internal/modules/cjs/loader.js"),
        Needle(" jest "),         Needle("eslint"),       Needle("webpack"),
        Needle("vitest")};
    const auto in = [&](std::size_t i) { return needles[i].in(text); };
    return {in(0), in(1) || in(2) || in(3), in(4) || in(5), in(6), in(7) || in(8) || in(9)};
  }
};

bool is_diagnostic_anchor_line(std::string_view trimmed) {
  return starts_with_any(trimmed, {"-->", "warning:", "note:", "help:", "error[", "error:"});
}

// is_tool_output_line of a line already trimmed at its start.
bool is_tool_line(std::string_view line, const AnywhereTexts& in_slice) {
  // Texts a tool line may hold anywhere, looked for only when the slice holds them.
  if (in_slice.test_result && contains(line, " test result:")) return true;
  if (in_slice.docker && contains_any(line, {"docker build", "docker buildx", "docker compose", "docker-compose"})) {
    return true;
  }
  if (in_slice.node_internal && contains_any(line, {"node:internal/", "internal/modules/cjs/loader.js"})) return true;
  if (in_slice.jest && contains(line, " jest ")) return true;
  if (in_slice.tool_names && contains_any(line, {"eslint", "webpack", "vitest"})) return true;

  // Every other tool line opens with one of these bytes.
  static constexpr auto kOpens = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("gCFr=fwn#kdseapyjP")) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  if (line.empty() || !kOpens[static_cast<unsigned char>(line.front())]) return false;
  if (line.starts_with("goroutine ") && contains(line, "[") && contains(line, "]")) return true;
  if (line.starts_with("Compiling ")) return true;
  if (line.starts_with("Finished ") && contains(line, "] target(s) in")) return true;
  if (line.starts_with("running ") && contains(line, " test")) return true;
  if (starts_with_any(line, {"=> [internal]", "failed to solve:", "writing image sha256:"})) return true;
  // Short image names resolve to the public registry.
  if (line.starts_with("naming to docker.io/")) return true;
  if (is_numbered_build_step(line)) return true;
  if (line.starts_with("CONTAINER ID")) return true;
  if (starts_with_any(line, {"kubectl ", "deployment.apps/", "statefulset.apps/", "daemonset.apps/",
                             "waiting for deployment", "error: deployment"})) {
    return true;
  }
  if (line.starts_with("at ") && contains(line, "(") && contains_any(line, {".js:", ".cjs:", ".mjs:", ".ts:"})) {
    return true;
  }
  if (line.starts_with("at async ")) return true;
  if (starts_with_any(line, {"node_modules", "npm ", "npm_", "pnpm ", "yarn ", "npx "})) return true;
  return starts_with_any(line, {"jest ", "PASS ", "FAIL "});
}

}  // namespace

bool SmartPathPlugin::has_diagnostic_anchor(std::string_view text) {
  for (std::string_view line : text::lines(text)) {
    if (is_diagnostic_anchor_line(text::trim_start(line))) return true;
  }
  return false;
}

bool SmartPathPlugin::is_tool_output_line(std::string_view raw) {
  return is_tool_line(text::trim_start(raw), AnywhereTexts{});
}

Detection SmartPathPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  if (!contains(text, "/") && !contains(text, "\\")) return Detection{false, 0.0F};
  // A diagnostic anchor and a tool line both defer, so one walk looks for either.
  const AnywhereTexts in_slice = AnywhereTexts::of(text);
  for (std::string_view line : text::lines(text)) {
    const std::string_view trimmed = text::trim_start(line);
    if (is_diagnostic_anchor_line(trimmed) || is_tool_line(trimmed, in_slice)) {
      return Detection{true, kDeferredConfidence};
    }
  }
  return Detection{true, kPathConfidence};
}

std::string SmartPathPlugin::compress_text(std::string_view text, DictionaryManager* manager) const {
  if (!has_diagnostic_anchor(text)) return replace_paths(text, manager);
  // Gutter lines ("  |", "  |     ^^^") repeat what the numbered source lines show.
  std::string kept;
  kept.reserve(text.size() + 1);
  for (std::string_view line : text::lines(text)) {
    if (text::trim_start(line).starts_with('|')) continue;
    kept += line;
    kept.push_back('\n');
  }
  return replace_paths(kept, manager);
}

PluginResult SmartPathPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                       Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text(), dict.manager()), name());
}

}  // namespace brevitron
