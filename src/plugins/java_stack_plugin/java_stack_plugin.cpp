#include "plugins/java_stack_plugin/java_stack_plugin.hpp"

#include "core/common/ordered_map.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/timestamp_converter/timestamp_converter.hpp"
#include "core/utils/record_cost.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace brevitron {
namespace {

constexpr RestoreTrigger kRestored[] = {{"$JEX|", true}, {"$JST|", true}, {"$JCB|", true}};
// The timestamp converter's tag.
constexpr RestoreTrigger kPipelineRecords[] = {kPipelineTagTrigger};

// A section keeps this many frame lines; the rest become one note.
constexpr std::size_t kShownFrames = 20;

constexpr float kFramesConfidence = 0.9F;
constexpr float kHeadOnlyConfidence = 0.95F;

constexpr std::string_view kThreadHead = "Exception in thread";
constexpr std::string_view kCausedBy = "Caused by: ";
constexpr std::string_view kSuppressed = "Suppressed:";

// A bare exception line as a logger prints it ("java.lang.IllegalStateException: boom").
const Regex& exception_head_re() {
  static const Regex& re = *new Regex(R"(^\s*[\w$]+(?:\.[\w$]+)*(?:Exception|Error|Throwable)(?::.*)?$)");
  return re;
}

constexpr std::array<std::string_view, 61> kKnownExceptionNames = {
    "Throwable", "Exception", "Error", "RuntimeException", "NullPointerException", "IllegalArgumentException",
    "IllegalStateException", "IllegalAccessException", "IllegalMonitorStateException", "IllegalThreadStateException",
    "IndexOutOfBoundsException", "ArrayIndexOutOfBoundsException", "StringIndexOutOfBoundsException",
    "ClassCastException", "ClassNotFoundException", "ClassFormatError", "NumberFormatException",
    "UnsupportedOperationException", "ArithmeticException", "ConcurrentModificationException",
    "NoSuchElementException", "NoSuchMethodException", "NoSuchFieldException", "NoSuchMethodError",
    "NoSuchFieldError", "StackOverflowError", "OutOfMemoryError", "NoClassDefFoundError",
    "IncompatibleClassChangeError", "VerifyError", "ExceptionInInitializerError", "AbstractMethodError",
    "AssertionError", "BootstrapMethodError", "CloneNotSupportedException", "InstantiationException",
    "InstantiationError", "InternalError", "InterruptedException", "NegativeArraySizeException", "LinkageError",
    "SecurityException", "TypeNotPresentException", "UnknownError", "UnsatisfiedLinkError",
    "UnsupportedClassVersionError", "IOException", "EOFException", "FileNotFoundException", "UncheckedIOException",
    "InvalidObjectException", "NotSerializableException", "StreamCorruptedException", "SQLException",
    "SQLTimeoutException", "SQLSyntaxErrorException", "CancellationException", "CompletionException",
    "ExecutionException", "RejectedExecutionException", "TimeoutException"};

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

void append_line(std::string& out, std::string_view line) {
  out += line;
  out.push_back('\n');
}

// The line shapes of a trace. The literal ones are plain byte tests.
bool is_thread_head(std::string_view line) { return contains(line, kThreadHead); }
bool is_frame(std::string_view line) { return text::trim_start(line).starts_with("at "); }
bool is_cause(std::string_view line) { return line.starts_with("Caused by:") || line.starts_with("\tCaused by:"); }
bool is_suppressed(std::string_view line) { return text::trim_start(line).starts_with(kSuppressed); }
bool is_exception_head(std::string_view line) {
  if (!contains(line, "Exception") && !contains(line, "Error") && !contains(line, "Throwable")) return false;
  return exception_head_re().is_match(line);
}
bool is_section_header(std::string_view line) {
  return is_thread_head(line) || is_cause(line) || is_exception_head(line);
}
// The line a JVM prints for the frames a cause shares with the trace above it.
bool is_frames_elided(std::string_view line) {
  const std::string_view t = text::trim(line);
  return t.starts_with("... ") && t.ends_with(" more");
}
// A frame that names its source place ("(Importer.java:7)", "(Native Method)").
bool is_placed_frame(std::string_view line) { return is_frame(line) && text::trim_end(line).ends_with(")"); }

// The text's lines, each followed by an LF, as a line-by-line copy gives
// them: only a CR before an LF is dropped, so a text without one is itself
// with an LF after its last line.
std::string rejoined_lines(std::string_view text) {
  if (!contains(text, "\r\n")) {
    std::string out;
    out.reserve(text.size() + 1);
    out += text;
    if (!text.empty() && text.back() != '\n') out.push_back('\n');
    return out;
  }
  std::string out;
  out.reserve(text.size() + 1);
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) { append_line(out, line); });
  return out;
}

// Whether more than `limit` lines of `text` are frames. Only the lines that
// hold "at " are looked at, so a log with a short trace here and there is
// read at the speed of a substring search.
bool frames_exceed(std::string_view text, std::size_t limit) {
  std::size_t frames = 0;
  for (std::size_t at = text.find("at "); at != std::string_view::npos;) {
    const std::size_t lf_before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const std::size_t begin = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    if (is_frame(text.substr(begin, end - begin)) && ++frames > limit) return true;
    if (lf == std::string_view::npos) break;
    at = text.find("at ", lf + 1);
  }
  return false;
}

bool retains_simple_name(std::string_view simple) {
  if (std::find(kKnownExceptionNames.begin(), kKnownExceptionNames.end(), simple) != kKnownExceptionNames.end()) {
    return true;
  }
  return (simple.ends_with("Error") && simple.size() >= 5) ||
         ((simple.ends_with("Exception") || simple.ends_with("Throwable")) && simple.size() >= 9);
}

// The record of one (converted) line, or nullopt when it stays as it is.
// Fields are split at "|" on the way back, so only the last field of a record
// may hold one; a line that would need it elsewhere stays as it is.
std::optional<std::string> encode_line(std::string_view line, const DictionaryEngine& dict) {
  if (is_thread_head(line)) {
    const std::size_t p = line.find("java.");
    if (p == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(p);
    const std::size_t c = std::min(rest.find(':'), rest.size());
    if (contains(line.substr(0, p), "|") || contains(rest.substr(0, c), "|")) return std::nullopt;
    return fmt::format("$JEX|{}|{}|{}\n", line.substr(0, p),
                       JavaStackPlugin::encode_exception_class_name(rest.substr(0, c), dict), rest.substr(c));
  }
  if (is_frame(line)) {
    std::string_view t = text::trim_start(line);
    t.remove_prefix(3);
    const std::size_t paren = t.find('(');
    if (paren == std::string_view::npos) return std::nullopt;
    const std::size_t d1 = t.substr(0, paren).rfind('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    const std::size_t d2 = t.substr(0, d1).rfind('.');
    if (d2 == std::string_view::npos || contains(t.substr(0, paren), "|")) return std::nullopt;
    return fmt::format("$JST|{}|{}|{}\n", dict.add_package(t.substr(0, d2)), t.substr(d2 + 1, paren - d2 - 1),
                       t.substr(paren));
  }
  if (is_cause(line)) {
    const std::size_t at = line.find(kCausedBy);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view src = line.substr(at + kCausedBy.size());
    const std::size_t c = std::min(src.find(':'), src.size());
    if (contains(src.substr(0, c), "|")) return std::nullopt;
    return fmt::format("$JCB|{}|{}\n", JavaStackPlugin::encode_exception_class_name(src.substr(0, c), dict),
                       src.substr(c));
  }
  return std::nullopt;
}

}  // namespace

Detection JavaStackPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.content;
  if (contains(text, "at ") && (contains(text, ".java:") || contains(text, ".kt:"))) return {true, kFramesConfidence};
  if (contains(text, kThreadHead) || contains(text, "Caused by:")) return {true, kHeadOnlyConfidence};
  return {false, 0.0F};
}

bool JavaStackPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's case-sensitive words, looked up only where a byte they hold occurs.
  const auto has = [&](char c) { return profile.has_byte(static_cast<unsigned char>(c)); };
  return (has(':') && profile.may_contain_any({".java:", ".kt:"}) && profile.may_contain("at ")) ||
         (has('E') && profile.may_contain(kThreadHead)) || (has('C') && has(':') && profile.may_contain("Caused by:"));
}

std::string JavaStackPlugin::dedupe_same_stack(std::string_view text) {
  // The text in pieces: runs of lines outside blocks, and whole blocks.
  struct Piece {
    std::string text;
    bool block = false;
  };
  std::vector<Piece> pieces;
  std::string pending;
  bool open = false;
  const auto resolve = [&] {
    if (!pending.empty()) pieces.push_back({std::move(pending), true});
    pending.clear();
  };
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (is_thread_head(line)) {
      resolve();
      append_line(pending, line);
      open = true;
    } else if (open) {
      if (text::is_blank(line)) {
        resolve();
        open = false;
      } else {
        append_line(pending, line);
      }
    } else {
      if (pieces.empty() || pieces.back().block) pieces.push_back({{}, false});
      append_line(pieces.back().text, line);
    }
  }
  resolve();

  // Blocks are told apart by their whole text, never by a digest alone.
  std::unordered_map<std::string_view, std::size_t> totals;
  for (const Piece& piece : pieces) {
    if (piece.block) ++totals[piece.text];
  }
  std::unordered_map<std::string_view, std::size_t> seen;
  std::string out;
  out.reserve(text.size());
  for (const Piece& piece : pieces) {
    if (!piece.block) {
      out += piece.text;
      continue;
    }
    const std::size_t count = ++seen[piece.text];
    if (count == 1) {
      out += piece.text;
    } else if (count == 2) {
      fmt::format_to(std::back_inserter(out), "[DUPLICATE] Same exception occurred {} times (first shown)\n",
                     totals[piece.text]);
    }
  }
  return out;
}

std::string JavaStackPlugin::truncate_deep_stack(std::string_view text) {
  // Only a section's frames past the first kShownFrames change the text: with
  // no more frames than that in all, every line is kept as it is.
  if (!frames_exceed(text, kShownFrames)) return rejoined_lines(text);
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  out.reserve(text.size());
  bool open = false;
  std::size_t frames = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (is_section_header(line)) {
      append_line(out, line);
      open = true;
      frames = 0;
    } else if (!open) {
      append_line(out, line);
    } else if (is_frame(line)) {
      ++frames;
      if (frames <= kShownFrames) {
        append_line(out, line);
      } else if (frames == kShownFrames + 1) {
        std::size_t total = kShownFrames;
        for (std::size_t j = i; j < lines.size(); ++j) {
          if (is_section_header(lines[j]) || text::is_blank(lines[j])) break;
          if (is_frame(lines[j])) ++total;
        }
        fmt::format_to(std::back_inserter(out), "[STACK] {} frames (first {} shown, {} omitted)\n", total,
                       kShownFrames, total - kShownFrames);
      }
    } else {
      append_line(out, line);
      if (text::is_blank(line)) open = false;
    }
  }
  return out;
}

std::string JavaStackPlugin::compress_suppressed_exceptions(std::string_view text) {
  // Every suppressed exception keeps its line (type and message) and the
  // frame it was raised at; past the first, the frames below that one and
  // the JVM's "... N more" go into one note.
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  const auto total = static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), is_suppressed));
  std::string out;
  out.reserve(text.size());
  std::size_t met = 0;
  std::size_t frames_in_block = 0;
  bool open = false;
  bool noted = false;
  for (std::string_view line : lines) {
    if (is_suppressed(line)) {
      ++met;
      frames_in_block = 0;
      open = true;
      append_line(out, line);
      continue;
    }
    if (open && (is_frame(line) || is_frames_elided(line))) {
      const bool raised_at = is_frame(line) && frames_in_block == 0;
      if (is_frame(line)) ++frames_in_block;
      if (met <= 1 || raised_at) {
        append_line(out, line);
      } else if (!noted) {
        fmt::format_to(std::back_inserter(out), "[SUPPRESSED] {} exceptions (frames below the first omitted)\n", total);
        noted = true;
      }
      continue;
    }
    open = false;
    append_line(out, line);
  }
  return out;
}

std::optional<std::string> JavaStackPlugin::extract_exception_type(std::string_view line) {
  std::string_view name;
  if (const std::size_t head = line.find(kThreadHead); head != std::string_view::npos) {
    // "Exception in thread "main" com.shop.CartException: ...": the class follows the thread's name.
    const std::size_t open = line.find('"', head);
    const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    name = text::trim(line.substr(close + 1));
  } else if (!line.empty() && !text::is_ascii_whitespace(static_cast<unsigned char>(line.front())) &&
             is_exception_head(line)) {
    // A trace printed on its own ("java.lang.NumberFormatException: For input string: ...").
    name = line;
  } else {
    return std::nullopt;
  }
  name = text::trim(name.substr(0, name.find(':')));
  if (name.empty() || contains(name, " ")) return std::nullopt;
  return std::string(name.substr(name.rfind('.') + 1));
}

std::string JavaStackPlugin::extract_exception_summary(std::string_view text, std::string_view counted) {
  std::string out;
  out.reserve(text.size());
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) { append_line(out, line); });
  OrderedMap<std::size_t> counts;
  text::for_each_line(counted, text::LineBreaks::kLf, [&](std::string_view line) {
    if (auto type = extract_exception_type(line)) ++counts.get_or_insert(*type);
  });
  out += infra_tools_common::exception_summary_line(counts);
  return out;
}

std::string JavaStackPlugin::encode_exception_class_name(std::string_view name, const DictionaryEngine& dict) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dict.add_package(name);
  const std::string_view simple = name.substr(dot + 1);
  if (!retains_simple_name(simple)) return dict.add_package(name);
  // A name that starts with its only dot has no package to register; it stays whole.
  if (dot == 0) return std::string(name);
  return fmt::format("{}.{}", dict.add_package(name.substr(0, dot)), simple);
}

std::string JavaStackPlugin::compress_lines_to_text(std::string_view text, const DictionaryEngine& dict,
                                                    TimestampConverter* converter) {
  // Each stage rejoins the lines it keeps with LFs (a CR before an LF goes
  // with each pass). Most slices of a service log hold no thread head and no
  // suppressed exception, and the stages that act only on those would copy
  // such a text line by line as it is: they are left out when the text is in
  // that form already. No stage writes either word.
  // Without a thread head, deduplicating and summing up exceptions only
  // rejoin the lines.
  const bool heads = contains(text, kThreadHead);
  std::string deduped;
  std::string_view current = text;
  if (heads) {
    deduped = dedupe_same_stack(text);
    current = deduped;
  } else if (!text::lines_rejoin_unchanged(text)) {
    deduped = rejoined_lines(text);
    current = deduped;
  }
  std::string folded = truncate_deep_stack(current);
  if (contains(folded, kSuppressed) || !text::lines_rejoin_unchanged(folded)) {
    folded = compress_suppressed_exceptions(folded);
  }
  if (!text::lines_rejoin_unchanged(folded)) folded = rejoined_lines(folded);
  std::string out;
  out.reserve(folded.size());
  std::string converted;
  // Line by line as the text is read: a list of the lines would be one more pass and a copy of their views.
  text::for_each_line(folded, text::LineBreaks::kLf, [&](std::string_view line) {
    if (converter != nullptr) {
      converted = converter->convert_line(line);
      line = converted;
    }
    // A record that costs more than its line, in bytes or in model tokens, would only make it harder to read.
    if (auto record = encode_line(line, dict); record && costs_no_more(*record, line)) {
      out += *record;
    } else {
      append_line(out, line);
    }
  });
  out = prefer_non_expanding(text, std::move(out));
  if (heads) {
    // The count of the exception types (traces folded as repeats still count)
    // is a fact of its own: it is written whether or not the lines above were
    // rewritten, and what the whole output costs is judged where it is finished.
    const std::string summary = extract_exception_summary("", text);
    if (!summary.empty() && !out.empty() && out.back() != '\n') out.push_back('\n');
    out += summary;
  }
  return out;
}

bool JavaStackPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  constexpr std::size_t kLeadingLines = 8;
  std::vector<std::string_view> first = text::lines(head, text::LineBreaks::kLf);
  if (first.size() > kLeadingLines + 1) first.resize(kLeadingLines + 1);
  bool opens = false;
  for (std::size_t i = 0; i + 1 < first.size() && !opens; ++i) {
    const std::string_view line = first[i];
    opens = !line.empty() && !text::is_ascii_whitespace(static_cast<unsigned char>(line.front())) &&
            (is_thread_head(line) || is_exception_head(line)) && is_placed_frame(first[i + 1]);
  }
  if (!opens) return false;
  const std::vector<std::string_view> last = text::lines(tail, text::LineBreaks::kLf);
  std::size_t end = last.size();
  while (end > 0 && text::is_blank(last[end - 1])) --end;
  if (end < 2 || !(is_placed_frame(last[end - 1]) || is_frames_elided(last[end - 1]))) return false;
  for (std::size_t i = end - 1; i-- > 0;) {
    const std::string_view line = last[i];
    if (is_section_header(line) || is_suppressed(line)) return true;
    if (!is_placed_frame(line) && !is_frames_elided(line)) return false;
  }
  return false;
}

PluginResult JavaStackPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                       Arena& /*arena*/) const {
  return CompressResult::single_text(compress_lines_to_text(slice.content, dict, nullptr), name());
}

PluginResult JavaStackPlugin::compress_with_context(const Slice& slice, const DictionaryEngine& dict,
                                                    DedupEngine& /*dedup*/, Arena& /*arena*/,
                                                    TimestampConverter& converter) const {
  return CompressResult::single_text(compress_lines_to_text(slice.content, dict, &converter), name());
}

std::optional<std::string> JavaStackPlugin::restore(std::string_view text, const Dictionary& dict) const {
  // The last field of each record takes the rest of the line, "|" and all.
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& out) {
    if (line.starts_with("$JEX|")) {
      const std::vector<std::string_view> f = text::split_n(line, '|', 4);
      if (f.size() != 4) return false;
      append_literal_line(out, fmt::format("{}{}{}", f[1], f[2], f[3]), dict);
      return true;
    }
    if (line.starts_with("$JST|")) {
      const std::vector<std::string_view> f = text::split_n(line, '|', 4);
      if (f.size() != 4) return false;
      append_literal_line(out, fmt::format("\tat {}.{}{}", f[1], f[2], f[3]), dict);
      return true;
    }
    const std::vector<std::string_view> f = text::split_n(line, '|', 3);
    if (!line.starts_with("$JCB|") || f.size() != 3) return false;
    append_literal_line(out, fmt::format("Caused by: {}{}", f[1], f[2]), dict);
    return true;
  });
}

RestoreShapes JavaStackPlugin::restore_shapes() const { return {kRestored, kPipelineRecords, false}; }

}  // namespace brevitron
