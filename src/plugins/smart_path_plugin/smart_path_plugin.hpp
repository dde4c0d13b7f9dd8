#pragma once
// Turns file paths in any text into readable dictionary references (the
// directory as "$P" and a number, then the file name). It claims path-bearing
// text strongly, and compiler diagnostics and well-known tools' output only
// weakly so that their own plugins win; for diagnostics it also drops the
// source-gutter lines. Also the follower that compacts the paths left in other
// plugins' output. A finding's message that recurs at many places (lint runs)
// becomes one dictionary macro. Paths and messages come back through the
// dictionary; dropped gutter lines do not.

#include "core/compression/plugin.hpp"

#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

class SmartPathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "smart_path"; }
  std::uint8_t priority() const override { return 250; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  // Paths stand in every kind of output: the plugin that knows the kind goes first.
  RoutingRole routing_role() const override { return RoutingRole::kGeneric; }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // A shell linter's run that quotes the source under each finding ("In a.sh
  // line 3:" first, a finding's caret line or the rules' page list last) is
  // read whole, so that a message recurring across findings folds.
  bool reads_whole(std::string_view head, std::string_view tail) const override;

  // Whether any line starts (after blanks) like a compiler diagnostic:
  // "-->", "warning:", "note:", "help:", "error[" or "error:".
  static bool has_diagnostic_anchor(std::string_view text);

  // The plugin's compress without the result wrapper; `manager` may be null.
  std::string compress_text(std::string_view text, DictionaryManager* manager) const;
};

}  // namespace brevitron
