#include "plugins/python_traceback_plugin/python_traceback_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/ordered_map.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/path_compressor/path_compressor.hpp"
#include "core/text/ascii.hpp"
#include "core/text/line_search.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/record_cost.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <unordered_map>

namespace brevitron {
namespace {

constexpr std::string_view kHeader = "Traceback (most recent call last):";
constexpr std::string_view kFrameMark = "  File ";
constexpr std::string_view kChainedMark = "During handling of the above exception";
// The other sentence Python writes between two tracebacks of one chain (raise ... from ...).
constexpr std::string_view kCausedMark = "The above exception was the direct cause of the following exception";
// What follows the file name in every frame line; enough to tell a traceback
// whose header was cut off.
constexpr std::string_view kFrameTail = ".py\", line ";

constexpr std::string_view kTbRecord = "$PY|TB";
constexpr std::string_view kFrameRecord = "$PY|FL|";
constexpr std::string_view kExceptionRecord = "$PY|EX|";
constexpr RestoreTrigger kRestored[] = {{"$PY|", true}};
// "$PK1": the shortest token a package name can become.
constexpr std::size_t kShortestPackageToken = 4;

constexpr float kConfidence = 0.9F;

// Applied to one line at a time; compiled once, then shared read-only.
const Regex& frame_re() {
  static const Regex& re = *new Regex(R"re(  File "([^"]+)", line (\d+), in (.+))re");
  return re;
}

const Regex& exception_re() {
  static const Regex& re = *new Regex(R"(^([a-zA-Z0-9_.]+): (.*)$)");
  return re;
}

constexpr std::array<std::string_view, 66> kBuiltinExceptionNames = {
    "BaseException", "Exception", "SystemExit", "KeyboardInterrupt", "GeneratorExit", "ArithmeticError",
    "FloatingPointError", "OverflowError", "ZeroDivisionError", "LookupError", "IndexError", "KeyError", "OSError",
    "IOError", "EnvironmentError", "BlockingIOError", "ChildProcessError", "ConnectionError", "BrokenPipeError",
    "ConnectionAbortedError", "ConnectionRefusedError", "ConnectionResetError", "FileExistsError",
    "FileNotFoundError", "InterruptedError", "IsADirectoryError", "NotADirectoryError", "PermissionError",
    "ProcessLookupError", "TimeoutError", "ImportError", "ModuleNotFoundError", "NameError", "UnboundLocalError",
    "SyntaxError", "IndentationError", "TabError", "AssertionError", "AttributeError", "BufferError", "EOFError",
    "MemoryError", "NotImplementedError", "RecursionError", "ReferenceError", "RuntimeError", "StopIteration",
    "StopAsyncIteration", "SystemError", "TypeError", "ValueError", "UnicodeError", "UnicodeDecodeError",
    "UnicodeEncodeError", "UnicodeTranslateError", "Warning", "DeprecationWarning", "PendingDeprecationWarning",
    "UserWarning", "SyntaxWarning", "RuntimeWarning", "FutureWarning", "ImportWarning", "UnicodeWarning",
    "BytesWarning", "ResourceWarning"};

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool is_exception_like(std::string_view name) {
  return name.ends_with("Error") || name.ends_with("Exception") || name.ends_with("Warning") ||
         std::find(kBuiltinExceptionNames.begin(), kBuiltinExceptionNames.end(), name) !=
             kBuiltinExceptionNames.end();
}

bool has_inner_whitespace(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (text::is_unicode_whitespace(text::decode_at(text, pos))) return true;
  }
  return false;
}

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

void append_line(std::string& out, std::string_view line) {
  out += line;
  out.push_back('\n');
}

std::vector<std::string_view> fields_of(std::string_view record) {
  return text::split_n(record, '|', std::numeric_limits<std::size_t>::max());
}

bool is_line_number(std::string_view text) {
  return text::is_ascii_digits(text);
}

// The frame record of a line, or nullopt when the line must be kept as it is:
// the record brings back exactly two blanks before "File", cannot hold a "|"
// in its leading fields and loses trailing blanks of its path. A frame in the
// file of the record above it (`previous_path`, empty for none) leaves its path
// field empty: a deep stack spends most of its frames in a few files, and the
// path is what costs.
std::optional<std::string> frame_record(std::string_view line, std::string_view previous_path,
                                        const DictionaryEngine& dict, std::string& path_out) {
  if (!contains(line, "  File \"")) return std::nullopt;
  const auto caps = frame_re().captures(line);
  if (!caps || caps->start() != 0 || caps->end() != line.size()) return std::nullopt;
  const std::string_view path = caps->str(1);
  const std::string_view function = caps->str(3);
  if (contains(path, "|") || contains(function, "|") || text::trim_end(path).size() != path.size()) {
    return std::nullopt;
  }
  path_out.assign(path);
  if (path == previous_path) return fmt::format("$PY|FL|{}|{}|\n", caps->str(2), function);
  const MaybeOwnedText path_text = replace_paths_in_text_scoped(path, dict.manager(), nullptr);
  return fmt::format("$PY|FL|{}|{}|{}\n", caps->str(2), function, path_text.view());
}

// The line Python writes between two tracebacks of one chain.
bool is_chaining_line(std::string_view line) {
  return contains(line, kChainedMark) || contains(line, kCausedMark);
}

}  // namespace

std::optional<std::string> PythonTracebackPlugin::extract_exception_type(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text::trim(line.substr(0, colon));
  // A source line such as "    except KeyError:" names no exception of its own.
  if (!is_exception_like(name) || has_inner_whitespace(name)) return std::nullopt;
  return std::string(name);
}

namespace {

// A line the unittest runner writes around the tracebacks it reports: a
// verbose result ("test_x (pkg.Case.test_x) ... ok"), its count ("Ran 31
// tests in 0.004s") or its verdict ("FAILED (failures=3, errors=2)"). Apart
// from the tracebacks, after blank lines, these are the run's result.
bool is_unittest_runner_line(std::string_view line) {
  if (line.starts_with("Ran ")) {
    const std::size_t space = line.find(' ', 4);
    return space != std::string_view::npos && text::is_ascii_digits(line.substr(4, space - 4)) &&
           (line.substr(space).starts_with(" tests in ") || line.substr(space).starts_with(" test in "));
  }
  if (line.starts_with("FAILED (")) {
    return line.ends_with(')') && (contains(line, "failures=") || contains(line, "errors="));
  }
  const std::size_t dots = line.rfind(" ... ");
  if (dots == std::string_view::npos || line.find(" (") > dots || line.starts_with(' ')) return false;
  const std::string_view verdict = line.substr(dots + 5);
  return verdict == "ok" || verdict == "FAIL" || verdict == "ERROR" || verdict.starts_with("skipped") ||
         verdict == "expected failure" || verdict == "unexpected success";
}

bool has_unittest_runner_line(std::string_view text) {
  // One pass tells which of the words occur; only their lines are read.
  static constexpr std::string_view kWords[] = {" ... ", "Ran ", "FAILED ("};
  static const AhoCorasick& words = *new AhoCorasick({" ... ", "Ran ", "FAILED ("});
  const std::uint64_t found = words.occurring(text);
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    if (((found >> i) & 1) != 0 && text::any_line_containing(text, kWords[i], is_unittest_runner_line)) return true;
  }
  return false;
}

}  // namespace

Detection PythonTracebackPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.content;
  return {contains(text, kHeader) || contains(text, kFrameTail) || has_unittest_runner_line(text), kConfidence};
}

bool PythonTracebackPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  return profile.may_contain_any({kHeader, kFrameTail, " ... "}) || (profile.has_byte('R') && profile.may_contain("Ran ")) ||
         (profile.has_byte('F') && profile.has_byte('D') && profile.may_contain("FAILED ("));
}

std::optional<std::string> PythonTracebackPlugin::raised_name(std::string_view line) {
  if (auto type = extract_exception_type(line)) return type;
  // Any class can be raised: "KeyboardInterrupt" alone, "StopIteration",
  // "Exit: 1", "shop.errors.Declined: card refused".
  const std::string_view head = text::trim(line.substr(0, line.find(':')));
  if (head.empty() || !std::all_of(head.begin(), head.end(), [](char c) {
        return text::is_ascii_word_byte(static_cast<unsigned char>(c)) || c == '.';
      })) {
    return std::nullopt;
  }
  return std::string(head);
}

std::string PythonTracebackPlugin::dedupe_similar_exceptions(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  out.reserve(text.size());
  // A traceback runs from its header to its exception line, the first line
  // after the header that is not indented. Only a traceback equal to an
  // earlier one, frame for frame and to the last byte of its message, is
  // folded: two tests failing with one exception type are two failures.
  std::string block;
  std::string block_type;
  std::string_view block_exception;
  bool in_traceback = false;
  std::unordered_map<std::string, std::size_t> written;
  OrderedMap<std::size_t> counts;
  // Tracebacks that open a failure of their own: one joined to the one above
  // by a chaining line ("During handling of the above exception, ...", "The
  // above exception was the direct cause ...") is part of that failure.
  std::size_t failures = 0;
  bool folded = false;
  std::string_view last_filled;
  const auto flush = [&] {
    if (block.empty()) return;
    if (!block_type.empty()) ++counts.get_or_insert(block_type);
    std::size_t& seen = written[block];
    ++seen;
    if (seen == 1 || block_type.empty()) {
      out += block;
    } else {
      fmt::format_to(std::back_inserter(out), "[DUPLICATE] Similar {} #{}: {}\n", block_type, seen, block_exception);
      folded = true;
    }
    block.clear();
    block_type.clear();
  };

  for (std::string_view line : lines) {
    if (contains(line, kHeader)) {
      flush();
      if (!is_chaining_line(last_filled)) ++failures;
      append_line(block, line);
      block_exception = {};
      in_traceback = true;
    } else if (in_traceback) {
      append_line(block, line);
      if (!text::is_blank(line) && !text::is_ascii_whitespace(static_cast<unsigned char>(line.front()))) {
        block_type = raised_name(line).value_or(std::string());
        block_exception = line;
        last_filled = line;
        in_traceback = false;
        flush();
      }
    } else {
      append_line(out, line);
      if (!text::is_blank(line)) last_filled = line;
    }
  }
  flush();
  // One failure shown whole needs no count: its chain reads as it stands.
  if (failures > 1 || folded) out += infra_tools_common::exception_summary_line(counts);
  return out;
}

std::string PythonTracebackPlugin::compress_chained_exceptions(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t separators = 0;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (!contains(line, kChainedMark)) {
      append_line(out, line);
      continue;
    }
    ++separators;
    if (separators == 1) {
      append_line(out, line);
    } else if (separators == 2) {
      fmt::format_to(std::back_inserter(out), "[CHAINED] {} exceptions (see details below)\n", separators);
    }
  }
  return out;
}

std::string PythonTracebackPlugin::encode_records(std::string_view text, const DictionaryEngine& dict) {
  std::string out;
  out.reserve(text.size());
  bool in_traceback = false;
  // The path of the last frame record since a header record, which decompress
  // reads back the same way; behind a header kept as text no path is left out.
  std::string previous_path;
  bool may_elide = false;
  std::string path;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (contains(line, kHeader)) {
      // Only a bare header line becomes the record; text around it would be lost.
      may_elide = line == kHeader;
      if (may_elide) {
        out += "$PY|TB\n";
      } else {
        append_line(out, line);
      }
      previous_path.clear();
      in_traceback = true;
      continue;
    }
    if (!in_traceback) {
      append_line(out, line);
      continue;
    }
    // A record is written only where it costs less than the line it stands
    // for, in bytes and in tokens: one that saves nothing would only make the
    // line harder to read.
    if (auto record = frame_record(line, may_elide ? std::string_view(previous_path) : std::string_view(), dict,
                                   path)) {
      if (costs_no_more(*record, line)) {
        out += *record;
        if (may_elide) previous_path = path;
      } else {
        append_line(out, line);
      }
      continue;
    }
    if (contains(line, ": ")) {
      if (const auto caps = exception_re().captures(line); caps && caps->end() == line.size()) {
        in_traceback = false;
        const std::string_view type = caps->str(1);
        // The record spends six bytes more than ": " on its marks; only a
        // type a short package token replaces can make up for them, and only
        // where the token costs fewer model tokens than the name as well.
        if (!is_exception_like(type) && type.size() > kExceptionRecord.size() + kShortestPackageToken) {
          const std::string record = fmt::format("$PY|EX|{}|{}\n", dict.add_package(type), caps->str(2));
          if (costs_no_more(record, line)) {
            out += record;
            continue;
          }
        }
        append_line(out, line);
        continue;
      }
    }
    append_line(out, line);
  }
  return out;
}

// A run of tracebacks: a traceback starts within the input's first few lines
// and its last line is the exception line of one, below that traceback's
// last frame (only its indented source and caret lines between). Read in
// pieces, each piece would write a count of its own tracebacks as if it
// were the run's, and no two would agree.
bool PythonTracebackPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  constexpr std::size_t kLeadingLines = 8;
  std::vector<std::string_view> first = text::lines(head, text::LineBreaks::kLf);
  if (first.size() > kLeadingLines + 1) first.resize(kLeadingLines + 1);
  bool opens = false;
  for (std::size_t i = 0; i + 1 < first.size() && !opens; ++i) {
    opens = first[i] == kHeader && first[i + 1].starts_with(kFrameMark) && contains(first[i + 1], kFrameTail);
  }
  if (!opens) return false;
  const std::vector<std::string_view> last = text::lines(tail, text::LineBreaks::kLf);
  std::size_t end = last.size();
  while (end > 0 && text::is_blank(last[end - 1])) --end;
  if (end < 2) return false;
  const std::string_view exception = last[end - 1];
  if (text::is_ascii_whitespace(static_cast<unsigned char>(exception.front())) || !raised_name(exception)) {
    return false;
  }
  for (std::size_t i = end - 1; i-- > 0;) {
    const std::string_view line = last[i];
    if (line.starts_with(kFrameMark)) return contains(line, kFrameTail);
    if (!line.starts_with("    ")) return false;
  }
  return false;
}

PluginResult PythonTracebackPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                             Arena& /*arena*/) const {
  const std::string_view text = slice.content;
  const std::size_t headers = count_occurrences(text, kHeader);
  std::string first_pass;
  std::string_view source = text;
  if (headers >= 2) {
    first_pass = dedupe_similar_exceptions(text);
    source = first_pass;
  } else if (contains(text, kChainedMark)) {
    first_pass = compress_chained_exceptions(text);
    source = first_pass;
  }
  return CompressResult::single_text(prefer_non_expanding(text, encode_records(source, dict)), name());
}

std::optional<std::string> PythonTracebackPlugin::restore(std::string_view text, const Dictionary& dict) const {
  // The path of the last frame record since a header record: a record with an
  // empty path is a frame in that file.
  std::string previous_path;
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& out) {
    if (line == kTbRecord) {
      append_literal_line(out, kHeader, dict);
      previous_path.clear();
      return true;
    }
    if (line.starts_with(kFrameRecord)) {
      // Neither the function nor the path of a record holds a "|".
      const std::vector<std::string_view> fields = fields_of(line);
      if (fields.size() != 5 || !is_line_number(fields[2])) return false;
      if (fields[4].empty() && previous_path.empty()) return false;
      if (!fields[4].empty()) previous_path.assign(fields[4]);
      append_literal_line(out, fmt::format("  File \"{}\", line {}, in {}", previous_path, fields[2], fields[3]),
                          dict);
      return true;
    }
    if (line.starts_with(kExceptionRecord)) {
      const std::vector<std::string_view> fields = text::split_n(line, '|', 4);
      if (fields.size() != 4 || fields[2].empty()) return false;
      append_literal_line(out, fmt::format("{}: {}", fields[2], fields[3]), dict);
      return true;
    }
    return false;
  });
}

// A frame record without a path takes the path of the record above it, which
// a piece of a large text cut between the two would not hold: restore reads
// the whole text.
RestoreShapes PythonTracebackPlugin::restore_shapes() const { return {kRestored, {}, true}; }

}  // namespace brevitron
