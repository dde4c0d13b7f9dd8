#include "core/log_reorderer/log_reorderer.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/text/unicode.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace brevitron {
namespace {

constexpr std::string_view kDefaultKey = "default";

struct ReorderRule {
  std::string_view name;
  Regex regex;
  std::size_t context_group;
};

const std::vector<ReorderRule>& default_rules() {
  // Tried in order; the first rule whose context group takes part in its match names the key.
  static const auto& rules = *new std::vector<ReorderRule>([] {
    std::vector<ReorderRule> r;
    r.push_back({"xcode_task", Regex(R"(^(?P<task>[A-Z][a-zA-Z0-9_]+)\s+.*\(in target '(?P<target>[^']+)')"), 2});
    r.push_back({"make_id", Regex(R"(make\[(?P<id>\d+)\])"), 1});
    r.push_back({"shell_trace", Regex(R"(^\+ (?P<cmd>[\w\-_]+))"), 1});
    r.push_back({"android_log", Regex(R"(^\d+-\d+\s+\d+:\d+:\d+\.\d+\s+(?P<pid>\d+))"), 1});
    r.push_back({"bracket_tag", Regex(R"(^\[(?P<tag>[a-zA-Z0-9_\-]+)\])"), 1});
    return r;
  }());
  return rules;
}

// Words that suggest a compiler, linker, archiver or build driver anywhere in
// the lower-cased line; plain substrings, so "cc" also fires inside "success"
// (the token scan then simply finds nothing).
const AhoCorasick& build_command_words() {
  static const auto& matcher = *new AhoCorasick(std::vector<std::string>{
      "gcc", "g++", "clang", "cc", "c++", "cl.exe", "link.exe", "lib.exe", "ld ", "ar ", "javac", "d8", "r8",
      "aapt2", "jar ", "rustc", "cargo ", "go build", "go run", "swiftc"});
  return matcher;
}

constexpr std::array<std::string_view, 13> kSourceEndings = {".c",  ".cc", ".cpp", ".cxx",   ".m",  ".mm", ".java",
                                                             ".kt", ".o",  ".obj", ".swift", ".rs", ".go"};

bool is_continuation(std::string_view line) {
  const std::string_view rest = text::trim_start(line);
  if (rest.starts_with('|') || rest.starts_with('^')) return true;
  return line.size() > 3 && line.starts_with("    ");
}

// The command whose option a rule reads.
enum class OptionOf : std::uint8_t { kAnyTool, kArchiver, kJar };
// Where an option's value stands: the next word, or the rest of the option's
// own word (which may have to be non-empty).
enum class ValueIn : std::uint8_t { kNextWord, kSameWord, kSameWordEvenEmpty };

struct OutputOption {
  std::string_view name;
  bool whole_word;  // the word is the name itself, not a word that begins with it
  bool any_case;    // the name is matched on the lower-cased word
  OptionOf tool;
  ValueIn value;
};

// Tried in order on every word; the first that applies and has a value names
// the output. A bare "-out" with no word after it reads as "-o" and "ut"; a
// bare "/out:" names an empty output, which still takes the place of one before.
constexpr OutputOption kOutputOptions[] = {
    {"--output", true, false, OptionOf::kAnyTool, ValueIn::kNextWord},
    {"-out", true, false, OptionOf::kAnyTool, ValueIn::kNextWord},
    {"-o", true, false, OptionOf::kAnyTool, ValueIn::kNextWord},
    {"/out:", false, true, OptionOf::kAnyTool, ValueIn::kSameWordEvenEmpty},
    {"/fo", false, true, OptionOf::kAnyTool, ValueIn::kSameWord},
    {"/fe", false, true, OptionOf::kAnyTool, ValueIn::kSameWord},
    {"-o", false, false, OptionOf::kAnyTool, ValueIn::kSameWord},
    {"cr", false, false, OptionOf::kArchiver, ValueIn::kNextWord},
    {"rc", false, false, OptionOf::kArchiver, ValueIn::kNextWord},
    {"cf", false, false, OptionOf::kJar, ValueIn::kNextWord},
    {"cvf", false, false, OptionOf::kJar, ValueIn::kNextWord},
};

// The command line's words and what its first word says the tool is.
struct CommandWords {
  std::vector<std::string_view> words;
  bool archiver = false;
  bool jar = false;

  explicit CommandWords(std::string_view line) : words(text::split_whitespace(line)) {
    if (words.empty()) return;
    archiver = words[0] == "ar" || words[0].ends_with("ar.exe");
    jar = words[0] == "jar" || words[0].ends_with("jar.exe");
  }

  bool is(OptionOf tool) const {
    return tool == OptionOf::kAnyTool || (tool == OptionOf::kArchiver ? archiver : jar);
  }

  // The output that word `i` (`lower` its lower-cased form) names, if any.
  std::optional<std::string_view> output_at(std::size_t i, std::string_view lower) const {
    const std::string_view word = words[i];
    for (const OutputOption& option : kOutputOptions) {
      const std::string_view seen = option.any_case ? lower : word;
      const bool named = option.whole_word ? seen == option.name : seen.starts_with(option.name);
      if (!named || !is(option.tool)) continue;
      if (option.value == ValueIn::kNextWord) {
        if (i + 1 < words.size()) return words[i + 1];
      } else if (word.size() > option.name.size() || option.value == ValueIn::kSameWordEvenEmpty) {
        return word.substr(option.name.size());
      }
    }
    return std::nullopt;
  }
};

bool is_source_name(std::string_view lower) {
  return lower.size() >= 2 && std::any_of(kSourceEndings.begin(), kSourceEndings.end(),
                                          [&](std::string_view ending) { return lower.ends_with(ending); });
}

// "build_target:{output}|{source}" for a compiler or archiver command line.
std::optional<std::string> build_command_key(std::string_view line) {
  if (!build_command_words().contains_any(text::to_lower(line))) return std::nullopt;
  const CommandWords command(line);
  std::optional<std::string_view> output;  // the last one found wins
  std::optional<std::string_view> source;  // the first one found wins
  for (std::size_t i = 0; i < command.words.size(); ++i) {
    const std::string lower = text::to_lower(command.words[i]);
    if (auto named = command.output_at(i, lower)) output = named;
    if (!source && is_source_name(lower)) source = command.words[i];
  }
  if (output && source) return fmt::format("build_target:{}|{}", *output, *source);
  if (output && !output->empty()) return fmt::format("build_target:{}", *output);
  if (source) return fmt::format("build_target:{}", *source);
  return std::nullopt;
}

std::optional<std::string> rule_key(std::string_view line) {
  for (const ReorderRule& rule : default_rules()) {
    const auto caps = rule.regex.captures(line);
    if (!caps) continue;
    if (const auto context = caps->get(rule.context_group)) return fmt::format("{}:{}", rule.name, *context);
  }
  return std::nullopt;
}

}  // namespace

LogReorderer::LogReorderer(ReorderConfig config) : config_(config), current_key_(kDefaultKey) {}

std::vector<std::string> LogReorderer::process_line(std::string line) {
  if (!config_.enabled) {
    std::vector<std::string> out;
    out.push_back(std::move(line));
    return out;
  }
  if (!is_continuation(line)) {
    std::optional<std::string> key = build_command_key(line);
    if (!key) key = rule_key(line);
    if (key) {
      current_key_ = std::move(*key);
    } else if (!config_.sticky_context) {
      current_key_ = kDefaultKey;
    }
  }
  auto group = groups_.find(current_key_);
  if (group == groups_.end()) {
    key_order_.push_back(current_key_);
    group = groups_.emplace(current_key_, std::vector<std::string>{}).first;
  }
  group->second.push_back(std::move(line));
  ++buffered_;
  if (buffered_ <= config_.max_buffered_lines) return {};
  return hand_on_overflow();
}

std::vector<std::string> LogReorderer::hand_on_overflow() {
  // Half of the open groups, oldest first, but never the group still being
  // filled: a log whose lines all share one key is held whole until flush.
  const std::size_t steps = std::max<std::size_t>(1, key_order_.size() / 2);
  std::vector<std::pair<std::string, std::vector<std::string>>> set_aside;
  for (std::size_t i = 0; i < steps && !key_order_.empty(); ++i) {
    std::string key = std::move(key_order_.front());
    key_order_.pop_front();
    if (key == current_key_) {
      key_order_.push_back(std::move(key));
      continue;
    }
    auto group = groups_.find(key);
    std::vector<std::string> lines = std::move(group->second);
    groups_.erase(group);
    buffered_ -= lines.size();
    set_aside.emplace_back(std::move(key), std::move(lines));
  }
  if (config_.sort_groups) {
    std::stable_sort(set_aside.begin(), set_aside.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<std::string> out;
  for (auto& [key, lines] : set_aside) {
    for (std::string& l : lines) out.push_back(std::move(l));
  }
  return out;
}

std::vector<std::string> LogReorderer::flush() {
  if (config_.sort_groups && key_order_.size() >= 2) std::stable_sort(key_order_.begin(), key_order_.end());
  std::vector<std::string> out;
  out.reserve(buffered_);
  for (const std::string& key : key_order_) {
    auto group = groups_.find(key);
    if (group == groups_.end()) continue;
    for (std::string& l : group->second) out.push_back(std::move(l));
  }
  key_order_.clear();
  groups_.clear();
  buffered_ = 0;
  current_key_ = kDefaultKey;
  return out;
}

}  // namespace brevitron
