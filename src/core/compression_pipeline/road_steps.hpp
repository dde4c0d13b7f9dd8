#pragma once
// What the roads of the pipeline share: the state of one road (or parallel
// chunk), and the steps that read a body line by line into the slicer and
// hand what it makes of each line (slices, blank lines, whole runs) to a
// sink. Only the pipeline's own files include this.

#include "core/common/arena.hpp"
#include "core/common/join.hpp"
#include "core/compression_pipeline/pipeline.hpp"
#include "core/path_optimizer/path_optimizer.hpp"
#include "core/stream_reader/stream_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

// The token-shaped words of `text` whose "$" lies in [begin, end). Each "$"
// is judged by the bytes from it onwards only (a word may run past `end`), so
// ranges are searched independently and together find every word.
std::vector<std::string_view> token_shaped_words(std::string_view text, std::size_t begin, std::size_t end);

// The legend of the replaced secrets is the output's last line. It starts a
// line of its own right after the text, whether or not the road's last token
// ends with a line feed.
TokenList with_legend(TokenList tokens, std::string_view legend);

// The per-road (or per-chunk) state: its own arena, dedup engine, sticky
// plugin, dispatch figures and output list. Appending keeps consecutive
// results on separate lines, so two slices never run together.
struct CompressionPipeline::Road {
  enum class Edge : std::uint8_t { kEmpty, kLineStart, kMidLine };

  Road(DedupConfig dedup_config, DictionaryEngine dict_engine, TimestampConverter& ts)
      : dedup(dedup_config), engine(std::move(dict_engine)), converter(ts) {}

  Arena arena;
  DedupEngine dedup;
  DictionaryEngine engine;
  TimestampConverter& converter;
  DispatchMetricsDelta delta;
  StickyRun sticky;
  TokenList tokens;
  Edge edge = Edge::kEmpty;
  // The last slice left nothing in the output: the blank lines after it
  // separated it from what follows, and would now only widen the gap before it.
  bool after_dropped_slice = false;
  // A parallel chunk joins adjacent texts as they arrive, without a second pass over a chunk's hundred thousand
  // tokens and their strings.
  bool fuse_texts = false;
  // Room the chunk's first run of texts takes at once (0: none). Most chunks
  // of a log are one run about as long as the chunk: grown by doubling, it
  // would leave a trail of freed buffers that stay in the process.
  std::size_t first_text_reserve = 0;
  // Texts that go onto the last token's text once it is closed: a text that
  // no longer fits its room waits here rather than grow it by doubling, which
  // would copy and fault in a compiler log's hundred texts a chunk over and over.
  std::vector<std::string> later_parts;

  static void append_fused(TokenList& out, Token&& t);

  // `fuse` false: a text starts a token of its own even after a text.
  void push(Token&& t, bool fuse = true) {
    if (fuse_texts) {
      if (first_text_reserve != 0 && t.is_text() && !t.text.empty()) {
        if (tokens.empty() || !tokens.back().is_text()) t.text.reserve(first_text_reserve);
        first_text_reserve = 0;
      }
      const bool joins = fuse && t.is_text() && !tokens.empty() && tokens.back().is_text();
      if (joins && !t.text.empty() &&
          (!later_parts.empty() || tokens.back().text.capacity() - tokens.back().text.size() < t.text.size())) {
        later_parts.push_back(std::move(t.text));
        return;
      }
      if (!joins) close_text();
      if (fuse || !t.is_text() || t.text.empty()) {
        append_fused(tokens, std::move(t));
      } else {
        tokens.push_back(std::move(t));
      }
    } else {
      tokens.push_back(std::move(t));
    }
  }

  // Joins the parts that wait to go onto the last text. Call before the
  // tokens are read.
  void close_text() {
    if (later_parts.empty()) return;
    std::string& text = tokens.back().text;
    std::vector<std::string_view> pieces{text};
    pieces.insert(pieces.end(), later_parts.begin(), later_parts.end());
    text = join_views(pieces);
    later_parts.clear();
  }

  void break_line_if_needed() {
    if (edge == Edge::kMidLine) {
      push(Token::make_text("\n"));
      edge = Edge::kLineStart;
    }
  }

  void note(const Token& token) {
    if (token.text.empty() && !token.is_ref()) return;
    if (token.is_ref()) {
      // A reference stands inside a line (a path, a package).
      edge = Edge::kMidLine;
    } else {
      edge = token.text.back() == '\n' ? Edge::kLineStart : Edge::kMidLine;
    }
  }

  void append_result(TokenList&& result) {
    const bool has_content = std::any_of(result.begin(), result.end(),
                                         [](const Token& t) { return t.is_ref() || !t.text.empty(); });
    after_dropped_slice = !has_content;
    if (!has_content) return;
    break_line_if_needed();
    // An inline path dictionary governs the lines before it back to where its
    // text starts. A result that writes one starts a text of its own, so that
    // what the dictionary governs (and renaming passes over) is this result's
    // lines alone: an earlier slice's line may use a token of the run under a
    // name the dictionary lists, and must be renamed like any other.
    bool own_text = fuse_texts && std::any_of(result.begin(), result.end(), [](const Token& t) {
      return t.is_text() && holds_inline_path_dictionary(t.text);
    });
    for (Token& t : result) {
      note(t);
      const bool starts_text = own_text && t.is_text() && !t.text.empty();
      push(std::move(t), !starts_text);
      own_text = own_text && !starts_text;
    }
  }

  void append_line_break() {
    push(Token::make_text("\n"));
    edge = Edge::kLineStart;
  }

  // `line` is a whole line with its line feed.
  void append_line(std::string&& line) {
    break_line_if_needed();
    push(Token::make_text(std::move(line)));
    edge = Edge::kLineStart;
  }
};

// Appends `t` to a list whose adjacent texts are joined: a text goes onto the
// text before it, and an empty text leaves nothing, so runs that join to ""
// leave no token.
inline void CompressionPipeline::Road::append_fused(TokenList& out, Token&& t) {
  if (t.is_text()) {
    if (t.text.empty()) return;
    if (!out.empty() && out.back().is_text()) {
      out.back().text.append(t.text);
      return;
    }
  }
  out.push_back(std::move(t));
}

// A separator slice is a blank line for the road, every other slice is dispatched.
template <typename Sink>
void hand_slice(Sink& sink, Slice&& s) {
  if (is_separator_slice(s)) {
    sink.blank_line(std::move(s));
  } else {
    sink.slice(std::move(s));
  }
}

template <typename Sink>
void hand_flushed(Sink& sink, TextSlicer& slicer) {
  for (Slice& s : slicer.flush()) hand_slice(sink, std::move(s));
}

// Hands what the line step makes of a line straight to the road.
struct CompressionPipeline::DirectSink {
  CompressionPipeline& pipeline;
  Road& road;
  void slice(Slice&& s) { pipeline.slice_step(road, s); }
  void blank_line(Slice&& s) { pipeline.blank_line_step(road, s); }
  void line_break() { road.append_line_break(); }
  void whole_run(WholeRun&& run) { pipeline.whole_run_step(road, run); }
};

// A run of a tool among other text (a test session or a CI job with the
// output of other commands around it) is read whole, as the whole input
// would be: cut into slices, each piece would be read as if it were the run,
// and its counts and status would be the piece's.
class CompressionPipeline::RunFeeder {
 public:
  // `line_breaks` (line mode) reads every line alone, runs too. `openings`,
  // when known, are the body's own (see run_openings): it is not searched again.
  RunFeeder(CompressionPipeline& pipeline, TextSlicer& slicer, std::string_view body, bool line_breaks,
            std::uint64_t first_line, const std::vector<RunOpening>* openings = nullptr)
      : pipeline_(pipeline), slicer_(slicer), body_(body), first_line_(first_line) {
    if (!line_breaks) runs_ = openings != nullptr ? runs_within(body, *openings) : runs_within(body);
  }
  // The same with the body's runs known (see runs_within).
  RunFeeder(CompressionPipeline& pipeline, TextSlicer& slicer, std::string_view body, bool line_breaks,
            std::uint64_t first_line, const std::vector<RunExtent>& runs)
      : pipeline_(pipeline), slicer_(slicer), body_(body), first_line_(first_line) {
    if (!line_breaks) runs_ = runs;
  }

  // Whether `line`, a line of the body, is read as part of a run: the first
  // line of one hands the whole run to `sink`, after what the slicer holds.
  template <typename Sink>
  bool take(Sink& sink, const StreamPiece& line) {
    if (line.byte_offset < skip_until_) return true;
    while (next_ < runs_.size() && runs_[next_].begin < line.byte_offset) ++next_;
    if (next_ == runs_.size() || runs_[next_].begin != line.byte_offset) return false;
    const RunExtent run = runs_[next_++];
    const RunText kind = !is_document_run(run) ? RunText::kClaimed
                         : is_json_run(run)     ? RunText::kJson
                                                : RunText::kDocument;
    std::optional<WholeRun> whole = pipeline_.whole_run_at(slicer_, body_.substr(run.begin, run.end - run.begin),
                                                           first_line_ + line.line_number - 1, kind);
    if (!whole) return false;
    hand_flushed(sink, slicer_);
    sink.whole_run(std::move(*whole));
    skip_until_ = run.end;
    return true;
  }

 private:
  CompressionPipeline& pipeline_;
  TextSlicer& slicer_;
  std::string_view body_;
  std::uint64_t first_line_;
  std::vector<RunExtent> runs_;
  std::size_t next_ = 0;
  std::size_t skip_until_ = 0;
};

template <typename Sink>
void CompressionPipeline::line_step_to(Sink& sink, TextSlicer& slicer, std::string_view line, bool has_break,
                                       std::uint64_t byte_offset, std::uint64_t line_number, bool line_breaks) {
  thread_local std::vector<Slice> slices;
  slices.clear();
  slicer.push_slices_by_mode(SliceInput{line, byte_offset, line_number, std::nullopt}, slices);
  for (Slice& s : slices) hand_slice(sink, std::move(s));
  if (line_breaks && has_break) sink.line_break();
}

template <typename Sink>
void CompressionPipeline::body_line(Sink& sink, TextSlicer& slicer, std::string_view body, const StreamPiece& line,
                                    bool line_breaks, std::uint64_t first_line, std::uint64_t byte_offset) {
  const bool has_break = line.byte_offset + line.text.size() < body.size();
  line_step_to(sink, slicer, line.view(), has_break, line.byte_offset + byte_offset,
               line.line_number + first_line - 1, line_breaks);
}

}  // namespace brevitron
