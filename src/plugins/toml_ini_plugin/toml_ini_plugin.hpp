#pragma once
// TOML and INI configuration text, recognised by its section and key lines.
// Claimed so that no reader of another kind rewrites it, and kept as written:
// valid TOML goes behind a "$TOML|" record tag only when it already is the
// canonical rendering (keys of every table in ascending byte order), so
// decompress, which removes the tag, gives back the same bytes; any other
// document, a commented one and most INI files among them, passes unchanged.

#include "core/compression/plugin.hpp"
#include "core/content_analyzer/run_ends.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class TomlIniPlugin final : public Plugin {
 public:
  // `min_keys`: key lines that make a text config-like without any section line.
  explicit TomlIniPlugin(std::size_t min_keys = 3) : min_keys_(min_keys) {}

  std::string_view name() const override { return "toml_ini"; }
  std::uint8_t priority() const override { return 145; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  bool reads_whole(std::string_view head, std::string_view tail) const override {
    return is_whole_toml_document(head, tail);
  }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }
  // The canonical rendering of the text; the text itself when it is not valid TOML.
  std::string normalize(std::string_view text) const override;

  // The result text of one slice: the record when it is not longer than the text, else the text.
  std::string compress_text(std::string_view text) const;

 private:
  std::size_t min_keys_;
};

// Among the first 40 lines (blank lines and ";" or "#" comments skipped): at
// least one "[section]" line and one "key =" line, or `min_keys` key lines.
bool is_config_like(std::string_view text, std::size_t min_keys);

// The canonical rendering of a TOML document, or nullopt when the text is not
// valid TOML or nests deeper than the reader can safely follow.
std::optional<std::string> render_toml(std::string_view text);

}  // namespace brevitron
