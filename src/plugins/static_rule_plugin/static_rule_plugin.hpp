#pragma once
// A plugin driven by section rules instead of code: a header pattern opens a
// section, include and exclude patterns pick its lines, aggregate rules count
// lines or sum captured numbers, and the picked lines are written under the
// section's name with the counters in front or poured into a template. The
// registry builds it without rules, so there it never claims a slice.

#include "core/common/regex.hpp"
#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

struct AggregateRule {
  static constexpr std::uint8_t kSum = 1;  // any other kind counts

  std::string name;
  std::optional<std::string> pattern;
  std::uint8_t kind = 0;
};

// All patterns are regular-expression sources.
struct RuleSection {
  std::string name;
  std::string header_pattern;
  std::vector<std::string> include_patterns;
  std::vector<std::string> exclude_patterns;
  std::vector<AggregateRule> aggregate_rules;
  std::optional<std::string> end_pattern;
  std::optional<std::string> line_filter;
};

struct StaticRuleConfig {
  std::vector<RuleSection> sections;
  std::optional<std::string> template_text;
};

struct CompiledAggregate {
  std::string name;
  std::optional<Regex> pattern;
  std::uint8_t kind = 0;
};

struct CompiledSection {
  std::string name;
  std::optional<Regex> header_pattern;
  std::vector<Regex> include_patterns;
  std::vector<Regex> exclude_patterns;
  std::vector<CompiledAggregate> aggregate_rules;
  std::optional<Regex> end_pattern;
  std::optional<Regex> line_filter;
};

class SimpleRulePlugin final : public Plugin {
 public:
  explicit SimpleRulePlugin(StaticRuleConfig config = {});

  // Patterns that do not compile are dropped: an optional one becomes absent,
  // an include or exclude pattern leaves its list.
  static std::vector<CompiledSection> compile_sections(const std::vector<RuleSection>& sections);

  std::string_view name() const override { return "static_rule"; }
  std::uint8_t priority() const override { return 95; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // The rendered output, or nothing when no line was picked and nothing counted.
  std::optional<std::string> compress_text(std::string_view text) const;

 private:
  StaticRuleConfig config_;
  std::vector<CompiledSection> sections_;
};

}  // namespace brevitron
