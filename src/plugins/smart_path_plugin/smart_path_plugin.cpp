#include "plugins/smart_path_plugin/smart_path_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/path_compressor/path_compressor.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/model_tokens.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace brevitron {
namespace {

constexpr float kPathConfidence = 0.9F;
// Above the dispatcher's floor, below any plugin that knows the tool.
constexpr float kDeferredConfidence = 0.15F;
// Findings from this many on are a linter's run, as the other readers count them.
constexpr std::size_t kMinFindingLines = 5;

// "#5 [internal] load build definition": a numbered step of a container build.
bool is_numbered_build_step(std::string_view line) {
  if (!line.starts_with('#') || !line.contains("[internal]")) return false;
  std::size_t end = 1;
  while (end < line.size() && text::is_ascii_digit(line[end])) ++end;
  if (end == 1) return false;
  if (end == line.size()) return true;
  std::size_t next = end;
  return text::is_unicode_whitespace(text::decode_at(line, next));
}

std::string replace_paths(std::string_view text, DictionaryManager* manager) {
  return std::move(replace_paths_in_text_scoped(text, manager, nullptr)).into_string();
}

// The texts a tool line may hold anywhere (after its leading blanks). None
// holds a line feed or a carriage return, so a slice without one has no line
// with one.
const AhoCorasick& tool_texts() {
  static const AhoCorasick& needles = *new AhoCorasick(
      {" test result:", "docker build", "docker compose", "docker-compose", "node:internal/",
       "internal/modules/cjs/loader.js", " jest ", "eslint", "webpack", "vitest"});
  return needles;
}

// The bytes that open a diagnostic anchor or a tool line that is known by its opening.
constexpr auto kOpenings = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("gCFr=fwn#kdseapyjP-h")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_diagnostic_anchor_line(std::string_view trimmed) {
  // Most lines open with none of the anchors' first bytes.
  if (trimmed.empty()) return false;
  switch (trimmed.front()) {
    case '-': case 'w': case 'n': case 'h': case 'e': break;
    default: return false;
  }
  return text::starts_with_any(trimmed, {"-->", "warning:", "note:", "help:", "error[", "error:"});
}

// A tool line known by its opening, of a line already trimmed at its start.
bool opens_tool_line(std::string_view line) {
  if (line.starts_with("goroutine ") && line.contains("[") && line.contains("]")) return true;
  if (line.starts_with("Compiling ")) return true;
  if (line.starts_with("Finished ") && line.contains("] target(s) in")) return true;
  if (line.starts_with("running ") && line.contains(" test")) return true;
  if (text::starts_with_any(line, {"=> [internal]", "failed to solve:", "writing image sha256:"})) return true;
  // Short image names resolve to the public registry.
  if (line.starts_with("naming to docker.io/")) return true;
  if (is_numbered_build_step(line)) return true;
  if (line.starts_with("CONTAINER ID")) return true;
  if (text::starts_with_any(line, {"kubectl ", "deployment.apps/", "statefulset.apps/", "daemonset.apps/",
                             "waiting for deployment", "error: deployment"})) {
    return true;
  }
  if (line.starts_with("at ") && line.contains("(") && text::contains_any(line, {".js:", ".cjs:", ".mjs:", ".ts:"})) {
    return true;
  }
  if (line.starts_with("at async ")) return true;
  if (text::starts_with_any(line, {"node_modules", "npm ", "npm_", "pnpm ", "yarn ", "npx "})) return true;
  return text::starts_with_any(line, {"jest ", "PASS ", "FAIL "});
}

// Whether the line, already trimmed at its start, is a diagnostic anchor or a
// tool line known by its opening.
bool opens_deferred_line(std::string_view trimmed) {
  if (trimmed.empty() || !kOpenings[static_cast<unsigned char>(trimmed.front())]) return false;
  return is_diagnostic_anchor_line(trimmed) || opens_tool_line(trimmed);
}

// Where the message of a finding starts (the part that recurs while the
// places differ), or npos for any other line. A
// finding names its place and then says what is wrong: "a.py:12:5: E501 line
// too long", "a.py:12: error: ... [misc]", "a.sh:3:7: note: ... [SC2086]";
// a linter that quotes the source ends the caret line under it with the
// message ("   ^-- SC2086 (info): Double quote ...").
std::size_t message_start(std::string_view line) {
  // A package manager's simulated step, "Inst libfoo (1.2-3 Debian:12/stable
  // [amd64])": the archive and architecture after the version recur.
  if (text::starts_with_any(line, {"Inst ", "Conf ", "Remv "})) {
    const std::size_t open = line.find(" (");
    const std::size_t blank = open == std::string_view::npos ? open : line.find(' ', open + 2);
    return blank == std::string_view::npos || !line.ends_with(')') ? std::string_view::npos : blank + 1;
  }
  std::size_t at = 0;
  while (at < line.size() && line[at] != ':' && !text::is_ascii_whitespace(static_cast<unsigned char>(line[at]))) {
    ++at;
  }
  if (at > 0 && at < line.size() && line[at] == ':') {
    // One or two numbers (line, column), each closed by a colon, then a blank.
    std::size_t numbers = 0;
    while (numbers < 2 && at + 1 < line.size() && text::is_ascii_digit(line[at + 1])) {
      std::size_t end = at + 1;
      while (end < line.size() && text::is_ascii_digit(line[end])) ++end;
      if (end == line.size() || line[end] != ':') return std::string_view::npos;
      at = end;
      ++numbers;
    }
    if (numbers > 0 && at + 1 < line.size() && line[at + 1] == ' ') return at + 2;
    // A type checker's context for the findings below it names no line:
    // "a.py: note: In function "f":".
    if (numbers == 0 && line.substr(at).starts_with(": note: ")) return at + 2;
    return std::string_view::npos;
  }
  const std::string_view trimmed = text::trim_start(line);
  if (!trimmed.starts_with('^')) return std::string_view::npos;
  const std::size_t blank = line.find(' ', line.size() - trimmed.size());
  if (blank == std::string_view::npos) return std::string_view::npos;
  const std::string_view marks = line.substr(line.size() - trimmed.size(), blank - (line.size() - trimmed.size()));
  const bool carets = std::all_of(marks.begin(), marks.end(), [](char c) { return c == '^' || c == '-'; });
  return carets && blank + 1 < line.size() ? blank + 1 : std::string_view::npos;
}

// The lines of a text, each with its line break when it has one.
std::vector<std::string_view> lines_with_breaks(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::string_view without_break(std::string_view line) {
  return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

// What a macro reference costs a model to read ("$M12" is three tokens), and
// what its dictionary entry adds beside the text it holds (the key, "=" and
// the line break).
constexpr std::uint64_t kReferenceTokens = 3;
constexpr std::uint64_t kEntryTokens = 5;

// Whether a word of `text` has the form of a reference ("$P2", "$M14").
bool holds_reference_form(std::string_view text) {
  for (std::size_t dollar = text.find('$'); dollar != std::string_view::npos; dollar = text.find('$', dollar + 1)) {
    const std::size_t end = reference_token_end(text, dollar);
    if (end != dollar && has_token_form(text.substr(dollar, end - dollar))) return true;
  }
  return false;
}

// The end of the place of a finding (its file, before the ":" of its line
// number or of a mypy note), or npos when the line names none. `start` is
// where its message starts (message_start). A place is a file name with a
// dot or a directory: "a.py", "/usr/bin/apt-key".
std::size_t place_end(std::string_view line, std::size_t start) {
  if (start == std::string_view::npos || line.empty() || text::is_ascii_whitespace(static_cast<unsigned char>(line[0])) ||
      text::starts_with_any(line, {"Inst ", "Conf ", "Remv ", "^"})) {
    return std::string_view::npos;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon >= start) return std::string_view::npos;
  const std::string_view place = line.substr(0, colon);
  if (place.find_first_of("./") == std::string_view::npos || place.contains('$')) return std::string_view::npos;
  return colon;
}

// What a place costs written at each of its findings: an absolute one is
// written as its directory's path token and its name (replace_paths), a
// relative one as it stands.
std::uint64_t place_cost(std::string_view place) {
  const std::size_t slash = place.rfind('/');
  if (!place.starts_with('/') || slash == 0) return fewest_model_tokens(place);
  return kReferenceTokens + fewest_model_tokens(place.substr(slash));
}

// Whether `count` references to a text that costs `cost` and its dictionary
// line cost fewer model tokens than the text written `count` times.
bool reference_pays(std::size_t count, std::uint64_t cost) {
  return cost > kReferenceTokens && count * (cost - kReferenceTokens) > cost + kEntryTokens;
}

// A lint run breaks one rule at many places: the places differ, the message
// recurs, and each file names many findings. A message that recurs often
// enough to pay for its dictionary entry (counted at the fewest tokens it may
// cost, so that no output grows) becomes one macro, and a file that does so
// one path entry; every line number and column stays on its line, and the
// message and the file come back on decompress. Messages holding a CR, or a
// word that has a reference's form ("$M3"), stay: the dictionary would read
// that word as a reference of its own. A shell's "$(...)" or "$HOME" is no
// such word. Nothing when nothing folds.
std::optional<std::string> fold_recurring_messages(std::string_view text, DictionaryManager& manager) {
  const std::vector<std::string_view> lines = lines_with_breaks(text);
  std::vector<std::size_t> starts(lines.size(), std::string_view::npos);
  std::vector<std::size_t> place_ends(lines.size(), std::string_view::npos);
  std::unordered_map<std::string_view, std::size_t> counts;
  std::unordered_map<std::string_view, std::size_t> place_counts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = without_break(lines[i]);
    const std::size_t start = message_start(line);
    if (start == std::string_view::npos) continue;
    place_ends[i] = place_end(line, start);
    if (place_ends[i] != std::string_view::npos) ++place_counts[line.substr(0, place_ends[i])];
    const std::string_view message = line.substr(start);
    if (message.size() < kMinMacroBytes || message.contains('\r') || holds_reference_form(message)) continue;
    starts[i] = start;
    ++counts[message];
  }
  std::unordered_map<std::string_view, std::string> tokens;
  for (const auto& [message, count] : counts) {
    if (count >= 2 && reference_pays(count, fewest_model_tokens(message))) tokens.emplace(message, std::string());
  }
  std::unordered_map<std::string_view, std::string> places;
  for (const auto& [place, count] : place_counts) {
    if (!place.contains('\r') && reference_pays(count, place_cost(place))) {
      places.emplace(place, std::string());
    }
  }
  if (tokens.empty() && places.empty()) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = without_break(lines[i]);
    std::size_t copied = 0;
    // Entered in the order of the text, so the numbers read in that order.
    if (place_ends[i] != std::string_view::npos) {
      if (const auto place = places.find(line.substr(0, place_ends[i])); place != places.end()) {
        if (place->second.empty()) place->second = manager.get_or_add_path(place->first);
        out += place->second;
        copied = place_ends[i];
      }
    }
    const std::size_t start = starts[i];
    const auto token = start == std::string_view::npos ? tokens.end() : tokens.find(line.substr(start));
    if (token == tokens.end()) {
      out += lines[i].substr(copied);
      continue;
    }
    if (token->second.empty()) token->second = manager.get_or_add_macro(token->first);
    out += line.substr(copied, start - copied);
    out += token->second;
    out += lines[i].substr(line.size());
  }
  return out;
}

// "In a/b.sh line 12:": a shell linter's finding opens with its place.
bool opens_quoted_finding(std::string_view line) {
  if (!line.starts_with("In ") || !line.ends_with(':')) return false;
  const std::size_t mark = line.rfind(" line ");
  return mark != std::string_view::npos && mark > 3 &&
         text::is_ascii_digits(line.substr(mark + 6, line.size() - mark - 7));
}

// The close of a shell linter's run: the finding's caret line with its code
// ("  ^-- SC2086 (info): ..."), or the list of its rules' pages
// ("  https://.../SC2086 -- Double quote to ...").
bool closes_quoted_findings(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.starts_with("https://")) return trimmed.contains("/SC") && trimmed.contains(" -- ");
  const std::size_t start = message_start(line);
  return start != std::string_view::npos && line.substr(start).starts_with("SC");
}

}  // namespace

bool SmartPathPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  // Read in pieces (one per finding, between blank lines), no piece would see
  // the same message at another place, and none could be folded.
  std::string_view first = first_filled_line(head);
  // The command line that ran the linter may stand above its first finding.
  if (first.starts_with("$ ") && first.contains("shellcheck")) {
    const std::size_t lf = head.find('\n', head.find(first));
    first = lf == std::string_view::npos ? std::string_view() : first_filled_line(head.substr(lf + 1));
  }
  return opens_quoted_finding(first) && closes_quoted_findings(last_filled_line(tail));
}

bool SmartPathPlugin::has_diagnostic_anchor(std::string_view text) {
  // Walked in place: the first anchor ends the walk and no list of lines is built.
  bool found = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&found](std::string_view line) {
    found = is_diagnostic_anchor_line(text::trim_start(line));
    return !found;
  });
  return found;
}

Detection SmartPathPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // The command line at the head names what the tool ran on ("$ tail -n 50
  // /var/log/dpkg.log"); the output under it is what must hold the paths.
  std::string_view output = text;
  if (output.starts_with("$ ")) {
    const std::size_t lf = output.find('\n');
    output = lf == std::string_view::npos ? std::string_view() : output.substr(lf + 1);
  }
  // A linter run over files of the current directory names no directory.
  if (!output.contains("/") && !output.contains("\\") && !reads_as_findings(text, kMinFindingLines)) {
    return Detection{false, 0.0F};
  }
  // A diagnostic anchor and a tool line both defer. The walk looks for the
  // lines known by their opening and stops at the first; the texts a tool line
  // may hold anywhere are looked for in the slice in one pass, and line by line
  // only when the slice holds one (that line's leading blanks may hold its first byte).
  bool deferred = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&deferred](std::string_view line) {
    deferred = opens_deferred_line(text::trim_start(line));
    return !deferred;
  });
  if (!deferred && tool_texts().contains_any(text)) {
    text::for_each_line(text, text::LineBreaks::kLf, [&deferred](std::string_view line) {
      deferred = tool_texts().contains_any(text::trim_start(line));
      return !deferred;
    });
  }
  return Detection{true, deferred ? kDeferredConfidence : kPathConfidence};
}

bool SmartPathPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Text without a path separator is taken only as findings, each of which
  // names its place with a colon.
  return profile.has_byte('/') || profile.has_byte('\\') || profile.has_byte(':');
}

std::string SmartPathPlugin::compress_text(std::string_view text, DictionaryManager* manager) const {
  std::string folded;
  if (manager != nullptr) {
    if (std::optional<std::string> fold = fold_recurring_messages(text, *manager)) {
      folded = std::move(*fold);
      text = folded;
    }
  }
  if (!has_diagnostic_anchor(text)) return replace_paths(text, manager);
  // An empty gutter line ("  |") of a diagnostic, between its location line
  // (" --> src/a.rs:4:5") and the blank line that ends it, holds nothing.
  // Gutter lines with a caret and a label ("  |     ^ expected u32") say what
  // is wrong, and a "|" line anywhere else is text (a table, code) the
  // diagnostic does not own: both stay.
  std::string kept;
  kept.reserve(text.size() + 1);
  bool in_diagnostic = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&kept, &in_diagnostic](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.starts_with("-->")) in_diagnostic = true;
    if (trimmed.empty()) in_diagnostic = false;
    if (in_diagnostic && trimmed == "|") return;
    kept += line;
    kept.push_back('\n');
  });
  return replace_paths(kept, manager);
}

PluginResult SmartPathPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                       Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text(), dict.manager()), name());
}

}  // namespace brevitron
