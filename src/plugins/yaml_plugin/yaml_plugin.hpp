#pragma once
// YAML documents with enough key or list lines: a document that the writer
// gives back byte for byte (block style, its own quoting and indents) is
// written behind a "$YAML|" record tag with its long strings as readable path
// references and long mapping keys as macro references; decompress expands
// them, so the document comes back as written. Any other document (comments,
// anchors, block scalars, another layout) stays as written. A document whose
// alias expansion would grow far beyond its own size passes unchanged.

#include "core/compression/plugin.hpp"
#include "core/content_analyzer/run_ends.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DictionaryManager;

struct YamlOptions {
  std::size_t max_string_len = 100; // longer strings become path references
  bool keys_to_macros = true;       // string keys are offered to the macro registry
};

class YamlPlugin final : public Plugin {
 public:
  explicit YamlPlugin(YamlOptions options = {}) : options_(options) {}

  std::string_view name() const override { return "yaml"; }
  std::uint8_t priority() const override { return 145; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  bool reads_whole(std::string_view head, std::string_view tail) const override {
    return is_whole_yaml_document(head, tail);
  }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }
  // The writer's rendering of the document, untransformed; the text itself
  // when it does not parse as one document or does not render.
  std::string normalize(std::string_view text) const override;

  // The result text of one slice (the record when it is not longer than the
  // text, else the text), or the writer's error message.
  std::expected<std::string, std::string> compress_text(std::string_view text, DictionaryManager* manager) const;

 private:
  YamlOptions options_;
};

}  // namespace brevitron
