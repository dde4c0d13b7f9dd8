#pragma once
// What decompress makes of a text the listing forms wrote, for their tests.

#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include <string>
#include <string_view>

namespace brevitron::testing_support {

// Headers read back, literal marks taken off.
inline std::string listing_read_back(std::string_view written) {
  const Dictionary dict;
  const std::string restored = restore_shared_prefixes(written, dict).value_or(std::string(written));
  return read_back_literal_lines(restored).value_or(restored);
}

}  // namespace brevitron::testing_support
