#pragma once
// Tells the pipeline what kind of tool output it is looking at before any
// plugin's own detection runs: a category for whole documents and the
// plugins to try first for one slice. Stateless; any thread may call it.

#include "core/content_classifier/category.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace brevitron {

struct Classification;
struct Slice;

class ContentAnalyzer {
 public:
  std::optional<Category> document_category(std::string_view text) const;
  // syslog, ci_log or cloud_log: the categories whose plugin may peel an envelope.
  std::optional<Category> document_skin(std::string_view text) const;
  std::span<const std::string_view> candidate_plugins_for_slice(const Slice& slice) const;
  // The plugin to seed a whole document with when its head is nothing but
  // JSON lines (a structured log): `classified`, the seed its category gives,
  // when that plugin reads JSON records, else the generic reader of them;
  // nullopt when the head holds other lines. `head_cut`: the head ends inside
  // the text, so its last line may be a part of one and is not read.
  std::optional<std::string_view> json_lines_seed(std::string_view head, bool head_cut,
                                                  std::optional<std::string_view> classified) const;
};

// The category of a classifier verdict that callers may act on: sure enough
// (confidence 0.4 or more), not the catch-all, and resting on enough distinct
// words of the category's own (two, and one more per hundred tokens of the
// text up to four); else nullopt.
std::optional<Category> accepted_category(const Classification& verdict);

// cargo or dotnet from a decisive line near the top, else nullopt.
std::optional<Category> anchored_category(std::string_view text);
// A configuration file (INI/TOML-like headers and key = value lines).
bool is_config_like_text(std::string_view text);

}  // namespace brevitron
