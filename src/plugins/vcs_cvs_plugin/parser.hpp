#pragma once
// CVS module parsers: each reads the output of one cvs subcommand (update, commit,
// tag, edit) into compact one-line records: status-coded paths and "ST:" status
// lines. Run them through `process_parser`, which adds no header line.

#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron::vcs_cvs {

using vcs_kit::VcsDocKind;
using VcsRecord = vcs_kit::ToolRecord<vcs_kit::RecordFlavour::kCompact>;
using VcsDocument = vcs_kit::VcsDocument<VcsRecord>;
using VcsParser = vcs_kit::VcsParser<VcsRecord>;

#define BREVITRON_CVS_PARSER(Name)                                          \
  struct Name final : VcsParser {                                           \
    std::optional<VcsDocument> parse(std::string_view text) const override; \
  }
BREVITRON_CVS_PARSER(CvsUpdateParser);
BREVITRON_CVS_PARSER(CvsCommitParser);
BREVITRON_CVS_PARSER(CvsTagParser);
BREVITRON_CVS_PARSER(CvsEditParser);
#undef BREVITRON_CVS_PARSER

// The records of `parser` one per line, trimmed; `text` unchanged when the
// parser declines or its records render to nothing.
std::string process_parser(const VcsParser& parser, std::string_view text);

// A line whose first token is one of `allowed` alone, followed by a path:
// (the letter, the rest without its leading white space).
std::optional<std::pair<char, std::string>> parse_single_char_status_path(std::string_view line,
                                                                          std::string_view allowed);
// The path quoted in `line` (`...', '...' or "..."), when it reads as a path.
std::optional<std::string> parse_cvs_quoted_path(std::string_view line);

}  // namespace brevitron::vcs_cvs
