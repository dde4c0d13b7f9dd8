#include "plugins/webpack_vite_plugin/webpack_vite_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The per-call tally of error and warning lines; only their counts reach the output.
class ErrorClassifier {
 public:
  void classify_error(std::string_view line) {
    if (contains(line, "ERROR in") || contains(line, "Module parse failed")) errors_.emplace_back(line);
  }

  void classify_warning(std::string_view line) {
    if (contains(line, "warning:") || contains(line, kWarningSign)) warnings_.emplace_back(line);
  }

  // "[BUILD_SUMMARY] N errors, M warnings" (either part alone when the other is 0); nullopt when both are 0.
  std::optional<std::string> generate_summary() const {
    if (errors_.empty() && warnings_.empty()) return std::nullopt;
    std::string out = "[BUILD_SUMMARY] ";
    if (!errors_.empty()) fmt::format_to(std::back_inserter(out), "{} errors", errors_.size());
    if (!errors_.empty() && !warnings_.empty()) out += ", ";
    if (!warnings_.empty()) fmt::format_to(std::back_inserter(out), "{} warnings", warnings_.size());
    return out;
  }

 private:
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
};


// The size the line names in KiB ("MB" and "MiB" count 1024 each), or nullopt.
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
  // A package tool's records name the bundlers among their packages.
  if (reads_as_package_output(text)) return Detection{false, 0.0F};
  // A log with patches holds the bundler's words in its code and messages; it is no build.
  if (is_version_control_piece(text)) return Detection{false, 0.0F};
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

namespace {

// One pass over a build log's lines: each run a rule recognises becomes one
// summary line, every other line is kept with its hashes as dictionary
// macros, and the errors and warnings seen are summed up at the end.
class BuildLogFolder {
 public:
  BuildLogFolder(std::string_view content, const DictionaryEngine& dict)
      : lines_(text::lines(content, text::LineBreaks::kLf)), dict_(dict) {
    out_.reserve(content.size());
    for (const std::string_view line : lines_) {
      if (contains(line, kChunkWarning)) chunk_limit_ = extract_size_kb(line);
    }
  }

  std::string fold() {
    for (std::size_t i = 0; i < lines_.size();) i = fold_from(i);
    if (std::optional<std::string> summary = classifier_.generate_summary()) {
      out_ += *summary;
      out_.push_back('\n');
    }
    return std::move(out_);
  }

 private:
  // Reads the line at `i` and what folds with it; returns the next line to read.
  std::size_t fold_from(std::size_t i) {
    const std::string_view line = lines_[i];
    const std::string_view t = text::trim(line);
    if (is_noise_line(t)) return i + 1;
    classifier_.classify_error(line);
    classifier_.classify_warning(line);

    // A transform line right after the first hot update belongs to it; the
    // later rules then read their runs from after that transform line.
    std::size_t base = i;
    if (is_hmr_line(line)) {
      if (i + 1 < lines_.size() && is_transform_line(lines_[i + 1])) base = i + 1;
      const std::size_t count = hmr_run_length(lines_, base);
      if (count >= kMinHmrCount) {
        fmt::format_to(std::back_inserter(out_), "[HMR] {} modules updated\n", (count + 1) / 2);
        return base + count;
      }
    }
    const std::size_t next = base + 1;
    for (const RunRule rule : kRunRules) {
      if (const std::optional<std::size_t> end = (this->*rule)(line, t, next)) return *end;
    }
    out_ += hash_re().replace_all(line, [&](const Captures& c) { return dict_.add_macro(c.str(0)); });
    out_.push_back('\n');
    return next;
  }

  void keep(std::string_view line) {
    out_ += line;
    out_.push_back('\n');
  }

  std::optional<std::size_t> warning_run(std::string_view line, std::string_view /*trimmed*/, std::size_t next) {
    if (!is_warning_run_line(line)) return std::nullopt;
    const std::size_t end = run_end(lines_, next, is_warning_run_line);
    if (end - next + 1 < kMinWarningRun) return std::nullopt;
    keep(line);
    for (std::size_t k = next; k < end; ++k) {
      classifier_.classify_warning(lines_[k]);
      keep(lines_[k]);
    }
    return end;
  }

  std::optional<std::size_t> module_groups(std::string_view line, std::string_view trimmed, std::size_t next) {
    if (!trimmed.starts_with("modules by path")) return std::nullopt;
    const std::size_t depth = indent_bytes(line);
    const std::size_t end = run_end(lines_, next, [&](std::string_view l) {
      return indent_bytes(l) > depth && !text::is_blank(l);
    });
    if (end - next + 1 < kMinModuleGroups) return std::nullopt;
    fmt::format_to(std::back_inserter(out_), "[MODULES] {} module groups\n", end - next + 1);
    return end;
  }

  std::optional<std::size_t> asset_run(std::string_view line, std::string_view /*trimmed*/, std::size_t next) {
    if (!starts_asset_run(line)) return std::nullopt;
    const std::size_t end = run_end(lines_, next, continues_asset_run);
    if (end - next + 1 < kMinAssetRun) return std::nullopt;
    // The run starts at the line before `next`: its size counts as much as the others'.
    double total = 0.0;
    for (std::size_t k = next - 1; k < end; ++k) total += extract_size_kb(lines_[k]).value_or(0.0);
    fmt::format_to(std::back_inserter(out_), "[FRONTEND_ASSETS: {} items, {:.1f} KiB total]\n", end - next + 1, total);
    // The chunks a size warning is about stay as printed: without them it names none.
    if (chunk_limit_) {
      for (std::size_t k = next - 1; k < end; ++k) {
        if (extract_size_kb(lines_[k]).value_or(0.0) > *chunk_limit_) keep(lines_[k]);
      }
    }
    return end;
  }

  std::optional<std::size_t> transform_run(std::string_view line, std::string_view /*trimmed*/, std::size_t next) {
    if (!is_transform_line(line)) return std::nullopt;
    const std::size_t end = run_end(lines_, next, is_transform_line);
    if (end - next + 1 < kMinTransformRun) return std::nullopt;
    fmt::format_to(std::back_inserter(out_), "[MODULES] {} modules transformed\n", end - next + 1);
    return end;
  }

  std::optional<std::size_t> built_run(std::string_view line, std::string_view trimmed, std::size_t next) {
    if (!trimmed.starts_with("[") || !contains(line, "./")) return std::nullopt;
    const std::size_t end = run_end(lines_, next, is_built_line);
    if (end - next + 1 < kMinBuiltRun) return std::nullopt;
    fmt::format_to(std::back_inserter(out_), "[MODULES] {} modules built\n", end - next + 1);
    return end;
  }

  // A rule (the functions above) for a run that opens at `line` and may go on from `next`: the
  // index after the run when it is long enough to fold (its summary
  // written), nullopt otherwise.
  using RunRule = std::optional<std::size_t> (BuildLogFolder::*)(std::string_view line, std::string_view trimmed,
                                                                  std::size_t next);
  // Asked in this order; the first that folds wins.
  static constexpr std::array<RunRule, 5> kRunRules = {
      &BuildLogFolder::warning_run, &BuildLogFolder::module_groups, &BuildLogFolder::asset_run,
      &BuildLogFolder::transform_run, &BuildLogFolder::built_run};

  const std::vector<std::string_view> lines_;
  const DictionaryEngine& dict_;
  std::string out_;
  ErrorClassifier classifier_;
  // The size above which a chunk-size warning names a chunk, when the log has one.
  std::optional<double> chunk_limit_;
};

}  // namespace

PluginResult WebpackVitePlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                         Arena& /*arena*/) const {
  const std::string_view content = slice.text();
  if (content.size() < kMinCompressBytes) return CompressResult::single_text(std::string(content), name());
  return CompressResult::single_text(prefer_non_expanding(content, BuildLogFolder(content, dict).fold()), name());
}

std::string WebpackVitePlugin::normalize(std::string_view text) const {
  return time_re().replace_all(hash_re().replace_all(text, "[HASH]"), "[TIME]");
}

}  // namespace brevitron
