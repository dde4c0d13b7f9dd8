#include "core/text_slicer/text_slicer.hpp"

#include "core/text_slicer/compiler_flags.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/observability.hpp"
#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/config_loader.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

namespace brevitron {
namespace {

// The paragraph step runs once per line of inputs of millions of lines, and
// records its time in whole milliseconds: the kernel's coarse clock (a memory
// read, where the precise clock costs tens of nanoseconds in a virtual
// machine) is fine enough for that, and falls back to the precise one where
// there is none.
std::int64_t step_clock_ns() {
#if defined(CLOCK_MONOTONIC_COARSE)
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
#endif
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A fresh paragraph buffer holds this much before it has to grow: most
// paragraphs of tool output fit, so appending lines rarely reallocates.
constexpr std::size_t kParagraphBufferCapacity = 4096;
// Blank lines held back after a document before the next line says whether
// it goes on. A longer blank run ends the document: no document spaces its
// parts so widely, and the held lines are copies.
constexpr std::size_t kMaxHeldBlankLines = 32;
constexpr std::size_t kMaxHeldBlankBytes = 4096;

// The patterns are constants of the code; one that does not compile is a defect
// that no input can cause, so it stops the process naming which one failed.
const Regex& build_pattern(std::string_view pattern, const char* failure_code) {
  auto compiled = Regex::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "%s: %s\n", failure_code, compiled.error().message.c_str());
    std::abort();
  }
  return *new Regex(std::move(*compiled));
}

const Regex& log_header_re() {
  static const Regex& re = build_pattern(R"(^\[(?P<ts>\d{4}-\d{2}-\d{2}T[\w:\.]+Z)\]\s*)",
                                         "E_TEXT_SLICER_REGEX_LOG_HEADER_COMPILE");
  return re;
}

// The words after the compiler are one run of word characters and blanks
// ending in a word character: spelled as a repeated group of blanks-then-word
// they could be split in exponentially many ways, so a long command ran into
// the match limit and was not recognised. The look-ahead first checks, in one
// pass, that a "-c" with a later "-o" exists at all.
const Regex& compile_cmd_re() {
  static const Regex& re = build_pattern(
      R"(^(?=(?s)(?>.*?\s-c\s).*?\s-o\s+\S)(?:\[[\d\-:TZ]+\]\s*)?([\w\-\./]+(?:gcc|g\+\+|clang|ld)(?:[\s\w\-\./]*[\w\-\./])?)\s+.*?\s+-c\s+.*?\s+-o\s+(\S+))",
      "E_TEXT_SLICER_REGEX_COMPILE_CMD_COMPILE");
  return re;
}

const Regex& stack_trace_re() {
  static const Regex& re =
      build_pattern(R"((?:at|in)\s+[\w:\(\)\[\]<>]+(?:\s+\(.*\))?)", "E_TEXT_SLICER_REGEX_STACK_TRACE_COMPILE");
  return re;
}

// One scan decides whether any of the flag patterns can match at all: each
// needs one of these words.
const AhoCorasick& special_trigger_ac() {
  static const AhoCorasick& ac = *new AhoCorasick({"/", "-", "[", ":", "at ", "in ", "T", "Z"});
  return ac;
}

// The literals a compile command and a stack frame need, found in one pass:
// searched one by one, "-c" stopped at every dash of a date and "at " at
// nearly every word.
enum : std::uint64_t { kDashC = 1, kDashO = 2, kAtBlank = 4, kInBlank = 8 };
const AhoCorasick& command_and_frame_ac() {
  static const AhoCorasick& ac = *new AhoCorasick({"-c", "-o", "at ", "in "});
  return ac;
}

// Template placeholders and self-closing tags.
const AhoCorasick& xml_pattern_ac() {
  static const AhoCorasick& ac = *new AhoCorasick({"#{", "${", "/>", "=\"${", "='${", "=\"#{", "='#{"});
  return ac;
}

const AhoCorasick& html_entity_ac() {
  static const AhoCorasick& ac = *new AhoCorasick({
      "&nbsp;", "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&copy;", "&reg;", "&trade;", "&mdash;", "&ndash;",
      "&lsquo;", "&rsquo;", "&ldquo;", "&rdquo;", "&hellip;", "&bull;", "&middot;", "&#", "&#x", "&#X",
  });
  return ac;
}

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The namespace test: a "<" before the first ":" (both present).
bool has_tag_before_colon(std::string_view trimmed) {
  const std::size_t colon = trimmed.find(':');
  return colon != std::string_view::npos && contains(trimmed.substr(0, colon), '<');
}

}  // namespace

const Regex& compiler_flag_re() {
  static const Regex& re = build_pattern(
      R"((-[DIULfWom][\w\.\-\+=]+|-std=\w+|-O[0-9z]+|-Wall|-Wextra|-fPIC|-fomit-frame-pointer|-pipe))",
      "E_TEXT_SLICER_REGEX_MACRO_COMPILE");
  return re;
}

namespace {

// The end of the run of bytes from `from` that `in_class` accepts.
template <typename InClass>
std::size_t class_run_end(std::string_view text, std::size_t from, InClass in_class) {
  std::size_t end = from;
  while (end < text.size() && in_class(static_cast<unsigned char>(text[end]))) ++end;
  return end;
}

// A flag made of a fixed head and a non-empty run of one byte class: its
// end, or 0 when the run is empty.
template <typename InClass>
std::size_t headed_flag_end(std::string_view text, std::size_t i, std::size_t head, InClass in_class) {
  const std::size_t end = class_run_end(text, i + head, in_class);
  return end > i + head ? end : 0;
}

bool is_flag_name_byte(unsigned char b) {
  return text::is_ascii_word_byte(b) || b == '.' || b == '-' || b == '+' || b == '=';
}

bool is_optimization_level_byte(unsigned char b) { return text::is_ascii_digit(b) || b == 'z'; }

constexpr std::string_view kFlagLetters = "DIULfWom";

// The end of the flag at the "-" at `i`, or 0 when none starts there.
std::size_t compiler_flag_end(std::string_view text, std::size_t i) {
  const unsigned char c = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
  std::size_t end = 0;
  if (c != 0 && kFlagLetters.find(static_cast<char>(c)) != std::string_view::npos) {
    end = headed_flag_end(text, i, 2, is_flag_name_byte);
  }
  if (end == 0 && text.substr(i).starts_with("-std=")) end = headed_flag_end(text, i, 5, text::is_ascii_word_byte);
  if (end == 0 && c == 'O') end = headed_flag_end(text, i, 2, is_optimization_level_byte);
  if (end == 0 && text.substr(i).starts_with("-pipe")) end = i + 5;
  return end;
}

}  // namespace

// The alternatives in the pattern's order at each "-". "-Wall", "-Wextra",
// "-fPIC" and "-fomit-frame-pointer" are already matches of the first one (a
// flag letter and at least one more name byte), so only "-pipe" is left to
// spell out.
std::vector<std::string> ascii_compiler_flags(std::string_view text) {
  std::vector<std::string> flags;
  std::size_t i = text.find('-');
  while (i != std::string_view::npos) {
    const std::size_t end = compiler_flag_end(text, i);
    if (end == 0) {
      i = text.find('-', i + 1);
      continue;
    }
    flags.emplace_back(text.substr(i, end - i));
    i = text.find('-', end);
  }
  return flags;
}

namespace {

ContentFlags detect_and_add_special_content(std::string_view text, DictionaryManager* registry) {
  ContentFlags flags;
  if (!special_trigger_ac().contains_any(text)) return flags;

  flags.has_path = contains(text, '/') || (text.size() >= 4 && text[1] == ':');
  const std::uint64_t literals = command_and_frame_ac().occurring(text);

  // Each pattern runs only after a byte search for something its match must contain.
  if (contains(text, '-')) {
    // A compile command holds " -c " and, after it, " -o ": without both
    // literals its pattern, which scans the whole text lazily, cannot match.
    const bool may_compile = (literals & kDashC) != 0 && (literals & kDashO) != 0;
    if (registry == nullptr) {
      flags.has_macros = compiler_flag_re().is_match(text);
      flags.is_compile_command = may_compile && compile_cmd_re().is_match(text);
    } else {
      std::vector<std::string> macros;
      if (text::is_ascii(text)) {
        macros = ascii_compiler_flags(text);
      } else {
        compiler_flag_re().for_each(text, [&](const Captures& c) {
          macros.emplace_back(c.str(0));
          return true;
        });
      }
      if (!macros.empty()) {
        flags.has_macros = true;
        registry->add_macros(std::move(macros));
      }
      // Anchored at the start of the text, so there is at most one match.
      if (auto command = may_compile ? compile_cmd_re().find(text) : std::nullopt) {
        flags.is_compile_command = true;
        std::vector<std::string> commands;
        commands.emplace_back(command->text);
        registry->add_compile_commands(std::move(commands));
      }
    }
  }

  if ((literals & (kAtBlank | kInBlank)) != 0) flags.is_stack_trace = stack_trace_re().is_match(text);
  if (contains(text, '[') && contains(text, 'T') && contains(text, 'Z')) {
    flags.is_log_header = log_header_re().is_match(text);
  }
  return flags;
}

}  // namespace

bool is_separator_slice(const Slice& slice) {
  return slice.slice_type == SliceType::kLine && slice.content.ends_with('\n');
}

bool contains_html_entities(std::string_view text) { return html_entity_ac().contains_any(text); }

std::optional<SliceType> tag_slice_type(std::string_view trimmed, FrameworkSource frameworks) {
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.starts_with("<!DOCTYPE") || trimmed.starts_with("<html")) return SliceType::kHtmlBlock;
  if (trimmed.starts_with("<?xml")) return SliceType::kXmlBlock;
  if (trimmed.starts_with("<svg")) return SliceType::kHtmlBlock;
  if (xml_pattern_ac().contains_any(trimmed)) return SliceType::kHtmlBlock;
  if (has_tag_before_colon(trimmed)) return SliceType::kHtmlBlock;
  // Highest priority first: the first configuration that holds decides.
  for (const FrameworkDetectionConfig& config : frameworks()) {
    if (detect_framework_syntax(trimmed, config)) return config.slice_type;
  }
  if (contains_html_entities(trimmed)) return SliceType::kHtmlBlock;
  if (trimmed.starts_with("diff --git")) return SliceType::kGitDiffBlock;
  return std::nullopt;
}

TextSlicer::TextSlicer(bool suppress_separator_slices, SliceMode mode, std::shared_ptr<DictionaryManager> manager)
    : dict_manager_(std::move(manager)), suppress_separators_(suppress_separator_slices), mode_(mode) {
  paragraph_buffer_.reserve(kParagraphBufferCapacity);
}

TextSlicer TextSlicer::with_dict_manager(bool suppress_separator_slices, SliceMode mode,
                                         std::shared_ptr<DictionaryManager> manager) {
  ScopeProbe probe("text_slicer", "with_dict_manager");
  return TextSlicer(suppress_separator_slices, mode, std::move(manager));
}

TextSlicer::TextSlicer(TextSlicer&& other) noexcept
    : paragraph_start_line_(other.paragraph_start_line_),
      paragraph_byte_offset_(other.paragraph_byte_offset_),
      paragraph_buffer_(std::move(other.paragraph_buffer_)),
      next_slice_id_(other.next_slice_id_.load()),
      buffered_lines_(other.buffered_lines_),
      buffered_bytes_(other.buffered_bytes_),
      shape_(other.shape_),
      header_(std::move(other.header_)),
      document_open_(other.document_open_),
      paragraph_context_(std::move(other.paragraph_context_)),
      held_blanks_(std::move(other.held_blanks_)),
      held_bytes_(other.held_bytes_),
      dict_manager_(std::move(other.dict_manager_)),
      suppress_separators_(other.suppress_separators_),
      mode_(other.mode_) {}

TextSlicer& TextSlicer::operator=(TextSlicer&& other) noexcept {
  if (this != &other) {
    paragraph_start_line_ = other.paragraph_start_line_;
    paragraph_byte_offset_ = other.paragraph_byte_offset_;
    paragraph_buffer_ = std::move(other.paragraph_buffer_);
    next_slice_id_.store(other.next_slice_id_.load());
    buffered_lines_ = other.buffered_lines_;
    buffered_bytes_ = other.buffered_bytes_;
    shape_ = other.shape_;
    header_ = std::move(other.header_);
    document_open_ = other.document_open_;
    paragraph_context_ = std::move(other.paragraph_context_);
    held_blanks_ = std::move(other.held_blanks_);
    held_bytes_ = other.held_bytes_;
    dict_manager_ = std::move(other.dict_manager_);
    suppress_separators_ = other.suppress_separators_;
    mode_ = other.mode_;
  }
  return *this;
}

ContentFlags TextSlicer::detect_special(std::string_view text) const {
  return detect_and_add_special_content(text, dict_manager_.get());
}

void TextSlicer::push_slices_by_mode(const SliceInput& input, std::vector<Slice>& out) {
  switch (mode_) {
    case SliceMode::kLine:
      out.push_back(create_tag_slice(input, SliceType::kLine));
      return;
    case SliceMode::kParagraph:
      push_paragraph_mode(input, out);
      return;
    default:
      break;
  }
  // Automatic mode: a tag or indented line is a slice of its own and leaves the
  // pending paragraph as it is; the paragraph comes out later without it.
  if (auto tagged = slice_by_tags(input)) {
    out.push_back(std::move(*tagged));
  } else if (auto indented = slice_by_indent(input)) {
    out.push_back(std::move(*indented));
  } else {
    push_paragraph_mode(input, out);
  }
}

std::vector<Slice> TextSlicer::flush() {
  std::vector<Slice> out;
  if (!held_blanks_.empty()) {
    release_held_blanks(out);
    return out;
  }
  if (paragraph_buffer_.empty()) return out;
  const std::uint64_t end_line = paragraph_start_line_.value_or(0) + buffered_lines_ - 1;
  if (auto slice = flush_paragraph_buffer(end_line)) out.push_back(std::move(*slice));
  return out;
}

void TextSlicer::continue_document(std::string context) {
  shape_ = DocumentShape();
  header_.resume(context);
  document_open_ = !header_.empty();
}

std::optional<Slice> TextSlicer::slice_by_tags(const SliceInput& line) {
  const auto type = tag_slice_type(text::trim(line.content), &get_framework_configs);
  if (!type) return std::nullopt;
  return create_tag_slice(line, *type);
}

Slice TextSlicer::create_tag_slice(const SliceInput& line, SliceType type) {
  Slice slice;
  slice.id = next_slice_id();
  slice.set_flags(detect_special(line.content));
  slice.content.assign(line.content);
  slice.byte_offset = line.byte_offset;
  slice.start_line = line.line_number;
  slice.end_line = line.line_number;
  slice.slice_type = type;
  return slice;
}

void TextSlicer::push_paragraph_mode(const SliceInput& line, std::vector<Slice>& out) {
  const std::int64_t started = step_clock_ns();
  bool blank = text::is_blank(line.content);
  // A blank context line of a diff hunk is a line of code.
  if (blank && !paragraph_buffer_.empty() && shape_.blank_is_content()) blank = false;
  if (!held_blanks_.empty()) {
    if (blank) {
      hold_blank(line, out);
      return;
    }
    if (shape_.continued_by(line.content)) {
      keep_held_blanks();
    } else {
      release_held_blanks(out);
    }
  } else if (blank && !paragraph_buffer_.empty() && shape_.may_continue()) {
    hold_blank(line, out);
    return;
  }
  const bool was_empty = paragraph_buffer_.empty();
  auto slice = slice_paragraph(line, blank);
  const bool flushed = slice.has_value();
  if (slice) out.push_back(std::move(*slice));
  const auto elapsed_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, step_clock_ns() - started) / 1'000'000);
  if (!blank) {
    record_profile(flushed ? "slice_paragraph_flush_time" : "slice_paragraph_push_time", elapsed_ms);
  } else {
    record_profile(was_empty ? "slice_paragraph_empty_time" : "slice_paragraph_flush_empty_time", elapsed_ms);
  }
  if (blank && !suppress_separators_) out.push_back(slice_blank_line(line));
}

void TextSlicer::hold_blank(const SliceInput& line, std::vector<Slice>& out) {
  if (held_blanks_.size() >= kMaxHeldBlankLines || held_bytes_ + line.content.size() > kMaxHeldBlankBytes) {
    // Too long a gap: the document ended at its first blank line, and this
    // one is a blank line with nothing pending.
    release_held_blanks(out);
    push_paragraph_mode(line, out);
    return;
  }
  held_blanks_.push_back(HeldBlank{std::string(line.content), line.byte_offset, line.line_number});
  held_bytes_ += line.content.size();
}

void TextSlicer::keep_held_blanks() {
  for (const HeldBlank& blank : held_blanks_) {
    append_to_paragraph(blank.content);
    shape_.add_line(blank.content);
  }
  held_blanks_.clear();
  held_bytes_ = 0;
}

void TextSlicer::release_held_blanks(std::vector<Slice>& out) {
  const std::uint64_t first = held_blanks_.front().line_number;
  if (auto slice = flush_paragraph_buffer(first == 0 ? 0 : first - 1)) out.push_back(std::move(*slice));
  document_open_ = false;
  // Each blank line takes the ids and gives the separator it would have
  // taken and given had it not been held.
  for (std::size_t i = 0; i < held_blanks_.size(); ++i) {
    const HeldBlank& blank = held_blanks_[i];
    if (i > 0) next_slice_id();
    if (!suppress_separators_) {
      out.push_back(slice_blank_line(SliceInput{blank.content, blank.byte_offset, blank.line_number, std::nullopt}));
    }
  }
  held_blanks_.clear();
  held_bytes_ = 0;
}

void TextSlicer::append_to_paragraph(std::string_view line) {
  if (!paragraph_buffer_.empty()) {
    paragraph_buffer_.push_back('\n');
    buffered_bytes_ = saturating_add(buffered_bytes_, 1);
  }
  paragraph_buffer_.append(line);
  ++buffered_lines_;
  buffered_bytes_ = saturating_add(buffered_bytes_, line.size());
}

std::optional<Slice> TextSlicer::slice_paragraph(const SliceInput& line, bool blank) {
  if (!blank) {
    if (paragraph_buffer_.empty()) {
      paragraph_start_line_ = line.line_number;
      paragraph_byte_offset_ = line.byte_offset;
      // A paragraph after a size cut goes on with its document and carries
      // that document's header lines; any other starts a document.
      if (document_open_) {
        paragraph_context_ = header_.text();
      } else {
        shape_ = DocumentShape();
        header_ = DocumentHeader();
        paragraph_context_.clear();
        document_open_ = true;
      }
    }
    append_to_paragraph(line.content);
    shape_.add_line(line.content);
    header_.add_line(line.content);
    // A size cut waits for the end of a diff hunk: the rest of a hunk read
    // alone is no diff, and its "-" lines pass for a list.
    if ((buffered_lines_ >= kMaxParagraphLines || buffered_bytes_ >= kMaxParagraphBytes) &&
        !shape_.blank_is_content()) {
      return flush_paragraph_buffer(line.line_number);
    }
    return std::nullopt;
  }
  // A blank line ends the document, and the paragraph if one is pending.
  document_open_ = false;
  if (!paragraph_buffer_.empty()) {
    // The paragraph ends on the line before the blank one.
    return flush_paragraph_buffer(line.line_number == 0 ? 0 : line.line_number - 1);
  }
  // A blank line with nothing pending forms a line slice that is dropped at
  // once; it still takes its id. White space alone never sets a flag.
  next_slice_id();
  return std::nullopt;
}

std::optional<Slice> TextSlicer::flush_paragraph_buffer(std::uint64_t end_line) {
  if (paragraph_buffer_.empty()) return std::nullopt;
  Slice slice;
  slice.id = next_slice_id();
  slice.content = std::move(paragraph_buffer_);
  reset_paragraph_buffer();
  slice.set_flags(detect_special(slice.content));
  slice.byte_offset = paragraph_byte_offset_.value_or(0);
  slice.start_line = paragraph_start_line_.value_or(0);
  slice.end_line = end_line;
  slice.slice_type = SliceType::kParagraph;
  slice.context = std::move(paragraph_context_);
  paragraph_context_.clear();
  paragraph_start_line_.reset();
  paragraph_byte_offset_.reset();
  buffered_lines_ = 0;
  buffered_bytes_ = 0;
  return slice;
}

void TextSlicer::reset_paragraph_buffer() {
  paragraph_buffer_ = std::string();
  paragraph_buffer_.reserve(kParagraphBufferCapacity);
}

Slice TextSlicer::slice_blank_line(const SliceInput& line) {
  Slice slice;
  slice.id = next_slice_id();
  slice.content.reserve(line.content.size() + 1);
  slice.content.assign(line.content);
  slice.content.push_back('\n');
  slice.byte_offset = line.byte_offset;
  slice.start_line = line.line_number;
  slice.end_line = line.line_number;
  slice.slice_type = SliceType::kLine;
  return slice;
}

std::optional<Slice> TextSlicer::slice_by_indent(const SliceInput& line) {
  if (line.content.empty()) return std::nullopt;
  std::size_t pos = 0;
  if (!text::is_unicode_whitespace(text::decode_at(line.content, pos))) return std::nullopt;
  if (text::is_blank(line.content)) return std::nullopt;
  return create_tag_slice(line, SliceType::kCodeBlock);
}

}  // namespace brevitron
