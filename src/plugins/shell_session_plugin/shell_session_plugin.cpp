#include "plugins/shell_session_plugin/shell_session_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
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

// Prompts only a shell prints, at the start of a line. A lone "> " or "# " is
// not one: it is a comparison or redirection in code, a quote, a comment, a
// plan's resource header or a build tool's cause line. So the sign must follow
// user@host (with an optional path), a path from the home directory, or a
// Windows drive path; a bare "$" counts when a command follows it.
const Regex& user_host_prompt() {
  static const Regex& re = *new Regex(fmt::format(R"(^{}(?:\s|$))", kUserHostPromptPattern));
  return re;
}
const Regex& home_prompt() {
  static const Regex& re = *new Regex(R"(^~[/\w.-]*\s?[%#$]+(?:\s|$))");
  return re;
}
// No ":" after the drive and no "->" before the sign: a compiler's
// "C:\src\a.cpp(3): error" or a copy tool's "C:\a -> D:\b" is no prompt.
const Regex& drive_prompt() {
  static const Regex& re = *new Regex(R"(^(?:PS\s+)?[A-Z]:\\[^>:"<|?*]*(?<![-=])>(?:\s|$))");
  return re;
}

bool is_name_byte(unsigned char byte) {
  return text::is_ascii_word_byte(byte) || byte == '.' || byte == '-' || byte >= 0x80;
}

// Whether the line starts with a shell prompt; cheap byte tests pick the one
// pattern that can match, so ordinary log lines never reach a pattern.
bool starts_with_prompt(std::string_view line) {
  if (line.empty()) return false;
  const auto first = static_cast<unsigned char>(line.front());
  if (first == '$') {
    // "$ make", not "$", "$ 5" or "${HOME}".
    const std::string_view command = text::trim_start(line.substr(1));
    if (command.size() == line.size() - 1 || command.empty()) return false;
    const auto c = static_cast<unsigned char>(command.front());
    return text::is_ascii_letter(c) || c == '.' || c == '/' || c == '~' || c == '_';
  }
  if (first == '~') return home_prompt().is_match(line);
  const bool drive = line.size() > 2 && text::is_ascii_upper(first) && line[1] == ':' && line[2] == '\\';
  if (drive || line.starts_with("PS ")) return drive_prompt().is_match(line);
  // user@host: an "@" inside the first run of name bytes.
  std::size_t i = 0;
  while (i < line.size() && is_name_byte(static_cast<unsigned char>(line[i]))) ++i;
  return i > 0 && i < line.size() && line[i] == '@' && user_host_prompt().is_match(line);
}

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
    if (starts_with_prompt(line)) ++prompts;
  });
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

std::vector<std::string_view> ShellSessionPlugin::next_plugins() const {
  // Tried in this order on every block; names not registered are skipped.
  return {"rust_go", "git_diff", "kubernetes_docker", "pytest", "nodejs", "terraform", "maven", "bazel"};
}

}  // namespace brevitron
