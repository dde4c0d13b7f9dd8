/*
 * Builds, for a list of plugins, a table of the text shapes that some decompress stage acts on,
 * and answers which stages a text or a line concerns. The constructor gathers the shapes with
 * their owners, works out which plugins' records can end up in each plugin's output, and only then
 * compiles the scanners, whose pattern numbers map back to shape indices. Queries go from cheap to
 * exact: a first look over a whole text, a quick test per line, then a classification that weighs
 * each owner against the line's producer. Tables are cached by content and are shared as const
 * objects.
 */
#include "core/literal_lines/triggers.hpp"

#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace brevitron {
namespace {

// The enumerator's value is the bit position, so it has to stay below 32. Owner::index holds the
// same value for a pipeline stage, which lets mark() and owned() shift by it directly.
constexpr std::uint32_t stage_bit(PipelineStage stage) { return 1U << static_cast<unsigned>(stage); }

constexpr std::pair<RestoreTrigger, PipelineStage> kPipelineShapes[] = {
    {kLiteralTrigger, PipelineStage::kLiteral},
    {kPipelineTagTrigger, PipelineStage::kPipelineTag},
    {kInlinePathsTrigger, PipelineStage::kInlinePaths},
    {kFuzzyDupTrigger, PipelineStage::kFuzzyDup},
};

// A path reference ("$P" and a digit) is expanded by whoever reads it; only an
// inline path dictionary, which numbers its own, would take a user's for one.
constexpr std::string_view kPathReference = "$P";

bool holds_path_reference(std::string_view line) {
  // The search resumes one byte further after a failed hit, so "$PATH $P3" is still recognised by
  // its second "$P", while "$PATH" alone is not.
  for (std::size_t at = line.find(kPathReference); at != std::string_view::npos;
       at = line.find(kPathReference, at + 1)) {
    const std::size_t digit = at + kPathReference.size();
    if (digit < line.size() && text::is_ascii_digit(line[digit])) return true;
  }
  return false;
}

std::vector<std::string_view> followers_of(const Plugin& plugin) {
  try {
    // A plugin that throws here counts as having no followers, so its chain holds only itself and
    // the table is still built.
    return plugin.next_plugins();
  } catch (...) {
    return {};
  }
}

// What makes two plugin lists give the same table: names, shapes and followers
// in order, as one string of parts given to `put`.
template <typename Put>
void write_table_key(std::span<const TriggerTable::PluginFacts> facts, Put put) {
  // The view handed to `put` points at a local character, so `put` has to use it before returning
  // and must not keep it.
  const auto put_char = [&](char c) { put(std::string_view(&c, 1)); };
  const auto add = [&](std::string_view part) {
    put(part);
    // The terminator keeps neighbouring parts apart: without it the names "ab", "c" and "a", "bc"
    // would run together into the same key.
    put_char('\0');
  };
  const auto add_trigger = [&](char kind, const RestoreTrigger& t) {
    put_char(kind);
    put_char(t.line_start ? '1' : '0');
    add(t.text);
  };
  for (const TriggerTable::PluginFacts& plugin : facts) {
    add(plugin.name);
    for (const RestoreTrigger& t : plugin.shapes.restored) add_trigger('r', t);
    for (const RestoreTrigger& t : plugin.shapes.pipeline_records) add_trigger('p', t);
    add(plugin.shapes.whole_text ? "w" : "l");
    for (std::string_view follower : plugin.followers) add(follower);
    put_char('\1');
  }
}

std::string table_key(std::span<const TriggerTable::PluginFacts> facts) {
  std::string key;
  write_table_key(facts, [&](std::string_view part) { key += part; });
  return key;
}

// Whether `facts` give `key`. Every call of compress looks its registry's
// table up: comparing in place spares it writing a key of several kilobytes.
bool has_table_key(std::span<const TriggerTable::PluginFacts> facts, std::string_view key) {
  bool same = true;
  // The view of the key shrinks by each part that matches. After a mismatch nothing more is
  // removed, and the remaining parts are walked without effect.
  write_table_key(facts, [&](std::string_view part) {
    same = same && key.starts_with(part);
    if (same) key.remove_prefix(part.size());
  });
  // The key must also be used up, or a plugin list that is only the beginning of a longer one
  // would match the longer one's table.
  return same && key.empty();
}

}  // namespace

std::vector<TriggerTable::PluginFacts> TriggerTable::facts_of(const PluginList& plugins) {
  std::vector<PluginFacts> facts;
  facts.reserve(plugins.size());
  for (const auto& plugin : plugins) {
    facts.push_back(PluginFacts{plugin->name(), plugin->restore_shapes(), followers_of(*plugin)});
  }
  return facts;
}

const TriggerTable& TriggerTable::of(const PluginList& plugins) {
  // Production builds one registry shape, so this holds one or two tables
  // (registry order and decompress order); tests add a few of their own.
  static std::mutex& lock = *new std::mutex;
  // Neither the mutex nor the vector is ever destroyed, so references to tables stay usable during
  // static destruction. The tables sit behind unique_ptr, so growth of the vector does not move
  // them either.
  static auto& tables = *new std::vector<std::pair<std::string, std::unique_ptr<const TriggerTable>>>;
  // Each plugin is asked once, for the key and the table alike.
  const std::vector<PluginFacts> facts = facts_of(plugins);
  // Taken after the plugins have been asked, so no plugin code runs under the lock. Lookup and
  // insertion share one hold, so two threads with equal lists cannot both add a table.
  const std::lock_guard guard(lock);
  for (const auto& [key, table] : tables) {
    if (has_table_key(facts, key)) return *table;
  }
  tables.emplace_back(table_key(facts), std::unique_ptr<const TriggerTable>(new TriggerTable(facts)));
  return *tables.back().second;
}

TriggerTable::TriggerTable(const PluginList& plugins) : TriggerTable(facts_of(plugins)) {}

TriggerTable::TriggerTable(std::span<const PluginFacts> plugins) {
  for (const auto& [trigger, stage] : kPipelineShapes) {
    // The pipeline's shapes go in first; a plugin that declares the same shape later becomes a
    // further owner of that entry.
    shapes_[add_shape(trigger)].owners.push_back(Owner{false, static_cast<std::uint32_t>(stage)});
  }
  plugins_.resize(plugins.size());
  names_.reserve(plugins.size());
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    names_.emplace_back(plugins[i].name);
    const RestoreShapes& shapes = plugins[i].shapes;
    PluginInfo& info = plugins_[i];
    // A plugin without restored shapes owns no entry in shapes_, so mark() can never set its flag;
    // `always` records that case.
    info.always = shapes.restored.empty();
    info.whole_text = shapes.whole_text;
    for (const RestoreTrigger& trigger : shapes.restored) {
      shapes_[add_shape(trigger)].owners.push_back(Owner{true, static_cast<std::uint32_t>(i)});
    }
    for (const RestoreTrigger& trigger : shapes.pipeline_records) {
      for (const auto& [pipeline_trigger, stage] : kPipelineShapes) {
        // Only the text is compared, not line_start. A record whose text matches no pipeline shape
        // adds no stage.
        if (pipeline_trigger.text == trigger.text) info.stages |= stage_bit(stage);
      }
    }
  }
  // The followers of each plugin as indices, looked up once for every chain below.
  std::vector<std::vector<std::size_t>> followers(plugins.size());
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    for (std::string_view follower : plugins[i].followers) {
      // Needs names_ filled for the whole list, since a follower may come later in it than the
      // plugin naming it. Names that are not in the list are dropped.
      if (auto index = index_of(follower)) followers[i].push_back(*index);
    }
  }
  // A plugin's output holds its followers' records too, and theirs. The
  // stages of a member reached here may already hold those of its own chain,
  // which lies within this one: the union is the same. Taken as the walk
  // reaches each member, not by a pass over every plugin per plugin.
  std::vector<std::size_t> pending;
  // A square matrix stored by rows: with 3 plugins, row 1 starts at 3, and chains_[5] tells
  // whether plugin 2 is in plugin 1's chain. A plugin is always in its own chain.
  chains_.assign(plugins.size() * plugins.size(), false);
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    PluginInfo& info = plugins_[i];
    const std::size_t row = i * plugins.size();
    pending.assign(1, i);
    while (!pending.empty()) {
      const std::size_t at = pending.back();
      pending.pop_back();
      // Besides sparing repeated work, this ends the walk when followers form a cycle.
      if (chains_[row + at]) continue;
      chains_[row + at] = true;
      if (at != i) info.stages |= plugins_[at].stages;
      pending.insert(pending.end(), followers[at].begin(), followers[at].end());
    }
  }

  std::vector<std::string> patterns;
  std::vector<std::string> inline_patterns;
  // "$" stands for every shape containing a dollar, and for path references too; the mark does the
  // same for shapes containing it. Only the remaining shapes need patterns of their own.
  std::vector<std::string> first_look{"$", std::string(1, kLiteralMark)};
  for (std::size_t i = 0; i < shapes_.size(); ++i) {
    const Shape& shape = shapes_[i];
    // A line-start shape is searched for with the LF before it, so it cannot match at the very
    // start of a text; scan() tests that place separately. One pattern is added per shape, so
    // pattern i is shape i.
    patterns.push_back(shape.line_start ? "\n" + shape.text : shape.text);
    if (shape.line_start) {
      line_start_shapes_.push_back(i);
      opens_shape_[static_cast<unsigned char>(shape.text.front())] = true;
    } else {
      if (shape.text.find('$') == std::string::npos) inline_without_dollar_.push_back(shape.text);
      inline_patterns.push_back(shape.text);
      // Grows in step with inline_patterns, so pattern k of the inline scanner is
      // shapes_[inline_shapes_[k]].
      inline_shapes_.push_back(i);
    }
    if (shape.text.find('$') == std::string::npos && shape.text.find(kLiteralMark) == std::string::npos) {
      first_look.push_back(shape.text);
    }
  }
  scanner_.emplace(patterns);
  inline_scanner_.emplace(inline_patterns);
  first_look_.emplace(first_look);
}

std::size_t TriggerTable::add_shape(RestoreTrigger trigger) {
  for (std::size_t i = 0; i < shapes_.size(); ++i) {
    // The same text with a different line_start is a separate shape, because the two match in
    // different places.
    if (shapes_[i].text == trigger.text && shapes_[i].line_start == trigger.line_start) return i;
  }
  shapes_.push_back(Shape{std::string(trigger.text), trigger.line_start, {}});
  return shapes_.size() - 1;
}

std::optional<std::size_t> TriggerTable::index_of(std::string_view name) const {
  // When two plugins share a name, the first in the list is found.
  const auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names_.begin());
}

void TriggerTable::mark(Work& work, const Shape& shape) const {
  for (const Owner& owner : shape.owners) {
    if (owner.plugin) {
      work.plugins_[owner.index] = true;
    } else {
      work.stages_ |= 1U << owner.index;
    }
  }
}

TriggerTable::Work TriggerTable::scan(std::string_view text) const {
  Work work;
  work.plugins_.assign(plugins_.size(), false);
  for (std::size_t i : line_start_shapes_) {
    if (text.starts_with(shapes_[i].text)) mark(work, shapes_[i]);
  }
  // occurring() reports one bit per pattern in a 64-bit mask, so it serves only up to its limit; a
  // larger table walks the matches one by one.
  if (shapes_.size() <= AhoCorasick::kMaxOccurring) {
    const std::uint64_t found = scanner_->occurring(text);
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
      if ((found >> i) & 1U) mark(work, shapes_[i]);
    }
    return work;
  }
  for (std::optional<PatternMatch> match = scanner_->find(text); match; match = scanner_->find(text, match->start + 1)) {
    mark(work, shapes_[match->pattern]);
  }
  return work;
}

// Ignores where a shape must stand, so "paths: " in mid-line passes. Only a false answer is
// conclusive.
bool TriggerTable::may_hold_shape(std::string_view text) const { return first_look_->contains_any(text); }

bool TriggerTable::line_may_hold_shape(std::string_view line) const {
  if (line.empty()) return false;
  // Looks at the first byte alone: "print x" passes because "paths: " also opens with a "p".
  // classify() settles such lines.
  if (opens_shape_[static_cast<unsigned char>(line.front())]) return true;
  if (line.find('$') != std::string_view::npos) return true;
  return std::any_of(inline_without_dollar_.begin(), inline_without_dollar_.end(),
                     [&](const std::string& shape) { return line.find(shape) != std::string_view::npos; });
}

bool TriggerTable::owned(const Owner& owner, std::optional<std::size_t> producer) const {
  // Without a producer nothing is owned, so each shape classify() takes on a pass-through line
  // counts as foreign.
  if (!producer) return false;
  const PluginInfo& info = plugins_[*producer];
  return owner.plugin ? in_chain(*producer, owner.index) : ((info.stages >> owner.index) & 1U) != 0;
}

TriggerTable::LineShapes TriggerTable::classify(std::string_view line, std::optional<std::size_t> producer) const {
  LineShapes out;
  out.literal_start = is_literal_line(line);
  const auto take = [&](const Shape& shape) {
    for (const Owner& owner : shape.owners) {
      // The mark is reported through literal_start only. Counted here, it would make a line
      // foreign whenever the producer does not declare that stage.
      if (!owner.plugin && owner.index == static_cast<std::uint32_t>(PipelineStage::kLiteral)) continue;
      out.any = true;
      const bool own = owned(owner, producer);
      if (!own) {
        out.foreign = true;
      } else if (owner.plugin) {
        out.own_restored = true;
      } else if (owner.index == static_cast<std::uint32_t>(PipelineStage::kInlinePaths)) {
        out.own_inline_paths = true;
      } else if (owner.index == static_cast<std::uint32_t>(PipelineStage::kPipelineTag)) {
        out.own_pipeline_tag = true;
      }
    }
  };
  for (std::size_t i : line_start_shapes_) {
    if (line.starts_with(shapes_[i].text)) take(shapes_[i]);
  }
  if (inline_shapes_.size() <= AhoCorasick::kMaxOccurring) {
    const std::uint64_t found = inline_scanner_->occurring(line);
    for (std::size_t k = 0; k < inline_shapes_.size(); ++k) {
      if ((found >> k) & 1U) take(shapes_[inline_shapes_[k]]);
    }
  } else {
    for (std::optional<PatternMatch> match = inline_scanner_->find(line); match;
         match = inline_scanner_->find(line, match->start + 1)) {
      take(shapes_[inline_shapes_[match->pattern]]);
    }
  }
  // A path reference sets `any` but not `foreign`: a kept user line holding "$P3" gets marked,
  // while a plugin's own record holding one is not rewritten for that reason.
  out.any = out.any || out.literal_start || holds_path_reference(line);
  return out;
}

std::vector<std::size_t> TriggerTable::inline_restorers(std::string_view line, std::size_t producer) const {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < inline_shapes_.size(); ++k) {
    const Shape& shape = shapes_[inline_shapes_[k]];
    if (line.find(shape.text) == std::string_view::npos) continue;
    for (const Owner& owner : shape.owners) {
      // Only plugins in the producer's chain count, each once even if several of its shapes occur
      // in the line.
      if (owner.plugin && in_chain(producer, owner.index) &&
          std::find(out.begin(), out.end(), owner.index) == out.end()) {
        out.push_back(owner.index);
      }
    }
  }
  // Ascending indices give the order of the plugin list, and the escaper applies the restores in
  // that order, each to the result of the one before.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace brevitron
