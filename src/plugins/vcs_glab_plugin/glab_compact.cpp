/*
 * Shortens the output of glab commands, working line by line. compact_glab_dispatch reads the
 * command words and picks a digest: listings go through compact_listing with a row reader,
 * creations through compact_creation, views through compact_view and its ViewReader; a block that
 * matches no route goes to line_filter. In the line rewriters a string replaces the line and
 * nullopt drops it, whereas ViewReader gathers fields over the whole block before writing them.
 * Tests on a line run in a fixed order and the first match decides, so moving one can change the
 * output.
 */
#include "plugins/vcs_glab_plugin/glab_compact.hpp"

#include "core/common/log.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/hosting.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

namespace brevitron::vcs_glab {

namespace {

constexpr vcs_kit::Replacement kAddresses[] = {{vcs_kit::kGitlabWeb, "gl:"},
                                               {vcs_kit::kGithubWeb, "gh:"},
                                               {vcs_kit::kAzureDevopsWeb, "az:"},
                                               {vcs_kit::kBitbucketWeb, "bb:"}};
constexpr vcs_kit::Replacement kArrow[] = {{" -> ", "->"}};

bool is_address(std::string_view line) {
  return line.size() >= 4 && (line.starts_with("URL:") || line.starts_with("http"));
}

// The first word that is bracketed ("[open]"), without its brackets.
std::optional<std::string_view> bracketed_state(const std::vector<std::string_view>& words) {
  for (std::string_view word : words) {
    if (word.size() >= 2 && word.starts_with('[') && word.ends_with(']')) return word.substr(1, word.size() - 2);
  }
  return std::nullopt;
}

// Finds the state by its brackets and the owner by counting from the end. "!42 [open] Fix login
// alice" becomes "!42 ST:open OW:@alice Fix login"; a row with no bracketed word gets "ST:?".
std::optional<std::string> mr_row(std::string_view t) {
  const std::vector<std::string_view> words = text::split_whitespace(t);
  if (words.size() < 3 || !words[0].starts_with('!')) return std::nullopt;
  const bool dated = vcs_kit::looks_like_date(words.back());
  // The owner is the last word, or the one before a closing date. Six words with a date give index
  // 4, so the title is gathered from words 1 to 3. The minimum of three words keeps this index at
  // 1 or more.
  const std::size_t owner = words.size() - (dated ? 2 : 1);
  std::vector<std::string_view> title;
  for (std::size_t i = 1; i < owner; ++i) {
    if (!words[i].starts_with('[')) title.push_back(words[i]);
  }
  std::string out = "!";
  out += words[0].substr(1);
  out += " ST:";
  out += bracketed_state(words).value_or("?");
  out += " OW:@";
  out += words[owner];
  out += ' ';
  out += vcs_kit::join(title, " ");
  if (dated) {
    out += ' ';
    out += words.back();
  }
  return out;
}

std::optional<std::string> issue_row(std::string_view t) {
  constexpr std::size_t kMinWords = 5;
  const std::vector<std::string_view> words = text::split_whitespace(t);
  const std::size_t n = words.size();
  // The positions below are unsigned subtractions from n, so fewer than five words would wrap them
  // round. Exactly five words leave the title empty.
  if (n < kMinWords || !vcs_kit::is_unsigned_number(words[0], 32)) return std::nullopt;
  // A title has any number of words, so the other columns are counted from the end. "12 Crash on
  // start bug bob alice open" has eight words: the title is words 1 to 3, and the row becomes "#12
  // ST:open OW:@alice Crash on start LB:bug AS:@bob".
  const std::string_view labels = words[n - 4];
  const std::string_view assignee = words[n - 3];
  const std::string_view author = words[n - 2];
  std::string out = "#";
  out += words[0];
  out += " ST:";
  out += words[n - 1];
  out += " OW:@";
  out += author;
  out += ' ';
  out += vcs_kit::join(std::span(words).subspan(1, n - 5), " ");
  if (labels != "-") {
    out += " LB:";
    out += labels;
  }
  // A "-" stands for an empty column. An assignee who is also the author is left out, since "OW:"
  // already names that person.
  if (assignee != "-" && assignee != author) {
    out += " AS:@";
    out += assignee;
  }
  return out;
}

using RowReader = std::optional<std::string> (*)(std::string_view);

// Shared by both listings; only the echo and the row reader differ. A line the reader cannot parse
// is kept whole, so messages between the rows survive.
std::string compact_listing(std::string_view text, std::string_view echo, RowReader row) {
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with(echo)) return std::string(t);
    if (vcs_kit::is_rule_line(t) || is_glab_table_header(t)) return std::nullopt;
    if (std::optional<std::string> compact = row(t)) return compact;
    return std::string(t);
  });
}

// Acknowledgement phrases with what follows them as the "A:" value; checked in order.
using Acknowledgements = std::initializer_list<std::string_view>;

std::string compact_creation(std::string_view text, std::string_view echo, Acknowledgements dropped,
                             Acknowledgements acknowledged) {
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with(echo)) return std::string(t);
    const std::string_view u = vcs_kit::strip_check_marks(t);
    // The new request's address is its identity: it stays, shortened.
    if (u.starts_with("http")) return "URL:" + vcs_kit::replace_each(u, kAddresses);
    // is_address matches "http" as well, so the test above has to come first or the new request's
    // address would be dropped here.
    if (text::starts_with_any(u, dropped) || is_address(u)) return std::nullopt;
    for (std::string_view phrase : acknowledged) {
      // The phrase is cut off and the rest trimmed: "Created issue: #7" becomes "A:#7".
      if (u.starts_with(phrase)) return "A:" + std::string(text::trim(u.substr(phrase.size())));
    }
    return std::string(u);
  });
}

enum class ViewKind { kMergeRequest, kIssue };

// A line of at least ten "-" or "=": a rule under a heading.
bool is_long_rule(std::string_view t) {
  constexpr std::size_t kMinRule = 10;
  // A mix of both signs counts too. The minimum length leaves a short "---" inside a description
  // as text.
  return t.size() >= kMinRule && t.find_first_not_of("-=") == t.npos;
}

// Reads a view a trimmed, non-empty line at a time into the command echo,
// one line of fields (title last) and one of description.
class ViewReader {
 public:
  explicit ViewReader(ViewKind kind)
      : kind_(kind), echo_(kind == ViewKind::kMergeRequest ? "glab mr view" : "glab issue view") {}

  void read(std::string_view t) {
    if (t.starts_with(echo_)) {
      out_.emplace_back(t);
      return;
    }
    // The chain stops at the first reader that returns true, and that reader has by then stored
    // what it needs. A reader that returns false must leave the state untouched, because the next
    // one sees the same line.
    if (take_terminal_heading(t) || take_state(t) || take_address(t) || take_plain_field(t) || take_request_id(t) ||
        is_long_rule(t) || take_description(t)) {
      return;
    }
    take_other(t);
  }

  // Writes the echo, then the fields with the title behind them, then the description. A view with
  // the heading "Fix login !42" and an open state by alice gives "!42 ST:open OW:@alice Fix login"
  // as its field line. It appends to the vectors it joins, so it is meant to be called once, after
  // the last read().
  std::string finish() {
    if (title_) fields_.emplace_back(*title_);
    if (!fields_.empty()) out_.push_back(vcs_kit::join(fields_, " "));
    if (!description_.empty()) out_.push_back("DESC: " + vcs_kit::join(description_, " "));
    return vcs_kit::join(out_, "\n");
  }

 private:
  // A terminal's view heads with "Title !42" and ends with "View this merge
  // request on GitLab: <address>": the request's title, number and address.
  bool take_terminal_heading(std::string_view t) {
    // A heading counts only before any title or field is stored; otherwise a later sentence that
    // ends in "!42" would be taken for one.
    if (title_ || !fields_.empty() || kind_ != ViewKind::kMergeRequest) return false;
    const std::size_t space = t.rfind(' ');
    if (space == std::string_view::npos || !parse_glab_mr_id(t.substr(space + 1))) return false;
    fields_.emplace_back(t.substr(space + 1));
    title_ = text::trim(t.substr(0, space));
    return true;
  }

  // "Open \u2022 opened by alice about 2 days ago": the state and the author.
  bool take_state(std::string_view t) {
    const std::size_t bullet = t.find(" \u2022 ");
    // The first space must be the one before the bullet, so the state is a single word. This keeps
    // longer sentences that contain a bullet, such as vote counts, for take_other.
    if (bullet == std::string_view::npos || bullet == 0 || t.find(' ') != bullet) return false;
    fields_.push_back("ST:" + text::to_ascii_lower(t.substr(0, bullet)));
    // The bullet with its two spaces takes five bytes in UTF-8. For "Open" the bullet is found at
    // 4 and the rest starts at 9.
    const std::string_view rest = t.substr(bullet + 5);
    if (rest.starts_with("opened by ")) {
      const std::string_view by = rest.substr(10);
      fields_.push_back("OW:@" + std::string(by.substr(0, by.find(' '))));
    }
    return true;
  }

  // The first address outside the description.
  bool take_address(std::string_view t) {
    const std::size_t http = t.find("https://");
    // A "url:" line is left to take_other, which builds the same kind of field. Both check and set
    // addressed_, so a view yields at most one address.
    if (http == std::string_view::npos || t.starts_with("url:") || addressed_ || in_description_) return false;
    fields_.push_back("URL:" + vcs_kit::replace_each(text::trim(t.substr(http)), kAddresses));
    addressed_ = true;
    return true;
  }

  // Without a terminal the view prints "key:\tvalue" lines, then "--" and the description.
  bool take_plain_field(std::string_view t) {
    if (t == "--") {
      in_description_ = true;
      return true;
    }
    // Once the description has begun, a line such as "title: x" is part of its text and must not
    // replace the real title.
    if (in_description_) return false;
    const std::optional<vcs_kit::KeyValue> kv = vcs_kit::split_key_value(t);
    if (!kv || kv->value.empty()) return false;
    if (kv->key == "title") {
      title_ = kv->value;
      return true;
    }
    if (kv->key == "number") {
      fields_.push_back((kind_ == ViewKind::kMergeRequest ? "!" : "#") + std::string(kv->value));
      return true;
    }
    return false;
  }

  // A request's "!42" line, on its own or before the request's title.
  bool take_request_id(std::string_view t) {
    if (kind_ != ViewKind::kMergeRequest || t.size() < 3 || !t.starts_with('!')) return false;
    const std::size_t space = t.find(' ');
    const std::string_view id_word = t.substr(0, space);
    if (id_word.find(':') != std::string_view::npos) return false;
    // "!42 Fix login" gives the field "!42" and the title "Fix login". If the word after "!" is
    // not a number, no field is added but the line still counts as taken.
    if (std::optional<std::string> id = parse_glab_mr_id(id_word)) fields_.push_back(std::move(*id));
    // The title says what the request is about: it stays, whatever it holds.
    if (space != std::string_view::npos && !title_) title_ = text::trim(t.substr(space + 1));
    return true;
  }

  // "Description:" and the lines under it, up to a section boundary.
  bool take_description(std::string_view t) {
    if (t == "Description:") {
      in_description_ = true;
      return true;
    }
    if (!in_description_) return false;
    // The boundary line is itself swallowed, and the lines after it are read as fields again.
    if (is_glab_desc_boundary(t)) {
      in_description_ = false;
    } else {
      description_.push_back(t);
    }
    return true;
  }

  void take_other(std::string_view t) {
    const std::string lower = text::to_ascii_lower(t);
    // This test comes first so that an error line is kept whole, even outside the description:
    // "pipeline: error" goes to the description and not to a "PL:" field.
    if (line_has_preserved_keyword(t)) {
      description_.push_back(t);
    } else if (std::optional<std::string> field = compact_glab_view_kv(t)) {
      if (field->starts_with("URL:")) {
        if (addressed_) return;
        addressed_ = true;
      }
      fields_.push_back(std::move(*field));
    } else if (lower.contains("approv") || lower.contains(" comment")) {
      // Whether the request is approved, and how much was said on it
      // ("1 upvote \u2022 0 downvotes \u2022 3 comments"), in whatever words the view used.
      fields_.emplace_back(t);
    } else if (is_glab_desc_boundary(t) || is_glab_view_noise(t)) {
      return;
    } else if (kind_ == ViewKind::kIssue && t.starts_with('!')) {
      // An issue view keeps just the number of a request it mentions: "!42 Fix login" adds "!42".
      // A line that matches none of these branches is dropped.
      if (std::optional<std::string> id = parse_glab_mr_id(t)) fields_.push_back(std::move(*id));
    }
  }

  const ViewKind kind_;
  const std::string_view echo_;
  std::vector<std::string> out_;
  std::vector<std::string> fields_;
  std::vector<std::string_view> description_;  // views into the text read
  // Also a view, so the text given to read() must stay alive until finish() has built its string.
  std::optional<std::string_view> title_;
  bool in_description_ = false;
  bool addressed_ = false;
};

std::string compact_view(std::string_view text, ViewKind kind) {
  ViewReader reader(kind);
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    // The readers compare prefixes from the first character, so indentation has to be gone before
    // read() sees the line.
    if (const std::string_view t = text::trim(raw); !t.empty()) reader.read(t);
  }
  return reader.finish();
}

// Fallback for commands without a digest of their own. It removes what it knows to be superfluous
// and keeps every line it does not recognise.
std::string line_filter(std::string_view text) {
  bool echoed = false;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    // Only the first "glab " line is taken as the echo; later ones pass through the filters like
    // other text.
    if (!echoed && t.starts_with("glab ")) {
      echoed = true;
      return std::string(t);
    }
    const std::string_view u = vcs_kit::strip_check_marks(t);
    if (vcs_kit::is_rule_line(u) || is_glab_table_header(u)) return std::nullopt;
    const std::string lower = text::to_ascii_lower(u);
    if (text::starts_with_any(lower, {"creating merge request", "merge request created", "created merge request",
                                         "created issue"})) {
      return std::nullopt;
    }
    // An address is where the reader finds the pipeline or request: it stays, shortened.
    if (u.size() >= 4 && lower.starts_with("url:")) {
      // The prefix is tested in lower case but the value is cut from the unchanged line, so the
      // address keeps its own case.
      return "URL:" + vcs_kit::replace_each(text::trim(u.substr(4)), kAddresses);
    }
    if (u.starts_with("http")) return vcs_kit::replace_each(u, kAddresses);
    if (is_glab_view_noise(u)) return std::nullopt;
    if (std::optional<std::string> signal = vcs_kit::signal_line(u)) return signal;
    return std::string(u);
  });
}

}  // namespace

bool is_glab_log_block(std::string_view text) {
  log::Span span("is_glab_log_block");
  return vcs::first_line_starts_with(text, "glab ");
}

bool is_glab_table_header(std::string_view line) { return vcs_kit::is_table_header(line, /*vocabulary=*/true); }

// Searches for substrings, not words, so "TypeError" and "errors" count as well. The noise and
// boundary tests ask this first, which keeps such lines from being discarded.
bool line_has_preserved_keyword(std::string_view line) {
  const std::string lower = text::to_ascii_lower(line);
  for (std::string_view keyword : {"error", "fatal", "panic", "exception", "uncaught"}) {
    if (lower.find(keyword) != std::string::npos) return true;
  }
  return false;
}

bool is_glab_view_noise(std::string_view line) {
  // "labels: error-handling" is therefore not noise, although its prefix is in the list below.
  if (line_has_preserved_keyword(line)) return false;
  return text::starts_with_any(text::to_ascii_lower(line),
                         {"created:", "updated:", "milestone:", "due:", "labels:", "participants:"});
}

bool is_glab_desc_boundary(std::string_view line) {
  if (line_has_preserved_keyword(line)) return false;
  const std::string lower = text::to_ascii_lower(line);
  // The first two headings must fill the whole line, while "expected:" and "actual:" may have text
  // behind them.
  return lower == "changes:" || lower == "steps to reproduce:" || lower.starts_with("expected:") ||
         lower.starts_with("actual:");
}

std::string compact_glab_mr_list(std::string_view text) { return compact_listing(text, "glab mr list", &mr_row); }

std::string compact_glab_issue_list(std::string_view text) {
  return compact_listing(text, "glab issue list", &issue_row);
}

std::string compact_glab_mr_create(std::string_view text) {
  return compact_creation(text, "glab mr create", {"Creating merge request"},
                          {"Merge request created:", "Created merge request"});
}

std::string compact_glab_issue_create(std::string_view text) {
  // The phrase with the colon has to stand first; the shorter one would match too and leave the
  // colon in the value.
  return compact_creation(text, "glab issue create", {}, {"Created issue:", "Created issue"});
}

std::string compact_glab_mr_view(std::string_view text) { return compact_view(text, ViewKind::kMergeRequest); }

std::string compact_glab_issue_view(std::string_view text) { return compact_view(text, ViewKind::kIssue); }

// Keys are compared with lower-case names. "source" with the value "fix -> main" gives
// "BR:fix->main", and an author's name is cut at the first "<".
std::optional<std::string> compact_glab_view_kv(std::string_view line) {
  const std::optional<vcs_kit::KeyValue> kv = vcs_kit::split_key_value(line);
  if (!kv || kv->value.empty()) return std::nullopt;
  const std::string_view value = kv->value;
  if (kv->key == "status" || kv->key == "state") return "ST:" + std::string(value);
  if (kv->key == "author") return "OW:@" + std::string(text::trim(value.substr(0, value.find('<'))));
  if (kv->key == "source") return "BR:" + vcs_kit::replace_each(value, kArrow);
  if (kv->key == "web url" || kv->key == "url") return "URL:" + vcs_kit::replace_each(value, kAddresses);
  if (kv->key == "assignee" || kv->key == "assignees") return "AS:@" + std::string(value);
  if (kv->key == "reviewers") return "RV:" + vcs_kit::compact_reviewers(value);
  // Whether the request can merge: its pipeline, approvals and merge state.
  if (kv->key == "pipeline" || kv->key == "pipeline status") return "PL:" + std::string(value);
  // A prefix test, so "approvals" and "approved by" both land in the same field.
  if (kv->key.starts_with("approv")) return "APR:" + std::string(value);
  if (kv->key == "merge status" || kv->key == "merge_status") return "MS:" + std::string(value);
  if (kv->key == "comments") return "CM:" + std::string(value);
  return std::nullopt;
}

// Looks at the first word only: "!42 Fix login" gives "!42", while "!42: Fix" gives nullopt
// because the colon is not part of a number.
std::optional<std::string> parse_glab_mr_id(std::string_view line) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  if (words.empty() || !words[0].starts_with('!')) return std::nullopt;
  if (!vcs_kit::is_unsigned_number(words[0].substr(1), 32)) return std::nullopt;
  return std::string(words[0]);
}

std::string compact_glab_dispatch(std::string_view text) {
  constexpr std::size_t kMinDispatchBytes = 50;
  // A block this short is returned as it is, before any parsing.
  if (text.size() < kMinDispatchBytes) return std::string(text);
  const auto parsed = vcs::parse_command_from_raw(text);
  // The check for arguments protects args.front() below. For "glab mr list" the subcommand is "mr"
  // and the first argument "list".
  if (parsed && parsed->tool == "glab" && !parsed->args.empty()) {
    static constexpr vcs_kit::CommandDigest kRoutes[] = {
        {"mr", "list", &compact_glab_mr_list},       {"mr", "view", &compact_glab_mr_view},
        {"mr", "create", &compact_glab_mr_create},   {"issue", "list", &compact_glab_issue_list},
        {"issue", "view", &compact_glab_issue_view}, {"issue", "create", &compact_glab_issue_create}};
    if (const auto digest = vcs_kit::pick_digest(kRoutes, parsed->subcommand, parsed->args.front())) {
      return digest(text);
    }
  }
  return line_filter(text);
}

std::string compact_glab_log_for_ai(std::string_view text) {
  log::Span span("compact_glab_log_for_ai");
  // Field codes can lengthen a short row: "!42 x alice" has 11 characters and becomes "!42 ST:?
  // OW:@alice x" with 20. The original text is passed along so that it can be chosen instead.
  return prefer_non_expanding(text, compact_glab_dispatch(text));
}

std::string compact_glab_other_for_ai(std::string_view text) {
  log::Span span("compact_glab_other_for_ai");
  return prefer_non_expanding(text, compact_glab_dispatch(text));
}

}  // namespace brevitron::vcs_glab
