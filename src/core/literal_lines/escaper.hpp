#pragma once
// The compressor's half of literal lines. After a slice is dispatched, each
// line of its result that some decompress stage would alter is made literal:
//  - a line that reached the output unchanged from the slice (all of a
//    pass-through, the lines a plugin kept) and holds a shape of any stage is
//    marked as it is;
//  - a line a plugin wrote is its record and is left alone, unless it also
//    holds a shape of a stage that is not its producer's (user text kept in
//    the record: "echo $$HOME" on a compiler line whose path became a
//    reference). Such a line is stored pre-restored: marked, with what the
//    producer's own stages make of it already applied (the "$PL" tag written
//    out), and with its references moved into reference tokens, which
//    decompress expands before it reads the mark. A line the producer's own
//    restore acts on needs nothing: that restore makes it literal;
//  - every line that opens with the mark itself gets one more.
// Thread-safe: the parallel road's chunks share one escaper.

#include "core/compression/plugin.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DictionaryManager;
class TriggerTable;
struct Slice;

class LiteralEscaper {
 public:
  // `plugins` is the list the pipeline dispatches to; it must outlive the escaper.
  LiteralEscaper(const PluginList& plugins, std::shared_ptr<DictionaryManager> registry);

  // Marks the lines of `result`, the dispatch of `slice`, that need it.
  void escape(const Slice& slice, CompressResult& result) const;
  // Whether a line of input that reaches the output as it is (a repeated
  // line folded into a macro) must be marked.
  bool needs_mark(std::string_view line) const;

 private:
  TokenList pre_restored(std::string_view line, bool literal_start, bool own_pipeline_tag,
                         std::optional<std::size_t> producer) const;

  const TriggerTable* table_;
  std::vector<const Plugin*> plugins_;
  std::shared_ptr<DictionaryManager> registry_;
};

}  // namespace brevitron
