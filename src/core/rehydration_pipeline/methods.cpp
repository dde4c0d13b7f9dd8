#include "core/rehydration_pipeline/types.hpp"

#include "core/common/log.hpp"
#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"
#include "core/path_optimizer/methods.hpp"
#include "core/utils/mod.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

constexpr std::string_view kPipelineTag = "$PL";
constexpr std::string_view kPipelineText = "[Pipeline]";
constexpr std::string_view kFuzzyDupMarker = "// [FUZZY_DUP]";
// A patch index that does not parse still names a word, one that only very long lines have.
constexpr std::uint64_t kUnparsedPatchIndex = 9999;

bool is_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The timestamp converter writes "$PL" for a line's "[Pipeline]" prefix. Only a
// whole tag is expanded: "$PLATFORM" or "$PL_ID" in the text is someone else's word.
std::string expand_pipeline_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(kPipelineTag, pos);
    if (hit == std::string_view::npos) break;
    const std::size_t after = hit + kPipelineTag.size();
    out.append(text.substr(pos, hit - pos));
    if (after < text.size() && text::is_ascii_word_byte(text[after])) {
      out.append(kPipelineTag);
    } else {
      out.append(kPipelineText);
    }
    pos = after;
  }
  out.append(text.substr(pos));
  return out;
}

// An unsigned decimal with an optional leading "+"; anything else is the fallback index.
std::uint64_t parse_patch_index(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (!is_ascii_digits(part)) return kUnparsedPatchIndex;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return kUnparsedPatchIndex;
  return value;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(separator, pos);
    if (hit == std::string_view::npos) break;
    pieces.push_back(text.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
  pieces.push_back(text.substr(pos));
  return pieces;
}

struct Word {
  std::string_view space;  // the white space in front of the word
  std::string_view word;
};

// Applies "index:old->new" items to the words of `base`, keeping its white space as it was.
std::string apply_patch(std::string_view base, std::string_view patch) {
  std::vector<Word> words;
  std::size_t pos = 0;
  std::size_t space_begin = 0;
  std::size_t word_begin = std::string_view::npos;
  while (pos < base.size()) {
    std::size_t next = pos;
    const bool space = text::is_unicode_whitespace(text::decode_at(base, next));
    if (space && word_begin != std::string_view::npos) {
      words.push_back(Word{base.substr(space_begin, word_begin - space_begin), base.substr(word_begin, pos - word_begin)});
      space_begin = pos;
      word_begin = std::string_view::npos;
    } else if (!space && word_begin == std::string_view::npos) {
      word_begin = pos;
    }
    pos = next;
  }
  if (word_begin != std::string_view::npos) {
    words.push_back(Word{base.substr(space_begin, word_begin - space_begin), base.substr(word_begin)});
    space_begin = base.size();
  }
  const std::string_view tail = base.substr(space_begin);

  for (std::string_view item : split(patch, ",")) {
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    const std::vector<std::string_view> change = split(item.substr(colon + 1), "->");
    if (change.size() != 2) continue;
    const std::uint64_t index = parse_patch_index(item.substr(0, colon));
    if (index < words.size()) words[index].word = change[1];
  }

  std::string out;
  out.reserve(base.size());
  for (const Word& w : words) out.append(w.space).append(w.word);
  out.append(tail);
  return out;
}

template <typename Expand>
std::string rebuild_fuzzy_dup_line(std::string_view line, std::size_t marker, Expand expand) {
  const std::string_view record = text::trim(line.substr(marker + kFuzzyDupMarker.size()));
  std::optional<std::string_view> base_field;
  std::string_view patch;
  for (std::string_view field : split(record, ", ")) {
    if (field.starts_with("base=")) {
      base_field = field.substr(5);
    } else if (field.starts_with("patch=")) {
      patch = field.substr(6);
    }
  }
  const std::string base = base_field ? expand(*base_field) : std::string();
  if (base.empty()) return std::string(line);
  if (patch.empty()) return base;
  return apply_patch(base, patch);
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

// The reading form keeps errors with one line of context either side, status
// and structure lines, and counts every run of other lines in a note.
std::string filter_ai_lines(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text);
  std::vector<bool> keep(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string lower = text::to_lower(line);
    if (contains_any(lower, {"error", "warning", "fail", "fatal", "exception"})) {
      keep[i] = true;
      if (i > 0) keep[i - 1] = true;
      if (i + 1 < lines.size()) keep[i + 1] = true;
      continue;
    }
    if (contains_any(lower, {"branch", "commit", "exit code", "return code", "duration", "elapsed", "cost time",
                             "耗时"})) {
      keep[i] = true;
      continue;
    }
    if (line.starts_with("==========") || line.starts_with("[Directories]") || line.starts_with("[Semantic Logs]") ||
        line.starts_with("Note: [T+") || line.find("[Brevitron AI Mode:") != std::string_view::npos ||
        (line.starts_with("$D") && line.find(": ") != std::string_view::npos)) {
      keep[i] = true;
    }
  }
  std::string out;
  out.reserve(text.size());
  std::int32_t skipped = 0;
  const auto flush = [&] {
    if (skipped == 0) return;
    fmt::format_to(std::back_inserter(out), "... [Brevitron AI Mode: Skipped {} normal build lines] ...\n", skipped);
    skipped = 0;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!keep[i]) {
      if (skipped < std::numeric_limits<std::int32_t>::max()) ++skipped;
      continue;
    }
    flush();
    out.append(lines[i]).push_back('\n');
  }
  flush();
  return out;
}

// The records this system writes nest references two levels deep at most (a
// path over a directory; a macro holds the raw line), so the output may always
// reach the size of the tokens with their references expanded two levels; any
// deeper growth is held to this many times the one-level size, and always
// allowed up to kMinExpansionBytes.
constexpr std::size_t kExpansionFactor = 16;
constexpr std::size_t kMinExpansionBytes = std::size_t{8} << 20;

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// Calls `visit(token, value)` for every reference of `text` that has an entry.
template <typename Visit>
void for_each_reference(std::string_view text, const Dictionary& dictionary, Visit visit) {
  for (std::size_t dollar = text.find('$'); dollar != std::string_view::npos; dollar = text.find('$', dollar + 1)) {
    const std::size_t end = reference_token_end(text, dollar);
    const std::string_view token = text.substr(dollar, end - dollar);
    if (const std::string* value = dictionary.find_one_level(token)) visit(token, *value);
  }
}

// The expansion budget of a token list, and the size of its text with every
// reference expanded once (what the joined tokens are reserved for).
struct ExpansionEstimate {
  std::size_t budget = 0;
  std::size_t one_level = 0;
};

ExpansionEstimate estimate_expansion(const TokenList& tokens, const Dictionary& dictionary) {
  std::unordered_map<std::string_view, std::size_t> second_level_of;
  // What the references inside a value add when they are expanded once.
  const auto second_level = [&](std::string_view token, const std::string& value) {
    auto [it, fresh] = second_level_of.try_emplace(token, 0);
    if (fresh) {
      for_each_reference(value, dictionary, [&](std::string_view inner, const std::string& inner_value) {
        if (inner_value.size() > inner.size()) it->second = saturating_add(it->second, inner_value.size() - inner.size());
      });
    }
    return it->second;
  };
  std::size_t one_level = 0;
  std::size_t two_levels = 0;
  for (const Token& token : tokens) {
    one_level = saturating_add(one_level, token.text.size());
    if (token.kind == Token::Kind::kMarker) continue;
    for_each_reference(token.text, dictionary, [&](std::string_view ref, const std::string& value) {
      one_level = saturating_add(one_level, value.size());
      two_levels = saturating_add(two_levels, second_level(ref, value));
    });
  }
  const std::size_t deeper = one_level > std::numeric_limits<std::size_t>::max() / kExpansionFactor
                                 ? std::numeric_limits<std::size_t>::max()
                                 : std::max(one_level * kExpansionFactor, kMinExpansionBytes);
  return {saturating_add(saturating_add(one_level, two_levels), deeper), one_level};
}

// Reserved at most up front for the rehydrated text; a larger one grows as it goes.
constexpr std::size_t kMaxReserveBytes = std::size_t{1} << 30;

// A reference token whose entry holds no further reference expands by one
// lookup, as the general expansion would do it (the growth charged to the
// budget, the token kept when the budget is spent), without its copies: the
// output of a large input holds about a million such tokens. Nullopt when the
// general expansion is needed.
std::optional<std::string_view> plain_reference_value(std::string_view token, const Dictionary& dictionary) {
  if (token.empty() || reference_token_end(token, 0) != token.size()) return std::nullopt;
  const std::string* value = dictionary.find_one_level(token);
  if (value == nullptr) return token;
  if (value->find('$') != std::string::npos) return std::nullopt;
  if (value->size() > token.size() && !ExpansionBudget::charge(value->size() - token.size())) return token;
  return std::string_view(*value);
}

}  // namespace

std::string RehydrationError::display() const {
  switch (kind) {
    case Kind::kUnknownToken:
      return fmt::format("E_REHYDRATION_UNKNOWN_TOKEN:{}", token);
    case Kind::kDictResolutionFailed:
      return fmt::format("E_REHYDRATION_DICT_RESOLUTION_FAILED:{}", token);
  }
  return fmt::format("E_REHYDRATION_UNKNOWN_TOKEN:{}", token);
}

std::optional<std::string> find_unresolved_dict_token(std::string_view text, bool ai_mode) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t dollar = text.find('$', pos);
    if (dollar == std::string_view::npos) break;
    std::size_t end = dollar + 1;
    while (end < text.size() && text::is_ascii_word_byte(text[end])) ++end;
    const std::string_view run = text.substr(dollar + 1, end - dollar - 1);
    pos = run.empty() ? dollar + 1 : end;
    if (run.empty() || !has_token_form(text.substr(dollar, end - dollar))) continue;
    // The reading form leaves directory tokens in place on purpose.
    if (ai_mode && run.front() == 'D') continue;
    return std::string(text.substr(dollar, end - dollar));
  }
  return std::nullopt;
}

RehydrationPipeline::RehydrationPipeline(Dictionary dictionary, PluginList plugins, bool lenient)
    : dictionary_(std::move(dictionary)), plugins_(std::move(plugins)), lenient_(lenient) {
  // Stable: plugins of equal priority undo their records in registry order.
  std::stable_sort(plugins_.begin(), plugins_.end(),
                   [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
}

RehydrationResult RehydrationPipeline::rehydrate_tokens_with(const TokenList& tokens, bool ai_mode) const {
  const ExpansionEstimate estimate = estimate_expansion(tokens, dictionary_);
  const ExpansionBudget budget(estimate.budget);
  return tokens_to_text(tokens, ai_mode, estimate.one_level);
}

RehydrationResult RehydrationPipeline::tokens_to_text(const TokenList& tokens, bool ai_mode,
                                                      std::size_t expected_size) const {
  std::string out;
  // Room for the tokens with their references expanded once, so the text is not moved as it grows.
  out.reserve(std::min(expected_size, kMaxReserveBytes));
  for (const Token& token : tokens) {
    switch (token.kind) {
      case Token::Kind::kText:
        // A compacted text's own "paths: " dictionary numbers its "$P" tokens
        // apart from the run's dictionary: expand it first, from its own entries.
        if (token.text.find(kInlinePathsPrefix) == std::string::npos) {
          out.append(token.text);
        } else {
          out.append(expand_inline_path_blocks(token.text));
        }
        break;
      case Token::Kind::kMarker:
        out.append(token.text);
        break;
      case Token::Kind::kDictRef: {
        if (!ai_mode) {
          if (const auto plain = plain_reference_value(token.text, dictionary_)) {
            if (!lenient_) {
              if (auto unresolved = find_unresolved_dict_token(*plain, ai_mode)) {
                return std::unexpected(RehydrationError{RehydrationError::Kind::kDictResolutionFailed, *unresolved});
              }
            }
            out.append(*plain);
            break;
          }
        }
        const std::string value =
            ai_mode ? dictionary_.resolve_for_ai(token.text) : dictionary_.resolve_recursive(token.text);
        if (!lenient_) {
          if (auto unresolved = find_unresolved_dict_token(value, ai_mode)) {
            return std::unexpected(RehydrationError{RehydrationError::Kind::kDictResolutionFailed, *unresolved});
          }
        }
        out.append(value);
        break;
      }
    }
  }
  return out;
}

void RehydrationPipeline::record_decompress(std::string_view plugin, std::chrono::nanoseconds elapsed) const {
  if (!metrics_) return;
  std::unique_lock lock(metrics_lock_, std::try_to_lock);
  if (lock.owns_lock()) metrics_->record_plugin_decompress(plugin, elapsed);
}

RehydrationResult RehydrationPipeline::rehydrate_with(const CompressionOutput& output, bool ai_mode) const {
  // Decompression input is untrusted: the dictionary's own expansions and the
  // plugins' lookups of it share one bound on how much they may grow the text.
  const ExpansionEstimate estimate = estimate_expansion(output.tokens, dictionary_);
  const ExpansionBudget budget(estimate.budget);
  auto first = tokens_to_text(output.tokens, ai_mode, estimate.one_level);
  if (!first) return first;
  std::string text = std::move(*first);

  for (const auto& plugin : plugins_) {
    const auto started = std::chrono::steady_clock::now();
    // A plugin that throws on text it cannot read leaves the text as it was:
    // decompression input is untrusted, and one plugin must not fail the call.
    try {
      if (std::optional<std::string> restored = plugin->restore(text, dictionary_)) text = std::move(*restored);
    } catch (const std::exception& e) {
      log::error("plugin '{}' decompress failed: {}", plugin->name(), e.what());
    } catch (...) {
      log::error("plugin '{}' decompress failed", plugin->name());
    }
    record_decompress(plugin->name(), std::chrono::steady_clock::now() - started);
  }

  if (text.find(kPipelineTag) != std::string::npos) text = expand_pipeline_tags(text);

  text = ai_mode ? dictionary_.resolve_for_ai(text) : dictionary_.resolve_recursive(text);

  if (text.find(kFuzzyDupMarker) != std::string::npos) {
    const auto expand = [&](std::string_view value) {
      return ai_mode ? dictionary_.resolve_for_ai(value) : dictionary_.resolve_recursive(value);
    };
    std::string rebuilt;
    rebuilt.reserve(text.size());
    for (std::string_view line : text::lines(text)) {
      const std::size_t marker = line.find(kFuzzyDupMarker);
      if (marker == std::string_view::npos) {
        rebuilt.append(line);
      } else {
        rebuilt.append(rebuild_fuzzy_dup_line(line, marker, expand));
      }
      rebuilt.push_back('\n');
    }
    text = std::move(rebuilt);
  }

  if (ai_mode) {
    text = filter_ai_lines(text);
    if (output.metadata.base_timestamp) {
      text = fmt::format("Note: [T+Xms] are relative to Base Timestamp {}\n\n{}", *output.metadata.base_timestamp,
                         text);
    }
  }

  if (!lenient_) {
    if (auto unresolved = find_unresolved_dict_token(text, ai_mode)) {
      return std::unexpected(RehydrationError{RehydrationError::Kind::kUnknownToken, *unresolved});
    }
  }
  return text;
}

}  // namespace brevitron
