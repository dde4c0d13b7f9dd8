#pragma once
// Cuts input lines into slices: one per line, paragraphs (cut at blank lines
// and at size limits), or tag- and indent-aware single lines before paragraphs.
// A paragraph that holds a structured document (a diff, JSON, YAML, TOML or
// INI, XML) stays open across the blank lines inside it, and the slices after
// a size cut carry the header lines of the document they continue.
// Each slice carries the content flags of its text; the compiler macros and
// compile commands found on the way are registered with the run's dictionary.
// One slicer per pipeline run or parallel chunk, driven by one thread at a time.

#include "core/text_slicer/document.hpp"
#include "core/text_slicer/slice.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DictionaryManager;
struct FrameworkDetectionConfig;

// Any value other than Line and Paragraph selects Auto.
enum class SliceMode : std::uint8_t { kLine = 0, kParagraph = 1, kAuto = 2 };

// A paragraph is closed as soon as it holds this many lines or bytes (the
// joining line feeds counted), which bounds what one plugin call receives.
inline constexpr std::uint64_t kMaxParagraphLines = 2000;
inline constexpr std::uint64_t kMaxParagraphBytes = 131072;

class TextSlicer {
 public:
  // A fresh slicer: empty paragraph buffer, next slice id 1. `manager` may be
  // null; then nothing is registered.
  static TextSlicer with_dict_manager(bool suppress_separator_slices, SliceMode mode,
                                      std::shared_ptr<DictionaryManager> manager);

  TextSlicer(TextSlicer&& other) noexcept;
  TextSlicer& operator=(TextSlicer&& other) noexcept;

  // Handles one line and appends to `out` the slices it completes, in input
  // order: a paragraph that a blank line or a size limit closes, a tag or
  // indented line, and, unless separators are suppressed, the separator of
  // each blank line that ends up outside every paragraph (a blank line held
  // back after a document is given when the next line shows that it ended
  // the document). What `out` already holds is left alone.
  void push_slices_by_mode(const SliceInput& input, std::vector<Slice>& out);
  // The pending paragraph as one slice, or nothing. The slicer stays usable.
  // Blank lines held back after a document (to see whether it goes on) end
  // it: the paragraph comes out without them, and their separators (unless
  // suppressed) after it.
  std::vector<Slice> flush();
  // The lines to come continue a document whose header lines are `context`
  // (as document_context_before gives them): the first paragraph carries it.
  // For a slicer that starts in the middle of the input.
  void continue_document(std::string context);

  // Every slice takes one id, so the ids of one slicer are unique and rising.
  std::uint64_t next_slice_id() { return next_slice_id_.fetch_add(1); }
  // The five content flags of `text`, registering the compiler macros and
  // compile commands it recognises with the slicer's manager when it has one.
  // Thread-safe: keeps no state of its own.
  ContentFlags detect_special(std::string_view text) const;

  // Automatic mode's tag rules: the single-line slice that `line` forms on
  // its own, or nothing.
  std::optional<Slice> slice_by_tags(const SliceInput& line);
  // A single-line slice of `type` holding the untrimmed line.
  Slice create_tag_slice(const SliceInput& line, SliceType type);

 private:
  TextSlicer(bool suppress_separator_slices, SliceMode mode, std::shared_ptr<DictionaryManager> manager);

  void push_paragraph_mode(const SliceInput& line, std::vector<Slice>& out);
  std::optional<Slice> slice_paragraph(const SliceInput& line, bool blank);
  std::optional<Slice> flush_paragraph_buffer(std::uint64_t end_line);
  // The separator slice of a blank line: see is_separator_slice.
  Slice slice_blank_line(const SliceInput& line);
  std::optional<Slice> slice_by_indent(const SliceInput& line);
  void reset_paragraph_buffer();
  // Blank lines after a document that may go on: held back until the next
  // line says whether it does.
  void hold_blank(const SliceInput& line, std::vector<Slice>& out);
  // The held blank lines stay inside the paragraph.
  void keep_held_blanks();
  // The held blank lines end the document: the paragraph is closed before the
  // first of them, and their separators follow it.
  void release_held_blanks(std::vector<Slice>& out);
  // The paragraph buffer takes `line` (joined by a line feed when not the first).
  void append_to_paragraph(std::string_view line);

  struct HeldBlank {
    std::string content;
    std::uint64_t byte_offset = 0;
    std::uint64_t line_number = 0;
  };

  std::optional<std::uint64_t> paragraph_start_line_;
  std::optional<std::uint64_t> paragraph_byte_offset_;
  std::string paragraph_buffer_;
  std::atomic<std::uint64_t> next_slice_id_{1};
  std::uint64_t buffered_lines_ = 0;
  std::uint64_t buffered_bytes_ = 0;
  // The document the pending paragraph belongs to. It goes on across a size
  // cut (and a flush); a blank line that ends a paragraph ends it.
  DocumentShape shape_;
  DocumentHeader header_;
  bool document_open_ = false;
  std::string paragraph_context_;  // the context of the pending paragraph
  std::vector<HeldBlank> held_blanks_;
  std::size_t held_bytes_ = 0;
  std::shared_ptr<DictionaryManager> dict_manager_;
  bool suppress_separators_;
  SliceMode mode_;
};

// Whether `slice` is the separator of a blank line: a Line slice holding the
// blank line's own bytes, white space included, and its line feed. No other
// slice ends with a line feed: a line slice holds its line without one, and a
// paragraph is a Paragraph slice. Separators are not for plugins: the
// pipeline writes them out as they are, so that blank lines between
// paragraphs come back.
bool is_separator_slice(const Slice& slice);

// Whether `text` holds a named or numeric HTML character reference.
bool contains_html_entities(std::string_view text);

// Where the framework rules come from; returns a list that outlives the call.
using FrameworkSource = const std::vector<FrameworkDetectionConfig>& (*)();

// The tag rules on an already trimmed line: the type of the single-line slice
// it forms, or nothing. `frameworks` is asked only when the line gets as far as
// the framework step, so the rule files are read only when they can matter.
std::optional<SliceType> tag_slice_type(std::string_view trimmed, FrameworkSource frameworks);

}  // namespace brevitron
