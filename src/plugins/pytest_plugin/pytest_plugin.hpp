#pragma once
// pytest console output becomes its first line, the "collected" line, one
// "PYTEST:" line of outcome counts (pytest's closing line's, which is kept),
// lines about parallel workers, JUnit XML and coverage, and every failure:
// its header, places, failing source line and first quoted lines, under any
// traceback style; then the warnings and the short test summary's reports.
// What a failure leaves out is counted in a "… N lines omitted" line. Test
// files become readable path tokens, which decompress expands; the counts and
// the dropped lines do not come back. Another tool's output comes back as is.

#include "core/compression/plugin.hpp"
#include "core/content_analyzer/run_ends.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

class PytestPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "pytest"; }
  std::uint8_t priority() const override { return 97; }
  // Confidence 0.9 whether or not the slice matched.
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  bool reads_whole(std::string_view head, std::string_view tail) const override {
    return is_whole_pytest_session(head, tail);
  }
  // A run is known by its session header; its later sections (a failure's
  // locals, its source lines) do not repeat it.
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // The compact form of escape-free pytest output; the text itself when
  // nothing beyond its first line was recognised. Paths stay plain without a manager.
  static std::string compact_pytest(std::string_view text, DictionaryManager* manager);
  // "tests/unit/test_cart.py::test_add" with its file as a readable path token
  // ("$P3/test_cart.py::test_add"); an id without "::" comes back unchanged.
  static std::string compact_test_id(std::string_view id, DictionaryManager* manager);
};

}  // namespace brevitron
