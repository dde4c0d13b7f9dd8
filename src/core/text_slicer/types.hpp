#pragma once
// Cuts input lines into slices: one per line, paragraphs (cut at blank lines
// and at size limits), or tag- and indent-aware blocks. Each slice carries the
// content flags of its text; the compiler macros and compile commands found on
// the way are registered with the run's dictionary. One slicer per thread.

#include "core/text_slicer/slice.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DictionaryManager;

enum class SliceMode : std::uint8_t { kLine = 0, kParagraph = 1, kAuto = 2 };

class TextSlicer {
 public:
  // A fresh slicer: empty paragraph buffer, next slice id 1.
  static TextSlicer with_dict_manager(bool suppress_separator_slices, SliceMode mode,
                                      std::shared_ptr<DictionaryManager> manager);

  // Appends, in order, the slices that this line completes (none, one or more).
  void push_slices_by_mode(const SliceInput& input, std::vector<Slice>& out);
  // The buffered paragraph, if any; leaves the buffer empty.
  std::vector<Slice> flush();

  std::uint64_t next_slice_id() { return next_id_++; }
  // The content flags of `text`, registering its macros and compile commands.
  ContentFlags detect_special(std::string_view text) const;

 private:
  TextSlicer(bool suppress_separator_slices, SliceMode mode, std::shared_ptr<DictionaryManager> manager);

  bool suppress_separator_slices_;
  SliceMode mode_;
  std::shared_ptr<DictionaryManager> manager_;
  std::uint64_t next_id_ = 1;
  std::string paragraph_;
  std::uint64_t paragraph_lines_ = 0;
  std::uint64_t paragraph_offset_ = 0;
  std::uint64_t paragraph_first_line_ = 0;
  std::uint64_t paragraph_last_line_ = 0;
};

// The five content flags of a slice's text; registers the compiler macros and
// compile commands it recognises with `registry` when there is one.
ContentFlags detect_and_add_special_content(std::string_view text, DictionaryManager* registry);

}  // namespace brevitron
