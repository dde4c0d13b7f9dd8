#include "core/literal_lines/escaper.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/literal_lines/triggers.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>
#include <optional>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace brevitron {
namespace {

// Calls visit(begin, end) for each line of `text` as decompress reads it: a
// line ends at an LF (a CR before it not included) or at a lone CR.
template <typename Visit>
void for_each_line_span(std::string_view text, Visit visit) {
  text::for_each_line(text, text::LineBreaks::kLfOrCr, [&](std::string_view line) {
    const auto begin = static_cast<std::size_t>(line.data() - text.data());
    visit(begin, begin + line.size());
  });
}

// The lines of a slice, read as the escaper reads its result's lines, both as
// received and as the plugins saw them (escape sequences removed). Built on
// the first question: most slices never ask.
class InputLines {
 public:
  explicit InputLines(std::string_view content) : content_(content) {}

  bool contains(std::string_view line) {
    if (!built_) build();
    return lines_.contains(line);
  }

  // The lines in order, as the plugins saw them.
  std::vector<std::string_view> ordered() {
    if (!built_) build();
    std::vector<std::string_view> lines;
    const std::string_view seen = cleaned_.empty() ? content_ : std::string_view(cleaned_);
    for_each_line_span(seen, [&](std::size_t begin, std::size_t end) { lines.push_back(seen.substr(begin, end - begin)); });
    return lines;
  }

 private:
  void build() {
    built_ = true;
    add_lines(content_);
    if (std::optional<std::string> cleaned = text::strip_ansi_if_changed(content_)) {
      cleaned_ = std::move(*cleaned);
      add_lines(cleaned_);
    }
  }
  void add_lines(std::string_view text) {
    for_each_line_span(text, [&](std::size_t begin, std::size_t end) { lines_.insert(text.substr(begin, end - begin)); });
  }

  std::string_view content_;
  std::string cleaned_;
  std::unordered_set<std::string_view> lines_;
  bool built_ = false;
};

// A longest common subsequence of two texts' lines is worked out up to this
// many pairs of lines; beyond it every output line found in the input counts
// as kept.
constexpr std::size_t kMaxAlignedPairs = std::size_t{2} << 20;

// Which lines of `output` are lines of `input` kept in their order: those on a
// longest common subsequence of the two. Nullopt when the texts are too long.
std::optional<std::vector<bool>> kept_in_order(const std::vector<std::string_view>& output,
                                               const std::vector<std::string_view>& input) {
  const std::size_t n = output.size();
  const std::size_t m = input.size();
  if (n == 0 || m == 0 || n > kMaxAlignedPairs / m) return std::nullopt;
  std::unordered_map<std::string_view, std::uint32_t> ids;
  const auto id = [&](std::string_view line) { return ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second; };
  std::vector<std::uint32_t> a(n);
  std::vector<std::uint32_t> b(m);
  for (std::size_t i = 0; i < n; ++i) a[i] = id(output[i]);
  for (std::size_t j = 0; j < m; ++j) b[j] = id(input[j]);
  std::vector<std::uint32_t> length((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return length[i * (m + 1) + j]; };
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      at(i, j) = a[i - 1] == b[j - 1] ? at(i - 1, j - 1) + 1 : std::max(at(i - 1, j), at(i, j - 1));
    }
  }
  std::vector<bool> kept(n, false);
  for (std::size_t i = n, j = m; i > 0 && j > 0;) {
    if (a[i - 1] == b[j - 1]) {
      kept[i - 1] = true;
      --i;
      --j;
    } else if (at(i - 1, j) >= at(i, j - 1)) {
      --i;
    } else {
      --j;
    }
  }
  return kept;
}

// A change to a result's text: the mark inserted at `begin` (`replacement`
// empty), or [begin, end) replaced.
struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  TokenList replacement;
};

void append_text(TokenList& out, std::string_view text) {
  if (text.empty()) return;
  if (!out.empty() && out.back().is_text()) {
    out.back().text.append(text);
  } else {
    out.push_back(Token::make_text(std::string(text)));
  }
}

void append_token(TokenList& out, Token token) {
  if (token.is_text()) {
    append_text(out, token.text);
  } else {
    out.push_back(std::move(token));
  }
}

// `tokens` with `edits` (in order, not overlapping) made to `raw`, the
// concatenation of the tokens' texts. Tokens outside the edits stay as they were.
TokenList apply_edits(TokenList& tokens, std::string_view raw, std::vector<Edit>& edits) {
  TokenList out;
  out.reserve(tokens.size() + 2 * edits.size());
  std::size_t tok = 0;
  std::size_t tok_begin = 0;
  std::size_t pos = 0;
  const auto walk = [&](std::size_t until, bool keep) {
    while (pos < until && tok < tokens.size()) {
      Token& token = tokens[tok];
      const std::size_t tok_end = tok_begin + token.text.size();
      if (pos < tok_end) {
        if (token.is_text()) {
          const std::size_t stop = std::min(until, tok_end);
          if (keep) append_text(out, raw.substr(pos, stop - pos));
          pos = stop;
        } else {
          // A reference or marker is never cut: edits begin and end at line bounds.
          if (keep) out.push_back(std::move(token));
          pos = tok_end;
        }
      }
      if (pos >= tok_end) {
        ++tok;
        tok_begin = tok_end;
      }
    }
  };
  for (Edit& edit : edits) {
    walk(edit.begin, true);
    if (edit.replacement.empty()) {
      append_text(out, std::string_view(&kLiteralMark, 1));
      continue;
    }
    for (Token& t : edit.replacement) append_token(out, std::move(t));
    walk(edit.end, false);
  }
  walk(raw.size(), true);
  return out;
}

}  // namespace

LiteralEscaper::LiteralEscaper(const PluginList& plugins, std::shared_ptr<DictionaryManager> registry)
    : table_(&TriggerTable::of(plugins)), registry_(std::move(registry)) {
  plugins_.reserve(plugins.size());
  for (const auto& plugin : plugins) plugins_.push_back(plugin.get());
}

bool LiteralEscaper::needs_mark(std::string_view line) const {
  return table_->line_may_hold_shape(line) && table_->classify(line, std::nullopt).any;
}

void LiteralEscaper::escape(const Slice& slice, CompressResult& result) const {
  // A shape in the output comes from the input: plugins write their own
  // records, never another stage's. Most slices hold none.
  if (result.tokens.empty() || !table_->may_hold_shape(slice.content)) return;
  std::string joined;
  std::string_view raw;
  if (result.tokens.size() == 1) {
    raw = result.tokens.front().text;
  } else {
    for (const Token& t : result.tokens) joined.append(t.text);
    raw = joined;
  }
  if (!table_->may_hold_shape(raw)) return;

  const bool passthrough = !result.plugin.has_value();
  const std::optional<std::size_t> producer = passthrough ? std::nullopt : table_->index_of(*result.plugin);
  InputLines input(slice.content);
  struct Candidate {
    std::size_t begin;
    std::size_t end;
    std::size_t line;  // its number among the result's lines
    TriggerTable::LineShapes shapes;
    bool kept;
  };
  std::vector<Candidate> candidates;
  std::vector<std::string_view> output_lines;
  // A record of the producer's that is also a line of the input ("$PY|TB"
  // written for a traceback's header, and a user's own "$PY|TB" line kept)
  // is told apart by the order of the lines: the kept one is on a longest
  // common subsequence of the input's lines and the result's.
  bool ambiguous = false;
  for_each_line_span(raw, [&](std::size_t begin, std::size_t end) {
    const std::string_view line = raw.substr(begin, end - begin);
    output_lines.push_back(line);
    if (!table_->line_may_hold_shape(line)) return;
    const TriggerTable::LineShapes shapes = table_->classify(line, producer);
    if (!shapes.any) return;
    const bool kept = passthrough || input.contains(line);
    ambiguous = ambiguous || (kept && !passthrough && shapes.own_restored);
    candidates.push_back(Candidate{begin, end, output_lines.size() - 1, shapes, kept});
  });
  if (ambiguous) {
    if (const auto in_order = kept_in_order(output_lines, input.ordered())) {
      for (Candidate& c : candidates) {
        if (c.kept && c.shapes.own_restored) c.kept = (*in_order)[c.line];
      }
    }
  }
  std::vector<Edit> edits;
  for (const Candidate& c : candidates) {
    const std::size_t begin = c.begin;
    const std::size_t end = c.end;
    const std::string_view line = raw.substr(begin, end - begin);
    const TriggerTable::LineShapes& shapes = c.shapes;
    if (c.kept) {
      edits.push_back(Edit{begin, begin, {}});
      continue;
    }
    // The producer's own restore makes its record literal, and an inline
    // path dictionary's lines are written out when the tokens are joined.
    if (!shapes.literal_start && (!shapes.foreign || shapes.own_restored || shapes.own_inline_paths)) continue;
    edits.push_back(Edit{begin, end, pre_restored(line, shapes.literal_start, shapes.own_pipeline_tag, producer)});
  }
  if (edits.empty()) return;
  result.tokens = apply_edits(result.tokens, raw, edits);
}

TokenList LiteralEscaper::pre_restored(std::string_view line, bool literal_start, bool own_pipeline_tag,
                                       std::optional<std::size_t> producer) const {
  std::string restored;
  if (literal_start) {
    // The line's own mark is text of the user's; what the producer's inline
    // restores make of the rest still applies.
    std::string rest(line.substr(1));
    if (producer) {
      static const Dictionary& no_references = *new Dictionary;
      for (std::size_t p : table_->inline_restorers(rest, *producer)) {
        std::optional<std::string> changed;
        try {
          changed = plugins_[p]->restore(rest + '\n', no_references);
        } catch (...) {
          changed.reset();
        }
        if (!changed) continue;
        std::string back = read_back_literal_lines(*changed).value_or(std::move(*changed));
        while (!back.empty() && back.back() == '\n') back.pop_back();
        rest = std::move(back);
      }
    }
    restored.push_back(kLiteralMark);
    restored += rest;
  } else {
    restored.assign(line);
    if (own_pipeline_tag) {
      if (std::optional<std::string> expanded = expand_pipeline_tag(restored)) restored = std::move(*expanded);
    }
  }
  // References the producer wrote become reference tokens, which decompress
  // expands before it reads the mark; a word of the user's that only looks
  // like one (reserved) stays text.
  TokenList out{Token::make_text(std::string(1, kLiteralMark))};
  std::size_t copied = 0;
  for (std::size_t dollar = restored.find('$'); dollar != std::string::npos;) {
    const std::size_t end = reference_token_end(restored, dollar);
    const std::string_view token = std::string_view(restored).substr(dollar, end - dollar);
    if (end > dollar && has_token_form(token) && (registry_ == nullptr || !registry_->is_reserved_token(token))) {
      append_text(out, std::string_view(restored).substr(copied, dollar - copied));
      out.push_back(Token::make_ref(std::string(token)));
      copied = end;
    }
    dollar = restored.find('$', std::max(end, dollar + 1));
  }
  append_text(out, std::string_view(restored).substr(copied));
  return out;
}

}  // namespace brevitron
