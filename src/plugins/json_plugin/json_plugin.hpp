#pragma once
// JSON documents: a document printed in a layout a printer writes (compact,
// one line with spaces, indented by spaces or tabs) is rewritten as one
// compact "$JSON|" record naming that layout, every token as the input writes
// it, long strings turned into readable path references and long keys into
// macro references. Decompress gives the document back byte for byte. A
// document in any other layout, or with text around it, stays as written.

#include "core/compression/plugin.hpp"
#include "core/content_analyzer/run_ends.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

struct JsonOptions {
  // Strings longer than this many bytes become path references.
  std::size_t max_string_len = 100;
  // Object keys are offered to the macro registry.
  bool keys_to_macros = true;
};

class JsonPlugin final : public Plugin {
 public:
  explicit JsonPlugin(JsonOptions options = {}) : options_(options) {}

  std::string_view name() const override { return "json"; }
  std::uint8_t priority() const override { return 146; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  bool reads_whole(std::string_view head, std::string_view tail) const override {
    return is_whole_json_document(head, tail);
  }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;

  // The result text of one slice: the record when the slice is one document
  // and its LF and the record is not longer than the text, else the text
  // itself. Registers references with `manager` when given.
  std::string compress_text(std::string_view text, DictionaryManager* manager) const;

 private:
  JsonOptions options_;
};

}  // namespace brevitron
