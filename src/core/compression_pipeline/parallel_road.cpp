// The road of a large input: line-aligned chunks, every seam moved off a run
// or hunk, each compressed on the worker pool with its own state, joined to
// the run in input order and laid end to end.

#include "core/compression_pipeline/pipeline.hpp"

#include "core/common/huge_pages.hpp"
#include "core/common/pool.hpp"
#include "core/common/thread_switches.hpp"
#include "core/compression_pipeline/finishing.hpp"
#include "core/compression_pipeline/road_steps.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/token_registry.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <deque>
#include <mutex>
#include <thread>

namespace brevitron {
namespace {

// A chunk's first run of texts takes room for the whole chunk at once (see
// Road::first_text_reserve); one cut short by a reference keeps only the room
// it fills, as it is held until the output is written.
void fit_first_text(TokenList& tokens) {
  const auto first = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.is_text(); });
  if (first != tokens.end() && first->text.capacity() / 2 > first->text.size()) first->text.shrink_to_fit();
}

// The chunks of `text` with every seam moved off the hunk or run it falls in
// (see run_safe_seam): the rest of a hunk read alone is read as some other
// text, and each piece of a run as a run of its own. A run longer than a
// chunk stays with one worker. The seams are checked on the pool, each
// against the chunk before it; `openings` are the text's (see run_openings).
std::vector<StreamPiece> keep_runs_whole(std::string_view text, std::vector<StreamPiece> chunks,
                                         std::span<const RunOpening> openings) {
  if (chunks.size() < 2) return chunks;
  std::vector<std::size_t> safe(chunks.size() - 1);
  for_each_index(safe.size(), [&](std::size_t i) {
    safe[i] = run_safe_seam(text, chunks[i].byte_offset, chunks[i + 1].byte_offset, openings);
  });
  // The chunks' ends once moved: a seam passed over by the one before it goes.
  std::vector<std::size_t> ends;
  std::size_t reach = 0;
  for (std::size_t i = 0; i < safe.size(); ++i) {
    if (chunks[i + 1].byte_offset < reach || safe[i] <= reach) continue;
    reach = safe[i];
    if (reach < text.size()) ends.push_back(reach);
  }
  ends.push_back(text.size());
  const bool unchanged = ends.size() == chunks.size() && std::equal(ends.begin(), ends.end() - 1, chunks.begin() + 1,
                                                                    [](std::size_t end, const StreamPiece& c) {
                                                                      return end == c.byte_offset;
                                                                    });
  if (unchanged) return chunks;
  std::vector<StreamPiece> kept;
  kept.reserve(ends.size());
  std::size_t first = 0;  // the chunk in which the next one starts
  for (std::size_t k = 0, start = 0; k < ends.size(); start = ends[k++]) {
    while (first + 1 < chunks.size() && chunks[first + 1].byte_offset <= start) ++first;
    const std::size_t next = first + 1 < chunks.size() ? chunks[first + 1].byte_offset : text.size();
    if (chunks[first].byte_offset == start && next == ends[k]) {
      kept.push_back(std::move(chunks[first]));
      continue;
    }
    const std::string_view lead = text.substr(chunks[first].byte_offset, start - chunks[first].byte_offset);
    const std::uint64_t line =
        chunks[first].line_number + static_cast<std::uint64_t>(std::count(lead.begin(), lead.end(), '\n'));
    kept.push_back(make_piece(text.substr(start, ends[k] - start), start, line));
  }
  return kept;
}

// A slice waiting for its turn in a chunk that plans ahead. Its plan is
// claimed once: by a worker, which works it out, or by the chunk's own thread,
// which then dispatches the slice as usual.
struct PlanSlot {
  enum State : int { kPending, kPlanning, kReady, kFailed, kInline };
  std::atomic<int> state{kPending};
  const Slice* slice = nullptr;
  SlicePlan plan;
};

// How far a chunk reads ahead of its compression once it plans ahead, in
// slices, and how many slices one worker task plans.
constexpr std::size_t kPlanAhead = 256;
constexpr std::size_t kPlanBatch = 4;

}  // namespace

// Queues what the line step makes of each line, with a plan slot per slice.
struct CompressionPipeline::PlanningSink {
  struct Event {
    enum class Kind : std::uint8_t { kSlice, kBlankLine, kLineBreak, kWholeRun } kind;
    Slice slice;
    PlanSlot* slot = nullptr;
    const Plugin* plugin = nullptr;  // kWholeRun: the plugin that reads the run
  };
  // Deques: the addresses of queued slices and of slots stay put while more are added.
  std::deque<Event> events;
  std::deque<PlanSlot> slots;  // kept until every planning task has returned
  std::vector<PlanSlot*> unassigned;
  std::size_t queued_slices = 0;

  void slice(Slice&& s) {
    Event& e = events.emplace_back(Event{Event::Kind::kSlice, std::move(s), nullptr});
    PlanSlot& slot = slots.emplace_back();
    slot.slice = &e.slice;
    e.slot = &slot;
    unassigned.push_back(&slot);
    ++queued_slices;
  }
  void blank_line(Slice&& s) { events.push_back(Event{Event::Kind::kBlankLine, std::move(s), nullptr}); }
  void line_break() { events.push_back(Event{Event::Kind::kLineBreak, {}, nullptr}); }
  void whole_run(WholeRun&& run) {
    events.push_back(Event{Event::Kind::kWholeRun, std::move(run.slice), nullptr, run.plugin});
  }

  // The slots queued since the last call go to the pool in batches, to be planned.
  void hand_out(CompressionPipeline& pipeline, tbb::task_group& planners, ThreadSwitches switches) {
    for (std::size_t i = 0; i < unassigned.size(); i += kPlanBatch) {
      const std::size_t end = std::min(unassigned.size(), i + kPlanBatch);
      planners.run([&pipeline, switches,
                    batch = std::vector<PlanSlot*>(unassigned.begin() + i, unassigned.begin() + end)] {
        const ScopedThreadSwitches scoped(switches);
        for (PlanSlot* slot : batch) plan(pipeline, *slot);
      });
    }
    unassigned.clear();
  }

  // On a worker: the slot's plan, unless the chunk's thread took the slice first.
  static void plan(CompressionPipeline& pipeline, PlanSlot& slot) {
    int expected = PlanSlot::kPending;
    if (!slot.state.compare_exchange_strong(expected, PlanSlot::kPlanning, std::memory_order_acq_rel)) return;
    int outcome = PlanSlot::kReady;
    try {
      const Slice& slice = *slot.slice;
      slot.plan = pipeline.dispatcher_.plan_slice(
          slice, [&] { return pipeline.analyzer_.candidate_plugins_for_slice(slice); });
    } catch (...) {
      // The chunk's thread dispatches the slice as usual, and meets the failure there.
      outcome = PlanSlot::kFailed;
    }
    slot.state.store(outcome, std::memory_order_release);
  }

  // The first queued event applied to the road, in input order.
  void apply_front(CompressionPipeline& pipeline, Road& road) {
    Event& e = events.front();
    switch (e.kind) {
      case Event::Kind::kLineBreak: road.append_line_break(); break;
      case Event::Kind::kBlankLine: pipeline.blank_line_step(road, e.slice); break;
      case Event::Kind::kWholeRun: pipeline.whole_run_step(road, WholeRun{std::move(e.slice), e.plugin}); break;
      case Event::Kind::kSlice:
        apply_slice(pipeline, road, e.slice, *e.slot);
        --queued_slices;
        break;
    }
    events.pop_front();
  }

  static void apply_slice(CompressionPipeline& pipeline, Road& road, const Slice& slice, PlanSlot& slot) {
    int state = PlanSlot::kPending;
    if (slot.state.compare_exchange_strong(state, PlanSlot::kInline, std::memory_order_acq_rel)) {
      pipeline.slice_step(road, slice);
      return;
    }
    // A worker is planning it: waiting is shorter than doing it again.
    for (unsigned spins = 0; (state = slot.state.load(std::memory_order_acquire)) == PlanSlot::kPlanning; ++spins) {
      if (spins >= 64) std::this_thread::yield();
    }
    if (state == PlanSlot::kReady) {
      pipeline.slice_step_planned(road, slice, slot.plan);
      slot.plan = SlicePlan{};
    } else {
      pipeline.slice_step(road, slice);
    }
  }
};

void CompressionPipeline::run_chunk_lines(Road& road, TextSlicer& slicer, std::string_view body, bool line_breaks,
                                          std::uint64_t first_line, std::uint64_t byte_offset,
                                          const std::atomic<bool>& workers_idle, ThreadSwitches switches,
                                          const std::vector<RunOpening>* openings) {
  LineIterator lines(body);
  RunFeeder runs(*this, slicer, body, line_breaks, first_line, openings);
  const auto feed = [&](auto& sink, const StreamPiece& line) {
    if (runs.take(sink, line)) return;
    body_line(sink, slicer, body, line, line_breaks, first_line, byte_offset);
  };

  // Straight through while every worker has a chunk of its own.
  DirectSink direct{*this, road};
  while (!workers_idle.load(std::memory_order_relaxed)) {
    auto line = lines.next();
    if (!line) {
      hand_flushed(direct, slicer);
      return;
    }
    feed(direct, *line);
  }

  // Workers are idle: the lines are read ahead, and the detection of the
  // slices they make (a pure function of each slice, and most of the cost of
  // dispatching one) is handed to the pool, while this thread compresses the
  // slices and applies the rest in input order, as it would have.
  PlanningSink queue;
  tbb::task_group planners;
  // Only this chunk's planning tasks may run on this thread while it waits
  // for them: another chunk started here would hold this one up.
  tbb::this_task_arena::isolate([&] {
    bool read_all = false;
    while (!read_all || !queue.events.empty()) {
      while (!read_all && queue.queued_slices < kPlanAhead) {
        auto line = lines.next();
        if (!line) {
          hand_flushed(queue, slicer);
          read_all = true;
          break;
        }
        feed(queue, *line);
      }
      queue.hand_out(*this, planners, switches);
      while (!queue.events.empty() && (read_all || queue.queued_slices > kPlanAhead / 2)) {
        queue.apply_front(*this, road);
      }
    }
    planners.wait();
  });
}

// What one chunk of the parallel road made, until it is joined to the run.
struct CompressionPipeline::ChunkResult {
  TokenList tokens;
  // The chunk's own registry, whose entries its tokens name until they are renamed.
  std::shared_ptr<DictionaryManager> registry;
  std::optional<ChunkTokens> names;
  std::optional<std::string> base_timestamp;
  DispatchMetricsDelta delta;
  bool ends_mid_line = false;
};

// Joins the chunks to the run in input order while later chunks still run.
// The entries each chunk's tokens name are registered with the run in input
// order: the one step whose result depends on order is also the only one
// left to a single thread at a time. Once a chunk's entries have their names
// in the run, its tokens take them and its own registry goes, on the pool:
// the registries of finished chunks are never all held at once.
class CompressionPipeline::ChunkJoiner {
 public:
  ChunkJoiner(DictionaryManager& run, std::vector<ChunkResult>& results)
      : run_(run), results_(results), finished_(results.size()) {}

  // Chunk `i` is finished: whoever finishes a chunk joins every finished
  // chunk that is next in input order. One thread joins at a time: a thread
  // that finds another joining leaves its chunk to it, and the joining
  // thread goes round again for every such chunk, so none is left behind.
  void finished(std::size_t i) {
    finished_[i].store(true, std::memory_order_release);
    if (requests_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    do {
      while (joined_ < results_.size() && finished_[joined_].load(std::memory_order_acquire)) {
        join(results_[joined_]);
        ++joined_;
      }
    } while (requests_.fetch_sub(1, std::memory_order_acq_rel) != 1);
  }

  // Waits for the renames started; with `failed`, those not yet started are dropped.
  void wait(bool failed) {
    if (failed) renames_.cancel();
    renames_.wait();
  }

  bool all_joined() const { return joined_ == results_.size(); }

 private:
  void join(ChunkResult& r) {
    r.names->adopt(run_);
    renames_.run([&r] {
      // Only this rename's own work may run on this thread meanwhile: a chunk
      // started here would hold it, and the registry it frees, up.
      tbb::this_task_arena::isolate([&r] { r.names->rename(); });
      r.names.reset();
      r.registry.reset();
    });
  }

  DictionaryManager& run_;
  std::vector<ChunkResult>& results_;
  std::vector<std::atomic<bool>> finished_;
  std::atomic<std::size_t> requests_{0};
  std::size_t joined_ = 0;
  tbb::task_group renames_;
};


namespace {

// The openings of `openings` (the whole text's) that start in `chunk`, placed
// from the chunk's start: nullopt unless the chunk is the input's lines as
// they stand, whole, so that its own reading would find the same.
std::optional<std::vector<RunOpening>> chunk_openings(std::string_view all, const StreamPiece& chunk,
                                                      std::span<const RunOpening> openings) {
  const std::size_t end = chunk.byte_offset + chunk.view().size();
  if ((chunk.byte_offset != 0 && all[chunk.byte_offset - 1] != '\n') || (end != all.size() && all[end - 1] != '\n')) {
    return std::nullopt;
  }
  std::vector<RunOpening> own;
  for (RunOpening o : openings_in(openings, chunk.byte_offset, end)) {
    o.at -= chunk.byte_offset;
    own.push_back(o);
  }
  return own;
}

}  // namespace

std::vector<StreamPiece> CompressionPipeline::worker_chunks(const StreamReader& reader,
                                                            std::vector<RunOpening>& openings,
                                                            const InputRuns* known) {
  // The token-shaped words are looked for in the same pass over the input as
  // the chunks' UTF-8 check, and reserved before any chunk hands out a token.
  // Chunks are cut by the input's size alone, so every machine cuts alike.
  // The lines that open runs are found in that pass too, once (unless they
  // were found already): the seams and each chunk's own reading share them.
  if (known != nullptr) openings = known->openings;
  std::mutex words_lock;
  std::vector<std::string_view> words;
  std::vector<StreamPiece> split =
      reader.split_into_chunks(parallel_chunk_bytes(reader.text().size()), [&](std::size_t begin, std::size_t end) {
        std::vector<std::string_view> found = token_shaped_words(reader.text(), begin, end);
        std::vector<RunOpening> opening = known != nullptr ? std::vector<RunOpening>{}
                                                           : run_openings(reader.text(), begin, end);
        if (found.empty() && opening.empty()) return;
        const std::lock_guard lock(words_lock);
        words.insert(words.end(), found.begin(), found.end());
        openings.insert(openings.end(), opening.begin(), opening.end());
      });
  std::sort(openings.begin(), openings.end(), [](const RunOpening& a, const RunOpening& b) { return a.at < b.at; });
  std::vector<StreamPiece> chunks = keep_runs_whole(reader.text(), std::move(split), openings);
  for (std::string_view word : words) registry_->reserve_literal_tokens(word);
  return chunks;
}

void CompressionPipeline::compress_chunk(const StreamReader& reader, const StreamPiece& chunk,
                                         std::span<const RunOpening> openings, std::optional<std::string_view> seed,
                                         const std::atomic<bool>& workers_idle, ThreadSwitches switches,
                                         ChunkResult& result) {
  TimestampConverter converter;
  // A registry of the chunk's own: which chunk meets a value first, and so
  // the names (and their lengths) that plugins see, never depend on timing.
  std::shared_ptr<DictionaryManager> registry = DictionaryManager::sharing_reserved_words(*registry_);
  Road road(config_.dedup, DictionaryEngine(registry), converter);
  road.sticky = seed;
  road.fuse_texts = true;
  road.first_text_reserve = chunk.view().size();
  TextSlicer slicer = TextSlicer::with_dict_manager(config_.suppress_separator_slices, config_.slice_mode, registry);
  // A chunk may start inside a document: its rows are read with that document's header lines.
  slicer.continue_document(document_context_before(reader.text(), chunk.byte_offset));
  const std::optional<std::string> unwrapped = dispatcher_.unwrap_recursive(chunk.view());
  const std::string_view text = unwrapped ? std::string_view(*unwrapped) : chunk.view();
  const std::optional<std::vector<RunOpening>> own =
      unwrapped ? std::nullopt : chunk_openings(reader.text(), chunk, openings);
  run_chunk_lines(road, slicer, text, config_.slice_mode == SliceMode::kLine, chunk.line_number, chunk.byte_offset,
                  workers_idle, switches, own ? &*own : nullptr);
  result.ends_mid_line = road.edge == Road::Edge::kMidLine;
  road.close_text();
  fit_first_text(road.tokens);
  result.tokens = std::move(road.tokens);  // fused already
  // Only this chunk's own reading may run on this thread meanwhile.
  tbb::this_task_arena::isolate([&] { result.names.emplace(result.tokens, *registry); });
  result.registry = std::move(registry);
  result.base_timestamp = converter.base_rfc3339();
  result.delta = std::move(road.delta);
}

// The chunks' lists laid end to end, on the pool. Chunks end after a line
// feed, but a plugin may drop it: a chunk that ends inside a line gets one
// back, so the chunks stay on separate lines. The texts on either side of a
// seam stay two tokens: the finishing step joins them.
TokenList CompressionPipeline::lay_end_to_end(std::vector<ChunkResult>& results) {
  std::vector<std::size_t> at(results.size() + 1, 0);
  std::vector<char> line_feed_token(results.size(), 0);  // a "\n" token goes before the chunk's list
  ChunkResult* last = nullptr;  // the last chunk with tokens so far
  for (std::size_t i = 0; i < results.size(); ++i) {
    ChunkResult& r = results[i];
    at[i + 1] = at[i];
    if (r.tokens.empty()) continue;
    if (last != nullptr && last->ends_mid_line) {
      if (last->tokens.back().is_text()) {
        last->tokens.back().text.push_back('\n');
      } else {
        line_feed_token[i] = 1;
      }
    }
    at[i + 1] += line_feed_token[i] + r.tokens.size();
    last = &r;
  }
  TokenList tokens;
  // Tens of megabytes written once: huge pages spare a fault every 4 KiB.
  tokens.reserve(at.back());
  advise_huge_pages(tokens.data(), at.back() * sizeof(Token));
  tokens.resize(at.back());
  for_each_index(results.size(), [&](std::size_t i) {
    Token* next = tokens.data() + at[i];
    if (line_feed_token[i] != 0) *next++ = Token::make_text("\n");
    std::move(results[i].tokens.begin(), results[i].tokens.end(), next);
    TokenList().swap(results[i].tokens);
  });
  return tokens;
}

TokenList CompressionPipeline::parallel_road(const StreamReader& reader, std::optional<std::string_view> seed,
                                             std::optional<std::string>& base, const InputRuns* known,
                                             const std::function<void()>& aside) {
  std::vector<RunOpening> openings;
  const std::vector<StreamPiece> chunks = worker_chunks(reader, openings, known);
  metrics_.start_module("plugin_dispatcher");
  std::vector<ChunkResult> results(chunks.size());
  ChunkJoiner joiner(*registry_, results);
  // Plugins read the caller's per-thread switches; workers start with their own.
  const ThreadSwitches caller_switches = current_thread_switches();
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<bool> workers_idle{false};
  std::atomic<bool> aside_taken{false};
  auto job = [&](std::size_t i) {
    const ScopedThreadSwitches switches(caller_switches);
    compress_chunk(reader, chunks[i], openings, seed, workers_idle, caller_switches, results[i]);
    joiner.finished(i);
    // Every chunk has been started: this worker has nothing left of its own,
    // and the chunks still running hand it their detection.
    if (next_chunk.load(std::memory_order_relaxed) >= chunks.size()) {
      workers_idle.store(true, std::memory_order_relaxed);
      // The pool is no longer full: the call's work aside fills it.
      if (!aside_taken.exchange(true, std::memory_order_relaxed)) aside();
    }
  };
  // Chunks start in input order, whichever worker is free taking the next
  // one: the last chunk to finish is then near the end of the input, and few
  // finished chunks behind it are left to join after it.
  auto run_all = [&] {
    try {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, chunks.size(), 1),
          [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t n = range.size(); n > 0; --n) job(next_chunk.fetch_add(1, std::memory_order_relaxed));
          },
          tbb::simple_partitioner());
    } catch (...) {
      // The renames started in this arena end in it, before the failure goes on.
      try {
        joiner.wait(true);
      } catch (...) {  // the chunk's failure is the one reported
      }
      throw;
    }
    joiner.wait(false);
  };
  if (config_.parallel_workers != 0) {
    tbb::task_arena arena(static_cast<int>(config_.parallel_workers));
    arena.execute(run_all);
  } else {
    run_all();
  }
  assert(joiner.all_joined());
  if (!aside_taken.exchange(true, std::memory_order_relaxed)) aside();

  TokenList tokens = lay_end_to_end(results);
  for (ChunkResult& r : results) {
    if (!base && r.base_timestamp) base = r.base_timestamp;
    apply_dispatch_metrics_delta_ref(metrics_, r.delta, dispatcher_.take_exception_counts());
  }
  metrics_.end_module("plugin_dispatcher");
  return tokens;
}

}  // namespace brevitron
