#include "plugins/webpack_vite_plugin/webpack_vite_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <iterator>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker.
const Regex& size_re() {
  static const Regex& re = *new Regex(R"((\d+\.?\d*)\s*(KiB|MiB|kB|MB))");
  return re;
}

const Regex& hash_re() {
  static const Regex& re = *new Regex(R"(\b[0-9a-f]{20,}\b)");
  return re;
}

const Regex& time_re() {
  static const Regex& re = *new Regex(R"(\d+ms|\d+\.\d+s)");
  return re;
}

// Short inputs are returned as they are: nothing in them is worth folding.
constexpr std::size_t kMinCompressBytes = 50;
// A "Hash:" header at least this long carries more than the hash and stays.
constexpr std::size_t kMaxNoiseHashLineBytes = 50;
// Shorter runs are written line by line.
constexpr std::size_t kMinWarningRun = 3;
constexpr std::size_t kMinModuleGroups = 3;
constexpr std::size_t kMinAssetRun = 3;
constexpr std::size_t kMinTransformRun = 3;
constexpr std::size_t kMinBuiltRun = 5;
constexpr std::size_t kMinHmrCount = 2;

constexpr std::string_view kWarningSign = "\u26A0\uFE0F";

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool is_noise_line(std::string_view t) {
  return t.starts_with("Version: webpack") || (t.starts_with("Time:") && !contains(t, "compiled")) ||
         t.starts_with("Built at:") || (t.starts_with("Hash:") && t.size() < kMaxNoiseHashLineBytes);
}

bool is_hmr_line(std::string_view line) {
  return contains(line, "[vite] hmr update") || (contains(line, "hmr update") && contains(line, "/"));
}

bool is_transform_line(std::string_view line) { return contains(line, "module") && contains(line, "transformed"); }

bool is_warning_run_line(std::string_view line) { return contains(line, kWarningSign) && contains(line, "warning:"); }

bool starts_asset_run(std::string_view line) {
  return text::contains_any(line, {"dist/", "assets/", "Asset"}) && text::contains_any(line, {"kB", "MB", "Size"});
}

bool continues_asset_run(std::string_view line) {
  return text::contains_any(line, {"dist/", "assets/", ".js", ".css"}) && text::contains_any(line, {"kB", "MB", "emitted"});
}

bool is_built_line(std::string_view line) { return text::trim(line).starts_with("[") && contains(line, "./"); }

std::size_t indent_bytes(std::string_view line) { return line.size() - text::trim_start(line).size(); }

// The index after the lines from `from` on that satisfy `pred`.
template <typename Pred>
std::size_t run_end(const std::vector<std::string_view>& lines, std::size_t from, Pred pred) {
  while (from < lines.size() && pred(lines[from])) ++from;
  return from;
}

// The number of hot-update lines (and the transform lines between them) from
// `base`, which holds the first of them or the transform line after it.
std::size_t hmr_run_length(const std::vector<std::string_view>& lines, std::size_t base) {
  std::size_t count = 1;
  for (;;) {
    while (base + count < lines.size() && is_hmr_line(lines[base + count])) ++count;
    if (base + count >= lines.size() || !is_transform_line(lines[base + count])) return count;
    ++count;
  }
}

}  // namespace

namespace webpack_vite {

void ErrorClassifier::classify_error(std::string_view line) {
  if (contains(line, "ERROR in") || contains(line, "Module parse failed")) errors_.emplace_back(line);
}

void ErrorClassifier::classify_warning(std::string_view line) {
  if (contains(line, "warning:") || contains(line, kWarningSign)) warnings_.emplace_back(line);
}

std::optional<std::string> ErrorClassifier::generate_summary() const {
  if (errors_.empty() && warnings_.empty()) return std::nullopt;
  std::string out = "[BUILD_SUMMARY] ";
  if (!errors_.empty()) fmt::format_to(std::back_inserter(out), "{} errors", errors_.size());
  if (!errors_.empty() && !warnings_.empty()) out += ", ";
  if (!warnings_.empty()) fmt::format_to(std::back_inserter(out), "{} warnings", warnings_.size());
  return out;
}

std::optional<double> extract_size_kb(std::string_view line) {
  const std::optional<Captures> c = size_re().captures(line);
  if (!c) return std::nullopt;
  const std::string_view number = c->str(1);
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
  const std::string_view unit = c->str(2);
  return unit == "MB" || unit == "MiB" ? value * 1024.0 : value;
}

}  // namespace webpack_vite

namespace {

// Vite's warning about chunks above its size limit, which it names in the sentence.
constexpr std::string_view kChunkWarning = "(!) Some chunks are larger than";

// A slice naming one of these is bundler output, and so is one naming the
// dist folder and a bundle's file extension.
constexpr std::string_view kToolPhrases[] = {"VITE v",
                                             "ready in",
                                             "computing gzip size",
                                             "Hash: ",
                                             "Version: webpack",
                                             "Child mini-css-extract-plugin",
                                             // What "vite build" prints besides its table of assets.
                                             "building for production...",
                                             "modules transformed.",
                                             "\u2713 built in ",
                                             "(!) Some chunks are larger than",
                                             "error during build:",
                                             "[vite:"};
// The build as a package script runs it: npm echoes "> vite build".
constexpr std::string_view kBuildCommand = "vite build";
constexpr std::string_view kDistFolder = "dist/";
constexpr std::string_view kBundleExtensions[] = {".js", ".css", ".map"};

template <std::size_t N, typename Pred>
bool any_word(const std::string_view (&words)[N], Pred pred) {
  return std::any_of(std::begin(words), std::end(words), pred);
}

// A part of each phrase above that opens with a byte rarer in logs than the
// phrase's own first byte ("ready in" opens with a common "r"). A slice
// without any of them has none of the phrases, and one scan tells.
const AhoCorasick& phrase_parts() {
  static const AhoCorasick& m =
      *new AhoCorasick({"VITE v", "y in", "zip size", "Hash: ", "Version: webpack", "Child mini-css", "dist/",
                        "for production...", "modules transformed.", " built in ", "(!) Some chunks",
                        "during build:", "[vite:", "vite build"});
  return m;
}

// A line that npm echoes for a package script running the build.
bool runs_build_script(std::string_view text) {
  if (!contains(text, kBuildCommand)) return false;
  bool found = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    found = found || (line.starts_with("> ") && contains(line, kBuildCommand));
  });
  return found;
}

}  // namespace

Detection WebpackVitePlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  if (!phrase_parts().contains_any(text)) return Detection{false, 0.0F};
  const auto in_text = [&](std::string_view word) { return contains(text, word); };
  if (any_word(kToolPhrases, in_text)) return Detection{true, 0.9F};
  if (runs_build_script(text)) return Detection{true, 0.9F};
  if (contains(text, kDistFolder) && any_word(kBundleExtensions, in_text)) return Detection{true, 0.7F};
  return Detection{false, 0.0F};
}

// Every match needs a phrase of detect's lists, or the build command.
bool WebpackVitePlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  const auto may = [&](std::string_view word) { return profile.may_contain(word); };
  return any_word(kToolPhrases, may) || may(kBuildCommand) || (may(kDistFolder) && any_word(kBundleExtensions, may));
}

PluginResult WebpackVitePlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                         Arena& /*arena*/) const {
  const std::string_view content = slice.text();
  if (content.size() < kMinCompressBytes) return CompressResult::single_text(std::string(content), name());

  const std::vector<std::string_view> lines = text::lines(content, text::LineBreaks::kLf);
  std::string out;
  out.reserve(content.size());
  webpack_vite::ErrorClassifier classifier;
  std::optional<double> chunk_limit;
  for (const std::string_view line : lines) {
    if (contains(line, kChunkWarning)) chunk_limit = webpack_vite::extract_size_kb(line);
  }
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    const std::string_view t = text::trim(line);
    if (is_noise_line(t)) {
      ++i;
      continue;
    }
    classifier.classify_error(line);
    classifier.classify_warning(line);

    // A transform line right after the first hot update belongs to it; the
    // later rules then read their runs from after that transform line.
    std::size_t base = i;
    if (is_hmr_line(line)) {
      if (i + 1 < lines.size() && is_transform_line(lines[i + 1])) base = i + 1;
      const std::size_t count = hmr_run_length(lines, base);
      if (count >= kMinHmrCount) {
        fmt::format_to(std::back_inserter(out), "[HMR] {} modules updated\n", (count + 1) / 2);
        i = base + count;
        continue;
      }
    }
    const std::size_t next = base + 1;

    if (is_warning_run_line(line)) {
      const std::size_t end = run_end(lines, next, is_warning_run_line);
      if (end - next + 1 >= kMinWarningRun) {
        out += line;
        out.push_back('\n');
        for (std::size_t k = next; k < end; ++k) {
          classifier.classify_warning(lines[k]);
          out += lines[k];
          out.push_back('\n');
        }
        i = end;
        continue;
      }
    }
    if (t.starts_with("modules by path")) {
      const std::size_t depth = indent_bytes(line);
      const std::size_t end = run_end(lines, next, [&](std::string_view l) {
        return indent_bytes(l) > depth && !text::is_blank(l);
      });
      if (end - next + 1 >= kMinModuleGroups) {
        fmt::format_to(std::back_inserter(out), "[MODULES] {} module groups\n", end - next + 1);
        i = end;
        continue;
      }
    }
    if (starts_asset_run(line)) {
      const std::size_t end = run_end(lines, next, continues_asset_run);
      if (end - next + 1 >= kMinAssetRun) {
        // The run starts at the line before `next`: its size counts as much as the others'.
        double total = 0.0;
        for (std::size_t k = next - 1; k < end; ++k) total += webpack_vite::extract_size_kb(lines[k]).value_or(0.0);
        fmt::format_to(std::back_inserter(out), "[FRONTEND_ASSETS: {} items, {:.1f} KiB total]\n", end - next + 1,
                       total);
        // The chunks a size warning is about stay as printed: without them it names none.
        if (chunk_limit) {
          for (std::size_t k = next - 1; k < end; ++k) {
            if (webpack_vite::extract_size_kb(lines[k]).value_or(0.0) > *chunk_limit) {
              out += lines[k];
              out.push_back('\n');
            }
          }
        }
        i = end;
        continue;
      }
    }
    if (is_transform_line(line)) {
      const std::size_t end = run_end(lines, next, is_transform_line);
      if (end - next + 1 >= kMinTransformRun) {
        fmt::format_to(std::back_inserter(out), "[MODULES] {} modules transformed\n", end - next + 1);
        i = end;
        continue;
      }
    }
    if (t.starts_with("[") && contains(line, "./")) {
      const std::size_t end = run_end(lines, next, is_built_line);
      if (end - next + 1 >= kMinBuiltRun) {
        fmt::format_to(std::back_inserter(out), "[MODULES] {} modules built\n", end - next + 1);
        i = end;
        continue;
      }
    }
    out += hash_re().replace_all(line, [&](const Captures& c) { return dict.add_macro(c.str(0)); });
    out.push_back('\n');
    i = next;
  }
  if (std::optional<std::string> summary = classifier.generate_summary()) {
    out += *summary;
    out.push_back('\n');
  }
  return CompressResult::single_text(prefer_non_expanding(content, std::move(out)), name());
}

std::string WebpackVitePlugin::normalize(std::string_view text) const {
  return time_re().replace_all(hash_re().replace_all(text, "[HASH]"), "[TIME]");
}

}  // namespace brevitron
