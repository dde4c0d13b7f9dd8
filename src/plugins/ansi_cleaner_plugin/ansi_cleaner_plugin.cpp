#include "plugins/ansi_cleaner_plugin/ansi_cleaner_plugin.hpp"

#include "core/compression/slice_profile.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

namespace brevitron {
namespace {

// Exactly the dispatcher's candidate floor, which a candidate must exceed.
constexpr float kCleanerConfidence = 0.1F;

}  // namespace

Detection AnsiCleanerPlugin::detect(const Slice& slice) const {
  return Detection{text::has_escape_sequence(slice.text()), kCleanerConfidence};
}

// Its confidence never rises above the floor, so ranking never needs it.
bool AnsiCleanerPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& /*profile*/) const { return false; }

std::string AnsiCleanerPlugin::compress_text(std::string_view text) const {
  const std::string cleaned = text::remove_escape_sequences(text);
  std::string out;
  out.reserve(cleaned.size() + 1);
  for (std::string_view line : text::lines(cleaned, text::LineBreaks::kLf)) {
    if (const std::size_t cr = line.rfind('\r'); cr != std::string_view::npos) {
      // A redrawn line: only what was drawn last is left on the screen.
      line = text::trim(line.substr(cr + 1));
      if (line.empty()) continue;
    }
    out += line;
    out.push_back('\n');
  }
  if (!text::is_blank(text) && text::is_blank(out)) {
    const std::size_t removed = text.size() > out.size() ? text.size() - out.size() : 0;
    out = fmt::format("[stripped: {} ANSI bytes]\n", removed);
  }
  return prefer_non_expanding(text, std::move(out));
}

PluginResult AnsiCleanerPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/,
                                         DedupEngine& /*dedup*/, Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text()), name());
}

std::string AnsiCleanerPlugin::normalize(std::string_view text) const { return text::remove_escape_sequences(text); }

}  // namespace brevitron
