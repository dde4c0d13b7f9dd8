#pragma once
// The slice: the unit that plugin detection and compression work on. Slices
// own their text, so a slice stays valid however the input is held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron {

// The enumeration values are fixed: rule files and stored records name them.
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

// The external names of the slice types, indexed by enumeration value (the
// spelling framework rule files use, exact case).
inline constexpr std::array<std::string_view, 24> kSliceTypeNames = {
    "Line", "Paragraph", "CodeBlock", "HtmlBlock",
    "JsonBlock", "XmlBlock", "SqlBlock", "StackTrace",
    "LogBlock", "TemplateBlock", "VueComponent", "ReactComponent",
    "AngularComponent", "SvelteComponent", "JinjaTemplate", "ThymeleafTemplate",
    "FreemarkerTemplate", "ERBTemplate", "RazorTemplate", "BladeTemplate",
    "HandlebarsTemplate", "Binary", "GitDiffBlock", "Unknown",
};

constexpr std::string_view slice_type_name(SliceType type) { return kSliceTypeNames[static_cast<std::size_t>(type)]; }

constexpr std::optional<SliceType> slice_type_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kSliceTypeNames.size(); ++i) {
    if (kSliceTypeNames[i] == name) return static_cast<SliceType>(i);
  }
  return std::nullopt;
}

// What a slice's text holds, as the slicer's special-content detection found it.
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
  std::uint64_t byte_offset = 0;  // of the slice's first line, in the text the reader reads
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;     // inclusive
  std::optional<std::string> source;
  // The header lines of the document this slice continues after a cut (a W3C
  // "#Fields:" block, the column row of a CSV export or a table), joined by
  // LF; empty when the slice starts its document or the document has none.
  // Plugins read it to understand the slice's rows and never write it out.
  std::string context;
  bool has_path = false;
  bool has_macros = false;
  bool is_compile_command = false;
  bool is_stack_trace = false;
  bool is_log_header = false;
  SliceType slice_type = SliceType::kLine;

  std::string_view text() const { return content; }

  ContentFlags flags() const { return {has_path, has_macros, is_compile_command, is_stack_trace, is_log_header}; }
  void set_flags(const ContentFlags& f) {
    has_path = f.has_path;
    has_macros = f.has_macros;
    is_compile_command = f.is_compile_command;
    is_stack_trace = f.is_stack_trace;
    is_log_header = f.is_log_header;
  }

  // A slice with another text and every other field copied (escape stripping, followers).
  Slice with_content(std::string text, std::uint64_t new_id) const {
    Slice s;
    s.content = std::move(text);
    s.id = new_id;
    s.byte_offset = byte_offset;
    s.start_line = start_line;
    s.end_line = end_line;
    s.source = source;
    s.context = context;
    s.set_flags(flags());
    s.slice_type = slice_type;
    return s;
  }
};

// One input line as the stream reader hands it to the slicer. `content` is
// the line without its terminator (a CR before the LF removed too) and views
// the caller's text, which must outlive the call that receives the line.
struct SliceInput {
  std::string_view content;
  std::uint64_t byte_offset = 0;
  std::uint64_t line_number = 0;  // from 1 over the whole input
  std::optional<std::string> source;
};

}  // namespace brevitron
