#pragma once
// The shapes that decompress stages act on, gathered once per process from a
// plugin list (each plugin's RestoreShapes) and from the pipeline's own
// stages. Decompress asks which stages have work in a text; the compressor
// asks, line by line, whether a line holds a shape and whose it is. Immutable
// once built and shared by every thread.

#include "core/common/aho_corasick.hpp"
#include "core/compression/plugin.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

// A decompress stage of the pipeline's own; plugins' restores are the others.
enum class PipelineStage : std::uint8_t { kLiteral, kPipelineTag, kInlinePaths, kFuzzyDup };

class TriggerTable {
 public:
  // The table of `plugins` in the order given: built on first use for each
  // distinct list of names and shapes, then kept for the process.
  static const TriggerTable& of(const PluginList& plugins);
  explicit TriggerTable(const PluginList& plugins);

  // What the table reads of one plugin. The views point into the plugin's
  // answers and live no longer than the plugin.
  struct PluginFacts {
    std::string_view name;
    RestoreShapes shapes;
    std::vector<std::string_view> followers;
  };

  // The stages whose shapes occur in a text (a shape that only opens a line
  // counts wherever it occurs: a stage found here may still find nothing).
  class Work {
   public:
    bool plugin(std::size_t index) const { return index < plugins_.size() && plugins_[index]; }
    bool stage(PipelineStage s) const { return (stages_ >> static_cast<unsigned>(s)) & 1U; }

   private:
    friend class TriggerTable;
    std::vector<bool> plugins_;
    std::uint32_t stages_ = 0;
  };
  Work scan(std::string_view text) const;

  std::size_t plugin_count() const { return plugins_.size(); }
  // A plugin that declares no shape has its restore called on every text.
  bool restores_always(std::size_t plugin) const { return plugins_[plugin].always; }
  bool restores_whole_text(std::size_t plugin) const { return plugins_[plugin].whole_text; }
  std::optional<std::size_t> index_of(std::string_view name) const;

  // Whether `text` may hold a shape of any stage: where it cannot, no line of
  // it can be altered by decompress.
  bool may_hold_shape(std::string_view text) const;
  // The same for one line (no line break in it), cheaper: a shape that only
  // opens a line is looked for at its start only.
  bool line_may_hold_shape(std::string_view line) const;

  // What the shapes of one line (no line break in it) mean for the records of
  // `producer` (a plugin index; nullopt for text no plugin wrote).
  struct LineShapes {
    bool any = false;             // some stage acts on the line (or it opens with the mark)
    bool literal_start = false;   // the line opens with kLiteralMark
    bool foreign = false;         // a shape of a stage that is not the producer's
    bool own_restored = false;    // the producer's (or a follower's) restore acts on it
    bool own_inline_paths = false;
    bool own_pipeline_tag = false;
  };
  LineShapes classify(std::string_view line, std::optional<std::size_t> producer) const;
  // The plugins of `producer`'s chain (itself and its followers) whose restore
  // acts on shapes that occur anywhere in a line (not only at its start) and
  // occur in `line`.
  std::vector<std::size_t> inline_restorers(std::string_view line, std::size_t producer) const;

 private:
  struct Owner {
    bool plugin;           // a plugin's restore, else a pipeline stage
    std::uint32_t index;   // plugin index or PipelineStage
  };
  struct Shape {
    std::string text;
    bool line_start = false;
    std::vector<Owner> owners;
  };
  struct PluginInfo {
    bool always = false;
    bool whole_text = false;
    std::uint32_t stages = 0;     // pipeline stages whose records it writes
  };

  static std::vector<PluginFacts> facts_of(const PluginList& plugins);
  explicit TriggerTable(std::span<const PluginFacts> plugins);
  std::size_t add_shape(RestoreTrigger trigger);
  void mark(Work& work, const Shape& shape) const;
  bool owned(const Owner& owner, std::optional<std::size_t> producer) const;

  std::vector<Shape> shapes_;
  std::vector<PluginInfo> plugins_;
  // Row p: the plugins whose records plugin p's output holds (itself, its
  // followers and theirs). One block for every row: built on a process's
  // first call, where a row apiece would cost an allocation each.
  std::vector<bool> chains_;
  bool in_chain(std::size_t plugin, std::size_t member) const { return chains_[plugin * plugins_.size() + member]; }
  // The plugins' names by index. Searched in order: the table is built on a
  // process's first call, and a map of a few dozen names costs more to build
  // than its look-ups (one per slice that may hold a shape) save.
  std::vector<std::string> names_;
  // Every shape: a line-opening one with an LF in front. Patterns in the order of shapes_.
  std::optional<AhoCorasick> scanner_;
  // The shapes that may stand anywhere in a line, and their indices in shapes_.
  std::optional<AhoCorasick> inline_scanner_;
  std::vector<std::size_t> inline_shapes_;
  std::vector<std::size_t> line_start_shapes_;
  // Bytes and texts whose absence from a text means no shape occurs in it.
  std::optional<AhoCorasick> first_look_;
  // For one line: the first bytes of the shapes that open a line, and the
  // shapes that stand anywhere but hold no "$".
  bool opens_shape_[256] = {};
  std::vector<std::string> inline_without_dollar_;
};

}  // namespace brevitron
