#include "plugins/dotnet_plugin/dotnet_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text/line_search.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker.
const Regex& stack_frame_re() {
  static const Regex& re = *new Regex(
      R"((?m)^\s*at\s+(?P<method>[\w\.<>]+)\((?P<args>.*)\)(?:\s+in\s+(?P<file>.*?):line\s+(?P<line>\d+))?)");
  return re;
}

const Regex& msbuild_error_re() {
  static const Regex& re =
      *new Regex(R"((?m)^(?P<file>.*)\((?P<line>\d+),(?P<col>\d+)\):\s+error\s+(?P<code>CS\d+):\s+(?P<msg>.*))");
  return re;
}

const Regex& user_path_re() {
  static const Regex& re = *new Regex(R"([a-zA-Z]:\\Users\\[^\\]+\\)");
  return re;
}

// Bytes that may belong to a `\s` character: ASCII white space, and every byte
// of a non-ASCII character (some of which are spaces).
bool may_be_space_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || text::is_ascii_whitespace(u);
}

// A necessary condition for `stack_frame_re()`: a frame's "at" stands at a
// line start or after white space, is followed by white space, and a "("
// comes later.
bool may_hold_stack_frame(std::string_view text) {
  for (std::size_t at = text.find("at"); at != std::string_view::npos; at = text.find("at", at + 1)) {
    if (at > 0 && !may_be_space_byte(text[at - 1])) continue;
    if (at + 2 < text.size() && may_be_space_byte(text[at + 2])) return text.find('(', at) != std::string_view::npos;
  }
  return false;
}

// MSBuild's closing summary: "Build FAILED." or "Build succeeded.", the
// "N Warning(s)" and "N Error(s)" counts and "Time Elapsed ...". It follows
// the build after blank lines and is the build's result.
bool is_msbuild_summary_line(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t == "Build FAILED." || t == "Build succeeded." || t.starts_with("Time Elapsed ")) return true;
  for (std::string_view count : {std::string_view(" Warning(s)"), std::string_view(" Error(s)")}) {
    if (!t.ends_with(count)) continue;
    const std::string_view number = t.substr(0, t.size() - count.size());
    return text::is_ascii_digits(number);
  }
  return false;
}

bool has_msbuild_summary(std::string_view text) {
  // One pass tells which of the words occur; only their lines are read.
  static constexpr std::string_view kWords[] = {"Build FAILED.", "Build succeeded.", "Warning(s)", "Error(s)",
                                                "Time Elapsed "};
  static const AhoCorasick& words =
      *new AhoCorasick({"Build FAILED.", "Build succeeded.", "Warning(s)", "Error(s)", "Time Elapsed "});
  const std::uint64_t found = words.occurring(text);
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    if (((found >> i) & 1) != 0 && text::any_line_containing(text, kWords[i], is_msbuild_summary_line)) return true;
  }
  return false;
}

}  // namespace

Detection DotNetPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  float score = 0.0F;
  if (text.contains("System.") || text.contains("Microsoft.")) score = 0.3F;
  if (may_hold_stack_frame(text) && stack_frame_re().is_match(text)) score += 0.4F;
  // The compiler error's literals, rarest first ("error" starts with a common letter).
  if (text.contains("):") && text.contains("CS") && text.contains("error") && msbuild_error_re().is_match(text)) {
    score += 0.5F;
  }
  if (has_msbuild_summary(text)) score += 0.6F;
  // "System." alone sits exactly at the threshold and is not a match.
  return Detection{score > 0.3F, score < 1.0F ? score : 1.0F};
}

// "System." alone stays at the bar, so a match needs a frame, a compiler
// error or MSBuild's summary. A frame's "at" is followed by `\s`: ASCII white space or a non-ASCII
// space character, whose first byte is one of the four below. A compiler
// error holds "):", "error" and "CS" in this case.
bool DotNetPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  const bool may_frame = profile.has_byte('(') &&
                         profile.may_contain_any({"at ", "at\t", "at\n", "at\v", "at\f", "at\r", "at\xC2", "at\xE1",
                                                  "at\xE2", "at\xE3"});
  return may_frame || (profile.may_contain("):") && profile.may_contain("error") && profile.may_contain("CS")) ||
         profile.may_contain_any({"Build FAILED.", "Build succeeded.", "Warning(s)", "Error(s)", "Time Elapsed "});
}

namespace {

// The text with every stack-frame line rebuilt; every line then ends with an LF.
std::string compact_stack_frames(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (const std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::optional<Captures> c = stack_frame_re().captures(line);
    if (!c || c->start() != 0) {
      out += line;
      out.push_back('\n');
      continue;
    }
    fmt::format_to(std::back_inserter(out), "  at {}(...)", c->str("method"));
    const std::string_view file = c->str("file");
    const std::string_view line_number = c->str("line");
    if (!file.empty() && !line_number.empty()) {
      fmt::format_to(std::back_inserter(out), " in {}:line {}", file, line_number);
    } else if (!file.empty()) {
      fmt::format_to(std::back_inserter(out), " in {}", file);
    }
    out.push_back('\n');
  }
  return out;
}

// Every C# error line with one blank after "):", after "error" and after the code.
std::string canonical_msbuild_errors(std::string_view text) {
  return msbuild_error_re().replace_all(text, [](const Captures& c) {
    return fmt::format("{}({},{}): error {}: {}", c.str("file"), c.str("line"), c.str("col"), c.str("code"),
                       c.str("msg"));
  });
}

}  // namespace

PluginResult DotNetPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  std::string text(slice.text());
  if (compact_frames_ && stack_frame_re().is_match(text)) text = compact_stack_frames(text);
  if (rewrite_msbuild_errors_ && msbuild_error_re().is_match(text)) text = canonical_msbuild_errors(text);
  return CompressResult::single_text(std::move(text), name());
}

std::string DotNetPlugin::normalize(std::string_view text) const {
  return user_path_re().replace_all(text, [](const Captures&) { return std::string(R"(C:\Users\[USER]\)"); });
}

}  // namespace brevitron
