/*
 * Puts back the revision details that a shortened diff no longer shows, reading them from the raw
 * block. The raw lines are turned one by one into short markers such as "old-rev: 41" or "revs:
 * 1.2 -> 1.3", without duplicates and in the order they first appear. Markers the shortened text
 * already holds as a line are dropped, and the rest go in together below the command line. The raw
 * block serves only as a source: its command line is found first, because it is both skipped when
 * collecting and used as the anchor when inserting.
 */
#include "plugins/vcs_plugin/ai_compact/revision_context.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/lines.hpp"
#include "plugins/vcs_plugin/ai_compact/text_compact.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace brevitron::vcs {
namespace {

// Matched against the lower-cased line, so these must stay in lower case; their lengths also mark
// where the value starts in the original line.
constexpr std::string_view kOldRevisionPhrase = "old revision:";
constexpr std::string_view kNewRevisionPhrase = "new revision:";
constexpr std::string_view kRetrievingPhrase = "retrieving revision ";

std::string_view strip_trailing_crs(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Option pairs and "====" pairs share this one form, so the same two revisions give the same text
// and the duplicate checks can compare whole strings.
std::string revs_marker(std::string_view from, std::string_view to) {
  std::string out = "revs: ";
  out.append(from);
  out += " -> ";
  out.append(to);
  return out;
}

// "diff -r1.2 -r 1.3 foo.c": the first two revisions of "-r" options.
std::optional<std::string> diff_option_marker(std::string_view line) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  std::vector<std::string_view> revisions;
  // Stops at two revisions; later "-r" options are ignored.
  for (std::size_t i = 0; i < words.size() && revisions.size() < 2; ++i) {
    if (words[i] == "-r") {
      // The increment consumes the following word as the value, so it is not examined as an option
      // itself. A "-r" that ends the line adds nothing.
      if (i + 1 < words.size()) revisions.push_back(words[++i]);
    } else if (words[i].size() > 2 && words[i].starts_with("-r")) {
      revisions.push_back(words[i].substr(2));
    }
  }
  if (revisions.size() < 2) return std::nullopt;
  return revs_marker(revisions[0], revisions[1]);
}

// "--- foo.c (revision 41)" and "+++ foo.c (working copy)".
std::optional<std::string> file_header_marker(std::string_view line, std::string_view lower) {
  const bool old_side = line.starts_with("--- ");
  const bool new_side = line.starts_with("+++ ");
  if ((old_side || new_side) && lower.find("(revision ") != std::string_view::npos && lower.ends_with(")")) {
    constexpr std::string_view kTag = "(revision ";
    // The last tag counts, so an earlier "(revision " inside a file name is passed over. "---
    // foo.c (revision 41)" leaves "41)", then "41", and yields "old-rev: 41".
    std::string_view value = line.substr(lower.rfind(kTag) + kTag.size());
    while (!value.empty() && value.back() == ')') value.remove_suffix(1);
    value = text::trim(value);
    if (!value.empty()) return std::string(old_side ? "old-rev: " : "new-rev: ") + std::string(value);
  }
  if (new_side && line.size() >= 14 && lower.ends_with("(working copy)")) return std::string("new-rev: working-copy");
  return std::nullopt;
}

// "old revision: 41", "new revision: 42", "retrieving revision 1.3".
std::optional<std::string> revision_phrase_marker(std::string_view line, std::string_view lower) {
  for (const auto& [phrase, head] : {std::pair{kOldRevisionPhrase, "old-rev: "}, std::pair{kNewRevisionPhrase, "new-rev: "}}) {
    if (lower.starts_with(phrase)) {
      // The value is cut from the original line and keeps its case; a phrase with nothing after it
      // yields no marker.
      const std::string_view value = text::trim(line.substr(phrase.size()));
      if (!value.empty()) return std::string(head) + std::string(value);
    }
  }
  if (lower.starts_with(kRetrievingPhrase)) {
    const std::string_view value = text::trim(line.substr(kRetrievingPhrase.size()));
    if (!value.empty()) return "rev: " + std::string(value);
  }
  return std::nullopt;
}

// The marker one trimmed raw line yields, if any; the first test that yields one wins.
std::optional<std::string> marker_of(std::string_view line) {
  // ASCII lowering keeps every byte in place, so offsets found in the lowered copy are valid in
  // `line`.
  const std::string lower_text = text::to_ascii_lower(line);
  const std::string_view lower = lower_text;
  if (lower.starts_with("diff ")) {
    if (auto m = diff_option_marker(line)) return m;
  }
  if (const auto pair = parse_p4_diff_pair_marker(line)) return revs_marker(pair->first, pair->second);
  if (auto m = file_header_marker(line, lower)) return m;
  if (auto m = revision_phrase_marker(line, lower)) return m;
  if (lower.starts_with("change ") && lower.find(" on ") != std::string_view::npos &&
      lower.find(" by ") != std::string_view::npos) {
    // Here the marker is the change line itself, not a short form, so it counts as present when
    // the text still holds that line with the same spacing.
    return multi_hws_re().replace_all(line, " ");
  }
  return std::nullopt;
}

std::vector<std::string> collect_markers(std::string_view raw, std::optional<std::string_view> command) {
  std::vector<std::string> markers;
  // A block of n bytes has at most n line breaks and so n + 1 pieces, which means the limit never
  // cuts the split short.
  for (std::string_view piece : text::split_n(raw, '\n', raw.size() + 1)) {
    const std::string_view line = text::trim(strip_trailing_crs(piece));
    if (line.empty()) continue;
    // Without this skip, a command such as "diff -r1.2 -r1.3 foo.c" would produce a marker
    // repeating its own revisions.
    if (command && command_lines_equivalent(line, *command)) continue;
    std::optional<std::string> marker = marker_of(line);
    if (marker && std::find(markers.begin(), markers.end(), *marker) == markers.end()) {
      markers.push_back(std::move(*marker));
    }
  }
  return markers;
}

// Inserts the markers the text lacks (compared trimmed and ASCII-lower-cased)
// as one group after the command line; unchanged when it lacks none.
std::string insert_missing(std::string text, const std::vector<std::string>& markers,
                           std::optional<std::string_view> command) {
  std::unordered_set<std::string> present;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(line);
    if (!t.empty()) present.insert(text::to_ascii_lower(t));
  }
  // These views point into `markers`, and `lines` below points into `text`, so the result is built
  // in a separate string while both stay untouched.
  std::vector<std::string_view> missing;
  for (const std::string& m : markers) {
    if (!present.contains(text::to_ascii_lower(m))) missing.push_back(m);
  }
  if (missing.empty()) return text;

  std::string out;
  // Blank text has no line to anchor to, so the markers alone become the result.
  if (text::is_blank(text)) {
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) out += '\n';
      out.append(missing[i]);
    }
    return out;
  }
  std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::size_t at = 1;  // after the first line when the raw block names no command
  if (command) {
    const auto it = std::find_if(lines.begin(), lines.end(), [&](std::string_view line) {
      return command_lines_equivalent(text::trim(line), *command);
    });
    // A command found at index 2 gives position 3, just below it. If the text no longer contains
    // the command, the markers go to the very top.
    at = it == lines.end() ? 0 : static_cast<std::size_t>(it - lines.begin()) + 1;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(at, lines.size())), missing.begin(), missing.end());
  out.reserve(text.size() + 64);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_p4_diff_pair_marker(std::string_view line) {
  line = text::trim(line);
  // A line made only of "=" passes this test but is stripped to nothing below, and then fails for
  // lack of a " - ".
  if (line.size() < 4 || !line.starts_with("====")) return std::nullopt;
  while (!line.empty() && line.front() == '=') line.remove_prefix(1);
  while (!line.empty() && line.back() == '=') line.remove_suffix(1);
  line = text::trim(line);
  const std::size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view left = text::trim(line.substr(0, dash));
  const std::string_view right = text::trim(line.substr(dash + 3));
  if (left.empty() || right.empty()) return std::nullopt;
  // One side with a "#" is enough. "==== //depot/a.c#3 - //depot/b.c#5 ====" gives the two paths
  // with their numbers, while a plain heading like "==== left - right ====" is refused.
  if (left.find('#') == std::string_view::npos && right.find('#') == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(left), std::string(right)};
}

std::string add_diff_revision_context(std::string_view raw, std::string text) {
  std::optional<std::string_view> command = first_explicit_command_line(raw);
  // Trimmed because it is compared with trimmed lines, both when collecting and when inserting.
  if (command) command = text::trim(*command);

  const std::vector<std::string> markers = collect_markers(raw, command);
  if (!markers.empty()) text = insert_missing(std::move(text), markers, command);

  // "p4 diff2" output compacted down to bare paths has lost its revisions.
  if (command_is(raw, "p4", "diff2") && text.find('#') == std::string::npos) {
    for (std::string_view piece : text::split_n(raw, '\n', raw.size() + 1)) {
      if (const auto pair = parse_p4_diff_pair_marker(strip_trailing_crs(piece))) {
        text = insert_missing(std::move(text), {revs_marker(pair->first, pair->second)}, command);
        break;
      }
    }
  }
  return text;
}

}  // namespace brevitron::vcs
