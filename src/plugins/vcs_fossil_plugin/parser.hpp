#pragma once
// Fossil parsers: unified diffs with "Index:" file headers, and the changes,
// timeline, undo, stash, merge and sync output through the shared generic readers.

#include "plugins/vcs_parser_kit/block_parser.hpp"

#include <optional>
#include <string_view>

namespace brevitron::vcs_fossil {

using VcsRecord = vcs_kit::ToolRecord<vcs_kit::RecordFlavour::kCompact>;
using VcsDocument = vcs_kit::VcsDocument<VcsRecord>;
using VcsParser = vcs_kit::VcsParser<VcsRecord>;

#define BREVITRON_FOSSIL_PARSER(Name)                                       \
  struct Name final : VcsParser {                                           \
    std::optional<VcsDocument> parse(std::string_view text) const override; \
  }
BREVITRON_FOSSIL_PARSER(FossilDiffParser);
BREVITRON_FOSSIL_PARSER(FossilChangesParser);
BREVITRON_FOSSIL_PARSER(FossilTimelineParser);
BREVITRON_FOSSIL_PARSER(FossilUndoParser);
BREVITRON_FOSSIL_PARSER(FossilStashParser);
BREVITRON_FOSSIL_PARSER(FossilMergeParser);
BREVITRON_FOSSIL_PARSER(FossilSyncParser);
#undef BREVITRON_FOSSIL_PARSER

}  // namespace brevitron::vcs_fossil
