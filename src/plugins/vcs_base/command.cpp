#include "plugins/vcs_base/command.hpp"

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/shell_words.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace brevitron::vcs {
namespace {

using AliasMap = std::unordered_map<std::string, VcsTool, StringViewHash, std::equal_to<>>;

const RunRouteCapability* first_vcs_capability(const RunRouteCapabilities& capabilities) {
  const auto it = std::find_if(capabilities.begin(), capabilities.end(), [](const RunRouteCapability& c) {
    return c.name == "vcs" || c.route.route_group == "vcs";
  });
  return it == capabilities.end() ? nullptr : &*it;
}

// A load of its own, independent of the command-word reader's cache.
const RunRouteCapability* process_vcs_capability() {
  // Kept for the life of the process (the result points into it), and held
  // here so that the table stays reachable when it holds no vcs route.
  static const RunRouteCapabilities& all =
      *new RunRouteCapabilities(load_run_route_capabilities(route_capability_dir()));
  static const RunRouteCapability* const capability = first_vcs_capability(all);
  return capability;
}

// Later entries replace earlier ones whose lower-cased alias is the same.
void collect_aliases(const RunRouteCapability* capability, AliasMap& out) {
  if (capability == nullptr) return;
  for (const auto& [alias, key] : capability->run_tool_aliases) {
    if (const auto tool = from_key(key)) out.insert_or_assign(text::to_ascii_lower(alias), *tool);
  }
}

const AliasMap& process_aliases() {
  static const AliasMap& aliases = *[] {
    auto* map = new AliasMap();
    collect_aliases(process_vcs_capability(), *map);
    return map;
  }();
  return aliases;
}

std::optional<VcsTool> alias_tool(std::string_view lower_keyword) {
  if (const ScopedRouteCapabilities* scope = ScopedRouteCapabilities::current()) {
    // Tests only: the scope's aliases are gathered afresh.
    AliasMap aliases;
    collect_aliases(first_vcs_capability(scope->capabilities()), aliases);
    const auto it = aliases.find(lower_keyword);
    return it == aliases.end() ? std::nullopt : std::optional(it->second);
  }
  const AliasMap& aliases = process_aliases();
  const auto it = aliases.find(lower_keyword);
  return it == aliases.end() ? std::nullopt : std::optional(it->second);
}

// The code-hosting tools whose output rides on git's.
constexpr std::string_view kHostingWords[] = {"gh", "glab", "az", "bitbucket", "gerrit", "repo"};

}  // namespace

std::span<const std::string_view> hosting_words() { return kHostingWords; }

bool is_hosting_command_line(std::string_view line) {
  const auto words = text::split_command_words(text::trim(line));
  if (!words || words->size() < 2) return false;
  const std::string keyword = command_keyword_for_route(words->front());
  if (std::find(std::begin(kHostingWords), std::end(kHostingWords), keyword) == std::end(kHostingWords)) return false;
  const std::string& sub = (*words)[1];
  if (keyword == "az") return sub == "repos" || sub == "pipelines" || sub == "boards" || sub == "devops";
  // A subcommand is a lower-case word: prose that starts with "repo" is no command.
  return std::all_of(sub.begin(), sub.end(), [](char c) { return text::is_ascii_lower(c) || c == '-'; }) &&
         !sub.empty();
}

namespace {

// The tool word and the words from the subcommand on, for a line whose tool
// no route names (no route file installed, or one without this tool's word):
// the tools are known by their own words, and the subcommand is the first
// word that is no option ("git -C dir" and "git -c k=v" take a value).
std::optional<std::pair<std::string, std::vector<std::string>>> known_tool_command_words(std::string_view line) {
  const auto words = text::split_command_words(text::trim(line));
  if (!words || words->empty()) return std::nullopt;
  std::string keyword = command_keyword_for_route(words->front());
  const bool hosting = std::find(std::begin(kHostingWords), std::end(kHostingWords), keyword) != std::end(kHostingWords);
  if (!hosting && !from_key(keyword)) return std::nullopt;
  std::size_t i = 1;
  while (i < words->size() && (*words)[i].starts_with('-')) {
    const std::string& option = (*words)[i];
    i += (keyword == "git" && (option == "-C" || option == "-c")) ? 2 : 1;
  }
  std::vector<std::string> rest;
  for (; i < words->size(); ++i) rest.push_back(text::to_ascii_lower((*words)[i]));
  return std::pair{std::move(keyword), std::move(rest)};
}

}  // namespace

std::string_view cleaned_first_line(std::string_view raw) { return cleaned_command_line(first_non_empty_line(raw)); }

std::string_view cleaned_command_line(std::string_view line) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
  while (line.ends_with('\r')) line.remove_suffix(1);
  line = text::trim(line);
  // A tool's output returned with the command that printed it often keeps the
  // shell's prompt in front of the command ("$ git log -n 3").
  if (line.starts_with("$ ") || line.starts_with("$\t")) line = text::trim_start(line.substr(1));
  return line;
}

std::string_view first_non_blank_line(std::string_view text) {
  // Runs for every slice the dispatcher offers, so it reads only up to the line it returns.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (!text::is_blank(line)) return line;
    start = next;
  }
  return {};
}

std::string_view first_non_empty_line(std::string_view text) {
  return text::trim_start(first_non_blank_line(text));
}

std::string_view first_non_empty_line_trimmed(std::string_view text) { return text::trim(first_non_empty_line(text)); }

std::string normalize_command_keyword(std::string_view word) { return command_keyword_for_route(word); }

std::optional<VcsTool> vcs_tool_from_keyword(std::string_view keyword) {
  // Without aliases (the usual case) there is nothing to look up by the
  // lower-cased keyword, and from_key lower-cases the keyword itself.
  if (any_tool_alias()) {
    if (const auto tool = alias_tool(text::to_ascii_lower(keyword))) return tool;
  }
  return from_key(keyword);
}

std::optional<std::string> first_command_word(std::string_view line) {
  std::string storage;
  const std::optional<std::string_view> word = first_command_word_view(line, storage);
  if (!word) return std::nullopt;
  return std::string(*word);
}

std::optional<std::string_view> first_command_word_view(std::string_view line, std::string& storage) {
  // Every slice's first line is read this way, and most lines are long while
  // only their first word counts: past it only the quotes are followed (the
  // whole line must close them).
  text::ShellWordReader reader(line);
  const std::optional<std::string_view> word = reader.next();
  if (!word || !reader.skip_rest()) return std::nullopt;
  if (word->data() >= line.data() && word->data() < line.data() + line.size()) return word;
  storage = std::string(*word);
  return std::string_view(storage);
}

std::optional<VcsTool> tool_of_first_word(const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  return vcs_tool_from_keyword(normalize_command_keyword(*word));
}

std::optional<VcsTool> infer_tool_from_explicit_command(std::string_view raw) {
  const std::string_view line = cleaned_first_line(raw);
  if (line.empty()) return std::nullopt;
  return tool_of_first_word(first_command_word(line));
}

std::optional<ParsedCommand> parse_command_from_raw(std::string_view raw) {
  const std::string_view line = cleaned_first_line(raw);
  if (line.empty()) return std::nullopt;
  auto parsed = parse_vcs_command_words_from_line(line);
  if (!parsed) parsed = known_tool_command_words(line);
  if (!parsed || parsed->second.empty()) return std::nullopt;
  ParsedCommand command;
  // A tool's other names read as its usual word ("brz" as "bzr").
  const auto tool = from_key(parsed->first);
  command.tool = tool ? std::string(as_str(*tool)) : std::move(parsed->first);
  command.subcommand = std::move(parsed->second.front());
  command.args.assign(std::make_move_iterator(parsed->second.begin() + 1),
                      std::make_move_iterator(parsed->second.end()));
  return command;
}

bool command_is(std::string_view raw, std::string_view tool, std::string_view subcommand) {
  const auto parsed = parse_command_from_raw(raw);
  return parsed && parsed->tool == tool && parsed->subcommand == subcommand;
}

std::size_t command_hits(std::string_view text, std::span<const std::string> words) {
  std::size_t hits = 0;
  std::string probe;
  for (const std::string& word : words) {
    const std::string w = text::to_ascii_lower(word);
    const auto contains = [&](std::string_view before, std::string_view after) {
      probe.clear();
      probe += before;
      probe += w;
      probe += after;
      return text.find(probe) != std::string_view::npos;
    };
    if (contains(" ", " ") || contains(" ", "\n") || contains("\n", " ")) ++hits;
  }
  return hits;
}

bool any_tool_alias() {
  if (const ScopedRouteCapabilities* scope = ScopedRouteCapabilities::current()) {
    const RunRouteCapability* capability = first_vcs_capability(scope->capabilities());
    return capability != nullptr && !capability->run_tool_aliases.empty();
  }
  return !process_aliases().empty();
}

const RunRouteCapability* vcs_route_capability() {
  if (const ScopedRouteCapabilities* scope = ScopedRouteCapabilities::current()) {
    return first_vcs_capability(scope->capabilities());
  }
  return process_vcs_capability();
}

std::optional<std::string> subcommand_for_tool(std::string_view text, std::string_view keyword) {
  auto parsed = parse_command_from_raw(text);
  if (!parsed || parsed->tool != keyword) return std::nullopt;
  return std::move(parsed->subcommand);
}

bool subcommand_in(std::string_view text, std::string_view keyword, std::initializer_list<std::string_view> words) {
  const auto sub = subcommand_for_tool(text, keyword);
  return sub && std::find(words.begin(), words.end(), *sub) != words.end();
}

bool first_line_starts_with(std::string_view text, std::string_view prefix) {
  return first_non_empty_line(text).starts_with(prefix);
}

bool may_open_with(std::string_view text, std::string_view word) {
  // The ASCII bytes a pattern's "\s" takes: tab, line feed, vertical tab, form feed, carriage return, space.
  const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return false;
  if (static_cast<unsigned char>(text[first]) >= 0x80) return true;
  return text.substr(first).starts_with(word);
}

}  // namespace brevitron::vcs
