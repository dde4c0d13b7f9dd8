#include "plugins/node_error_plugin/node_error_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/record_cost.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace brevitron {
namespace {

constexpr RestoreTrigger kRestored[] = {{"$ND|", true}};

// Detection reads no further than this into a slice.
constexpr std::size_t kSampleLines = 10;
constexpr float kHeadConfidence = 0.8F;
constexpr float kMatchShare = 0.4F;

constexpr std::string_view kAnonymous = "<anonymous>";
// The indent that most frames carry gets a one-byte code.
constexpr std::string_view kUsualIndent = "    ";

// Applied to one line at a time, so "^" and "$" are the line's ends. Compiled
// once, then shared read-only.
const Regex& exception_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<prefix>\(node:\d+\)\s*)?(?P<class>[A-Z]\w*(?:Error|Exception|Warning)): (?P<msg>.*)$)");
  return re;
}

const Regex& frame_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<indent>\s*)at (?P<func>[^\s]+) \((?P<file>(?:[A-Za-z]:\\?)?[^:]+)(?::(?P<line>\d+):(?P<col>\d+))?\)$)");
  return re;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// Classes that every reader knows stay as they are; other warnings are
// registered names.
bool keeps_class(std::string_view cls) {
  return cls.ends_with("Error") || cls.ends_with("Exception") || cls == "DeprecationWarning" ||
         cls == "UnhandledPromiseRejectionWarning";
}

// The pattern is anchored and opens with "(" or an ASCII capital, and the
// class name runs straight into ": ".
bool may_be_exception(std::string_view line) {
  if (line.empty() || !(text::is_ascii_upper(line[0]) || line[0] == '(')) return false;
  return contains(line, "Error: ") || contains(line, "Exception: ") || contains(line, "Warning: ");
}

std::optional<Captures> exception_match(std::string_view line) {
  if (!may_be_exception(line)) return std::nullopt;
  return exception_re().captures(line);
}

// After the indent the pattern needs "at " at once, and after that a space
// and "(" (a frame without them, as other runtimes print, is no match). The
// indent is taken whole (a blank is no "a"), so past ASCII blanks the next
// byte must be "a"; a byte outside ASCII may be a Unicode blank and is left
// to the pattern.
bool may_be_frame(std::string_view line) {
  if (!line.ends_with(')')) return false;
  std::size_t at = 0;
  while (at < line.size() && text::is_ascii_whitespace(static_cast<unsigned char>(line[at]))) ++at;
  if (at < line.size() && static_cast<unsigned char>(line[at]) >= 0x80) {
    const std::size_t word = line.find("at ", at);
    return word != std::string_view::npos && line.find(" (", word + 3) != std::string_view::npos;
  }
  return line.substr(at).starts_with("at ") && line.find(" (", at + 3) != std::string_view::npos;
}

std::optional<Captures> frame_match(std::string_view line) {
  if (!may_be_frame(line)) return std::nullopt;
  return frame_re().captures(line);
}

}  // namespace

Detection NodeErrorPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.content;
  std::size_t hits = 0;
  bool saw_exception = false;
  const std::size_t taken = text::for_each_head_line(text, text::LineBreaks::kLf, kSampleLines, [&](std::string_view line) {
    if (exception_match(line)) {
      ++hits;
      saw_exception = true;
    } else if (frame_match(line)) {
      ++hits;
    }
  });
  if (taken == 0) return {false, kHeadConfidence};
  if (saw_exception && hits >= 2) return {true, kHeadConfidence};
  const float share = static_cast<float>(hits) / static_cast<float>(taken);
  return {share >= kMatchShare, share};
}

// A match needs a line taken by one of the two patterns: an exception line
// holds its class's suffix and ": ", a frame line "at ", " (" and ")".
bool NodeErrorPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  return profile.may_contain_any({"Error: ", "Exception: ", "Warning: "}) ||
         (profile.may_contain("at ") && profile.may_contain(" (") && profile.has_byte(')'));
}

std::optional<std::string> NodeErrorPlugin::encode_line(std::string_view line, const DictionaryEngine& dict) {
  if (const auto caps = exception_match(line)) {
    const std::string_view cls = caps->str("class");
    // The process prefix ("(node:4711) ") rides in the class field, which
    // decompress writes back as it stands, so the line comes back whole.
    const std::string cls_text = keeps_class(cls) ? std::string(cls) : dict.add_package(cls);
    return fmt::format("$ND|EX|{}{}|{}\n", caps->str("prefix"), cls_text, caps->str("msg"));
  }
  const auto caps = frame_match(line);
  if (!caps) return std::nullopt;
  const std::string_view func = caps->str("func");
  const std::string_view file = caps->str("file");
  // Fields are split at "|" on the way back; such a frame stays as it is.
  if (contains(func, "|") || contains(file, "|")) return std::nullopt;
  const std::string_view indent = caps->str("indent");
  const std::string indent_code = indent == kUsualIndent ? std::string("4") : fmt::format("\"{}\"", indent);
  const std::string file_text = file == kAnonymous ? std::string(file) : dict.add_path_layered(file);
  if (caps->name("line")) {
    return fmt::format("$ND|FL|{}|{}|{}|{}|{}\n", indent_code, func, file_text, caps->str("line"), caps->str("col"));
  }
  return fmt::format("$ND|FL|{}|{}|{}\n", indent_code, func, file_text);
}

PluginResult NodeErrorPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                       Arena& /*arena*/) const {
  std::string out;
  out.reserve(slice.content.size());
  for (std::string_view line : text::lines(slice.content, text::LineBreaks::kLf)) {
    // A record that costs more than its line, in bytes or in tokens (an
    // exception line's record spends six bytes on its marks), would only make
    // the line harder to read.
    if (auto record = encode_line(line, dict); record && costs_no_more(*record, line)) {
      out += *record;
    } else {
      out += line;
      out.push_back('\n');
    }
  }
  return CompressResult::single_text(prefer_non_expanding(slice.content, std::move(out)), name());
}

std::optional<std::string> NodeErrorPlugin::restore(std::string_view text, const Dictionary& dict) const {
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& out) {
    if (line.starts_with("$ND|EX|")) {
      const std::vector<std::string_view> pieces = text::split_n(line, '|', 4);
      if (pieces.size() != 4) return false;
      append_literal_line(out, fmt::format("{}: {}", pieces[2], pieces[3]), dict);
      return true;
    }
    if (!line.starts_with("$ND|FL|")) return false;
    const std::vector<std::string_view> pieces = text::split_n(line, '|', 7);
    if (pieces.size() != 5 && pieces.size() != 7) return false;
    std::string_view indent = pieces[2];
    if (indent == "4") {
      indent = kUsualIndent;
    } else if (indent.size() >= 2 && indent.front() == '"' && indent.back() == '"') {
      indent = indent.substr(1, indent.size() - 2);
    } else {
      return false;
    }
    if (pieces.size() == 7) {
      append_literal_line(out, fmt::format("{}at {} ({}:{}:{})", indent, pieces[3], pieces[4], pieces[5], pieces[6]),
                          dict);
    } else {
      append_literal_line(out, fmt::format("{}at {} ({})", indent, pieces[3], pieces[4]), dict);
    }
    return true;
  });
}

RestoreShapes NodeErrorPlugin::restore_shapes() const { return {kRestored, {}, false}; }

}  // namespace brevitron
