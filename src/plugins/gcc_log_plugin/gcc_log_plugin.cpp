#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/timestamp_converter/timestamp_converter.hpp"
#include "core/utils/roi.hpp"
#include "plugins/gcc_log_plugin/line_scan.hpp"
#include "plugins/gcc_log_plugin/literal_set.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

namespace brevitron {
namespace gcc_log {

// None of these carries a multi-line flag: "^" and "$" are the ends of the
// searched text, so on a whole slice they only hit its first or last line.
const Regex& make_dir_re() {
  static const Regex& re =
      *new Regex(R"((?:^|\]\s*)make\[(?P<lv>\d+)\]: (?:Entering|Leaving) directory '(?P<dir>.*)')");
  return re;
}

const Regex& progress_re() {
  static const Regex& re = *new Regex(R"((?:^|\]\s*)\[\s*\d+%\s*\])");
  return re;
}

// The file name may start with a blank, so the blanks after a "]" can be split
// in as many ways as there are blanks, each scanning the rest of the line; the
// look-ahead checks that rest once. A "]" followed by blanks ends a prefix
// ("[ 40%] ", "[build] "); a bracketed word inside a name, between bytes that
// are no blanks ("/home/u/gen[2]/src/a.c"), is part of the name.
const Regex& diagnostic_re() {
  static const Regex& re = *new Regex(
      R"((?:^|\](?=\s*+(?:[A-Za-z]:\\?)?(?:[^:\n\[\]]|(?<=[^\s\[\]])\[[^:\n\[\]\s]*+\](?=[^\s:\[\]]))*+:\d+:\d+:\s*(?:error|warning|note|fatal error): .*$)\s*)(?P<file>(?:[A-Za-z]:\\?)?(?:[^:\n\[\]]|(?<=[^\s\[\]])\[[^:\n\[\]\s]*+\](?=[^\s:\[\]]))+):(?P<line>\d+):(?P<col>\d+):\s*(?P<lvl>error|warning|note|fatal error): (?P<msg>.*)$)");
  return re;
}

const Regex& ninja_progress_re() {
  static const Regex& re = *new Regex(R"(^\[(?P<step>\d+/\d+)\]\s+(?P<msg>.+)$)");
  return re;
}

const Regex& size_header_re() {
  static const Regex& re = *new Regex(R"(^\s*text\s+data\s+bss\s+dec\s+hex\s+(?:filename|file)\s*$)");
  return re;
}

const Regex& size_row_re() {
  static const Regex& re = *new Regex(R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+([0-9a-fA-F]+)\s+(.+)$)");
  return re;
}

const Regex& binutils_section_header_re() {
  static const Regex& re = *new Regex(R"(^(?:Sections:|Idx\s+Name\s+Size|Symbol table|[Tt]he \S+ sections are))");
  return re;
}

const Regex& readelf_section_header_re() {
  static const Regex& re = *new Regex(R"(^(?:Section Headers:|\[Nr\]\s+Name\s+Type))");
  return re;
}

const AhoCorasick& ac_markers() {
  static const AhoCorasick& ac = *new AhoCorasick({"error:", "warning:", "note:", "fatal error:"});
  return ac;
}

// "fatal error:" holds "error:".
bool holds_marker(std::string_view text) {
  return text.contains("error:") || text.contains("warning:") || text.contains("note:");
}

}  // namespace gcc_log

namespace {

using namespace gcc_log;

// Evidence weights of the detector, added in the order they are tested.
constexpr float kCompilerWeight = 0.8F;
constexpr float kMakeDirWeight = 0.8F;
constexpr float kProgressWeight = 0.3F;
constexpr float kCmakeCtestWeight = 0.4F;
constexpr float kNinjaWeight = 0.5F;
constexpr float kCmakeBuildWeight = 0.5F;
constexpr float kDiagnosticWeight = 0.8F;
constexpr float kMarkerWeight = 0.5F;
// Entries that make a text of names, sizes or long entries a listing rather
// than a few lines of a run.
constexpr std::size_t kMinListingLines = 5;
constexpr float kLongRunWeight = 1.0F;
constexpr float kShortNmRunWeight = 0.35F;
constexpr float kShortObjdumpRunWeight = 0.4F;
constexpr float kObjdumpBlockWeight = 0.9F;
constexpr float kSymbolTableWeight = 0.4F;
constexpr float kArWeight = 0.7F;
constexpr float kTableHeaderWeight = 0.9F;
constexpr float kSizeRowWeight = 0.4F;
// A progress line alone scores exactly this and must not match.
constexpr float kMatchThreshold = 0.3F;
// The confidence is the score capped at this.
constexpr float kFullConfidence = 1.0F;
// A run of three symbol lines is decisive; two are only a hint.
constexpr std::size_t kDecisiveRun = 3;

// The literals the detector's tests depend on, looked for in one pass over
// the slice: a test whose literals are absent cannot succeed and is skipped.
constexpr std::array<std::string_view, 25> kDetectLiterals = {
    // kGcc, kGxx, kMakeDir
    "gcc", "g++", "make[",
    // kCmakeCtestPhrases
    "Configuring done", "Generating done", "Build files have been written to:", "CMake Error",
    "Configuring incomplete", "CMake Generate step failed", "The following tests FAILED:",
    "Errors while running CTest", "Test #",
    // kCmakeBuildPhrases
    "] Building CXX object", "] Building C object", "] Linking CXX",
    // kMarkers: ac_markers() ("fatal error:" holds "error:")
    "error:", "warning:", "note:",
    // kDisasmHeader, kLabelEnd, kRelocHeaders, kSymbolTable, kArAdded, kBss
    "Disassembly of section ", ">:", "RELOCATION RECORDS FOR [", "Relocation section '", "SYMBOL TABLE:", "a - ",
    "bss"};

constexpr std::uint64_t bits(std::size_t first, std::size_t count = 1) {
  return ((std::uint64_t{1} << count) - 1) << first;
}
constexpr std::uint64_t kGcc = bits(0), kGxx = bits(1), kMakeDir = bits(2), kCmakeCtestPhrases = bits(3, 9),
                        kCmakeBuildPhrases = bits(12, 3), kMarkers = bits(15, 3), kDisasmHeader = bits(18),
                        kLabelEnd = bits(19), kRelocHeaders = bits(20, 2), kSymbolTable = bits(22),
                        kArAdded = bits(23), kBss = bits(24);

const LiteralSet& detect_literals() {
  static const LiteralSet& set = *new LiteralSet({kDetectLiterals.begin(), kDetectLiterals.end()});
  return set;
}

// The text after the last line feed (all of it when it has none).
std::string_view last_line(std::string_view text) {
  const std::size_t lf = text.rfind('\n');
  return lf == std::string_view::npos ? text : text.substr(lf + 1);
}

// The last `count` lines of `text` (all of it when it has fewer).
std::string_view last_lines(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  for (std::size_t i = 0; i < count && start != std::string_view::npos && start > 0; ++i) {
    start = text.rfind('\n', start - 1);
  }
  return start == std::string_view::npos ? text : text.substr(start);
}

// A necessary condition for progress_re(): a "[" that opens the text, or
// one after a "]" and blanks only. Blanks are Unicode ones too, so any byte
// outside ASCII may be one here. Test logs hold progress percentages after
// words ("PASSED   [ 11%]"), where the pattern would be tried from each "]".
bool may_hold_progress(std::string_view text) {
  if (text.starts_with('[')) return true;
  const auto may_be_blank = [](char c) { return static_cast<unsigned char>(c) >= 0x80 || text::is_ascii_whitespace(c); };
  for (std::size_t close = text.find(']'); close != std::string_view::npos; close = text.find(']', close + 1)) {
    std::size_t next = close + 1;
    while (next < text.size() && may_be_blank(text[next])) ++next;
    if (next < text.size() && text[next] == '[') return true;
  }
  return false;
}

// Every weight is positive, and adding a positive float to a sum of 1 or more
// leaves it at 1 or more: from there the reported confidence is 1 and the
// slice matches whatever else holds, so the remaining tests are skipped.
bool saturated(float score) { return score >= kFullConfidence; }

// Adds to `score` in table order: float sums depend on it. Stops once the
// score is saturated.
void add_binutils_evidence(std::string_view text, std::uint64_t present, float& score) {
  const BinutilsLiterals literals{(present & kDisasmHeader) != 0, (present & kLabelEnd) != 0,
                                  (present & kRelocHeaders) != 0, (present & kArAdded) != 0, (present & kBss) != 0};
  // The tests that walk every line share one walk.
  const BinutilsEvidence evidence = read_binutils_evidence(text, literals);
  const auto add_run = [&score](std::size_t run, float short_weight) {
    if (run >= 2) score += run >= kDecisiveRun ? kLongRunWeight : short_weight;
  };
  add_run(evidence.nm_run, kShortNmRunWeight);
  if (saturated(score)) return;
  add_run(evidence.objdump_run, kShortObjdumpRunWeight);
  if (saturated(score)) return;
  if (evidence.disasm_block) score += kObjdumpBlockWeight;
  if (saturated(score)) return;
  if (has_objdump_reloc_block(text, literals)) score += kObjdumpBlockWeight;
  if ((present & kSymbolTable) != 0) score += kSymbolTableWeight;
  if (saturated(score)) return;
  if (evidence.ar_members) score += kArWeight;
  if (saturated(score)) return;
  if (has_ar_create_block(text, literals).found) score += kArWeight;
  // One weight per header line, in line order.
  for (std::size_t i = 0; i < evidence.table_headers && !saturated(score); ++i) score += kTableHeaderWeight;
  if (saturated(score) || !evidence.size_header) return;
  for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (size_row_re().is_match(line)) score += kSizeRowWeight;
    return !saturated(score);
  });
}

// Whether a text of two lines or more may hold the evidence that spans lines:
// two symbol rows of nm or objdump, two function labels or three instructions
// of a disassembly, archive members, an archive being created, a relocation
// table (its header and a row). Each second row opens right after a line
// feed: an nm row with a lower-case hex digit or a blank, an objdump row or an
// instruction after white space (ASCII, or Unicode, whose UTF-8 starts with
// one of 0xC2, 0xE1, 0xE2, 0xE3) or with a hex digit. A label ends in ">:", a
// member in one of its extensions. The most frequent openings come first.
bool may_hold_object_tool_rows(const SliceProfile& profile) {
  if (profile.may_contain_any({"\n ", "\n\t", "\n1", "\n2", "\n0", "\n3", "\n4", "\n5", "\n6", "\n7", "\n8", "\n9",
                               "\na", "\nb", "\nc", "\nd", "\ne", "\nf", "\n\v", "\n\f", "\n\r"})) {
    return true;
  }
  if (profile.has_byte(0xC2) || profile.has_byte(0xE1) || profile.has_byte(0xE2) || profile.has_byte(0xE3)) return true;
  return profile.may_contain_any(
      {">:", "a - ", "RELOCATION RECORDS FOR [", "Relocation section '", ".o", ".a", ".c", ".s", ".l"});
}

// Words of a failure report. The object-file records keep only the rows of the
// block they recognise, so a slice that also reports a failure (a test's panic
// above a backtrace whose numbered frames read like disassembly) would lose it.
bool reports_failure(std::string_view text) {
  static const AhoCorasick& words =
      *new AhoCorasick({"panicked at", "error:", "error[E", "FAILED", "Traceback (most recent call last)"});
  return words.contains_any(text);
}

bool is_ascii_word_byte(char c) {
  return text::is_ascii_word_byte(static_cast<unsigned char>(c));
}

// A package version standing after the compiler's name, as package tools
// list it ("gcc  4:12.2.0-3  amd64", "Unpacking gcc (4:12.2.0-3) ...",
// "gcc (Debian 12.2.0-14) 12.2.0"): it opens with a digit or a parenthesis,
// and what follows its last dot opens with a digit, where a file named on a
// command line ends in an extension ("gcc 1.c").
bool is_version_word(std::string_view word) {
  if (word.starts_with('(')) return true;
  if (word.empty() || !text::is_ascii_digit(word.front()) || word.contains('/')) return false;
  const std::size_t dot = word.rfind('.');
  return dot != std::string_view::npos && dot + 1 < word.size() && text::is_ascii_digit(word[dot + 1]);
}

// Whether what stands before byte `at` on its line is a field label of a
// package record ("Source: gcc-12", "Package: g++" in dpkg -s or apt show):
// a word of letters, digits and dashes, a colon and blanks.
bool follows_field_label(std::string_view text, std::size_t at) {
  const std::size_t lf = text.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t line_start = (lf == std::string_view::npos || at == 0) ? 0 : lf + 1;
  std::string_view before = text.substr(line_start, at - line_start);
  const std::size_t label_end = before.find(':');
  if (label_end == std::string_view::npos || label_end == 0 || !text::trim(before.substr(label_end + 1)).empty() ||
      before.size() == label_end + 1) {
    return false;
  }
  before = before.substr(0, label_end);
  return text::is_ascii_letter(before.front()) && std::all_of(before.begin(), before.end(), [](char c) {
           return text::is_ascii_alnum(c) || c == '-';
         });
}

// Whether the compiler name at [start, end) of `text` is run as a command:
// it starts a word (a path or a target prefix such as "x86_64-linux-gnu-"
// may stand before it), and an optional version suffix ("-12") is followed
// by the end of its line, a ":" (the driver's own messages), or a blank and
// an option or a file ("gcc -c", "g++ main.cpp"). Prose that names the
// compiler ("compiled by gcc (Debian 12.2.0)") is no build. Bytes outside
// ASCII neither join nor split a word.
bool runs_compiler(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0 && is_ascii_word_byte(text[start - 1])) return false;
  if (follows_field_label(text, start)) return false;
  if (end < text.size() && text[end] == '-') {
    std::size_t digits = end + 1;
    while (digits < text.size() && text::is_ascii_digit(text[digits])) ++digits;
    if (digits > end + 1) end = digits;
  }
  if (end == text.size()) return true;
  const char next = text[end];
  if (next == '\n' || next == '\r' || next == ':' || static_cast<unsigned char>(next) >= 0x80) return true;
  if (next != ' ' && next != '\t') return false;
  std::size_t word = end;
  while (word < text.size() && (text[word] == ' ' || text[word] == '\t')) ++word;
  if (word == text.size()) return true;
  if (text[word] == '-' || text[word] == '\n' || text[word] == '\r') return true;
  const std::size_t word_end = std::min(text.find_first_of(" \t\r\n", word), text.size());
  const std::string_view argument = text.substr(word, word_end - word);
  if (is_version_word(argument)) return false;
  return argument.contains('.') || argument.contains('/');
}

bool names_running_compiler(std::string_view text) {
  for (const std::string_view name : {std::string_view("gcc"), std::string_view("g++")}) {
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
      if (runs_compiler(text, at, at + name.size())) return true;
    }
  }
  return false;
}

// Sources of other languages whose compilers and checkers write diagnostics
// in the same "file:line:col: error:" shape; such lines are no C or C++ build.
bool names_foreign_source(std::string_view line) {
  static const AhoCorasick& extensions = *new AhoCorasick({".swift:", ".java:", ".kt:", ".py:"});
  return extensions.contains_any(line);
}

// The line of `text` around byte `at`, without its line feed.
std::string_view line_around(std::string_view text, std::size_t at) {
  const std::size_t lf_before = text.rfind('\n', at);
  const std::size_t start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
  const std::size_t end = std::min(text.find('\n', at), text.size());
  return text.substr(start, end - start);
}

// Whether a diagnostic level marker stands where a compiler writes one:
// after a position or a tool name on its line ("a.c:3:1: error:",
// "collect2: error:", "[ 45%] ... warning:"). A line that opens with the
// marker is how version control and package tools report ("error: Unable to
// fully sync the tree."), and a marker after another language's source is
// that language's diagnostic.
bool has_compiler_marker(std::string_view text) {
  for (std::size_t from = 0; from < text.size();) {
    const std::optional<PatternMatch> match = ac_markers().find(text, from);
    if (!match) return false;
    from = match->end;
    const std::string_view line = line_around(text, match->start);
    const std::size_t in_line = match->start - static_cast<std::size_t>(line.data() - text.data());
    if (text::trim(line.substr(0, in_line)).empty() || names_foreign_source(line)) continue;
    return true;
  }
  return false;
}

// gcc's "src/a.c: In function 'f':", naming where the diagnostics below it stand.
bool is_function_scope_line(std::string_view line) {
  if (!line.ends_with(':')) return false;
  constexpr std::string_view kScopes[] = {": In function ", ": In member function ", ": In static member function ",
                                          ": In constructor ", ": In destructor ", ": At top level:"};
  return std::any_of(std::begin(kScopes), std::end(kScopes), [&](std::string_view scope) {
    return line.contains(scope);
  });
}

// Whether `next` is `line` with its result after " - " ("-- Performing Test X"
// then "-- Performing Test X - Success"), as CMake reports each probe.
bool opens_with_its_result(std::string_view line, std::string_view next) {
  return text::trim_start(line).starts_with("-- ") && next.size() > line.size() + 3 && next.starts_with(line) &&
         next.substr(line.size()).starts_with(" - ");
}

void write_context_notice(std::size_t& omitted, std::string& out) {
  if (omitted == 0) return;
  fmt::format_to(std::back_inserter(out), "[DIAG] {} context lines omitted\n", omitted);
  omitted = 0;
}

PluginResult compress_slice(const Slice& slice, const DictionaryEngine& dict, Arena& arena,
                            TimestampConverter* converter) {
  const std::string_view text = GccLogPlugin::normalize_crlf(slice.text(), arena);
  // Another command after a prompt ("$ cat report.xml") comes back as
  // written, and the build's summary stays above it.
  static const AhoCorasick& own_words = *new AhoCorasick(
      {"gcc", "g++", "clang", "make", "cmake", "ninja", "ctest", " error: ", " warning: ", "ld returned",
       "undefined reference"});
  const auto is_build_part = [](std::string_view part) { return own_words.contains_any(part); };
  return CompressResult::single_text(
      infra_tools_common::compact_own_parts(
          text, is_build_part,
          [&](std::string_view part) { return GccLogPlugin::compress_text(part, dict, arena, converter); }),
      "gcc_log");
}

// A case-sensitive literal one of detect's tests needs, looked up only where
// every byte of `gate` occurs (the bytes are the literal's own, or those of
// the line it stands in).
struct GatedLiteral {
  std::string_view gate;
  std::string_view literal;
};

// Any test other than the object-tool rows and Ninja's progress that lifts the
// score above the threshold needs one of these (a progress line alone stays
// at it). "to:" and "FAILED:" stand for the CMake and CTest phrases that end
// with them, "CTest" for "Errors while running CTest", "Section" for the
// section table headers.
constexpr GatedLiteral kScoringLiterals[] = {
    {":F", "FAILED:"},
    {":w", "warning:"},
    {":", "error:"},
    {":", "note:"},
    {":", "to:"},
    {"]k", "make["},
    {"]B", "] Building C"},
    {"]X", "] Linking CXX"},
    {"]N", "[Nr]"},
    {"C", "CMake "},
    {"C", "Configuring "},
    {"C", "CTest"},
    {"S", "Section"},
    {"S", "Symbol table"},
    {"S", "SYMBOL TABLE:"},
    {"+", "g++"},
    {"#", "Test #"},
    {"Gg", "Generating done"},
    {"Ix", "Idx"},
    {"Dy", "Disassembly of section "},
    {"g", "gcc"},
    {"b", "bss"},
    {"s", " sections are"},
};

}  // namespace

RestoreShapes GccLogPlugin::restore_shapes() const {
  static constexpr RestoreTrigger kPipelineRecords[] = {kPipelineTagTrigger, kInlinePathsTrigger};
  return {{}, kPipelineRecords, false};
}

Detection GccLogPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  const std::uint64_t present = detect_literals().present(text);
  float score = 0.0F;
  // Each pattern runs only where a literal that every one of its matches
  // holds is present; most slices hold none, and the score is unchanged.
  // A compiler counts only where "gcc" or "g++" names one being run, and
  // either literal's presence gates that look.
  if ((present & (kGcc | kGxx)) != 0 && names_running_compiler(text)) score += kCompilerWeight;
  if ((present & kMakeDir) != 0 && make_dir_re().is_match(text)) score += kMakeDirWeight;
  if (text.contains('%') && may_hold_progress(text) && progress_re().is_match(text)) score += kProgressWeight;
  if ((present & kCmakeCtestPhrases) != 0) score += kCmakeCtestWeight;
  // Anchored at the start of the slice: "^" is not multi-line here.
  if (text.starts_with('[') && ninja_progress_re().is_match(text)) score += kNinjaWeight;
  if ((present & kCmakeBuildPhrases) != 0) score += kCmakeBuildWeight;
  // A diagnostic match ends at the end of the slice ("$" is end-only), and
  // neither its level, its ": " nor its message crosses a line feed ("." stops
  // at it, LF being PCRE2's newline here), so the last line holds a marker; a
  // text of one line holds the one found (and a forward search for the line
  // feed tells so faster than the backward one, which crosses the whole line).
  const bool has_marker = (present & kMarkers) != 0;
  if (has_marker && !saturated(score) && (!text.contains('\n') || holds_marker(last_line(text))) &&
      !names_foreign_source(last_lines(text, 2)) && matches_diagnostic(text)) {
    score += kDiagnosticWeight;
  }
  if (has_marker && has_compiler_marker(text)) score += kMarkerWeight;
  if (!saturated(score)) add_binutils_evidence(text, present, score);
  // A listing names a "cmake" directory or an "objdump" binary, but runs no build.
  if (score > kMatchThreshold && !reads_as_listing(text, kMinListingLines) &&
      !reads_as_shell_lint(text, kMinListingLines) && !reads_as_package_output(text)) {
    return {true, std::min(score, kFullConfidence)};
  }
  return {false, std::min(score, kFullConfidence)};
}

namespace {

// The filled line after the first one; empty when there is none.
std::string_view second_filled_line(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  const std::size_t lf = trimmed.find('\n');
  return lf == std::string_view::npos ? std::string_view() : first_filled_line(trimmed.substr(lf + 1));
}

// Ninja's "3/40" of a step line ("[3/40] Building C object a.o"); none for any other line.
std::optional<std::string_view> ninja_step(std::string_view line) {
  if (!line.starts_with('[')) return std::nullopt;
  const std::optional<Captures> c = ninja_progress_re().captures(line);
  if (!c) return std::nullopt;
  static const std::size_t kStep = *ninja_progress_re().group_index("step");
  return c->str(kStep);
}

// "[ 12%] " (make under CMake) or "[3/40] " (Ninja) before a step.
bool opens_with_progress(std::string_view line) {
  if (ninja_step(line)) return true;
  if (!line.starts_with('[')) return false;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos || close < 2) return false;
  const std::string_view inside = text::trim(line.substr(1, close - 1));
  return inside.size() > 1 && inside.ends_with('%') &&
         std::all_of(inside.begin(), inside.end() - 1, [](char c) { return text::is_ascii_digit(c); });
}

// "make", "gmake" or "make[2]", then ": ".
std::optional<std::string_view> after_make_name(std::string_view line) {
  if (line.starts_with('g')) line.remove_prefix(1);
  if (!line.starts_with("make")) return std::nullopt;
  line.remove_prefix(4);
  if (line.starts_with('[')) {
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos || close < 2 ||
        !std::all_of(line.begin() + 1, line.begin() + static_cast<std::ptrdiff_t>(close),
                     [](char c) { return text::is_ascii_digit(c); })) {
      return std::nullopt;
    }
    line.remove_prefix(close + 1);
  }
  if (!line.starts_with(": ")) return std::nullopt;
  return line.substr(2);
}

bool enters_directory(std::string_view line) {
  const std::optional<std::string_view> rest = after_make_name(line);
  return rest && rest->starts_with("Entering directory");
}

// The program a command line runs, by its name or its path, as make echoes
// the command; empty for a line of one word.
std::string_view program_run(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {};
  std::string_view program = line.substr(0, blank);
  if (const std::size_t slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
  return program;
}

bool runs_compiler_or_linker(std::string_view line) {
  const std::string_view program = program_run(line);
  return program == "gcc" || program == "g++" || program == "cc" || program == "c++" || program == "clang" ||
         program == "clang++" || program.starts_with("gcc-") || program.starts_with("g++-");
}

bool opens_build(std::string_view line) {
  if (opens_with_progress(line) || enters_directory(line) || runs_compiler_or_linker(line)) return true;
  const std::string_view program = program_run(line);
  return program == "make" || program == "cmake";
}

// "[40/40] " : Ninja's last step.
bool is_last_ninja_step(std::string_view line) {
  const std::optional<std::string_view> step = ninja_step(line);
  if (!step) return false;
  const std::size_t slash = step->find('/');
  return step->substr(0, slash) == step->substr(slash + 1);
}

bool closes_build(std::string_view line) {
  if (const std::optional<std::string_view> rest = after_make_name(line)) {
    return (rest->starts_with("*** ") && rest->contains("] Error ")) ||
           (rest->starts_with("Target '") && rest->ends_with("not remade because of errors.")) ||
           rest->starts_with("Leaving directory");
  }
  if (line.starts_with("ninja: build stopped")) return true;
  if (opens_with_progress(line) && line.contains("] Built target ")) return true;
  // A build that succeeds ends with its last step, make and Ninja adding no word of their own.
  if (runs_compiler_or_linker(line) || is_last_ninja_step(line)) return true;
  // clang's closing count: "2 errors generated.", "3 warnings and 1 error generated."
  return !line.empty() && text::is_ascii_digit(line.front()) && line.ends_with(" generated.") &&
         (line.contains(" error") || line.contains(" warning"));
}

}  // namespace

bool GccLogPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  // A recursive make echoes the recipe that runs its sub-make ("for d in
  // $(SUBDIRS); do $(MAKE) -C $$d; done") before the sub-make enters its directory.
  // An agent's tool shows the command first ("$ make -j2"): the build opens with what it runs.
  std::string_view first = first_filled_line(head);
  if (first.starts_with("$ ")) first.remove_prefix(2);
  return (opens_build(first) || enters_directory(second_filled_line(head))) && closes_build(last_filled_line(tail));
}

bool GccLogPlugin::may_detect(const Slice& slice, const SliceProfile& profile) const {
  if (profile.has_byte('\n') && may_hold_object_tool_rows(profile)) return true;
  // A Ninja progress line opens the slice with "[" and holds a "/" ("[3/10]").
  if (slice.text().starts_with('[') && profile.has_byte('/')) return true;
  return std::any_of(std::begin(kScoringLiterals), std::end(kScoringLiterals), [&](const GatedLiteral& rule) {
    return std::all_of(rule.gate.begin(), rule.gate.end(),
                       [&](char c) { return profile.has_byte(static_cast<unsigned char>(c)); }) &&
           profile.may_contain(rule.literal);
  });
}

PluginResult GccLogPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& arena) const {
  return compress_slice(slice, dict, arena, nullptr);
}

PluginResult GccLogPlugin::compress_with_context(const Slice& slice, const DictionaryEngine& dict,
                                                 DedupEngine& /*dedup*/, Arena& arena,
                                                 TimestampConverter& converter) const {
  return compress_slice(slice, dict, arena, &converter);
}

std::string_view GccLogPlugin::normalize_crlf(std::string_view text, Arena& arena) {
  if (!text.contains("\r")) return text;
  std::string out;
  out.reserve(text.size());
  // Dropping every CR also turns each CR LF into a plain LF.
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return arena.store(out);
}

std::string GccLogPlugin::compress_text(std::string_view text, const DictionaryEngine& dict, Arena& arena,
                                        TimestampConverter* converter) {
  // Object-file tool output has its own records and none of the log handling below.
  std::optional<std::string> compact;
  if (!reports_failure(text)) compact = compress_binutils_block(text);
  if (compact) {
    return prefer_non_expanding(text, std::move(*compact));
  }

  // An analyser's findings are a linter's run: no build steps, no compiler summary.
  if (reads_as_analyser_findings(text)) return finalize_gcc_compaction(text, compact_analyser_findings(text), dict);

  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  BuildStats stats;
  stats.classify_lines(lines);

  std::string out;
  out.reserve(text.size() + 1);
  std::unordered_set<std::string> fold_emitted;
  std::unordered_set<std::string> kept_whole;
  std::size_t omitted_context_count = 0;
  bool after_diagnostic = false;
  // The excerpt under a folded warning goes with it: the fold notice stands
  // for the whole diagnostic.
  bool after_folded = false;
  // gcc's "a.c: In function 'f':" waits for a diagnostic it introduces; when
  // every one under it folded, it introduces nothing and goes. A copy: the
  // line may live in `converted`, which the next line overwrites.
  std::string pending_scope;
  std::string converted;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    std::string_view line = lines[index];
    // A run of objects built is read as one line; the lines between runs (a
    // diagnostic, a link, "Built target") stay where they are.
    if (std::optional<ProgressRun> run = progress_run_at(lines, index)) {
      write_context_notice(omitted_context_count, out);
      after_diagnostic = false;
      after_folded = false;
      pending_scope.clear();
      out += run->record;
      out.push_back('\n');
      index += run->lines - 1;
      continue;
    }
    // CMake's "-- Detecting X" is followed by its result, "-- Detecting X - done":
    // the result says all the first line does.
    if (index + 1 < lines.size() && opens_with_its_result(line, lines[index + 1])) continue;
    if (converter != nullptr) {
      converted = converter->convert_line(line);
      line = converted;
    }

    if (line.contains("warning:")) {
      const std::optional<std::string> signature = gcc_warning_signature(line);
      if (signature && !kept_whole.contains(*signature) && stats.should_fold_warning(index, *signature)) {
        if (fold_emitted.insert(*signature).second) {
          std::optional<std::string> notice = stats.generate_fold_summary(*signature, lines);
          // A notice that names every place can cost more than the few
          // copies it stands for; those copies are then written as they are.
          if (notice && notice->size() >= stats.folded_bytes(*signature, lines)) {
            kept_whole.insert(*signature);
            notice.reset();
          }
          if (notice) {
            out += *notice;
            out.push_back('\n');
          }
        }
        if (!kept_whole.contains(*signature)) {
          after_diagnostic = true;
          after_folded = true;
          continue;
        }
      }
    }

    // clang quotes the source without a gutter: the line above a caret line,
    // and the caret line. Like gcc's excerpt, it repeats what the place names.
    const bool clang_excerpt =
        after_diagnostic && !is_gcc_diagnostic_header_line(line) &&
        (is_caret_line(line) || (index + 1 < lines.size() && is_caret_line(lines[index + 1])));
    if (after_folded && (clang_excerpt || is_gcc_diagnostic_context_line(line))) continue;
    after_folded = false;
    if (clang_excerpt) {
      ++omitted_context_count;
      continue;
    }

    if (is_gcc_diagnostic_context_line(line)) {
      // A label says why: what was expected and what was found.
      if (after_diagnostic && is_gutter_label_line(line)) {
        write_context_notice(omitted_context_count, out);
        out += text::trim_end(line);
        out.push_back('\n');
        continue;
      }
      if (after_diagnostic) {
        ++omitted_context_count;
        continue;
      }
      after_diagnostic = false;
    } else {
      write_context_notice(omitted_context_count, out);
      after_diagnostic = is_gcc_diagnostic_header_line(line);
    }

    if (is_function_scope_line(line)) {
      pending_scope.assign(line);
      continue;
    }
    if (!pending_scope.empty()) {
      const LevelMarkers markers = level_markers_of(line);
      if (markers.error || markers.warning || markers.note) {
        out += compress_line_standardized(make_dir_re(), diagnostic_re(), pending_scope, dict, arena);
        out.push_back('\n');
      }
      pending_scope.clear();
    }
    out += compress_line_standardized(make_dir_re(), diagnostic_re(), line, dict, arena);
    out.push_back('\n');
  }
  write_context_notice(omitted_context_count, out);

  if (std::optional<std::string> summary = stats.generate_summary()) {
    out += *summary;
    out.push_back('\n');
  }
  return finalize_gcc_compaction(text, out, dict);
}

}  // namespace brevitron
