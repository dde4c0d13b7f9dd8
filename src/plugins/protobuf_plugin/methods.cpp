#include "plugins/protobuf_plugin/types.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary_engine/types.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/types.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace brevitron {
namespace {

constexpr float kConfidence = 0.9F;
// Warnings repeat the same advice many times; errors are always kept.
constexpr std::size_t kMaxWarningDetails = 6;

// Detection runs on every slice: one case-insensitive scan for all of its
// phrases, with no lower-cased copy of the slice.
const AhoCorasick& detect_phrases() {
  static const AhoCorasick& m =
      *new AhoCorasick({"protoc", ".proto:", "warning: field", "type \""}, /*ascii_case_insensitive=*/true);
  return m;
}

// A part of each phrase above that opens with a byte rarer in logs than the
// phrase's own first byte (a "t" or a "w"); "proto" stands in for both of the
// first two. A slice without any of them has none of the phrases, and this
// scan leaves its fast skipping loop less often than the full one.
const AhoCorasick& phrase_parts() {
  static const AhoCorasick& m = *new AhoCorasick({"proto", "g: field", "pe \""}, /*ascii_case_insensitive=*/true);
  return m;
}

// protoc prints its errors without a severity word ("api.proto:48:3: \"Money\" is
// not defined."); only warnings carry "warning:". Such a line is an error too.
const Regex& unlabelled_error_re() {
  static const Regex& re = *new Regex(R"(^([^:\s]+\.proto):(\d+):(?:(\d+):)?\s*(.+)$)");
  return re;
}

}  // namespace

const Regex& protoc_diagnostic_re() {
  static const Regex& re = *new Regex(R"(^([^:\s]+\.proto):(\d+):(?:(\d+):)?\s*(warning|error):\s*(.+)$)");
  return re;
}

Detection ProtobufPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  return Detection{phrase_parts().contains_any(text) && detect_phrases().contains_any(text), kConfidence};
}

bool ProtobufPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's phrases, which it finds in any ASCII case, looked up only
  // where a byte they hold occurs; "proto" stands for "protoc" and ".proto:".
  return profile.may_contain("proto") || (profile.has_byte(':') && profile.may_contain("warning: field")) ||
         (profile.has_byte('"') && profile.may_contain("type \""));
}

std::string compact_protobuf(std::string_view text, DictionaryManager* manager) {
  const log::Span span("compact_protobuf");
  std::vector<std::string> lines;
  infra_tools_common::push_anchor(lines, text);
  const std::vector<std::string_view> input_lines = text::lines(text);

  std::size_t errors = 0;
  std::size_t warnings = 0;
  std::vector<std::string> details;
  for (std::string_view raw : input_lines) {
    const std::string_view line = text::trim(raw);
    auto diagnostic = protoc_diagnostic_re().captures(line);
    const auto unlabelled = diagnostic ? std::nullopt : unlabelled_error_re().captures(line);
    if (!diagnostic && !unlabelled) {
      if (infra_tools_common::is_error_line(line)) details.emplace_back(line);
      continue;
    }
    const std::string_view file = diagnostic ? diagnostic->str(1) : unlabelled->str(1);
    const std::string_view line_number = diagnostic ? diagnostic->str(2) : unlabelled->str(2);
    const std::string file_ref = manager != nullptr ? to_readable_path_token(*manager, file) : std::string(file);
    const std::string message =
        infra_tools_common::compact_spaces(diagnostic ? diagnostic->str(5) : unlabelled->str(4));
    if (!diagnostic || diagnostic->str(4) == "error") {
      ++errors;
      details.push_back(fmt::format("error {}:{}: {}", file_ref, line_number, message));
    } else {
      ++warnings;
      if (details.size() < kMaxWarningDetails) {
        details.push_back(fmt::format("warning {}:{}: {}", file_ref, line_number, message));
      }
    }
  }
  if (errors + warnings > 0) lines.push_back(fmt::format("PROTOC: {} errors, {} warnings", errors, warnings));
  for (std::string& detail : details) lines.push_back(std::move(detail));

  if (lines.size() < 2) {
    std::size_t generated = 0;
    for (std::string_view line : input_lines) {
      if (line.starts_with("Generated ")) ++generated;
    }
    if (generated > 0) {
      lines.push_back(fmt::format("GENERATED: {} files", generated));
    } else if (text.find("Writing descriptor set") != std::string_view::npos) {
      std::string_view files = "?";
      for (std::string_view line : input_lines) {
        if (line.starts_with("Included files: ")) {
          files = line.substr(std::string_view("Included files: ").size());
          break;
        }
      }
      lines.push_back(fmt::format("DESCRIPTOR: files={}", files));
    } else {
      for (std::string_view line : input_lines) {
        if (line.starts_with("libprotoc ")) {
          lines.emplace_back(line);
          break;
        }
      }
    }
  }
  return infra_tools_common::fallback_if_anchor_only(std::move(lines), text);
}

PluginResult ProtobufPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                      Arena& /*arena*/) const {
  const std::string stripped = text::strip_ansi(slice.text());
  std::string compact = compact_protobuf(stripped, dict.manager());
  compact = infra_tools_common::keep_error_signal(stripped, std::move(compact));
  return CompressResult::single_text(prefer_non_expanding(slice.text(), std::move(compact)), name());
}

}  // namespace brevitron
