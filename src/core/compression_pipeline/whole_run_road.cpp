// The road of an input that is one run of a tool or one document: read whole,
// as one slice, by the plugin of its kind.

#include "core/compression_pipeline/pipeline.hpp"

#include "core/common/log.hpp"
#include "core/compression_pipeline/road_steps.hpp"
#include "core/text/utf8.hpp"

#include <algorithm>

namespace brevitron {

namespace {

// From this size a string the call holds lends its buffer to the slice: a
// copy would be one more input-sized buffer resident through the plugin's
// reading. Far above the strings kept inside the string object itself, whose
// bytes would move with it.
constexpr std::size_t kLentBytes = std::size_t{1} << 20;

// The owner's buffer, lent for the life of this object and then given back
// to the owner (an exception included): its bytes stay where they were, so
// views of them held by the caller stay valid.
class LentText {
 public:
  LentText(std::string* owner, std::string& borrower) : owner_(owner) {
    borrower = std::move(*owner_);
    held_ = &borrower;
  }
  LentText(const LentText&) = delete;
  LentText& operator=(const LentText&) = delete;
  // The borrower gives the buffer up to `keeper` before it changes its own contents.
  void keep_in(std::string& keeper) {
    keeper = std::move(*held_);
    held_ = &keeper;
  }
  ~LentText() { *owner_ = std::move(*held_); }

 private:
  std::string* owner_;
  std::string* held_;
};

}  // namespace

std::optional<TokenList> CompressionPipeline::whole_run_road(const Plugin& plugin, std::string_view input,
                                                             std::string* owner) {
  log::Span span("whole_run_road");
  Road road(config_.dedup, engine_, converter_);
  metrics_.start_module("plugin_dispatcher");
  Slice slice;
  std::string lent_aside;
  std::optional<LentText> lent;
  if (owner != nullptr && owner->data() == input.data() && owner->size() == input.size() &&
      input.size() >= kLentBytes && text::is_valid_utf8(input)) {
    lent.emplace(owner, slice.content);
  } else {
    slice.content = text::lossy_utf8(input);
  }
  if (std::optional<std::string> unwrapped = dispatcher_.unwrap_recursive(slice.content)) {
    if (lent) lent->keep_in(lent_aside);
    slice.content = std::move(*unwrapped);
  }
  slice.id = slicer_.next_slice_id();
  slice.set_flags(slicer_.detect_special(slice.content));
  slice.start_line = 1;
  slice.end_line = static_cast<std::uint64_t>(std::count(slice.content.begin(), slice.content.end(), '\n')) + 1;
  slice.slice_type = SliceType::kLine;
  const auto started = metrics_.enabled() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  std::optional<CompressResult> result =
      dispatcher_.dispatch_whole(plugin, slice, DispatchContext{road.engine, road.dedup, road.arena, road.converter});
  metrics_.end_module("plugin_dispatcher");
  if (!result) return std::nullopt;
  // Whether the reading pays is judged on the finished output, where repeated
  // lines have become one dictionary entry: a run whose plugin adds a summary
  // line may grow here and still shrink once finished, and if it does not, the
  // whole input comes back as it is.
  note_dispatch(road, slice, *result, started);
  escaper_.escape(slice, *result);
  road.append_result(std::move(result->tokens));
  apply_dispatch_metrics_delta_ref(metrics_, road.delta, dispatcher_.take_exception_counts());
  metrics_.add_processed(1);
  return std::move(road.tokens);
}

}  // namespace brevitron
