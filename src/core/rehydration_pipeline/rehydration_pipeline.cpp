#include "core/rehydration_pipeline/rehydration_pipeline.hpp"

#include "core/common/join.hpp"
#include "core/common/log.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/literal_lines/triggers.hpp"
#include "core/path_optimizer/path_optimizer.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/line_ends.hpp"
#include "core/text/lines.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

constexpr std::string_view kFuzzyDupMarker = kFuzzyDupTrigger.text;
// A patch index that does not parse still names a word, one that only very long lines have.
constexpr std::uint64_t kUnparsedPatchIndex = 9999;

// An unsigned decimal with an optional leading "+"; anything else is the fallback index.
std::uint64_t parse_patch_index(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  return text::parse_decimal(part).value_or(kUnparsedPatchIndex);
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

// The reading form keeps errors with one line of context either side, status
// and structure lines, and counts every run of other lines in a note.
std::string filter_ai_lines(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::vector<bool> keep(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string lower = text::to_lower(line);
    if (text::contains_any(lower, {"error", "warning", "fail", "fatal", "exception"})) {
      keep[i] = true;
      if (i > 0) keep[i - 1] = true;
      if (i + 1 < lines.size()) keep[i + 1] = true;
      continue;
    }
    if (text::contains_any(lower, {"branch", "commit", "exit code", "return code", "duration", "elapsed", "cost time",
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

// A forged output may ask for far more text than it holds; this much growth
// per byte of the output's JSON, and at least kGrowthFloor, is allowed.
// Ordinary outputs stay well within it: a repeated line folded into a macro
// costs about 20 bytes of JSON per copy, so only copies of lines of several
// kilobytes each approach it.
constexpr std::size_t kGrowthPerSourceByte = 256;
constexpr std::size_t kGrowthFloor = std::size_t{16} << 20;

// Texts from this size are expanded by pieces on the worker pool, each piece
// about this large (line-aligned).
constexpr std::size_t kParallelBytes = std::size_t{4} << 20;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t map_bytes(const StringMap& map) {
  std::size_t bytes = 0;
  for (const auto& [key, value] : map) bytes = saturating_add(bytes, key.size() + value.size());
  return bytes;
}

// What the output holds: its tokens' texts and its dictionary's entries (no
// more than its JSON).
std::size_t held_bytes(const TokenList& tokens, const Dictionary& dict) {
  std::size_t bytes = 0;
  for (const Token& token : tokens) bytes = saturating_add(bytes, token.text.size());
  for (const StringMap* map : {&dict.paths, &dict.packages, &dict.macros, &dict.files, &dict.directories,
                               &dict.flags, &dict.aliases}) {
    bytes = saturating_add(bytes, map_bytes(*map));
  }
  for (const auto& [key, map] : dict.custom) bytes = saturating_add(bytes, key.size() + map_bytes(map));
  return bytes;
}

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

// Each converter tag at the head of a line that is not literal written out
// ("$PL" -> "[Pipeline]"); a line whose tag the budget cannot pay for stays.
std::string expand_pipeline_tags(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t hit = text.find(kPipelineTagTrigger.text); hit != std::string_view::npos;) {
    const std::size_t begin = text.rfind('\n', hit) == std::string_view::npos ? 0 : text.rfind('\n', hit) + 1;
    const std::size_t lf = text.find('\n', hit);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view line = text.substr(begin, end - begin);
    if (!is_literal_line(line)) {
      if (std::optional<std::string> expanded = expand_pipeline_tag(line)) {
        if (ExpansionBudget::charge(expanded->size() - line.size())) {
          if (out.empty()) out.reserve(text.size() + text.size() / 8);
          out.append(text.substr(copied, begin - copied));
          out += *expanded;
          copied = end;
        }
      }
    }
    hit = end == text.size() ? std::string_view::npos : text.find(kPipelineTagTrigger.text, end);
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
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

std::size_t growth_budget_for(std::size_t source_bytes) {
  const std::size_t scaled = source_bytes > std::numeric_limits<std::size_t>::max() / kGrowthPerSourceByte
                                 ? std::numeric_limits<std::size_t>::max()
                                 : source_bytes * kGrowthPerSourceByte;
  return std::max(scaled, kGrowthFloor);
}

RehydrationPipeline::RehydrationPipeline(Dictionary dictionary, PluginList plugins, bool lenient)
    : dictionary_(std::move(dictionary)), plugins_(std::move(plugins)), lenient_(lenient) {
  // Stable: plugins of equal priority undo their records in registry order.
  std::stable_sort(plugins_.begin(), plugins_.end(),
                   [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
  triggers_ = &TriggerTable::of(plugins_);
}

RehydrationResult RehydrationPipeline::tokens_to_text(const TokenList& tokens, bool ai_mode, std::string* room) const {
  // Each token's text is found first (in token order, as the budget is
  // charged), then the whole is copied once into a string of its size.
  std::vector<std::string_view> parts;
  parts.reserve(tokens.size());
  // Texts made here; a deque keeps each where it is as more are added.
  std::deque<std::string> made;
  const auto keep = [&](std::string text) { parts.emplace_back(made.emplace_back(std::move(text))); };
  for (const Token& token : tokens) {
    switch (token.kind) {
      case Token::Kind::kText:
        // A compacted text's own "paths: " dictionary numbers its "$P" tokens
        // apart from the run's dictionary: expand it first, from its own
        // entries. The lines it rewrites are final.
        if (token.text.find(kInlinePathsPrefix) == std::string::npos) {
          parts.emplace_back(token.text);
        } else {
          keep(expand_inline_path_blocks(token.text, &dictionary_));
        }
        break;
      case Token::Kind::kMarker:
        parts.emplace_back(token.text);
        break;
      case Token::Kind::kDictRef: {
        if (!ai_mode) {
          if (const auto plain = plain_reference_value(token.text, dictionary_)) {
            if (!lenient_) {
              if (auto unresolved = find_unresolved_dict_token(*plain, ai_mode)) {
                return std::unexpected(RehydrationError{RehydrationError::Kind::kDictResolutionFailed, *unresolved});
              }
            }
            parts.push_back(*plain);
            break;
          }
        }
        std::string value =
            ai_mode ? dictionary_.resolve_for_ai(token.text) : dictionary_.resolve_recursive(token.text);
        if (!lenient_) {
          if (auto unresolved = find_unresolved_dict_token(value, ai_mode)) {
            return std::unexpected(RehydrationError{RehydrationError::Kind::kDictResolutionFailed, *unresolved});
          }
        }
        keep(std::move(value));
        break;
      }
    }
  }
  // Room for the LF that line-end normalising may add.
  if (room != nullptr) return join_views(parts, 1, std::exchange(*room, std::string()));
  return join_views(parts, 1);
}

std::optional<std::string> RehydrationPipeline::restored_by(std::size_t index, std::string_view text) const {
  const Plugin& plugin = *plugins_[index];
  std::optional<std::string> kept;
  // A plugin that throws on text it cannot read leaves the text as it was:
  // decompression input is untrusted, and one plugin must not fail the call.
  try {
    const std::size_t charged_before = ExpansionBudget::charged_on_this_thread();
    if (std::optional<std::string> restored = plugin.restore(text, dictionary_)) {
      // Growth beyond what the budget still allows leaves the records as they
      // were; what the restore charged itself (its expansions) is paid already.
      const std::size_t paid = ExpansionBudget::charged_on_this_thread() - charged_before;
      const std::size_t growth = restored->size() > text.size() ? restored->size() - text.size() : 0;
      if (growth <= paid || ExpansionBudget::charge(growth - paid)) kept = std::move(restored);
    }
  } catch (const std::exception& e) {
    log::error("plugin '{}' decompress failed: {}", plugin.name(), e.what());
  } catch (...) {
    log::error("plugin '{}' decompress failed", plugin.name());
  }
  return kept;
}

namespace {

// The last stage: each literal line loses its mark, each line holding
// "// [FUZZY_DUP]" is rebuilt, and the references of every other run of
// lines are expanded. Nothing touches the text after it.
class Finisher {
 public:
  Finisher(const Dictionary& dict, bool ai_mode) : dict_(dict), ai_mode_(ai_mode) {}

  std::string run(std::string_view text, bool literal, bool fuzzy) {
    if (!literal && !fuzzy) return expand(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t run_begin = 0;
    const auto flush = [&](std::size_t until) {
      if (until > run_begin) out += expand(text.substr(run_begin, until - run_begin));
    };
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t lf = text.find('\n', pos);
      const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
      const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
      const std::string_view line = text.substr(pos, end - pos);
      if (is_literal_line(line)) {
        flush(pos);
        out.append(text.substr(pos + 1, next - pos - 1));
        run_begin = next;
      } else if (fuzzy) {
        if (const std::size_t marker = line.find(kFuzzyDupMarker); marker != std::string_view::npos) {
          flush(pos);
          std::string rebuilt = rebuild_fuzzy_dup_line(line, marker, [&](std::string_view v) { return expand(v); });
          if (rebuilt.size() > line.size() && !ExpansionBudget::charge(rebuilt.size() - line.size())) {
            rebuilt.assign(line);
          }
          out += rebuilt;
          out.push_back('\n');
          run_begin = next;
        }
      }
      pos = next;
    }
    flush(text.size());
    return out;
  }

  std::size_t ai_skipped() const { return ai_skipped_; }

 private:
  std::string expand(std::string_view text) {
    if (text.find('$') == std::string_view::npos) return std::string(text);
    return ai_mode_ ? dict_.expand_for_ai(text, ai_skipped_) : dict_.resolve_recursive(text);
  }

  const Dictionary& dict_;
  bool ai_mode_;
  std::size_t ai_skipped_ = 0;
};

}  // namespace

std::string RehydrationPipeline::run_line_stages(std::string_view piece, bool ai_mode,
                                                 bool whole_text_restored) const {
  const TriggerTable::Work work = triggers_->scan(piece);
  bool literal = work.stage(PipelineStage::kLiteral) || whole_text_restored;
  // The piece is read where it stands until a stage rewrites it: most pieces
  // of a large text have no record to restore, and a copy of each would be
  // written for nothing.
  std::string rewritten;
  std::string_view text = piece;
  const auto rewrite = [&](std::string next) {
    rewritten = std::move(next);
    text = rewritten;
  };
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    if (triggers_->restores_always(i) || triggers_->restores_whole_text(i) || !work.plugin(i)) continue;
    if (std::optional<std::string> restored = restored_by(i, text)) {
      rewrite(std::move(*restored));
      literal = true;
    }
  }
  if (work.stage(PipelineStage::kPipelineTag)) rewrite(expand_pipeline_tags(text));
  Finisher finisher(dictionary_, ai_mode);
  std::string out = finisher.run(text, literal, work.stage(PipelineStage::kFuzzyDup));
  if (finisher.ai_skipped() > 0) {
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    fmt::format_to(std::back_inserter(out), "... [Brevitron AI Mode: Skipped {} noise events] ...\n",
                   finisher.ai_skipped());
  }
  return out;
}

std::vector<std::string> RehydrationPipeline::run_stages(std::string text, bool ai_mode, std::string* room) const {
  // Restores that need the whole text (or declare no shapes) run first, on all
  // of it; every restore acts only on its own records and makes them literal,
  // so the order among restores does not change what they find.
  bool whole_text_restored = false;
  const TriggerTable::Work work = triggers_->scan(text);
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    if (triggers_->restores_always(i) || (triggers_->restores_whole_text(i) && work.plugin(i))) {
      if (std::optional<std::string> restored = restored_by(i, text)) {
        text = std::move(*restored);
        whole_text_restored = true;
      }
    }
  }
  std::vector<std::string> done;
  if (text.size() < kParallelBytes) {
    done.push_back(run_line_stages(text, ai_mode, whole_text_restored));
    return done;
  }

  std::vector<std::string_view> pieces;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = std::min(text.size(), pos + kPieceBytes);
    if (end < text.size()) {
      const std::size_t lf = text.find('\n', end - 1);
      end = lf == std::string::npos ? text.size() : lf + 1;
    }
    pieces.push_back(std::string_view(text).substr(pos, end - pos));
    pos = end;
  }
  done.resize(pieces.size());
  const ExpansionBudget* budget = ExpansionBudget::current();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pieces.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      std::optional<ExpansionBudget::Share> share;
                      if (budget != nullptr) share.emplace(*budget);
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        done[i] = run_line_stages(pieces[i], ai_mode, whole_text_restored);
                      }
                    });
  // The pieces are written anew: the whole text is not read again.
  if (room != nullptr) *room = std::move(text);
  return done;
}

RehydrationPieces RehydrationPipeline::expanded_pieces(const CompressionOutput& output, bool ai_mode,
                                                       std::string* room, TokenList* spent) const {
  std::vector<std::string> pieces;
  if (output.metadata.as_written) {
    // The input as it stood: its texts joined, and no stage reads them.
    std::string text;
    for (const Token& token : output.tokens) text += token.text;
    if (spent != nullptr) TokenList().swap(*spent);
    text::terminate_lines(text);
    pieces.push_back(std::move(text));
  } else {
    auto first = tokens_to_text(output.tokens, ai_mode, room);
    if (!first) return std::unexpected(std::move(first.error()));
    if (spent != nullptr) TokenList().swap(*spent);
    std::string text = std::move(*first);
    // Line ends as every decompress stage reads them: each break one LF, and an
    // LF after the last line.
    text::terminate_lines(text);
    pieces = run_stages(std::move(text), ai_mode, room);
  }
  // Every line ends with an LF, also after a restore that wrote none.
  const auto last = std::find_if(pieces.rbegin(), pieces.rend(), [](const std::string& p) { return !p.empty(); });
  if (last != pieces.rend() && last->back() != '\n') last->push_back('\n');
  // A text whose last line has no LF (a file printed without one, a
  // document from curl) comes back one LF longer than the input it was made
  // from: the LF the line was given above is not the input's.
  // An input whose breaks were all CR LF gets them back (each was read as
  // an LF); the break given to its last line above is then two bytes.
  const bool crlf = !ai_mode && output.metadata.line_ends == "crlf";
  if (crlf) {
    for (std::string& piece : pieces) {
      if (ExpansionBudget::charge(static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n')))) {
        piece = text::crlf_breaks(piece);
      }
    }
  }
  if (!ai_mode && last != pieces.rend() && output.metadata.original_size > 0) {
    std::uint64_t size = 0;
    for (const std::string& piece : pieces) size += piece.size();
    const std::size_t added = crlf && last->ends_with("\r\n") ? 2 : 1;
    if (size == output.metadata.original_size + added) last->resize(last->size() - added);
  }
  // An input that ended with a lone CR gets it back in place of its last LF.
  if (!ai_mode && output.metadata.line_ends == "cr_end" && last != pieces.rend() && last->ends_with('\n')) {
    last->back() = '\r';
  }
  return pieces;
}

RehydrationResult RehydrationPipeline::rehydrate_with(const CompressionOutput& output, bool ai_mode) const {
  // Decompression input is untrusted: the dictionary's expansions, the
  // plugins' restores and the pipeline's own stages share one bound on how
  // much they may grow the text.
  const ExpansionBudget budget(growth_budget_for(source_size_.value_or(held_bytes(output.tokens, dictionary_))));
  auto pieces = expanded_pieces(output, ai_mode);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  std::string text;
  if (pieces->size() == 1) {
    text = std::move(pieces->front());
  } else {
    const std::vector<std::string_view> views(pieces->begin(), pieces->end());
    text = join_views(views);
  }
  pieces->clear();

  if (ai_mode) {
    text = filter_ai_lines(text);
    if (output.metadata.base_timestamp) {
      text = fmt::format("Note: [T+Xms] are relative to Base Timestamp {}\n\n{}", *output.metadata.base_timestamp,
                         text);
    }
  }

  // A text given back as written holds the user's own "$P3"s, which are no references.
  if (!lenient_ && !output.metadata.as_written) {
    if (auto unresolved = find_unresolved_dict_token(text, ai_mode)) {
      return std::unexpected(RehydrationError{RehydrationError::Kind::kUnknownToken, *unresolved});
    }
  }
  return text;
}

RehydrationPieces RehydrationPipeline::rehydrate_pieces(const CompressionOutput& output, std::string* room) const {
  return checked_pieces(output, room, nullptr);
}

RehydrationPieces RehydrationPipeline::rehydrate_pieces(CompressionOutput&& output, std::string* room) const {
  return checked_pieces(output, room, &output.tokens);
}

RehydrationPieces RehydrationPipeline::checked_pieces(const CompressionOutput& output, std::string* room,
                                                      TokenList* spent) const {
  const ExpansionBudget budget(growth_budget_for(source_size_.value_or(held_bytes(output.tokens, dictionary_))));
  auto pieces = expanded_pieces(output, false, room, spent);
  if (!pieces || lenient_ || output.metadata.as_written) return pieces;
  // Pieces end at line ends, and a reference never holds one: the first
  // unresolved token of the first piece holding one is the text's first.
  for (const std::string& piece : *pieces) {
    if (auto unresolved = find_unresolved_dict_token(piece, false)) {
      return std::unexpected(RehydrationError{RehydrationError::Kind::kUnknownToken, *unresolved});
    }
  }
  return pieces;
}

}  // namespace brevitron
