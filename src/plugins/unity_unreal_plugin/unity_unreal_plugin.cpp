#include "plugins/unity_unreal_plugin/unity_unreal_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/path_compressor/path_compressor.hpp"
#include "core/text/lines.hpp"
#include "core/text_slicer/slice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker.
const Regex& guid_re() {
  static const Regex& re = *new Regex(R"(\b[A-F0-9]{32}\b)");
  return re;
}

const Regex& addr_re() {
  static const Regex& re = *new Regex(R"(0x[0-9a-fA-F]{8,16})");
  return re;
}

// Longer runs of loading lines carry no information beyond their number.
constexpr std::size_t kMaxUnfoldedLoads = 5;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// A slice naming one of these is engine output; "Loading" with one of the
// asset extensions is an asset log.
constexpr std::string_view kEngineWords[] = {"LogUObject",
                                             "LogHAL",
                                             "LogLinker",
                                             "FAndroidApp",
                                             "Unloading ",
                                             "Building AssetBundle",
                                             "Shader compilation",
                                             // What the Unity editor writes in batch mode: its licensing
                                             // client, the asset import, and how the run ends.
                                             "[Licensing::Module]",
                                             "Start importing Assets/",
                                             "Aborting batchmode due to failure:",
                                             "Exiting without the bug reporter. Application will terminate"};
constexpr std::string_view kLoadingWord = "Loading";
constexpr std::string_view kAssetExtensions[] = {".uasset", ".prefab", ".mat"};

bool is_loading_line(std::string_view line) {
  return contains(line, "Loading Object") || (contains(line, "Loading ") && contains(line, ".uasset"));
}

}  // namespace

Detection UnityUnrealPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  constexpr float kEngineConfidence = 0.9F;
  constexpr float kAssetConfidence = 0.8F;
  // Each list is found in one pass: searched one by one, the words cost a
  // scan of the text each, and the extensions stopped at every dot.
  const auto one_pass = [](const auto& words) {
    return new AhoCorasick(std::vector<std::string>(std::begin(words), std::end(words)));
  };
  static const AhoCorasick& engine_words = *one_pass(kEngineWords);
  static const AhoCorasick& asset_extensions = *one_pass(kAssetExtensions);
  if (engine_words.contains_any(text)) return Detection{true, kEngineConfidence};
  if (contains(text, kLoadingWord) && asset_extensions.contains_any(text)) {
    return Detection{true, kAssetConfidence};
  }
  return Detection{false, 0.0F};
}

// Both matches need a word of detect's lists.
bool UnityUnrealPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  const auto may = [&](std::string_view w) { return profile.may_contain(w); };
  return std::any_of(std::begin(kEngineWords), std::end(kEngineWords), may) ||
         (may(kLoadingWord) && std::any_of(std::begin(kAssetExtensions), std::end(kAssetExtensions), may));
}

PluginResult UnityUnrealPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                         Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  const std::vector<std::string_view> lines = text::lines(input, text::LineBreaks::kLf);
  std::string out;
  out.reserve(input.size() + 1);
  for (std::size_t i = 0; i < lines.size();) {
    if (is_loading_line(lines[i]) && i + 1 < lines.size()) {
      std::size_t run = 1;
      while (i + run < lines.size() && is_loading_line(lines[i + run])) ++run;
      if (run > kMaxUnfoldedLoads) {
        fmt::format_to(std::back_inserter(out), "[ENGINE_ASSETS: {} objects loaded]\n", run);
        i += run;
        continue;
      }
    }
    const std::string with_guids =
        guid_re().replace_all(lines[i], [&](const Captures& c) { return dict.add_macro(c.str(0)); });
    out += replace_paths_in_text_scoped(with_guids, dict.manager(), nullptr).view();
    out.push_back('\n');
    ++i;
  }
  return CompressResult::single_text(std::move(out), name());
}

std::string UnityUnrealPlugin::normalize(std::string_view text) const {
  return addr_re().replace_all(guid_re().replace_all(text, "[GUID]"), "0x[ADDR]");
}

}  // namespace brevitron
