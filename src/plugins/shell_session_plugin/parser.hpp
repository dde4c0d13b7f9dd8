#pragma once
// Cuts a shell transcript (Unix shells, PowerShell, the Windows command
// prompt) into one block per command and thins each command's output by the
// kind of command that produced it.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

enum class ShellCommandKind : std::uint8_t {
  kOther = 0,
  kEnvironment = 1,
  kListing = 2,
  kRobocopy = 3,
  kDownload = 4,
  kXcopy = 5,
  kTree = 6,
  kProcessList = 7,
  kTop = 8,
  kFind = 9,
  kArchive = 10,
  kDiskUsage = 11,
};

// A Unix prompt: user@host, an optional ":" and path, then "$", "#", "%" or
// ">". One pattern, so that detection and the parser agree on what a prompt is.
inline constexpr std::string_view kUserHostPromptPattern = R"([\w.-]+@[\w.-]+:?\s*[~/\w.-]*\s*[%#$>]+)";

// How a line opens a command, when it does: "$ cmd", "# cmd" (a root shell;
// only before a known command word, since "# " also opens comments), "% cmd"
// (zsh; likewise), user@host, "~/dir$", a Windows drive path, a shell named
// with its version ("bash-5.2$ cmd") or Python's ">>> ". A virtual
// environment's "(venv) " before a prompt leaves its style as it is. kNone
// for any other line.
enum class PromptStyle : std::uint8_t { kNone, kDollar, kHash, kUserHost, kHome, kDrive, kPercent, kShellName, kRepl };
PromptStyle prompt_style(std::string_view line);

// The registry name of the plugin that knows the output of `command`'s tool
// ("pytest -q" gives "pytest", "cargo test" "rust_go"); empty when none does.
std::string_view command_reader(std::string_view command);

// The commands of a shell transcript with what each printed: the text holds
// two or more prompt lines, all of the first one's style. What comes before
// the first (a banner, the end of an output whose command was cut off) is a
// step without a command. Blank lines between commands go with the output
// before them. nullopt for any other text.
std::optional<std::vector<TranscriptStep>> split_shell_transcript(std::string_view text);

// The kind of a typed command, read from its first word after any leading
// variable assignments ("NAME=value ls -l" is a listing).
ShellCommandKind parse_command_type(std::string_view command);

// The blocks of a transcript: what precedes the first command prompt, then one
// block per command, each starting with its prompt line. Progress, extraction
// and per-file copy lines become counts, tabular blanks collapse, values of
// sensitive environment variables are cut, runs of empty prompts are counted.
std::vector<std::string> compress_shell_session_blocks(std::string_view text);

}  // namespace brevitron
