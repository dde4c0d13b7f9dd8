#include "plugins/xcode_log_plugin/xcode_log_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/decimal.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker; applied to single lines.
const Regex& build_step_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<cmd>[A-Z][a-zA-Z0-9_]+)\s+(?P<dest>[^\s]+)(?:\s+(?P<src>[^\s]+))?\s+(?P<rest>\(in target.*)$)");
  return re;
}

const Regex& tool_invocation_re() {
  static const Regex& re =
      *new Regex(R"(^(?P<indent>\s*)(?P<bin>/Applications/Xcode\.app/[^\s]+|/usr/bin/[^\s]+)\s+(?P<args>.*)$)");
  return re;
}

const Regex& command_word_re() {
  static const Regex& re = *new Regex(R"(^[A-Z][a-zA-Z0-9_]+$)");
  return re;
}

const Regex& derived_data_hash_re() {
  static const Regex& re = *new Regex(R"(/DerivedData/[^/]+-[a-z0-9]+/)");
  return re;
}

// Findings, one a line, that make a text a shell linter's run.
constexpr std::size_t kMinShellLintLines = 5;
// Detection reads no further than this into a slice.
constexpr std::size_t kSampleLines = 20;
constexpr float kMinShare = 0.2F;
// Indents are rebuilt as spaces; a record claiming more than this is not one
// this plugin writes, and is left alone rather than grown into a huge line.
// Lines with deeper indents are kept as they are for the same reason.
constexpr std::uint64_t kMaxIndent = 4096;

constexpr std::string_view kRecordPrefix = "$XC|";
constexpr RestoreTrigger kRestored[] = {{kRecordPrefix, true}};
constexpr std::string_view kCdMarker = "cd ";
constexpr std::string_view kResponseFileMarker = "Using response file: ";

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool is_probe_line(std::string_view line) {
  return contains(line, "/dev/null") && (contains(line, "clang") || contains(line, "libtool"));
}

// Every line that counts for detection has one of these: the three words
// below, or the literal part of the build-step or tool-invocation pattern.
constexpr std::string_view kDetectionPhrases[] = {"xcodebuild",
                                                  "CompileC ",
                                                  "Linking ",
                                                  "(in target",
                                                  "/Applications/Xcode.app/",
                                                  "/usr/bin/",
                                                  "Command line invocation:",
                                                  "User defaults from command line:",
                                                  "Prepare packages",
                                                  "ComputeTargetDependencyGraph",
                                                  "note: Building targets in dependency order",
                                                  "The following build commands failed:",
                                                  "** ",
                                                  ".swift:"};

// The headings xcodebuild writes around its build steps, each a line of its own.
constexpr std::string_view kHeadingLines[] = {"Command line invocation:",
                                              "User defaults from command line:",
                                              "Prepare packages",
                                              "ComputeTargetDependencyGraph",
                                              "note: Building targets in dependency order",
                                              "The following build commands failed:"};

// A build step of any length, as the list of failed commands repeats it
// under its heading, indented: "\tCompileSwift normal arm64 /a/B.swift (in
// target 'B' from project 'B')".
const Regex& target_step_re() {
  static const Regex& re = *new Regex(R"(^\s*[A-Z][a-zA-Z0-9_]+\s.*\(in target '[^']*' from project '[^']*'\)\s*$)");
  return re;
}

// The closing banner: "** BUILD FAILED **", "** TEST SUCCEEDED **".
const Regex& result_banner_re() {
  static const Regex& re = *new Regex(R"(^\*\* (?:[A-Z]+ )+(?:SUCCEEDED|FAILED|INTERRUPTED) \*\*$)");
  return re;
}

// A diagnostic of the Swift compiler: "/path/File.swift:42:17: error: ...".
const Regex& swift_diagnostic_re() {
  static const Regex& re = *new Regex(R"(^\S[^:]*\.swift:\d+:\d+: (?:error|warning|note): )");
  return re;
}

const AhoCorasick& detection_phrases() {
  static const AhoCorasick& m =
      *new AhoCorasick(std::vector<std::string>(std::begin(kDetectionPhrases), std::end(kDetectionPhrases)));
  return m;
}

bool counts_for_detection(std::string_view line) {
  if (!detection_phrases().contains_any(line)) return false;
  const std::string_view trimmed = text::trim_end(line);
  return contains(line, "xcodebuild") || contains(line, "CompileC ") || contains(line, "Linking ") ||
         build_step_re().is_match(line) || tool_invocation_re().is_match(line) || target_step_re().is_match(line) ||
         std::find(std::begin(kHeadingLines), std::end(kHeadingLines), trimmed) != std::end(kHeadingLines) ||
         result_banner_re().is_match(trimmed) || swift_diagnostic_re().is_match(line);
}

std::size_t leading_whitespace_chars(std::string_view line) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < line.size(); ++count) {
    if (!text::is_unicode_whitespace(text::decode_at(line, pos))) break;
  }
  return count;
}

// The line as a record, or nullopt when the record would not rebuild it exactly
// (an indent of tabs or a run of blanks between fields, a "|" that would shift
// the fields after it, white space after a path).
std::optional<std::string> build_step_record(std::string_view line, const DictionaryEngine& dict) {
  const std::optional<Captures> c = build_step_re().captures(line);
  if (!c) return std::nullopt;
  const std::string_view cmd = c->str("cmd"), dest = c->str("dest"), rest = c->str("rest");
  const std::optional<std::string_view> src = c->name("src");
  const std::string rebuilt =
      src ? fmt::format("{} {} {} {}", cmd, dest, *src, rest) : fmt::format("{} {} {}", cmd, dest, rest);
  if (rebuilt != line || contains(dest, "|") || (src && contains(*src, "|"))) return std::nullopt;
  const std::string dest_token = dict.add_path_layered(dest);
  const std::string src_token = src ? dict.add_path_layered(*src) : std::string();
  return fmt::format("$XC|C|{}|{}|{}|{}\n", cmd, dest_token, src_token, dict.add_macro(rest));
}

std::optional<std::string> tool_invocation_record(std::string_view line, const DictionaryEngine& dict) {
  const std::optional<Captures> c = tool_invocation_re().captures(line);
  if (!c) return std::nullopt;
  const std::string_view indent = c->str("indent"), bin = c->str("bin"), args = c->str("args");
  const bool spaces_only = std::all_of(indent.begin(), indent.end(), [](char ch) { return ch == ' '; });
  if (!spaces_only || indent.size() > kMaxIndent || contains(bin, "|") ||
      fmt::format("{}{} {}", indent, bin, args) != line) {
    return std::nullopt;
  }
  const std::string bin_token = dict.add_path_layered(bin);
  return fmt::format("$XC|B|{}|{}|{}\n", indent.size(), bin_token, dict.add_macro(args));
}

// CD and RF records: a marker after the indent, then a path.
std::optional<std::string> marker_record(std::string_view line, std::string_view marker, std::string_view kind,
                                         const DictionaryEngine& dict) {
  const std::string_view head = text::trim_start(line);
  if (!head.starts_with(marker)) return std::nullopt;
  const std::size_t indent = leading_whitespace_chars(line);
  const std::string_view path = text::trim(head.substr(marker.size()));
  if (indent > kMaxIndent || fmt::format("{}{}{}", std::string(indent, ' '), marker, path) != line) {
    return std::nullopt;
  }
  return fmt::format("$XC|{}|{}|{}\n", kind, indent, dict.add_path_layered(path));
}

std::optional<std::uint64_t> parse_indent(std::string_view digits) {
  const std::optional<std::uint64_t> value = text::parse_decimal(digits);
  if (!value || *value > kMaxIndent) return std::nullopt;
  return value;
}

// The line a well-formed record stands for, or nullopt for any other line.
std::optional<std::string> rebuild_record(std::string_view line, const Dictionary& dict) {
  if (line.starts_with("$XC|C|")) {
    const std::vector<std::string_view> parts = text::split_n(line, '|', 6);
    if (parts.size() != 6 || !command_word_re().is_match(parts[2]) || parts[3].empty()) return std::nullopt;
    const std::string dest = dict.resolve_or_self(parts[3]);
    const std::string rest = dict.resolve_or_self(parts[5]);
    if (parts[4].empty()) return fmt::format("{} {} {}", parts[2], dest, rest);
    return fmt::format("{} {} {} {}", parts[2], dest, dict.resolve_or_self(parts[4]), rest);
  }
  if (line.starts_with("$XC|B|")) {
    const std::vector<std::string_view> parts = text::split_n(line, '|', 5);
    if (parts.size() != 5 || parts[3].empty()) return std::nullopt;
    const std::optional<std::uint64_t> indent = parse_indent(parts[2]);
    if (!indent) return std::nullopt;
    return fmt::format("{}{} {}", std::string(*indent, ' '), dict.resolve_or_self(parts[3]),
                       dict.resolve_or_self(parts[4]));
  }
  for (const auto& [prefix, marker] : {std::pair{std::string_view("$XC|CD|"), kCdMarker},
                                       std::pair{std::string_view("$XC|RF|"), kResponseFileMarker}}) {
    if (!line.starts_with(prefix)) continue;
    const std::vector<std::string_view> parts = text::split_n(line, '|', 4);
    if (parts.size() != 4) return std::nullopt;
    const std::optional<std::uint64_t> indent = parse_indent(parts[2]);
    if (!indent) return std::nullopt;
    return fmt::format("{}{}{}", std::string(*indent, ' '), marker, dict.resolve_or_self(parts[3]));
  }
  return std::nullopt;
}

}  // namespace

Detection XcodeLogPlugin::detect(const Slice& slice) const {
  std::size_t counted = 0;
  const std::size_t taken = text::for_each_head_line(slice.text(), text::LineBreaks::kLf, kSampleLines, [&](std::string_view line) {
    if (counts_for_detection(line)) ++counted;
  });
  if (taken == 0) return Detection{false, 0.0F};
  // A shell linter's findings share a compiler's shape, but no build.
  if (reads_as_shell_lint(slice.text(), kMinShellLintLines)) return Detection{false, 0.0F};
  const float share = static_cast<float>(counted) / static_cast<float>(taken);
  return Detection{share >= kMinShare, share};
}

// A slice without a line that counts has a share of 0, and every counting
// line holds one of the detection phrases.
bool XcodeLogPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  return std::any_of(std::begin(kDetectionPhrases), std::end(kDetectionPhrases),
                     [&](std::string_view phrase) { return profile.may_contain(phrase); });
}

PluginResult XcodeLogPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                      Arena& /*arena*/) const {
  const std::string_view content = slice.text();
  const std::vector<std::string_view> lines = text::lines(content, text::LineBreaks::kLf);
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    if (is_probe_line(line)) {
      std::size_t end = i + 1;
      while (end < lines.size() && is_probe_line(lines[end])) ++end;
      fmt::format_to(std::back_inserter(out), "$XC|PROBE|x{}\n", end - i);
      i = end;
      continue;
    }
    ++i;
    std::optional<std::string> record = build_step_record(line, dict);
    if (!record) record = tool_invocation_record(line, dict);
    if (!record) record = marker_record(line, kCdMarker, "CD", dict);
    if (!record) record = marker_record(line, kResponseFileMarker, "RF", dict);
    if (record) {
      out += *record;
    } else {
      out += line;
      out.push_back('\n');
    }
  }
  return CompressResult::single_text(prefer_non_expanding(content, std::move(out)), name());
}

std::optional<std::string> XcodeLogPlugin::restore(std::string_view text, const Dictionary& dict) const {
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& out) {
    const std::optional<std::string> rebuilt = rebuild_record(line, dict);
    if (!rebuilt) return false;
    append_literal_line(out, *rebuilt, dict);
    return true;
  });
}

RestoreShapes XcodeLogPlugin::restore_shapes() const { return {kRestored, {}, false}; }

std::string XcodeLogPlugin::normalize(std::string_view text) const {
  return derived_data_hash_re().replace_all(text, "/DerivedData/[PROJECT]/");
}

}  // namespace brevitron
