/*
 * Turns text into a digest according to section rules held as regular expressions. The constructor
 * compiles the rules once, and detection and compression then read the same compiled sections
 * without changing them. Compression cuts the text into lines and walks all of them once per
 * section, so picked lines come out grouped by section in rule order, and one line can appear
 * under several sections. All sections add to one set of counters, so aggregate rules that share a
 * name share a total. The picked lines and counters are then joined or poured into the template;
 * when there are neither, the slice goes out as it came.
 */
#include "plugins/static_rule_plugin/static_rule_plugin.hpp"

#include "core/common/ordered_map.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/lines.hpp"
#include "core/text_slicer/slice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <utility>

namespace brevitron {
namespace {

constexpr float kHeaderConfidence = 0.75F;
// Ranks below a header match because include patterns pick nothing until a header line has opened
// their section.
constexpr float kIncludeConfidence = 0.45F;

// The compile error is dropped, so callers see a bad pattern as an absent one: a section without a
// header never opens, and one without an end pattern runs to the last line.
std::optional<Regex> compile_optional(std::string_view source) {
  Result<Regex> compiled = Regex::compile(source);
  if (!compiled) return std::nullopt;
  return std::move(*compiled);
}

std::vector<Regex> compile_list(const std::vector<std::string>& sources) {
  std::vector<Regex> out;
  for (const std::string& source : sources) {
    if (std::optional<Regex> re = compile_optional(source)) out.push_back(std::move(*re));
  }
  return out;
}

// A signed decimal: an optional sign, then digits only.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  // std::from_chars takes a minus but no plus, so the plus is removed here. A minus after it is
  // refused, or "+-5" would read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12ms" stops at "m" and is refused. Empty text and values
  // beyond 64 bits fail through ec.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool any_matches(const std::vector<Regex>& patterns, std::string_view line) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const Regex& re) { return re.is_match(line); });
}

void add_to(OrderedMap<std::int64_t>& counters, const std::string& name, std::int64_t amount) {
  const std::int64_t* current = counters.find(name);
  std::int64_t sum = 0;
  // Saturate rather than wrap: a counter that overflows is still "very large".
  if (__builtin_add_overflow(current != nullptr ? *current : 0, amount, &sum)) {
    sum = amount > 0 ? INT64_MAX : INT64_MIN;
  }
  counters.insert_or_assign(name, sum);
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  // An empty search text is found at every position, so the loop would not end.
  if (from.empty()) return;
  // The search resumes after the inserted text, so a replacement that itself contains the searched
  // text is not expanded again.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

// The sections are compiled from config_, since the parameter has already been moved from. This
// relies on config_ being declared before sections_, as members are initialised in that order.
SimpleRulePlugin::SimpleRulePlugin(StaticRuleConfig config)
    : config_(std::move(config)), sections_(compile_sections(config_.sections)) {}

std::vector<CompiledSection> SimpleRulePlugin::compile_sections(const std::vector<RuleSection>& sections) {
  std::vector<CompiledSection> out;
  out.reserve(sections.size());
  for (const RuleSection& section : sections) {
    CompiledSection compiled;
    compiled.name = section.name;
    compiled.header_pattern = compile_optional(section.header_pattern);
    compiled.include_patterns = compile_list(section.include_patterns);
    compiled.exclude_patterns = compile_list(section.exclude_patterns);
    for (const AggregateRule& rule : section.aggregate_rules) {
      CompiledAggregate aggregate;
      aggregate.name = rule.name;
      aggregate.kind = rule.kind;
      if (rule.pattern) aggregate.pattern = compile_optional(*rule.pattern);
      compiled.aggregate_rules.push_back(std::move(aggregate));
    }
    if (section.end_pattern) compiled.end_pattern = compile_optional(*section.end_pattern);
    if (section.line_filter) compiled.line_filter = compile_optional(*section.line_filter);
    out.push_back(std::move(compiled));
  }
  return out;
}

Detection SimpleRulePlugin::detect(const Slice& slice) const {
  if (sections_.empty()) return Detection{false, 0.0F};
  const std::string_view text = slice.text();
  // The first section that matches decides: an include match in an earlier section returns the
  // lower confidence even if a later section's header would match.
  for (const CompiledSection& section : sections_) {
    if (section.header_pattern && section.header_pattern->is_match(text)) return Detection{true, kHeaderConfidence};
    if (any_matches(section.include_patterns, text)) return Detection{true, kIncludeConfidence};
  }
  return Detection{false, kHeaderConfidence};
}

// Patterns from rule files may match anything; only an empty rule set is sure
// to match nothing.
bool SimpleRulePlugin::may_detect(const Slice& /*slice*/, const SliceProfile& /*profile*/) const {
  return !sections_.empty();
}

namespace {

// Adds what one line of a section gives each of its aggregate rules: a count
// rule counts the line, a sum rule adds the number its pattern's first group reads.
void aggregate_line(const CompiledSection& section, std::string_view line, OrderedMap<std::int64_t>& counters) {
  for (const CompiledAggregate& rule : section.aggregate_rules) {
    if (rule.kind != AggregateRule::kSum) {
      // A count rule without a pattern counts every line that reaches it.
      if (!rule.pattern || rule.pattern->is_match(line)) add_to(counters, rule.name, 1);
      continue;
    }
    if (!rule.pattern) continue;
    if (const std::optional<Captures> caps = rule.pattern->captures(line)) {
      if (const auto group = caps->get(1)) {
        // A group that is no whole number adds nothing and creates no counter, while a captured 0
        // does create one.
        if (const std::optional<std::int64_t> value = parse_signed(*group)) add_to(counters, rule.name, *value);
      }
    }
  }
}

// Reads the lines between each header and end of `section`: their counts go
// to `counters`, and the lines the section keeps, named by it, to `selected`.
void read_section(const CompiledSection& section, const std::vector<std::string_view>& lines,
                  std::vector<std::string>& selected, OrderedMap<std::int64_t>& counters) {
  bool inside = false;
  for (std::string_view line : lines) {
    if (!inside) {
      // The header line only opens the section; it is neither counted nor picked.
      inside = section.header_pattern && section.header_pattern->is_match(line);
      continue;
    }
    // Tested before the line filter, so an end line closes the section even when the filter would
    // reject it. A later header can open the section again.
    if (section.end_pattern && section.end_pattern->is_match(line)) {
      inside = false;
      continue;
    }
    if (section.line_filter && !section.line_filter->is_match(line)) continue;
    // Counting comes after the line filter but before the exclude and include patterns, so a line
    // that is excluded from the output still counts.
    aggregate_line(section, line, counters);
    if (any_matches(section.exclude_patterns, line)) continue;
    // An empty include list keeps every line not excluded.
    if (!section.include_patterns.empty() && !any_matches(section.include_patterns, line)) continue;
    selected.push_back(fmt::format("[{}] {}", section.name, line));
  }
}

// The counters as one "$SR|" line of "name=value" entries in name order, and
// the body after it.
std::string counters_then_body(const OrderedMap<std::int64_t>& counters, const std::string& body) {
  std::vector<std::string> entries;
  entries.reserve(counters.size());
  for (const auto& [name, value] : counters) entries.push_back(fmt::format("{}={}", name, value));
  // Whole entries are compared, "=" included, so "a1=5" comes before "a=5" because "1" sorts below
  // "=". Sorting makes the line independent of the order in which counters were first met.
  std::sort(entries.begin(), entries.end());
  std::string out = "$SR|";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += entries[i];
  }
  if (!body.empty()) {
    out.push_back('\n');
    out += body;
  }
  return out;
}

}  // namespace

std::optional<std::string> SimpleRulePlugin::compress_text(std::string_view text) const {
  if (sections_.empty()) return std::nullopt;
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::vector<std::string> selected;
  OrderedMap<std::int64_t> counters;
  for (const CompiledSection& section : sections_) read_section(section, lines, selected, counters);
  if (selected.empty() && counters.empty()) return std::nullopt;

  std::string body;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    if (i > 0) body.push_back('\n');
    body += selected[i];
  }
  if (!config_.template_text) {
    if (counters.empty()) return body;
    return counters_then_body(counters, body);
  }
  std::string out = *config_.template_text;
  replace_every(out, "{body}", body);
  // The doubled braces are fmt's escapes: a counter named "errors" fills "{errors}". A placeholder
  // whose counter was never created stays in the output as written.
  for (const auto& [name, value] : counters) replace_every(out, fmt::format("{{{}}}", name), std::to_string(value));
  return out;
}

PluginResult SimpleRulePlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                        Arena& /*arena*/) const {
  std::optional<std::string> output = compress_text(slice.text());
  if (!output) {
    CompressResult unchanged;
    unchanged.tokens.push_back(Token::make_text(std::string(slice.text())));
    return unchanged;
  }
  return CompressResult::single_text(std::move(*output), name());
}

}  // namespace brevitron
