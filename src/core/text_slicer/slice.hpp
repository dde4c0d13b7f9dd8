#pragma once
// The slice: the unit that plugin detection and compression work on. Slices
// own their text, so a slice stays valid however the input is held.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

enum class SliceType : std::uint8_t {
  kLine = 0,
  kParagraph = 1,
  kCodeBlock = 2,
  kHtmlBlock = 3,
  kJsonBlock = 4,
  kXmlBlock = 5,
  kSqlBlock = 6,
  kStackTrace = 7,
  kLogBlock = 8,
  kTemplateBlock = 9,
  kVueComponent = 10,
  kReactComponent = 11,
  kAngularComponent = 12,
  kSvelteComponent = 13,
  kJinjaTemplate = 14,
  kThymeleafTemplate = 15,
  kFreemarkerTemplate = 16,
  kErbTemplate = 17,
  kRazorTemplate = 18,
  kBladeTemplate = 19,
  kHandlebarsTemplate = 20,
  kBinary = 21,
  kGitDiffBlock = 22,
  kUnknown = 23,
};

struct ContentFlags {
  bool has_path = false;
  bool has_macros = false;
  bool is_compile_command = false;
  bool is_stack_trace = false;
  bool is_log_header = false;
  friend bool operator==(const ContentFlags&, const ContentFlags&) = default;
};

struct Slice {
  std::string content;
  std::uint64_t id = 0;
  std::uint64_t byte_offset = 0;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::optional<std::string> source;
  ContentFlags flags;
  SliceType slice_type = SliceType::kLine;

  std::string_view text() const { return content; }

  // A slice with another text and every other field copied (escape stripping, followers).
  Slice with_content(std::string text, std::uint64_t new_id) const {
    Slice s;
    s.content = std::move(text);
    s.id = new_id;
    s.byte_offset = byte_offset;
    s.start_line = start_line;
    s.end_line = end_line;
    s.source = source;
    s.flags = flags;
    s.slice_type = slice_type;
    return s;
  }
};

// One input line as the stream reader hands it to the slicer. `content` is
// the line without its terminator (a CR before the LF removed too); it views
// the input, or `owned` when the reader had to replace invalid UTF-8.
struct SliceInput {
  std::string_view content;
  std::uint64_t byte_offset = 0;
  std::uint64_t line_number = 0;  // from 1 over the whole input
  std::optional<std::string> source;
};

}  // namespace brevitron
