#pragma once
// Darcs parsers: status and log output through the shared generic readers
// (with Darcs's "hunk <path> <line>" lines read as paths), and unified diffs.
// Records render in the plain flavour ("au:", "commit ").

#include "plugins/vcs_parser_kit/block_parser.hpp"

#include <optional>
#include <string_view>

namespace brevitron::vcs_darcs {

using VcsRecord = vcs_kit::ToolRecord<vcs_kit::RecordFlavour::kPlain>;
using VcsDocument = vcs_kit::VcsDocument<VcsRecord>;
using VcsParser = vcs_kit::VcsParser<VcsRecord>;

#define BREVITRON_DARCS_PARSER(Name)                                        \
  struct Name final : VcsParser {                                           \
    std::optional<VcsDocument> parse(std::string_view text) const override; \
  }
BREVITRON_DARCS_PARSER(DarcsDiffParser);
BREVITRON_DARCS_PARSER(DarcsRecordParser);
BREVITRON_DARCS_PARSER(DarcsAmendParser);
BREVITRON_DARCS_PARSER(DarcsObliterateParser);
BREVITRON_DARCS_PARSER(DarcsWhatsnewParser);
BREVITRON_DARCS_PARSER(DarcsStatusParser);
#undef BREVITRON_DARCS_PARSER

// "hunk ./src/a.c 12" as a path entry "./src/a.c"; nothing for any other line.
std::optional<vcs_kit::ToolRecordData> parse_darcs_hunk_record(std::string_view line);

}  // namespace brevitron::vcs_darcs
