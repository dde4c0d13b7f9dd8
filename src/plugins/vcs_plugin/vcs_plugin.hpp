#pragma once
// Output of version-control tools (git, svn, hg, p4, cvs, bzr, fossil, darcs),
// recognised by the command line at its head and by per-tool block detectors.
// Recognised blocks come back as they are, with their command line first
// ("lossless"); anything else gets a line-compacted form whose paths become
// dictionary tokens, so decompression gives every line back. Settings come
// from built-in values and optional override files; the spacing and blank-line
// settings steer the AI-compact line pass. With the calling thread's AI-compact switch on (nothing here turns it
// on), blocks go to their tool's compactors instead (ai_routing.hpp).

#include "core/common/thread_switches.hpp"
#include "core/compression/plugin.hpp"
#include "plugins/vcs_base/tool.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

class DictionaryManager;

namespace vcs {

// Per-tool lists (command words, signature phrases); a tool may lack an entry.
using ToolLists = std::array<std::optional<std::vector<std::string>>, kAllTools.size()>;

// The kind of a version-control block; the key of the output form.
enum class VcsOutputKind : std::uint8_t { kCvsHistory, kStatus, kDiff, kShow, kLog, kOther, kNone };

// One override file as read; absent keys change nothing.
struct VcsOverrideConfig {
  std::optional<bool> dictionaryize_paths;
  std::optional<bool> compact_leading_ws;
  std::optional<bool> collapse_blank_lines;
  std::optional<std::size_t> max_blank_lines;
  std::vector<std::pair<std::string, std::vector<std::string>>> command_whitelists;  // tool key as written
  std::vector<std::pair<std::string, std::vector<std::string>>> signatures;
  bool replace_command_whitelists = false;
  bool replace_signatures = false;
};

}  // namespace vcs

class VcsPlugin final : public Plugin {
 public:
  // Built-in values, then the override layers "repo" (./config), "local"
  // (./.brevitron) and the file named by BREVITRON_VCS_CONFIG. Problems with
  // them are written to standard error, each report once per process, and
  // never fail construction.
  VcsPlugin();

  std::string_view name() const override { return name_; }
  std::uint8_t priority() const override { return priority_; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  // The tool is read from the command line heading its output; the output's
  // later paragraphs (a log's commits) do not repeat it.
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // The AI-compact forms end with an inline "paths: " dictionary.
  RestoreShapes restore_shapes() const override;
  // One tool's output from head to tail: a version-control command line heads
  // it, or it opens as a tool's log or annotation by its rows. Its blank lines
  // and code columns are the tool's, so no slice of it goes to another reader.
  // A git-style diff (a log with patches) stays with the diff reader.
  bool reads_whole(std::string_view head, std::string_view tail) const override;

  // The tool of a slice: its command line's program word; only a first line
  // without a usable first word lets block detectors and signatures decide.
  std::optional<vcs::VcsTool> classify_tool(std::string_view text) const;
  // The tool's command words, or nullptr when it has no entry.
  const std::vector<std::string>* commands_for(vcs::VcsTool tool) const;
  const std::vector<std::string>* signatures_for(vcs::VcsTool tool) const;

  // Paths in the line replaced by readable dictionary tokens (with a manager).
  std::string rewrite_line_with_paths(bool dictionaryize_paths, std::string_view line,
                                      DictionaryManager* manager) const;
  // The line-compacted form of `raw`: its lines with their paths as dictionary
  // tokens, never longer than `raw`; decompression gives `raw` back.
  std::string line_compacted(std::string_view raw, DictionaryManager* manager) const;

  // Override plumbing, public so that each layer can be exercised on its own.
  // The three layers in order, as construction applies them.
  void apply_override_layers();
  void apply_first_valid_in_layer(std::span<const std::filesystem::path> candidates, std::string_view layer);
  void apply_overrides(vcs::VcsOverrideConfig config);

  std::size_t max_blank_lines() const { return max_blank_lines_; }
  bool dictionaryize_paths() const { return dictionaryize_paths_; }
  bool compact_leading_ws() const { return compact_leading_ws_; }
  bool collapse_blank_lines() const { return collapse_blank_lines_; }

  // A plugin with the built-in values only, no override file read.
  static VcsPlugin with_defaults();

 private:
  struct DefaultsTag {};
  explicit VcsPlugin(DefaultsTag);

  std::size_t max_blank_lines_ = 1;
  bool dictionaryize_paths_ = true;
  bool compact_leading_ws_ = true;
  bool collapse_blank_lines_ = true;
  std::string_view name_ = "vcs";
  // The built-in lists are shared by every plugin of the process; an override
  // file gives the plugin lists of its own.
  std::shared_ptr<const vcs::ToolLists> command_whitelists_;
  std::shared_ptr<const vcs::ToolLists> signatures_;
  std::uint8_t priority_ = 150;
};

namespace vcs {

// The built-in lists, built once for the process. Thread-safe.
const std::shared_ptr<const ToolLists>& default_command_whitelists();
const std::shared_ptr<const ToolLists>& default_signatures();

// One override file: JSON or TOML by its extension (ASCII case ignored). The
// error is "E_VCS_OVERRIDE_READ:{path}:{reason}", "Unsupported VCS config
// format", or the JSON or TOML reader's own message.
[[nodiscard]] std::expected<VcsOverrideConfig, std::string> read_override_file(const std::filesystem::path& path);

// The per-thread AI-compact switch and profile: off and 0 on every thread
// unless a scope sets them. A stored profile of 5 or more reads as 0.
bool ai_compact_mode();
std::uint8_t ai_profile();

// Sets this thread's switch and profile for its lifetime, then restores them.
// The pipeline carries them to its pool workers for the calls made in the scope.
class ScopedAiCompact {
 public:
  ScopedAiCompact(bool on, std::uint8_t profile) : scope_(ThreadSwitches{on, profile}) {}

 private:
  ScopedThreadSwitches scope_;
};

// The kind of output the routing decides for `raw` (tool `tool`, this thread's profile).
VcsOutputKind decide_output_kind(std::string_view raw, std::optional<VcsTool> tool);

}  // namespace vcs
}  // namespace brevitron
