/*
 * Shortens the output of gh commands into lines of field codes such as "BR:main". The two entry
 * points call compact_gh_dispatch, which reads the command words and picks a digest for them;
 * commands without one go through line_filter. Some digests hand vcs_kit::rewrite_lines a callback
 * that returns nullopt for a line with nothing to report, while others loop over the lines and
 * join what they collected. State such as a pending record, the column header or the labels seen
 * lives in locals of one call, so calls do not affect each other.
 */
#include "plugins/vcs_gh_plugin/gh_compact.hpp"

#include "core/common/log.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/hosting.hpp"

#include <utility>
#include <vector>

namespace brevitron::vcs_gh {

namespace {

// One row of a code table. Both views point at string literals, so a code found in a table stays
// valid for the whole run.
struct Code {
  std::string_view key;
  std::string_view code;
};

// Keys are compared exactly, so a name matches only in the lower-case spelling given here. Several
// names may share a code: "state" and "status" both become "ST".
constexpr Code kKeyCodes[] = {
    {"id", "ID"},           {"run", "RN"},          {"due", "DU"},           {"jobs", "JB"},
    {"node", "NODE"},       {"name", "NM"},         {"state", "ST"},         {"status", "ST"},
    {"event", "EV"},        {"owner", "OW"},        {"branch", "BR"},        {"author", "AU"},
    {"labels", "LB"},       {"source", "SRC"},      {"target", "TGT"},       {"created", "CR"},
    {"updated", "UP"},      {"license", "LC"},      {"project", "PRJ"},      {"manager", "MGR"},
    {"workflow", "WF"},     {"assignee", "AS"},     {"assignees", "AS"},     {"priority", "PRI"},
    {"milestone", "MS"},    {"conclusion", "CN"},   {"visibility", "VIS"},   {"description", "DC"},
    {"merge commit", "MC"}, {"default branch", "DB"}, {"current account", "ACC"}};

// Run summaries name their fields in two slightly different vocabularies.
constexpr Code kRunListCodes[] = {{"run", "RN"},    {"event", "EV"},    {"status", "ST"},     {"branch", "BR"},
                                  {"commit", "CM"}, {"workflow", "WF"}, {"conclusion", "CN"}};
// Unlike the listing's table this one has "jobs" and no "commit", so a commit field in a run view
// keeps its full name.
constexpr Code kRunViewCodes[] = {{"run", "RN"},    {"jobs", "JB"},     {"event", "EV"},      {"status", "ST"},
                                  {"branch", "BR"}, {"workflow", "WF"}, {"conclusion", "CN"}};

// Each address prefix is replaced by a short tag and the rest of the address stays, so the API
// address of octo/widgets becomes "api:octo/widgets".
constexpr vcs_kit::Replacement kAddresses[] = {
    {vcs_kit::kGithubWeb, "gh:"},     {vcs_kit::kGitlabWeb, "gl:"},         {vcs_kit::kAzureDevopsWeb, "az:"},
    {vcs_kit::kBitbucketWeb, "bb:"},  {"https://gist.github.com/", "gist:"}, {"https://api.github.com/repos/", "api:"}};

constexpr std::string_view kCheckMark = "\u2713";

// Linear search that returns the first matching row. An unknown key comes back as its own code, so
// no field is lost; that result views the caller's key and must be copied before the key goes, as
// field() does.
template <std::size_t N>
std::string_view code_for(const Code (&table)[N], std::string_view key) {
  for (const Code& row : table) {
    if (row.key == key) return row.code;
  }
  return key;
}

std::string field(std::string_view code, std::string_view value) {
  std::string out(code);
  out += ':';
  out += value;
  return out;
}

bool is_separator(std::string_view line) {
  constexpr std::size_t kMinSeparator = 10;
  // A shorter run of dashes, such as "---", is not a separator and stays as content.
  return line.size() >= kMinSeparator && line.find_first_not_of('-') == std::string_view::npos;
}

// Check marks, ballot crosses and open circles blanked, ASCII white-space runs made one space.
std::string clean_line(std::string_view line) {
  std::string blanked;
  blanked.reserve(line.size());
  // The index moves by the whole symbol for a mark and by one byte otherwise. Other multi-byte
  // characters are copied byte by byte and come out intact, because a mark matches only as its
  // full sequence.
  for (std::size_t i = 0; i < line.size();) {
    bool mark = false;
    for (std::string_view symbol : {"\u2713", "\u2717", "\u25CB"}) {
      if (line.substr(i).starts_with(symbol)) {
        blanked += ' ';
        i += symbol.size();
        mark = true;
        break;
      }
    }
    if (!mark) blanked += line[i++];
  }
  std::string collapsed;
  bool in_space = false;
  for (char c : text::trim(blanked)) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    if (space && in_space) continue;
    collapsed += space ? ' ' : c;
    in_space = space;
  }
  return std::string(text::trim(collapsed));
}

// The cells of a listing row: split at tabs, or else at runs of two or more spaces.
std::vector<std::string_view> table_cells(std::string_view row) {
  std::vector<std::string_view> cells;
  // One tab anywhere makes tabs the sole separator, so double spaces inside a title do not split a
  // tab-separated row.
  const bool tabs = row.find('\t') != std::string_view::npos;
  std::size_t start = 0;
  while (start < row.size()) {
    std::size_t end = tabs ? row.find('\t', start) : row.find("  ", start);
    if (end == std::string_view::npos) end = row.size();
    const std::string_view cell = text::trim(row.substr(start, end - start));
    // An empty cell between tabs is kept because callers read cells by position: "a\t\tb" gives
    // "a", "" and "b". A tab that ends the row opens no further cell, so "a\t" gives one.
    if (!cell.empty() || tabs) cells.push_back(cell);
    start = end + (tabs ? 1 : 2);
    while (!tabs && start < row.size() && row[start] == ' ') ++start;
  }
  return cells;
}

// The run's state as a word: the table shows it as a mark.
std::string_view run_mark_state(std::string_view mark) {
  if (mark == kCheckMark) return "success";
  if (mark == "X" || mark == "\u2717") return "failure";
  if (mark == "*") return "in_progress";
  if (mark == "-") return "cancelled";
  // Any other value passes through unchanged, which covers a state that is already a word.
  return mark;
}

// One run of a listing: "RN:id ST:state WF:workflow BR:branch EV:event title".
// Table rows are read by the header's column names; tab-separated rows hold
// status, conclusion, title, workflow, branch, event, id, elapsed and date.
std::optional<std::string> run_row(std::string_view t, const std::vector<std::string>& header) {
  constexpr std::size_t kTabColumns = 9;
  const std::vector<std::string_view> cells = table_cells(t);
  // These start empty, and an empty one is left out of the result, so a table without some column
  // needs no special case.
  std::string_view id, state, conclusion, title, workflow, branch, event;
  // The count must match exactly, since the cells are then read by fixed index.
  if (t.find('\t') != std::string_view::npos && cells.size() == kTabColumns) {
    state = cells[0];
    conclusion = cells[1];
    title = cells[2];
    workflow = cells[3];
    branch = cells[4];
    event = cells[5];
    id = cells[6];
  } else if (!header.empty() && cells.size() == header.size()) {
    // Cells pair with header names by position, which is why the counts had to agree. The names
    // must already be lower case, as compact_gh_run_list stores them; columns not named here are
    // ignored.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (header[i] == "status") state = run_mark_state(cells[i]);
      if (header[i] == "title") title = cells[i];
      if (header[i] == "workflow") workflow = cells[i];
      if (header[i] == "branch") branch = cells[i];
      if (header[i] == "event") event = cells[i];
      if (header[i] == "id") id = cells[i];
    }
  } else {
    return std::nullopt;
  }
  // The numeric id is what marks a row as a run. Without this test, text that happens to split
  // into the right number of cells would be reported as one.
  if (id.empty() || !vcs_kit::is_unsigned_number(id, 64)) return std::nullopt;
  // A tab row with the cells completed, success, Fix, CI, main, push and 42 (then elapsed and
  // date) gives "RN:42 ST:completed CN:success WF:CI BR:main EV:push Fix". CN can come only from
  // tab rows, as the header branch never sets it.
  std::string out = "RN:" + std::string(id);
  if (!state.empty()) out += " ST:" + std::string(state);
  if (!conclusion.empty()) out += " CN:" + std::string(conclusion);
  if (!workflow.empty()) out += " WF:" + std::string(workflow);
  if (!branch.empty()) out += " BR:" + std::string(branch);
  if (!event.empty()) out += " EV:" + std::string(event);
  if (!title.empty()) out += " " + std::string(title);
  return out;
}

bool is_noise(std::string_view cleaned, std::string_view lower) {
  // A blank line is not noise; line_filter passes it on as an empty line.
  if (cleaned.empty()) return false;
  // These words win over the prefixes below, so "Created issue, but an error occurred" is kept.
  // They match anywhere in the line, which errs towards keeping.
  for (std::string_view keep : {"error", "fatal", "panic", "exception", "uncaught"}) {
    if (lower.contains(keep)) return false;
  }
  return text::starts_with_any(lower, {"created pull request", "created issue", "labeled as", "merged pull request",
                                 "deleted branch", "logged in", "steps to reproduce", "expected:", "actual:",
                                 "description:", "changes:"});
}

std::string line_filter(std::string_view text) {
  // Only the first line that starts with "gh " is taken as the command and kept verbatim; a later
  // one is filtered like any other line.
  bool echo = true;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (echo && t.starts_with("gh ")) {
      echo = false;
      return std::string(t);
    }
    // Tested on the line as written, because clean_line would collapse the spacing between a
    // header's columns.
    if (is_separator(t) || vcs_kit::is_table_header(t, /*vocabulary=*/true)) return std::nullopt;
    std::string cleaned = clean_line(t);
    const std::string lower = text::to_ascii_lower(cleaned);
    // Noise is dropped before fields are read, so "Expected: 5" disappears instead of becoming a
    // field.
    if (is_noise(cleaned, lower)) return std::nullopt;
    // A line that reads as key and value becomes a field before signal_line sees it. What neither
    // step takes stays as cleaned text, so unknown output is not lost.
    if (std::optional<std::string> kv = compact_gh_kv(cleaned)) return kv;
    if (std::optional<std::string> alert = vcs_kit::signal_line(cleaned)) return alert;
    return cleaned;
  });
}

// Runs of blanks that pad a column become two blanks, which still set the columns apart.
std::string collapse_padding(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != ' ' && line[i] != '\t') {
      out += line[i++];
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
    // A single blank is copied as it is, a tab included, so words within a name keep their
    // spacing. "build", five spaces and "pass" become "build", two spaces and "pass".
    out.append(end - i > 1 ? std::string_view("  ") : line.substr(i, 1));
    i = end;
  }
  return out;
}

// Takes off check marks that directly follow one another; a blank between two marks ends the loop,
// so callers trim afterwards.
std::string_view without_leading_marks(std::string_view line) {
  while (line.starts_with(kCheckMark)) line.remove_prefix(kCheckMark.size());
  return line;
}

// One pull-request or issue listing row as "#N ST:state OW:@owner [CR:date ]title"; nullopt for other lines.
std::optional<std::string> parse_gh_pr_row(std::string_view row) {
  constexpr std::size_t kMinFields = 4;
  // The tool's own listing: "#128  Add widget  feature/widget  about 1 hour ago"
  // (columns apart by two spaces or a tab): number, title, branch, then age or state.
  if (const std::vector<std::string_view> cells = table_cells(row);
      cells.size() >= 3 && cells[0].size() > 1 &&
      vcs_kit::is_unsigned_number(cells[0].starts_with('#') ? cells[0].substr(1) : cells[0], 64)) {
    // The number may come with or without '#', and the result has it either way. "#128", "Add
    // widget", "feature/widget" and "OPEN" give "#128 ST:OPEN BR:feature/widget Add widget".
    std::string out = cells[0].starts_with('#') ? std::string(cells[0]) : "#" + std::string(cells[0]);
    // The state is looked for from the fourth cell on, so a title that is just "Draft" is not
    // mistaken for one. Cells that are no state, such as the age, are dropped.
    for (std::size_t i = 3; i < cells.size(); ++i) {
      const std::string upper = text::to_ascii_upper(cells[i]);
      if (upper == "OPEN" || upper == "CLOSED" || upper == "MERGED" || upper == "DRAFT") {
        out += " ST:" + std::string(cells[i]);
      }
    }
    out += " BR:" + std::string(cells[2]);
    out += ' ';
    out += cells[1];
    return out;
  }
  // Rows without usable columns are read word by word: number, optional repository, "[state]",
  // title, owner and optional date.
  const std::vector<std::string_view> fields = text::split_whitespace(row);
  // Four words make fields[1] valid below and put the owner at index 2 or later, even when a date
  // takes the last place.
  if (fields.size() < kMinFields || !fields[0].starts_with('#')) return std::nullopt;
  const bool dated = vcs_kit::looks_like_date(fields.back());
  // The owner is the last word, or the one before it when a date closes the row. "#12 [open] Fix
  // crash octo" has five words and no date, so the owner is word 4 and the result is "#12 ST:open
  // OW:@octo Fix crash".
  const std::size_t owner = fields.size() - (dated ? 2 : 1);
  // The first word wholly in brackets is the state; without one the state is written as "?".
  std::optional<std::size_t> bracketed;
  for (std::size_t i = 0; i < fields.size() && !bracketed; ++i) {
    if (fields[i].size() >= 2 && fields[i].starts_with('[') && fields[i].ends_with(']')) bracketed = i;
  }
  const std::string_view state =
      bracketed ? fields[*bracketed].substr(1, fields[*bracketed].size() - 2) : std::string_view("?");
  std::size_t start = 1;
  // A second word with a slash is taken as the repository and left out of the title. The title
  // then starts after the state, or at the third word when there is no state.
  if (fields[1].contains("/")) start = bracketed ? *bracketed + 1 : 2;
  std::vector<std::string_view> title;
  for (std::size_t i = std::min(start, owner); i < owner; ++i) {
    // Skips every word that opens with a bracket, so the state, and any bracketed tag as well,
    // stays out of the title.
    if (!fields[i].starts_with('[')) title.push_back(fields[i]);
  }
  std::string out = "#";
  out += fields[0].substr(1);
  out += " ST:";
  out += state;
  out += " OW:@";
  out += fields[owner];
  if (dated) {
    out += " CR:";
    out += fields.back();
  }
  out += ' ';
  out += vcs_kit::join(title, " ");
  return out;
}

// Shared by the pull-request and issue listings. The echo is matched as a prefix, so the command
// line keeps its options; other lines survive only if they parse as a row, which drops headings
// and totals.
std::string compact_listing(std::string_view text, std::string_view echo) {
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with(echo)) return std::string(t);
    return parse_gh_pr_row(t);
  });
}

// "Creating pull request for feature/x into main in octo/widgets": the branches and the repository.
std::optional<std::string> creating_line(std::string_view line) {
  constexpr std::string_view kFor = " for ";
  constexpr std::string_view kInto = " into ";
  if (!line.starts_with("Creating ")) return std::nullopt;
  const std::size_t for_at = line.find(kFor);
  const std::size_t into_at = line.find(kInto);
  // Both words must be there and in this order; otherwise the length computed below would wrap
  // around.
  if (for_at == std::string_view::npos || into_at == std::string_view::npos || into_at < for_at) return std::nullopt;
  std::string out = "BR:";
  out += line.substr(for_at + kFor.size(), into_at - for_at - kFor.size());
  out += "->";
  // Everything after " into " is copied, so the repository follows the target branch:
  // "BR:feature/x->main in octo/widgets".
  out += line.substr(into_at + kInto.size());
  return out;
}

std::string compact_creation(std::string_view text, std::string_view echo, std::string_view success) {
  constexpr std::string_view kLabeled = "Labeled as";
  // Filled by the callback and read after the rewrite, so the views must point into text that
  // outlives the callback.
  std::vector<std::string_view> labels;
  std::string out = vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with(echo)) return std::string(t);
    const std::string_view s = vcs_kit::strip_check_marks(t);
    // The success test comes first, so a result line that also holds an address is reduced to its
    // reference, as in "A:#7".
    if (s.starts_with(success)) return "A:" + compact_gh_result(s);
    if (s.starts_with(kLabeled)) {
      labels.push_back(text::trim(s.substr(kLabeled.size())));
      return std::nullopt;
    }
    // Without a terminal the tool prints only the new request's address: its identity.
    if (s.starts_with("https://")) return "A:" + compact_gh_result(s) + " URL:" + abbreviate_gh_url(s);
    if (std::optional<std::string> branches = creating_line(s)) return branches;
    // A refusal is no success: it stays.
    return vcs_kit::signal_line(s);
  });
  // Labels may arrive on several lines, so they are written once at the end in the order seen:
  // "LB:bug,ui". The line feed is added only when something stands before them.
  if (!labels.empty()) {
    if (!out.empty()) out += '\n';
    out += "LB:" + vcs_kit::join(labels, ",");
  }
  return out;
}

}  // namespace

bool is_gh_log_block(std::string_view text) {
  log::Span span("is_gh_log_block");
  return vcs::first_line_starts_with(text, "gh ");
}

std::optional<std::string> compact_gh_kv(std::string_view line) {
  // Drops a list dash, so "- branch: main" gives "BR:main" just as "branch: main" does.
  if (line.starts_with("- ")) line.remove_prefix(2);
  const std::optional<vcs_kit::KeyValue> kv = vcs_kit::split_key_value(line);
  if (!kv || kv->value.empty()) return std::nullopt;
  // All three address names share the code "URL", and their values are shortened; other values
  // stay as written.
  if (kv->key == "url" || kv->key == "web url" || kv->key == "html_url") return "URL:" + abbreviate_gh_url(kv->value);
  return field(code_for(kKeyCodes, kv->key), kv->value);
}

std::string abbreviate_gh_url(std::string_view text) { return vcs_kit::replace_each(text, kAddresses); }


std::string compact_gh_result(std::string_view message) {
  // The reference is the first '#' with a number after it: a title quoted
  // later in the message ("(Fix #3)") may hold '#' signs of its own.
  for (std::size_t hash = message.find('#'); hash != std::string_view::npos; hash = message.find('#', hash + 1)) {
    std::size_t end = hash + 1;
    while (end < message.size() && text::is_ascii_digit(message[end])) ++end;
    // A '#' without digits is passed over and the search resumes behind it. "Created pull request
    // #128 (Fix #3)" gives "#128".
    if (end > hash + 1) return std::string(message.substr(hash, end - hash));
  }
  // Reached when no '#' has a digit after it: the text from the last one on is the best reference
  // left.
  if (const std::size_t hash = message.rfind('#'); hash != std::string_view::npos) {
    return std::string(message.substr(hash));
  }
  if (const std::size_t http = message.find("http"); http != std::string_view::npos) {
    std::string_view address = message.substr(http);
    while (address.ends_with('/')) address.remove_suffix(1);
    // The last path segment serves as the number, so an address ending in "/pull/128/" gives
    // "#128" once its closing slash is off. With no slash at all, rfind's npos plus one is 0 and
    // the whole address is kept.
    return "#" + std::string(address.substr(address.rfind('/') + 1));
  }
  return std::string(message);
}

std::string compact_gh_pr_list(std::string_view text) { return compact_listing(text, "gh pr list"); }

std::string compact_gh_issue_list(std::string_view text) { return compact_listing(text, "gh issue list"); }

std::string compact_gh_pr_create(std::string_view text) {
  return compact_creation(text, "gh pr create", "Created pull request");
}

std::string compact_gh_issue_create(std::string_view text) {
  return compact_creation(text, "gh issue create", "Created issue");
}

std::string compact_gh_pr_merge(std::string_view text) {
  constexpr std::string_view kDeleted = "Deleted branch";
  constexpr std::string_view kMerged = "merged pull request ";
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with("gh pr merge")) return std::string(t);
    const std::string_view s = vcs_kit::strip_check_marks(t);
    // The plain form is matched by its capital letter at the start and reduced to the number, as
    // in "MRG:#5".
    if (s.starts_with("Merged pull request")) return "MRG:" + compact_gh_result(s);
    // "Squashed and merged pull request octo/widgets#128 (...)", "Rebased and merged ...":
    // the reference as written, repository included, and how it was merged.
    const std::size_t merged = text::to_ascii_lower(s).find(kMerged);
    // The offset was found in the lower-cased copy but holds for s too, since ASCII lowering keeps
    // the length. Without " and " find gives npos, which is never less than an offset, so the line
    // fails the test.
    if (merged != std::string::npos && s.find(" and ") < merged) {
      // The reference and the request's title, as written.
      const std::string_view rest = text::trim(s.substr(merged + kMerged.size()));
      // "Squashed and merged pull request octo/widgets#128 (Add widget)" gives
      // "MRG:octo/widgets#128 (Add widget) (squash)".
      std::string out = "MRG:" + std::string(rest);
      out += s.starts_with("Squashed") ? " (squash)" : s.starts_with("Rebased") ? " (rebase)" : "";
      return out;
    }
    if (s.starts_with(kDeleted)) return field("D", text::trim(s.substr(kDeleted.size())));
    // The 21 here and the 22 below are the lengths of the prefixes tested, closing blank included;
    // a changed prefix needs its number changed too.
    if (s.starts_with("Deleted local branch ")) return field("D", "local " + std::string(text::trim(s.substr(21))));
    if (s.starts_with("Deleted remote branch ")) return field("D", "remote " + std::string(text::trim(s.substr(22))));
    return vcs_kit::signal_line(s);
  });
}

std::string compact_gh_run_list(std::string_view text) {
  std::vector<std::string> out;
  // Fields of the run being read from "key: value" lines. They end up on one line: "run: 42" and
  // "status: success" become "RN:42 ST:success".
  std::vector<std::string> record;
  // Does nothing when no record is open, so it can be called at each possible end of a record.
  const auto close_record = [&] {
    if (!record.empty()) out.push_back(vcs_kit::join(record, " "));
    record.clear();
  };
  std::vector<std::string> header;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    if (t.empty()) {
      close_record();
      continue;
    }
    if (t.starts_with("gh run list")) {
      out.emplace_back(t);
      continue;
    }
    // The listing the tool prints: a table under a header, or tab-separated rows without a terminal.
    if (header.empty() && vcs_kit::is_table_header(t, /*vocabulary=*/true)) {
      for (std::string_view cell : table_cells(t)) header.push_back(text::to_ascii_lower(cell));
      continue;
    }
    if (std::optional<std::string> row = run_row(t, header)) {
      // A pending record is written before the row, which keeps the runs in their original order.
      close_record();
      out.push_back(std::move(*row));
      continue;
    }
    // A row of the table that does not split into its columns is still a run.
    if (!header.empty() && t.find(':') == std::string_view::npos) {
      close_record();
      out.emplace_back(t);
      continue;
    }
    const std::optional<vcs_kit::KeyValue> kv = vcs_kit::split_key_value(t);
    if (!kv || kv->value.empty()) continue;
    record.push_back(field(kv->key == "duration" ? "DUR" : code_for(kRunListCodes, kv->key), kv->value));
  }
  // The last record often has no blank line after it and would be lost without this call.
  close_record();
  return vcs_kit::join(out, "\n");
}

// "gh run view --log" and "--log-failed": "<job>\t<step>\t<time> <text>" per
// line. The job and step are written once where they change, the time stamp
// is dropped, and every line of the log stays.
std::optional<std::string> compact_gh_run_log(std::string_view text) {
  std::vector<std::string> out;
  // Views the text, so no copy is made per line. It holds job and step together, so the same step
  // name under another job still gets a new heading.
  std::string_view job_step;
  bool any = false;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim_end(raw);
    if (t.empty()) continue;
    if (t.starts_with("gh run view")) {
      out.emplace_back(t);
      continue;
    }
    const std::size_t first = t.find('\t');
    // Stays npos when there is no first tab, so the one test below covers both missing separators.
    const std::size_t second = first == std::string_view::npos ? first : t.find('\t', first + 1);
    if (second == std::string_view::npos) {
      out.emplace_back(t);
      continue;
    }
    any = true;
    if (t.substr(0, second) != job_step) {
      job_step = t.substr(0, second);
      // Job "build" with step "compile" is headed "build / compile:". If the output of two steps
      // is interleaved, the heading returns at each switch.
      std::string heading(t.substr(0, first));
      heading += " / ";
      heading += t.substr(first + 1, second - first - 1);
      heading += ':';
      out.push_back(std::move(heading));
    }
    std::string_view line = t.substr(second + 1);
    // "2026-12-10T09:14:02.1234567Z ": the runner's time stamp.
    if (line.size() > 20 && line[4] == '-' && line[10] == 'T') {
      const std::size_t blank = line.find(' ');
      // The first word goes only if it ends in 'Z', so log text of a similar shape stays whole.
      if (blank != std::string_view::npos && line.substr(0, blank).ends_with('Z')) line.remove_prefix(blank + 1);
    }
    out.emplace_back(line);
  }
  // Tells compact_gh_run_view that this is no log, so that it reads the text as a summary instead.
  if (!any) return std::nullopt;
  return vcs_kit::join(out, "\n");
}

// The run's header, each job with its result and each step under it as the
// tool wrote them; key-value lines become fields; the hint to run the tool
// again goes.
std::string compact_gh_run_view(std::string_view text) {
  // The log form is tried first, since the summary rules below would trim its lines and turn some
  // of them into fields.
  if (std::optional<std::string> log = compact_gh_run_log(text)) return *log;
  std::vector<std::string> out;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    if (t.empty()) continue;
    if (t.starts_with("gh run view")) {
      out.emplace_back(t);
      continue;
    }
    if (t.starts_with("To see ")) continue;
    // Looks at the raw line because trimming has removed the indent from t. Any depth of indent
    // comes out as two spaces.
    if (raw.starts_with(' ') || raw.starts_with('\t')) {
      out.push_back("  " + std::string(t));
      continue;
    }
    const std::optional<vcs_kit::KeyValue> kv = vcs_kit::split_key_value(t);
    // A key of several words is taken as prose, so that line is kept whole by the last step.
    if (kv && !kv->value.empty() && kv->key.find(' ') == std::string::npos) {
      out.push_back(field(code_for(kRunViewCodes, kv->key), kv->value));
      continue;
    }
    out.emplace_back(t);
  }
  return vcs_kit::join(out, "\n");
}

// "gh pr checks": each check by its name as written, with its mark or state;
// the columns' padding goes.
std::string compact_gh_pr_checks(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    if (t.empty()) continue;
    // The command line has no special case here: it passes through the same way and stays first.
    out.push_back(collapse_padding(t));
  }
  return vcs_kit::join(out, "\n");
}

std::string compact_gh_api(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  const std::string_view header = text::trim(text.substr(0, line_end));
  // With no line feed the body must be set empty by hand: npos plus one is 0, and substr would
  // return the header again as the body.
  const std::string_view body = line_end == std::string_view::npos ? std::string_view{} : text.substr(line_end + 1);
  if (text::is_blank(body)) return std::string(header);
  // Keys and codes pair by index, so both arrays must keep the same order and length.
  static constexpr std::string_view kKeys[] = {"name", "id", "full_name", "description", "html_url"};
  static constexpr std::string_view kCodes[] = {"NM", "ID", "FN", "DESC", "URL"};
  const std::optional<std::vector<std::optional<std::string>>> values = vcs_kit::json_fields(body, kKeys);
  // The filter gets the whole text, command line included, because it writes that line itself.
  if (!values) return line_filter(text);
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    // A field the answer lacks is skipped. If none of the five is present, the header line is
    // returned alone.
    if (!(*values)[i]) continue;
    fields.push_back(field(kCodes[i], kKeys[i] == "html_url" ? abbreviate_gh_url(*(*values)[i]) : *(*values)[i]));
  }
  std::string out(header);
  if (!fields.empty()) {
    out += '\n';
    out += vcs_kit::join(fields, " ");
  }
  return out;
}

std::string compact_gh_auth(std::string_view text) {
  constexpr std::string_view kCurrentAccount = "Current account";
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    // A colon means the line carries a value, so it is not taken for the echoed command and goes
    // on to the field steps.
    if (t.starts_with("gh auth") && !t.contains(":")) return std::string(t);
    std::string_view s = without_leading_marks(t);
    while (s.starts_with('-')) s.remove_prefix(1);
    s = text::trim(s);
    if (std::optional<std::string> kv = compact_gh_kv(s)) return kv;
    if (s.starts_with("Logged in")) {
      const std::size_t at = s.rfind('@');
      if (at == std::string_view::npos) return std::nullopt;
      // Starts at the last '@' and sheds closing brackets, so a line ending in "(@octo)" gives
      // "OW:@octo".
      std::string_view account = s.substr(at);
      while (account.ends_with(')')) account.remove_suffix(1);
      return field("OW", account);
    }
    if (s.starts_with(kCurrentAccount)) {
      const std::size_t colon = s.find(':');
      if (colon != std::string_view::npos) return field("ACC", text::trim(s.substr(colon + 1)));
    }
    return std::nullopt;
  });
}

std::string compact_gh_dispatch(std::string_view text) {
  constexpr std::size_t kMinDispatchBytes = 50;
  // Text this short is returned as it is, before the command is even parsed.
  if (text.size() < kMinDispatchBytes) return std::string(text);
  const auto parsed = vcs::parse_command_from_raw(text);
  if (parsed && parsed->tool == "gh") {
    const std::string& noun = parsed->subcommand;
    // Empty when the command has no further word. The view points into parsed, which outlives its
    // use here.
    const std::string_view verb = parsed->args.empty() ? std::string_view{} : std::string_view(parsed->args.front());
    // These two are chosen by the first word alone; the word after "api" is the address asked for
    // and not a verb.
    if (noun == "api") return compact_gh_api(text);
    if (noun == "auth") return compact_gh_auth(text);
    static constexpr vcs_kit::CommandDigest kRoutes[] = {
        {"pr", "list", &compact_gh_pr_list},       {"pr", "create", &compact_gh_pr_create},
        {"pr", "merge", &compact_gh_pr_merge},     {"issue", "list", &compact_gh_issue_list},
        {"issue", "create", &compact_gh_issue_create}, {"run", "list", &compact_gh_run_list},
        {"run", "view", &compact_gh_run_view},     {"pr", "checks", &compact_gh_pr_checks}};
    // No matching row gives a null pointer and control falls to the line filter, as for "gh pr
    // view". Supporting another command takes a digest and a row in kRoutes.
    if (const auto digest = vcs_kit::pick_digest(kRoutes, noun, verb)) return digest(text);
  }
  return line_filter(text);
}

// Takes the same path as compact_gh_other_for_ai and differs only in the span's name, so a change
// in the dispatcher reaches both.
std::string compact_gh_log_for_ai(std::string_view text) {
  log::Span span("compact_gh_log_for_ai");
  return prefer_non_expanding(text, compact_gh_dispatch(text));
}

std::string compact_gh_other_for_ai(std::string_view text) {
  log::Span span("compact_gh_other_for_ai");
  return prefer_non_expanding(text, compact_gh_dispatch(text));
}

}  // namespace brevitron::vcs_gh
