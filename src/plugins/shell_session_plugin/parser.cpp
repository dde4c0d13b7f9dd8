#include "plugins/shell_session_plugin/parser.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <optional>
#include <utility>

namespace brevitron {
namespace {

// Environment values up to this size are harmless enough to keep whole.
constexpr std::size_t kMaxPlainEnvValue = 30;
// Longer values may still be paths, which are kept.
constexpr std::size_t kMinPathEnvValue = 10;
// What remains of a cut value, in characters.
constexpr std::size_t kKeptEnvValueChars = 4;

const Regex& unix_prompt() {
  // A user@host prompt, or the "+" of a shell echoing each command.
  static const Regex& re = *new Regex(fmt::format(R"(^(?:{}|\+)\s*)", kUserHostPromptPattern));
  return re;
}
const Regex& powershell_prompt() {
  static const Regex& re = *new Regex(R"(^PS\s+[A-Z]:\\[^>]*>\s*)");
  return re;
}
const Regex& command_prompt() {
  static const Regex& re = *new Regex(R"(^[A-Z]:\\[^>]*>\s*)");
  return re;
}
const Regex& environment_line() {
  static const Regex& re = *new Regex(R"(^([A-Za-z_][A-Za-z0-9_]*)=(.*)$)");
  return re;
}
const Regex& copy_progress() {
  static const Regex& re = *new Regex(R"(^\s*\d+%\s+.*?(?:File|Dir)\s+\d+\s+.*$)");
  return re;
}
const Regex& transfer_progress() {
  static const Regex& re = *new Regex(R"(^\s*\d+\s+\d[\d.KMGT]*\s+\d+\s+\d[\d.KMGT]*\s+.*$)");
  return re;
}
const Regex& extraction_line() {
  static const Regex& re = *new Regex(R"(^(?:x|Extracting)\s+.*$)");
  return re;
}

const AhoCorasick& sensitive_name_words() {
  static const AhoCorasick& m = *new AhoCorasick({"secret", "key", "token", "pass", "auth", "cert"});
  return m;
}
// Names with these words never keep a long value, not even a path.
const AhoCorasick& secret_name_words() {
  static const AhoCorasick& m = *new AhoCorasick({"secret", "token", "key"});
  return m;
}
// An extraction line that says one of these is a problem report and stays.
const AhoCorasick& extraction_problem_words() {
  static const AhoCorasick& m =
      *new AhoCorasick({"tar:", "error", "warning", "cannot", "failed"}, /*ascii_case_insensitive=*/true);
  return m;
}

struct CommandWord {
  std::string_view word;
  ShellCommandKind kind;
};
constexpr std::array<CommandWord, 21> kCommandWords = {{
    {"env", ShellCommandKind::kEnvironment},   {"set", ShellCommandKind::kEnvironment},
    {"export", ShellCommandKind::kEnvironment}, {"ls", ShellCommandKind::kListing},
    {"ll", ShellCommandKind::kListing},         {"la", ShellCommandKind::kListing},
    {"dir", ShellCommandKind::kListing},        {"robocopy", ShellCommandKind::kRobocopy},
    {"curl", ShellCommandKind::kDownload},      {"wget", ShellCommandKind::kDownload},
    {"xcopy", ShellCommandKind::kXcopy},        {"tree", ShellCommandKind::kTree},
    {"ps", ShellCommandKind::kProcessList},     {"get-process", ShellCommandKind::kProcessList},
    {"top", ShellCommandKind::kTop},            {"find", ShellCommandKind::kFind},
    {"tar", ShellCommandKind::kArchive},        {"zip", ShellCommandKind::kArchive},
    {"unzip", ShellCommandKind::kArchive},      {"df", ShellCommandKind::kDiskUsage},
    {"du", ShellCommandKind::kDiskUsage},
}};

// The text up to its first white-space character.
std::string_view first_word(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (text::is_unicode_whitespace(text::decode_at(text, pos))) return text.substr(0, start);
  }
  return text;
}

// The first `count` characters of a text (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) text::decode_at(text, pos);
  return text.substr(0, pos);
}

std::string collapse_space_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i > 0 && text[i - 1] == ' ') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool starts_with_digit_after_blanks(std::string_view text) {
  const std::string_view rest = text::trim_start(text);
  return !rest.empty() && text::is_ascii_digit(rest.front());
}

bool is_directory_summary(std::string_view clean) {
  return starts_with_digit_after_blanks(clean) &&
         (clean.find(" File(s) ") != std::string_view::npos || clean.find(" Dir(s) ") != std::string_view::npos);
}

class SessionParser {
 public:
  void feed(std::string_view line, bool had_lf);
  std::vector<std::string> finish();

 private:
  void keep(std::string_view text, bool had_lf) {
    current_ += text;
    if (had_lf) current_.push_back('\n');
  }
  void flush_counters();
  void flush_empty_prompts();
  void close_block() {
    if (!current_.empty()) blocks_.push_back(std::exchange(current_, {}));
  }
  void handle_output(std::string_view line, std::string_view clean, bool had_lf, ShellCommandKind kind);
  void handle_environment(std::string_view line, std::string_view clean, bool had_lf);

  std::vector<std::string> blocks_;
  std::string current_;
  ShellCommandKind kind_ = ShellCommandKind::kOther;
  std::int32_t empty_prompts_ = 0;
  std::string last_empty_prompt_;
  std::uint32_t skipped_file_lines_ = 0;
  std::uint32_t progress_updates_ = 0;
  std::uint32_t extracted_files_ = 0;
};

void SessionParser::flush_counters() {
  auto out = std::back_inserter(current_);
  if (skipped_file_lines_ > 0) fmt::format_to(out, "  [... skipped {} file lines ...]\n", skipped_file_lines_);
  if (progress_updates_ > 0) fmt::format_to(out, "  [... compressed {} progress bar updates ...]\n", progress_updates_);
  if (extracted_files_ > 0) fmt::format_to(out, "  [... extracted {} files ...]\n", extracted_files_);
  skipped_file_lines_ = progress_updates_ = extracted_files_ = 0;
}

void SessionParser::flush_empty_prompts() {
  if (empty_prompts_ == 1) {
    current_ += last_empty_prompt_;
    current_.push_back('\n');
  } else if (empty_prompts_ > 1) {
    fmt::format_to(std::back_inserter(current_), "{} [{} empty prompts skipped]\n", last_empty_prompt_,
                   empty_prompts_);
  }
  empty_prompts_ = 0;
}

void SessionParser::feed(std::string_view line, bool had_lf) {
  std::string cleaned;
  std::string_view clean = line;
  if (line.find('\x1B') != std::string_view::npos) {
    cleaned = text::remove_escape_sequences(line);
    clean = cleaned;
  }

  std::optional<Match> prompt = unix_prompt().find(clean);
  if (!prompt) prompt = powershell_prompt().find(clean);
  if (!prompt) prompt = command_prompt().find(clean);
  if (prompt) {
    flush_counters();
    std::string command(clean.substr(0, prompt->start));
    command += clean.substr(prompt->end);
    const std::string_view typed = text::trim(command);
    if (typed.empty()) {
      ++empty_prompts_;
      last_empty_prompt_.assign(line);
      return;
    }
    flush_empty_prompts();
    close_block();
    keep(line, had_lf);
    kind_ = parse_command_type(typed);
    return;
  }

  flush_empty_prompts();
  if (clean.starts_with(" Volume in drive") || clean.starts_with(" Volume Serial Number")) return;
  if (is_directory_summary(clean)) {
    // The "N File(s)" and "N Dir(s)" totals belong to listings and copies only.
    if (kind_ == ShellCommandKind::kListing || kind_ == ShellCommandKind::kRobocopy) {
      handle_output(line, clean, had_lf, kind_);
    }
    return;
  }
  handle_output(line, clean, had_lf, kind_);
}

void SessionParser::handle_environment(std::string_view line, std::string_view clean, bool had_lf) {
  const std::optional<Captures> caps = environment_line().captures(clean);
  if (!caps) {
    handle_output(line, clean, had_lf, ShellCommandKind::kOther);
    return;
  }
  const std::string_view name = caps->str(1);
  const std::string_view value = caps->str(2);
  const std::string lowered = text::to_ascii_lower(name);
  const bool sensitive = sensitive_name_words().contains_any(lowered);
  bool keep_line = value.empty() || (!sensitive && value.size() <= kMaxPlainEnvValue);
  if (!keep_line && value.size() > kMinPathEnvValue && !secret_name_words().contains_any(lowered)) {
    keep_line = value.starts_with('/') || value.find(":\\") != std::string_view::npos;
  }
  if (keep_line) {
    keep(line, had_lf);
  } else {
    keep(fmt::format("{}={}[REDACTED]", name, first_chars(value, kKeptEnvValueChars)), had_lf);
  }
}

void SessionParser::handle_output(std::string_view line, std::string_view clean, bool had_lf,
                                  ShellCommandKind kind) {
  switch (kind) {
    case ShellCommandKind::kEnvironment:
      handle_environment(line, clean, had_lf);
      return;
    case ShellCommandKind::kListing:
    case ShellCommandKind::kProcessList:
    case ShellCommandKind::kDiskUsage:
      keep(collapse_space_runs(clean), had_lf);
      return;
    case ShellCommandKind::kRobocopy:
      if (copy_progress().is_match(clean)) {
        ++skipped_file_lines_;
        return;
      }
      break;
    case ShellCommandKind::kDownload:
      if (transfer_progress().is_match(clean)) {
        ++progress_updates_;
        return;
      }
      break;
    case ShellCommandKind::kArchive: {
      const bool extraction = extraction_line().is_match(clean) || clean.starts_with("inflating:") ||
                              clean.starts_with("x ");
      if (extraction && !extraction_problem_words().contains_any(clean)) {
        ++extracted_files_;
        return;
      }
      break;
    }
    default:
      break;
  }
  flush_counters();
  keep(line, had_lf);
}

std::vector<std::string> SessionParser::finish() {
  flush_counters();
  flush_empty_prompts();
  close_block();
  return std::move(blocks_);
}

}  // namespace

ShellCommandKind parse_command_type(std::string_view command) {
  std::string_view rest = text::trim(command);
  // Leading assignments ("CC=clang make") do not name the command.
  for (std::size_t space = rest.find(' '); space != std::string_view::npos && space > 0; space = rest.find(' ')) {
    const std::string_view head = rest.substr(0, space);
    if (head.find('=') == std::string_view::npos || head.starts_with('-')) break;
    rest = text::trim(rest.substr(space + 1));
  }
  const std::string word = text::to_ascii_lower(first_word(rest));
  for (const CommandWord& entry : kCommandWords) {
    if (entry.word == word) return entry.kind;
  }
  return ShellCommandKind::kOther;
}

std::vector<std::string> compress_shell_session_blocks(std::string_view text) {
  SessionParser parser;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const bool had_lf = lf != std::string_view::npos;
    std::string_view line = text.substr(pos, had_lf ? lf - pos : std::string_view::npos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    parser.feed(line, had_lf);
    pos = had_lf ? lf + 1 : text.size();
  }
  return parser.finish();
}

}  // namespace brevitron
