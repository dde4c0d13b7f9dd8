#pragma once
// Turns a CompressionOutput back into text: tokens expanded through the
// dictionary, each plugin's own records undone by its restore (in ascending
// priority), "$PL" tags written out, "// [FUZZY_DUP]" lines rebuilt, and
// references left in the text expanded. Literal lines (see
// core/literal_lines/literal.hpp) pass every stage untouched and lose their
// mark at the end. One scan for the stages' shapes finds which stages have
// work; the others are skipped. A large text is expanded by line-aligned
// pieces on the process's worker pool. Called from one thread at a time.

#include "core/compression/plugin.hpp"
#include "core/compression/records.hpp"

#include <cstdint>
#include <memory>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

struct RehydrationError {
  enum class Kind : std::uint8_t { kUnknownToken, kDictResolutionFailed };
  Kind kind = Kind::kUnknownToken;
  std::string token;
  // "E_REHYDRATION_UNKNOWN_TOKEN:{}" or "E_REHYDRATION_DICT_RESOLUTION_FAILED:{}".
  std::string display() const;
};

using RehydrationResult = std::expected<std::string, RehydrationError>;
// The text in line-aligned pieces, in order; joined, they are the text.
using RehydrationPieces = std::expected<std::vector<std::string>, RehydrationError>;

class TriggerTable;

// How many bytes decompress may add to an output of `source_bytes` (its
// JSON): a fixed multiple of it, and never less than a floor that every
// ordinary small output stays far below.
std::size_t growth_budget_for(std::size_t source_bytes);

class RehydrationPipeline {
 public:
  // Takes the dictionary and the registry; sorts the plugins by priority (stable).
  RehydrationPipeline(Dictionary dictionary, PluginList plugins, bool lenient);

  // The plain form: what decompress returns.
  RehydrationResult rehydrate(const CompressionOutput& output) const { return rehydrate_with(output, false); }
  RehydrationResult rehydrate_with(const CompressionOutput& output, bool ai_mode) const;
  // What rehydrate returns, in the pieces a large text is made in, not yet
  // joined: a caller that copies the text on anyway (into a Python str, say)
  // spares the join's copy of the whole text.
  RehydrationPieces rehydrate_pieces(const CompressionOutput& output) const { return rehydrate_pieces(output, nullptr); }
  // The same; with `room` given, the whole text is first written in its
  // memory, and the large working buffer the call is done with is left in it
  // (or an empty string): a caller that decompresses one large output after
  // another hands it to the next call, whose pages are then mapped already.
  RehydrationPieces rehydrate_pieces(const CompressionOutput& output, std::string* room) const;
  // The same for an output the caller hands over: its tokens go once they are
  // joined into the text, before the stages that rewrite it.
  RehydrationPieces rehydrate_pieces(CompressionOutput&& output, std::string* room) const;

  const PluginList& plugins() const { return plugins_; }

  // The size of the serialized output being read, which bounds how much the
  // text may grow (growth_budget_for). Unset, the size of the output's tokens
  // and dictionary stands in for it.
  void set_source_size(std::size_t bytes) { source_size_ = bytes; }

 private:
  // The tokens' texts joined, written in `room`'s memory when one is given.
  RehydrationResult tokens_to_text(const TokenList& tokens, bool ai_mode, std::string* room = nullptr) const;
  // Every stage after the tokens are joined, on text with LF line ends; the
  // result in line-aligned pieces (one for a small text). With `room`, a large
  // text's buffer is left there once the pieces are made.
  std::vector<std::string> run_stages(std::string text, bool ai_mode, std::string* room = nullptr) const;
  // The plain or reading form's pieces before the reading form's filter and
  // note, every line ended with an LF; the caller holds the growth budget.
  // `room` as for rehydrate_pieces. `spent`, when set, is the output's own
  // token list, emptied once the tokens are joined.
  RehydrationPieces expanded_pieces(const CompressionOutput& output, bool ai_mode, std::string* room = nullptr,
                                    TokenList* spent = nullptr) const;
  // rehydrate_pieces, for either kind of output.
  RehydrationPieces checked_pieces(const CompressionOutput& output, std::string* room, TokenList* spent) const;
  // The stages that work line by line, on a whole text or a line-aligned piece of it.
  std::string run_line_stages(std::string_view piece, bool ai_mode, bool whole_text_restored) const;
  // `text` after plugin `index`'s restore; nullopt when the restore changed
  // nothing or its growth went beyond the budget.
  std::optional<std::string> restored_by(std::size_t index, std::string_view text) const;

  Dictionary dictionary_;
  PluginList plugins_;
  const TriggerTable* triggers_;
  std::optional<std::size_t> source_size_;
  bool lenient_;
};

// The first reference token of the text that still has the form of one
// ("$P12", "$PK3", "$M7", "$C2", "$D4"); in AI mode "$D" tokens are passed over.
std::optional<std::string> find_unresolved_dict_token(std::string_view text, bool ai_mode);

}  // namespace brevitron
