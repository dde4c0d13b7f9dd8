#include "plugins/ls_listing_plugin/types.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/types.hpp"

#include <fmt/format.h>

#include <iterator>
#include <vector>

namespace brevitron {
namespace {

// Fewer entries than this are no listing worth a header: the text stays as it is.
constexpr std::size_t kMinEntries = 5;
constexpr float kConfidence = 0.9F;

// Whether a line may open with the listing's date: four "\d" characters
// (other scripts' digits are wider than a byte) and a "-". Most lines of a
// log fail on their first byte and never reach the pattern.
bool may_open_with_date(std::string_view line) {
  constexpr std::size_t kYearDigits = 4;
  for (std::size_t i = 0; i < kYearDigits; ++i) {
    if (i == line.size()) return false;
    const auto b = static_cast<unsigned char>(line[i]);
    if (b >= 0x80) return true;
    if (b < '0' || b > '9') return false;
  }
  return line.size() > kYearDigits && line[kYearDigits] == '-';
}

}  // namespace

const Regex& listing_line_re() {
  static const Regex& re = *new Regex(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\s+\d+\s+\S)");
  return re;
}

const Regex& listing_entry_re() {
  static const Regex& re =
      *new Regex(R"(^(?P<date>\d{4}-\d{2}-\d{2}) (?P<time>\d{2}:\d{2}:\d{2})\s+(?P<size>\d+)\s+(?P<path>\S.*)$)");
  return re;
}

Detection LsListingPlugin::detect(const Slice& slice) const {
  std::size_t lines = 0;
  std::size_t entries = 0;
  text::for_each_line(slice.text(), [&](std::string_view line) {
    line = text::trim_start(line);
    if (line.empty()) return;
    ++lines;
    if (may_open_with_date(line) && listing_line_re().is_match(line)) ++entries;
  });
  // At least half of the lines that hold text must be entries.
  return Detection{entries >= kMinEntries && 2 * entries >= lines, kConfidence};
}

// Entries need the date's "-", the time's ":" and the blank between them,
// and five of them five lines.
bool LsListingPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  return profile.has_byte('\n') && profile.has_byte('-') && profile.has_byte(':') && profile.has_byte(' ');
}

std::string compact_listing(std::string_view text) {
  std::string_view head;
  bool have_head = false;
  std::vector<std::string> entries;
  std::vector<std::string_view> tail;
  for (std::string_view line : text::lines(text)) {
    line = text::trim_start(line);
    if (line.empty()) continue;
    if (!have_head) {
      head = line;
      have_head = true;
      continue;
    }
    if (auto entry = listing_entry_re().captures(line)) {
      // Date and time are written from their groups, not as the line's first
      // bytes: "\d" also takes digits of other scripts, which are wider than one byte.
      entries.push_back(fmt::format("{} {} {} {}", entry->str("date"), entry->str("time"), entry->str("size"),
                                    text::trim_end(entry->str("path"))));
    } else {
      tail.push_back(line);
    }
  }
  if (entries.size() < kMinEntries) return std::string(text);
  std::string out(head);
  fmt::format_to(std::back_inserter(out), "\n[LS] {} entries", entries.size());
  for (const std::string& entry : entries) {
    out.push_back('\n');
    out += entry;
  }
  for (std::string_view line : tail) {
    out.push_back('\n');
    out.append(line);
  }
  return out;
}

PluginResult LsListingPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                       Arena& /*arena*/) const {
  const std::string compact = compact_listing(text::strip_ansi(slice.text()));
  return CompressResult::single_text(prefer_non_expanding(slice.text(), compact), name());
}

}  // namespace brevitron
