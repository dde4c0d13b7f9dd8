#include "plugins/vcs_cvs_plugin/cvs_compact.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_parser_kit/annotation_runs.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace brevitron::vcs_cvs {
namespace {

// Blocks shorter than this hold nothing worth folding.
constexpr std::size_t kMinDispatchBytes = 30;
// Rulers of "=" or "-" shorter than this may be content.
constexpr std::size_t kMinRulerBytes = 8;

bool is_ruler(std::string_view line, char c) {
  return line.size() >= kMinRulerBytes && line.find_first_not_of(c) == std::string_view::npos;
}

// What a digest does with the echoed command lines after the first.
enum class LaterEcho { kDrop, kKeep };
// Whether the frame drops noise lines before the digest's own rule sees them.
enum class Noise { kDrop, kKeep };

// The frame shared by the digests: trimmed non-empty lines, the first "cvs "
// line emitted once, then `rule` deciding per line (nothing drops it).
std::string run_digest(std::string_view text, LaterEcho later, Noise noise,
                       const std::function<std::optional<std::string>(std::string_view)>& rule) {
  std::string out;
  bool echoed = false;
  const auto emit = [&out](std::string_view line) {
    if (!out.empty()) out += '\n';
    out += line;
  };
  for (std::string_view line : vcs_kit::trimmed_content_lines(text)) {
    if (line.starts_with("cvs ")) {
      if (!echoed) {
        echoed = true;
        emit(line);
        continue;
      }
      if (later == LaterEcho::kDrop) continue;
    }
    if (noise == Noise::kDrop && is_cvs_noise(line)) continue;
    if (auto kept = rule(line)) emit(*kept);
  }
  return out;
}

std::string update_digest(std::string_view text) {
  return run_digest(text, LaterEcho::kDrop, Noise::kDrop,
                    [](std::string_view line) { return map_cvs_status(line).value_or(std::string(line)); });
}

// The generic filter's rule for one line, also used around the records of a log it finds.
std::optional<std::string> generic_line(std::string_view line) {
  if (is_ruler(line, '=')) return std::nullopt;
  if (auto status = map_cvs_status(line)) return status;
  if (is_cvs_log_boilerplate(line)) return std::nullopt;
  const std::string lower = text::to_ascii_lower(line);
  if (lower.contains("conflict") || lower.contains("error:") || lower.contains("failed") ||
      lower.contains("rejected")) {
    return line.starts_with('!') ? std::string(line) : std::string("!").append(line);
  }
  return collapse_ws(line);
}

std::string generic_filter(std::string_view text) {
  return run_digest(text, LaterEcho::kKeep, Noise::kDrop, generic_line);
}

std::string diff_filter(std::string_view text) {
  std::string out;
  bool echoed = false;
  bool after_index = false;
  for (const vcs_kit::ToolLine& tool_line : vcs_kit::diff_tool_lines(text)) {
    // A hunk's header and code lines are kept exactly as printed.
    if (tool_line.where != vcs_kit::HunkTracker::Line::kOther) {
      if (!out.empty()) out += '\n';
      out += tool_line.raw;
      continue;
    }
    const std::string_view line = tool_line.t;
    if (line.size() >= 4) {
      if (line.starts_with("cvs ")) {
        if (echoed) continue;
        echoed = true;
      } else if (is_ruler(line, '=')) {
        continue;
      } else if (line.starts_with("Index: ")) {
        after_index = true;
      } else if (after_index && (line.starts_with("--- ") || line.starts_with("+++ "))) {
        // One of the two file headers suffices after the "Index: " line.
        after_index = false;
        continue;
      }
    }
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// The log digest: each file's record folded (its head, default branch and revision counts on
// one line, the revision rows whitespace-collapsed, the messages as written); `outside`
// decides the lines around the records.
std::string log_digest(std::string_view text, LaterEcho later,
                       const std::function<std::optional<std::string>(std::string_view)>& outside) {
  // Where the line stands in a file's record: its header (RCS file: .. description:),
  // its revisions (description text, revision rows, messages), or outside any record.
  enum class Part { kOutside, kHeader, kRevisions };
  Part part = Part::kOutside;
  // The head revision and default branch, written once with the file's revision counts.
  std::string head;
  std::string branch;
  const auto field = [](std::string_view line) { return std::string(text::trim(line.substr(line.find(':') + 1))); };
  return run_digest(text, later, Noise::kKeep, [&](std::string_view line) -> std::optional<std::string> {
    if (line.starts_with("RCS file:")) {
      part = Part::kHeader;
      head.clear();
      branch.clear();
      return collapse_ws(line);
    }
    if (part == Part::kOutside && line.starts_with("Working file:")) {
      // A record cut above its RCS file line is named by its working file.
      part = Part::kHeader;
      head.clear();
      branch.clear();
      return collapse_ws(line);
    }
    if (is_ruler(line, '=')) {
      part = Part::kOutside;
      return std::nullopt;
    }
    if (part == Part::kRevisions) {
      // A message line is the author's text: kept as written, whatever word it opens with.
      if (is_ruler(line, '-')) return std::nullopt;
      constexpr std::array<std::string_view, 3> kRows = {"revision ", "date:", "branches:"};
      if (std::any_of(kRows.begin(), kRows.end(), [&](std::string_view f) { return line.starts_with(f); })) {
        return collapse_ws(line);
      }
      return std::string(line);
    }
    if (part == Part::kHeader) {
      const std::string lower = text::to_ascii_lower(line);
      if (lower.starts_with("head:")) {
        head = field(line);
        return std::nullopt;
      }
      if (lower.starts_with("branch:")) {
        branch = field(line);
        return std::nullopt;
      }
      if (lower.starts_with("total revisions:")) {
        // The counts, the head and a default branch make one line per file.
        std::string out = head.empty() ? std::string() : "head: " + head + "; ";
        if (!branch.empty()) out += "branch: " + branch + "; ";
        return out + collapse_ws(line);
      }
      if (lower.starts_with("keyword substitution:")) {
        // Only the default expansion goes without saying.
        return field(line) == "kv" ? std::nullopt : std::optional<std::string>(collapse_ws(line));
      }
      if (lower.starts_with("description:")) {
        part = Part::kRevisions;
        return std::nullopt;
      }
      if (is_cvs_log_boilerplate(line)) return std::nullopt;
      return std::string(line);
    }
    return outside(line);
  });
}

// Whether a file's record of cvs log opens somewhere in `text`: a "head:" line right after
// its "RCS file:" or "Working file:" line.
bool holds_cvs_log_record(std::string_view text) {
  std::string_view previous;
  for (std::string_view line : vcs_kit::trimmed_content_lines(text)) {
    if (line.starts_with("head:") && (previous.starts_with("RCS file:") || previous.starts_with("Working file:"))) {
      return true;
    }
    previous = line;
  }
  return false;
}

// The block's command line back on top of `body`, unless it already leads, then never longer than the input.
std::string anchored(std::string_view text, const std::function<std::string(std::string_view)>& step) {
  return prefer_non_expanding(text, vcs_kit::anchor_guard(text, step, vcs_kit::AnchorRule::kKeepUnchanged));
}

}  // namespace

bool begins_as_cvs_log(std::string_view text) {
  // Spares the pattern's compilation and search.
  if (!vcs::may_open_with(text, "RCS file: ") && !vcs::may_open_with(text, "Working file: ")) return false;
  if (text.find("head: ") == std::string_view::npos) return false;
  static const Regex head(R"(\A\s*+(?:RCS file: [^\r\n]*,v\r?\n(?:Working file: [^\r\n]*+\r?\n)?|Working file: [^\r\n]*+\r?\n)head: )");
  return head.is_match(text);
}

bool is_cvs_log_block(std::string_view text) {
  log::Span span("is_cvs_log_block");
  return vcs::subcommand_in(text, "cvs", {"log", "commit", "history", "tag", "annotate"});
}

bool is_cvs_status_block(std::string_view text) {
  log::Span span("is_cvs_status_block");
  return vcs::subcommand_in(text, "cvs", {"status", "update", "edit"});
}

std::string collapse_ws(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\t') c = ' ';
    if (c == ' ' && out.ends_with(' ')) continue;
    out += c;
  }
  return std::string(text::trim(out));
}

bool is_cvs_noise(std::string_view line) {
  const std::string lower = text::to_ascii_lower(line);
  return lower.contains("updating ") || lower == "done" || lower.starts_with("checking in") ||
         lower.starts_with("cvs tag: tagging") || lower.ends_with("files updated") ||
         lower.starts_with("new directory") || lower.starts_with("annotations for") ||
         lower.starts_with("you have no outstanding edits");
}

std::optional<std::string> map_cvs_status(std::string_view line) {
  line = text::trim(line);
  if (line.size() < 2 || std::string_view("?ACMPRU").find(line[0]) == std::string_view::npos || line[1] != ' ') {
    return std::nullopt;
  }
  const std::string_view rest = text::trim(line.substr(2));
  if (rest.empty()) return std::nullopt;
  std::string out = "ST:";
  out += line[0];
  out += ' ';
  out += rest;
  return out;
}

bool is_cvs_log_boilerplate(std::string_view line) {
  constexpr std::array<std::string_view, 9> kHeaders = {
      "head:",           "branch:",          "locks:",        "access list:",
      "description:",    "symbolic names:",  "keyword substitution:", "total revisions:",
      "working file:",
  };
  const std::string lower = text::to_ascii_lower(line);
  return std::any_of(kHeaders.begin(), kHeaders.end(), [&](std::string_view h) { return lower.starts_with(h); });
}

std::string compact_cvs_tag(std::string_view text) {
  return run_digest(text, LaterEcho::kDrop, Noise::kDrop, [](std::string_view line) -> std::optional<std::string> {
    if (line.starts_with("T ")) return "ST:T " + std::string(text::trim(line.substr(2)));
    return map_cvs_status(line);
  });
}

std::string compact_cvs_status(std::string_view text) {
  return run_digest(text, LaterEcho::kDrop, Noise::kDrop, [](std::string_view line) -> std::optional<std::string> {
    if (is_ruler(line, '=')) return std::nullopt;
    if (auto status = map_cvs_status(line)) return status;
    if (line.contains(":")) {
      constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kShort = {{
          {"Working revision:", "WR:"},
          {"Repository revision:", "RR:"},
          {"Sticky Tag:", "Tag:"},
          {"Sticky Date:", "Date:"},
          {"Sticky Options:", "Opts:"},
          {"Locally Modified", "M"},
          {"Up-to-date", "OK"},
          {"Needs Patch", "NP"},
      }};
      std::string out = collapse_ws(line);
      for (const auto& [from, to] : kShort) out = vcs_kit::replace_every(std::move(out), from, to);
      return out;
    }
    if (line.starts_with('v') || line.starts_with("HEAD") || line.starts_with("release")) return collapse_ws(line);
    return std::string(line);
  });
}

std::string compact_cvs_log_cmd(std::string_view text) {
  return log_digest(text, LaterEcho::kDrop, [](std::string_view line) -> std::optional<std::string> {
    if (is_cvs_noise(line)) return std::nullopt;
    if (auto status = map_cvs_status(line)) return status;
    constexpr std::array<std::string_view, 8> kFields = {"RCS file:", "commit ", "revision ", "date:",
                                                         "author:",   "state:",  "lines:",    "branches:"};
    if (std::any_of(kFields.begin(), kFields.end(), [&](std::string_view f) { return line.starts_with(f); })) {
      return collapse_ws(line);
    }
    if (is_ruler(line, '-')) return std::nullopt;
    if (is_cvs_log_boilerplate(line)) return std::nullopt;
    return std::string(line);
  });
}

std::string compact_cvs_unedit(std::string_view text) {
  constexpr std::string_view kNoEdits = "You have no outstanding edits to ";
  return run_digest(text, LaterEcho::kKeep, Noise::kKeep, [&](std::string_view line) -> std::optional<std::string> {
    if (!is_cvs_noise(line)) return std::string(line);
    if (line.starts_with(kNoEdits)) {
      return "No edits: " + std::string(text::trim(line.substr(kNoEdits.size())));
    }
    return std::nullopt;
  });
}

std::string compact_cvs_commit(std::string_view text) {
  std::optional<std::string> file;
  std::optional<std::string> revision;
  constexpr std::string_view kCheckingIn = "Checking in ";
  return run_digest(text, LaterEcho::kDrop, Noise::kKeep, [&](std::string_view line) -> std::optional<std::string> {
    if (line.starts_with(kCheckingIn)) {
      std::string_view named = text::trim(line.substr(kCheckingIn.size()));
      while (named.ends_with(';')) named.remove_suffix(1);
      file = std::string(named);
      return std::nullopt;
    }
    if (is_cvs_noise(line)) return std::nullopt;
    if (line.size() > 2 &&
        std::all_of(line.begin(), line.end(), [](char c) { return text::is_ascii_digit(c) || c == '.'; })) {
      revision = std::string(line);
      return std::nullopt;
    }
    if (!file) return std::nullopt;
    std::string out = "CM:" + *file + "@" + revision.value_or("?") + " " + std::string(line);
    file.reset();
    revision.reset();
    return out;
  });
}

std::string compact_cvs_dispatch(std::string_view text) {
  if (text.size() < kMinDispatchBytes) return std::string(text);
  const auto command = parse_vcs_command_words_from_line(vcs::first_non_empty_line_trimmed(text));
  if (command && command->first == "cvs" && !command->second.empty()) {
    const std::string& sub = command->second.front();
    if (sub == "tag") return compact_cvs_tag(text);
    if (sub == "log" || sub == "rlog") return compact_cvs_log_cmd(text);
    if (sub == "status" || sub == "edit") return compact_cvs_status(text);
    if (sub == "commit") return compact_cvs_commit(text);
    if (sub == "unedit") return compact_cvs_unedit(text);
    if (sub == "update" || sub == "checkout") return update_digest(text);
  }
  // Without the command words, a log is known by its records, which the generic filter would thin.
  if (holds_cvs_log_record(text)) {
    return log_digest(text, LaterEcho::kKeep, [](std::string_view line) -> std::optional<std::string> {
      if (is_cvs_noise(line)) return std::nullopt;
      return generic_line(line);
    });
  }
  return generic_filter(text);
}

std::string compact_cvs_log_for_ai(std::string_view text) { return anchored(text, compact_cvs_dispatch); }

std::string compact_cvs_status_for_ai(std::string_view text) { return anchored(text, compact_cvs_dispatch); }

std::string compact_cvs_log_family_for_ai(std::string_view text) { return compact_cvs_log_for_ai(text); }

std::string compact_cvs_other_for_ai(std::string_view text) {
  return prefer_non_expanding(text, compact_cvs_dispatch(text));
}

std::string compact_cvs_diff_for_ai(std::string_view text) { return anchored(text, diff_filter); }

std::string compact_cvs_history_lines(std::string_view text) { return std::string(text); }

namespace {

// One row of cvs annotate: "1.4          (user     17-Dec-26): line".
std::optional<vcs_kit::AnnotatedRow> read_cvs_annotation_row(std::string_view line) {
  if (!vcs::is_annotation_row(vcs::VcsTool::kCvs, line)) return std::nullopt;
  const std::size_t close = line.find("):");
  // The code is the rest of the line after the one blank cvs writes, the carriage return included.
  const std::string_view rest = line.substr(close + 2);
  const std::string_view code = rest.starts_with(' ') ? rest.substr(1) : std::string_view();
  if (!code.empty() || text::trim(rest).empty()) {
    return vcs_kit::AnnotatedRow{text::collapse_whitespace(line.substr(0, close + 1)), code};
  }
  return std::nullopt;
}

}  // namespace

std::string compact_cvs_annotate_for_ai(std::string_view text) {
  return vcs_kit::write_annotation_runs(text, read_cvs_annotation_row, ":");
}

}  // namespace brevitron::vcs_cvs
