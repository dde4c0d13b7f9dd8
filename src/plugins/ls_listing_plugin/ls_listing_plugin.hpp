#pragma once
// Listings whose lines are entries of date, time, size and path (object-store
// and archive listings): compress writes "[LS] {} entries" over the listing
// and one single-spaced line per entry, "date time size path"; every other
// line keeps its bytes and its place. Decompress expands the dictionary
// references in the text; the entries' original spacing is not restored.
// Long listings ("ls -l", "ls -laR"), trees ("tree"), recursive listings
// ("ls -R"), path listings and search results have the prefixes their runs
// of lines share written once (shared_prefixes.hpp), which decompress writes
// back in full.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class Regex;

class LsListingPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "ls_listing"; }
  std::uint8_t priority() const override { return 165; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  bool reads_whole(std::string_view head, std::string_view tail) const override;
};

// The listing under a count header, or `text` unchanged when it holds fewer
// than five entries after its first line.
std::string compact_listing(std::string_view text);

// A line that starts like an entry (detection), and a whole entry line with
// its date, time, size and path groups (compaction).
const Regex& listing_line_re();
const Regex& listing_entry_re();

}  // namespace brevitron
