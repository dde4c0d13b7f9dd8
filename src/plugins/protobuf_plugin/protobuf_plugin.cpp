#include "plugins/protobuf_plugin/protobuf_plugin.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace brevitron {
namespace {

constexpr float kConfidence = 0.9F;
// Warnings repeat the same advice many times; errors are always kept.
constexpr std::size_t kMaxWarningDetails = 6;

// Detection reads the head of a slice only.
constexpr std::size_t kDetectLines = 40;

// A diagnostic that names a .proto file, with or without a position
// ("api.proto:5:3: ...", "ok.proto: File not found.").
const Regex& proto_file_diagnostic_re() {
  static const Regex& re = *new Regex(R"(^[^:\s]+\.proto(?::\d+(?::\d+)?)?:\s)");
  return re;
}

// A parse error of --decode and --encode, which read their input as text format.
const Regex& decode_input_error_re() {
  static const Regex& re = *new Regex(R"(^input:\d+:\d+: )");
  return re;
}

// The command line itself, as a shell echoes it ("$ protoc ...", "+ protoc ...").
bool is_protoc_command(std::string_view line) {
  for (std::string_view prompt : {"$ ", "+ ", "> "}) {
    if (line.starts_with(prompt)) line = text::trim_start(line.substr(prompt.size()));
  }
  const std::string_view word = line.substr(0, line.find(' '));
  return word == "protoc" || word.ends_with("/protoc");
}

// A line that only the compiler (or its plugins) prints. `line` is trimmed.
bool is_protoc_line(std::string_view line) {
  static constexpr std::string_view kOpenings[] = {
      "libprotoc ", "protoc-gen-", "Could not make proto path relative: ", "Usage: protoc ",
      "Writing descriptor set", "Included files: ", "Failed to parse input.",
  };
  for (std::string_view opening : kOpenings) {
    if (line.starts_with(opening)) return true;
  }
  // A plugin's failure: "--go_out: protoc-gen-go: Plugin failed with status code 1."
  if (line.starts_with("--") && line.find("_out: ") != std::string_view::npos) return true;
  if (line.starts_with("Generated ") && line.find("proto") != std::string_view::npos) return true;
  if (is_protoc_command(line)) return true;
  // Each pattern runs only on a line that holds its literal: most lines of
  // another tool's output hold neither.
  return (line.find(".proto") != std::string_view::npos && proto_file_diagnostic_re().is_match(line)) ||
         (line.starts_with("input:") && decode_input_error_re().is_match(line));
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
  // The compiler's output is made of its own lines: a slice where they are
  // fewer than half of the lines is some other tool's output that mentions
  // protoc, a .proto file or a protocol (a build log, a manifest's "protocol: TCP").
  std::size_t lines = 0;
  std::size_t own = 0;
  text::for_each_line(slice.text(), text::LineBreaks::kLf, [&](std::string_view raw) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) return true;
    ++lines;
    if (is_protoc_line(line)) ++own;
    return lines < kDetectLines;
  });
  return Detection{own > 0 && 2 * own >= lines, kConfidence};
}

bool ProtobufPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Every line of its own holds one of these words.
  return profile.may_contain_any({"proto", "input", "Writing descriptor set", "Included files: "});
}

std::string compact_protobuf(std::string_view text, DictionaryManager* manager) {
  const log::Span span("compact_protobuf");
  std::vector<std::string> lines;
  infra_tools_common::push_anchor(lines, text);
  const std::vector<std::string_view> input_lines = text::lines(text, text::LineBreaks::kLf);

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
