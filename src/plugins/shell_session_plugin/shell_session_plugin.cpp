#include "plugins/shell_session_plugin/shell_session_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/shell_session_plugin/parser.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>

namespace brevitron {
namespace {

// Weak on purpose: a transcript wraps other tools' output, so any plugin that
// knows the content better wins.
constexpr float kSessionConfidence = 0.4F;

// A transcript alternates prompts and output: at least one non-blank line in
// this many is a prompt. One command heading a long listing or build log is
// that tool's output, which its own plugin knows better.
constexpr std::size_t kMaxLinesPerPrompt = 16;

// Findings under one command line ("$ pyflakes3 pkg", "$ shellcheck -f gcc
// a.sh") are that linter's run, however short: the path reader folds their
// recurring messages.
constexpr std::size_t kMinFindingLines = 3;

}  // namespace

Detection ShellSessionPlugin::detect(const Slice& slice) const {
  std::string_view text = slice.text();
  // A coloured prompt is still a prompt.
  std::optional<std::string> cleaned;
  if (text.find('\x1B') != std::string_view::npos) text = cleaned.emplace(text::remove_escape_sequences(text));
  std::size_t prompts = 0;
  std::size_t lines = 0;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (text::is_blank(line)) return;
    ++lines;
    // The prompts this plugin's own reading knows; the others only mark a
    // transcript's steps.
    const PromptStyle style = prompt_style(line);
    if (style == PromptStyle::kDollar || style == PromptStyle::kUserHost || style == PromptStyle::kHome ||
        style == PromptStyle::kDrive) {
      ++prompts;
    }
  });
  if (prompts == 1 && prompt_style(first_filled_line(text)) != PromptStyle::kNone &&
      reads_as_findings(text, kMinFindingLines)) {
    return Detection{false, kSessionConfidence};
  }
  const bool matched = prompts > 0 && prompts * kMaxLinesPerPrompt >= lines;
  return Detection{matched, kSessionConfidence};
}

bool ShellSessionPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Every prompt that detection counts holds one of these signs.
  return profile.has_byte('$') || profile.has_byte('>') || profile.has_byte('#') || profile.has_byte('%');
}

PluginResult ShellSessionPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/,
                                          DedupEngine& /*dedup*/, Arena& /*arena*/) const {
  CompressResult result;
  for (std::string& block : compress_shell_session_blocks(slice.text())) {
    result.tokens.push_back(Token::make_text(std::move(block)));
  }
  result.plugin = name();
  return result;
}

std::optional<std::vector<TranscriptStep>> ShellSessionPlugin::split_transcript(std::string_view text) const {
  return split_shell_transcript(text);
}

std::vector<std::string_view> ShellSessionPlugin::next_plugins() const {
  // Tried in this order on every block; names not registered are skipped.
  return {"rust_go", "git_diff", "kubernetes_docker", "pytest", "nodejs", "terraform", "maven", "bazel"};
}

}  // namespace brevitron
