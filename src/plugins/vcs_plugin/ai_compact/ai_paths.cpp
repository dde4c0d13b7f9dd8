#include "plugins/vcs_plugin/ai_compact/ai_paths.hpp"

#include "core/common/regex.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/path_optimizer/path_optimizer.hpp"
#include "core/path_optimizer/token_boundary.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/vcs_base/lines.hpp"
#include "plugins/vcs_parser_kit/hunks.hpp"
#include "plugins/vcs_plugin/ai_compact/text_compact.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron::vcs {
namespace {

// Token texts with their counted uses, in first-occurrence order.
std::vector<std::pair<std::string, std::uint64_t>> count_token_uses(std::string_view text) {
  std::vector<std::pair<std::string, std::uint64_t>> counts;
  std::unordered_map<std::string_view, std::size_t> slot;  // views into `text`
  for (const Match& m : path_token_re().find_all(text)) {
    if (!is_path_token_boundary(text, m.end)) continue;
    const auto [it, fresh] = slot.try_emplace(m.text, counts.size());
    if (fresh) {
      counts.emplace_back(std::string(m.text), 1);
    } else {
      ++counts[it->second].second;
    }
  }
  return counts;
}

// The token's number; tokens whose digits overflow (or are no ASCII digits)
// sort after every readable one.
std::pair<bool, std::uint64_t> token_order_key(std::string_view token) {
  const std::string_view digits = token.substr(std::min<std::size_t>(2, token.size()));
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return {true, 0};
  return {false, number};
}

bool below(std::uint64_t count, std::int64_t minimum) {
  return minimum > 0 && count < static_cast<std::uint64_t>(minimum);
}

// Whether `uses` references to `path` and its "token=path" entry cost fewer
// model tokens than the path written at each use, priced as the output's
// dictionary prices its own entries (a relative path at its fewest tokens).
// An entry that does not pay here is written back in place of its references
// when the output is finished, the "[paths]" line's key with them, which
// would leave that line naming each path as itself.
bool reference_pays(std::uint64_t uses, std::string_view token, std::string_view path) {
  const std::uint64_t written = path.starts_with('/') ? estimated_model_tokens(path) : fewest_model_tokens(path);
  const std::uint64_t reference = estimated_model_tokens(token);
  return uses * written > uses * reference + reference + 1 + written + 1;
}

// The lines of `text` outside diff hunks, joined: tokens are counted, written
// back there only, since a "$P1" inside code is the code's own text.
std::string prose_of(std::string_view text) {
  std::string out;
  for (const vcs_kit::TextRun& run : vcs_kit::split_at_hunks(text)) {
    if (!run.protected_lines) out.append(run.text);
  }
  return out;
}

std::string replace_token_outside_hunks(std::string_view text, const std::string& token, const std::string& path) {
  return vcs_kit::outside_hunks(text, [&](std::string_view prose) { return replace_path_token_boundary(prose, token, path); });
}

std::string_view without_leading_breaks(std::string_view text) {
  const std::size_t start = text.find_first_not_of("\r\n");
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

}  // namespace

// Depot paths under a listed path are written through its token; longer paths
// go first, so a deeper listed directory claims its files before its parents.
std::string apply_parent_prefix_aliases(std::string text, const std::vector<PathEntry>& entries) {
  return vcs_kit::outside_hunks(text, [&](std::string_view prose) { return apply_parent_prefix_aliases_in(prose, entries); });
}

std::string apply_parent_prefix_aliases_in(std::string_view prose, const std::vector<PathEntry>& entries) {
  std::string text(prose);
  std::vector<const PathEntry*> by_length;
  for (const PathEntry& e : entries) by_length.push_back(&e);
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](const PathEntry* a, const PathEntry* b) { return a->second.size() > b->second.size(); });
  for (const PathEntry* e : by_length) {
    if (e->second.find('/') == std::string::npos) continue;
    text = p4_depot_path_re().replace_all(text, [&](const Captures& caps) {
      const std::string_view match = caps.str(0);
      if (match == e->second) return e->first;
      if (match.size() > e->second.size() && match.starts_with(e->second)) {
        const char next = match[e->second.size()];
        if (next == '/' || next == '\\') return e->first + std::string(match.substr(e->second.size()));
      }
      return std::string(match);
    });
  }
  return text;
}

const Regex& p4_depot_path_re() {
  static const Regex& re = *new Regex(R"(//[\w./\-]+(?:\.[\w-]+)?)");
  return re;
}

std::string append_inline_path_dictionary(std::string text, DictionaryManager* manager) {
  const PathDictionaryOptions options = current_path_dictionary_options();
  if (!options.enabled) return text;
  const std::int64_t min_a = options.min_prefix_uses;
  const auto min_b = static_cast<std::int64_t>(std::min<std::uint64_t>(options.min_token_occurrences, std::numeric_limits<std::int64_t>::max()));

  const auto counts = count_token_uses(prose_of(text));
  // One lookup per token: a snapshot of the whole registry per block would make a long run quadratic.
  const auto path_of = [manager](std::string_view token) -> std::optional<std::string> {
    return manager != nullptr ? manager->path_of(token) : std::nullopt;
  };

  std::vector<std::string> listed;
  for (const auto& [token, count] : counts) {
    const std::optional<std::string> stored = path_of(token);
    if (below(count, min_a) || below(count, min_b) || (stored && !reference_pays(count, token, *stored))) {
      // Written back in full: a stored path may begin with a directory token,
      // which a reader without the dictionary could not expand.
      if (const std::optional<std::string> path = path_of(token)) {
        text = replace_token_outside_hunks(text, token, *path);
      }
    } else {
      listed.push_back(token);
    }
  }
  if (listed.empty()) return text;
  std::stable_sort(listed.begin(), listed.end(),
                   [](const std::string& a, const std::string& b) { return token_order_key(a) < token_order_key(b); });

  std::vector<PathEntry> entries;
  for (const std::string& token : listed) {
    // A path short enough to be its own token is written as it is: an entry
    // mapping it to itself would tell a reader nothing.
    if (const std::optional<std::string> path = path_of(token); path && *path != token) {
      entries.emplace_back(token, *path);
    }
  }
  if (entries.empty()) return text;

  text = apply_parent_prefix_aliases(std::move(text), entries);

  std::string line(kAiPathsPrefix);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) line += "; ";
    line += entries[i].first;
    line += '=';
    line += entries[i].second;
  }

  const std::string_view rest = without_leading_breaks(text);
  std::string candidate;
  const std::size_t first_break = rest.find('\n');
  if (first_explicit_command_line(rest) && first_break != std::string_view::npos) {
    candidate.append(rest.substr(0, first_break + 1));
    candidate += line;
    candidate += '\n';
    candidate.append(rest.substr(first_break + 1));
  } else {
    candidate = line;
    candidate += '\n';
    candidate.append(rest);
  }

  std::string expanded = text;
  for (const auto& [token, path] : entries) expanded = replace_token_outside_hunks(expanded, token, path);
  expanded = std::string(without_leading_breaks(expanded));
  return candidate.size() < expanded.size() ? candidate : expanded;
}

}  // namespace brevitron::vcs
