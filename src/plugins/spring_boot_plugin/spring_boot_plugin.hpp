#pragma once
// Spring Boot start-up logs and the Maven dependency downloads before them.
// Download lines keep verb, repository and size with the URL as a path token;
// INFO and DEBUG console lines keep only logger (as a package token) and
// message; bean initialisations become "Init bean" lines with the bean name as
// a macro token. Timestamps, levels, process ids and thread names are dropped
// for good; the tokens come back through the dictionary.

#include "core/compression/plugin.hpp"

#include <string>
#include <string_view>

namespace brevitron {

class SpringBootPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "spring_boot"; }
  // Its output's tail (failure lists, summaries, panics) holds none of the
  // head's marks: as the sticky plugin it keeps what no specific plugin claims.
  std::uint8_t priority() const override { return 115; }
  // Weighted: downloads 0.6, a console log 0.4, a start-up banner with either 0.5 more.
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Thread names as "[THREAD]" and hexadecimal context path segments as "/[CTX]/".
  std::string normalize(std::string_view text) const override;
};

}  // namespace brevitron
