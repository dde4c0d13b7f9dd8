#pragma once
// Bazaar parsers: each reads the whole output of one bzr subcommand into
// compact records (diff lines, revision-count summaries, resolved paths),
// dropping the echoed command and confirmation chatter.

#include "plugins/vcs_parser_kit/block_parser.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevitron::vcs_bzr {

using VcsRecord = vcs_kit::ToolRecord<vcs_kit::RecordFlavour::kCompact>;
using VcsDocument = vcs_kit::VcsDocument<VcsRecord>;
using VcsParser = vcs_kit::VcsParser<VcsRecord>;

#define BREVITRON_BZR_PARSER(Name)                                          \
  struct Name final : VcsParser {                                           \
    std::optional<VcsDocument> parse(std::string_view text) const override; \
  }
BREVITRON_BZR_PARSER(BzrDiffParser);
BREVITRON_BZR_PARSER(BzrPullParser);
BREVITRON_BZR_PARSER(BzrPushParser);
BREVITRON_BZR_PARSER(BzrMergeParser);
BREVITRON_BZR_PARSER(BzrResolveParser);
BREVITRON_BZR_PARSER(BzrBranchParser);
#undef BREVITRON_BZR_PARSER

// The count after `prefix` at the start of `line` ("Pulled 3 revisions." -> 3), or nothing.
std::optional<std::uint64_t> parse_bzr_revision_count_line(std::string_view line, std::string_view prefix);
std::optional<std::uint64_t> parse_bzr_total_revisions_line(std::string_view line);

}  // namespace brevitron::vcs_bzr
