#pragma once
// The AI-compact branch of the `vcs` plugin: with the calling thread's switch
// on, a block goes to one compactor of its tool chosen by its kind and command
// line, then through the common finishing chain (line pass, revision lines,
// path tokens, the "[paths] " line, the never-expand rule, command line and
// final line feed as in the block). Pure apart from the run's dictionary.

#include <optional>
#include <string>
#include <string_view>

#include "plugins/vcs_plugin/vcs_plugin.hpp"

namespace brevitron {

class Arena;
class DictionaryManager;

namespace vcs {

struct AiCompacted {
  std::string text;
  std::string_view mode;  // the route's "mode" metadata value; static storage
};

// The finished AI-compact text of `raw` for the decided `tool` and `kind`.
// `manager` may be null: then no path becomes a token.
AiCompacted ai_compact_block(const VcsPlugin& plugin, std::string_view raw, std::optional<VcsTool> tool,
                             VcsOutputKind kind, DictionaryManager* manager, Arena& arena);

}  // namespace vcs
}  // namespace brevitron
