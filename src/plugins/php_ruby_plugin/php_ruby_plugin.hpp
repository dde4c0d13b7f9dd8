#pragma once
// PHP fatal errors, PHP and Ruby stack traces and the HTML error pages of PHP
// and Ruby web frameworks. Only the tags of such pages go; every other text is
// kept byte for byte, so there is nothing to restore.

#include "core/compression/plugin.hpp"

#include <string>
#include <string_view>

namespace brevitron {

class PhpRubyPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "php_ruby"; }
  std::uint8_t priority() const override { return 85; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // The page without tags, and 32-digit lower-case hexadecimal ids as "[ID]".
  std::string normalize(std::string_view text) const override;

  // Every "<...>" removed; the text between tags and the line breaks stay.
  static std::string strip_html(std::string_view text);
};

}  // namespace brevitron
