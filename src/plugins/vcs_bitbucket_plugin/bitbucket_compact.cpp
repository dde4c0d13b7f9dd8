/*
 * Shortens the output of "bitbucket" commands. Both entry points run compact_bb_dispatch, which
 * strips the escapes, reads the command words from the first non-blank line and picks a digest
 * from kRoutes, or falls back to line_filter. The two list digests share compact_listing and
 * differ in their row reader and in how they treat a repeated command line. The view digest
 * instead gathers fields and description over the whole text before it writes anything. Flags such
 * as `echoed` live inside one call, so calls do not affect each other.
 */
#include "plugins/vcs_bitbucket_plugin/bitbucket_compact.hpp"

#include "core/common/log.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/hosting.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace brevitron::vcs_bitbucket {

namespace {

constexpr vcs_kit::Replacement kArrow[] = {{" -> ", "->"}};

bool is_address(std::string_view line) {
  return line.size() >= 4 && (line.starts_with("URL:") || line.starts_with("http"));
}

// Upper-casing of a state word. Besides the ASCII letters, only the long s
// (U+017F) upper-cases to a letter of the accepted state words.
std::string upper_state(std::string_view word) {
  constexpr vcs_kit::Replacement kLongS[] = {{"\u017F", "S"}};
  return text::to_ascii_upper(vcs_kit::replace_each(word, kLongS));
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view candidate : words) {
    if (word == candidate) return true;
  }
  return false;
}

// Takes the number from the second word, the owner from the word before the state and the title
// from what lies between. "PR 42 Fix login bug jdoe OPEN" gives "#42 ST:OPEN OW:@jdoe Fix login
// bug"; the first word and those after the state are left out.
std::optional<std::string> pr_row(std::string_view t) {
  constexpr std::size_t kMinWords = 5;
  const std::vector<std::string_view> words = text::split_whitespace(t);
  if (words.size() < kMinWords || !vcs_kit::is_unsigned_number(words[1], 64)) return std::nullopt;
  std::size_t state = words.size();
  // The search runs from the end, so a title may hold "open" itself. Without a match the last
  // decrement wraps `state` to the largest value, which the next test catches.
  while (state-- > 0) {
    if (is_one_of(text::to_ascii_upper(words[state]), {"OPEN", "MERGED", "DECLINED", "SUPERSEDED"})) break;
  }
  // From index 4 on, at least one title word stands between number and owner, so state - 3 cannot
  // wrap.
  if (state == static_cast<std::size_t>(-1) || state < 4) return std::nullopt;
  const std::string title = vcs_kit::join(std::span(words).subspan(2, state - 3), " ");
  if (title.empty()) return std::nullopt;
  return fmt::format("#{} ST:{} OW:@{} {}", words[1], text::to_ascii_upper(words[state]), words[state - 1], title);
}

// Reads the fixed columns from the right, since the title has a varying number of words. "7 Crash
// on start open jdoe major" has n = 7, so the state is word 4, the title words 1 to 3, and the row
// becomes "#7 ST:OPEN OW:@jdoe Crash on start PRI:major".
std::optional<std::string> issue_row(std::string_view t) {
  constexpr std::size_t kMinWords = 4;
  const std::vector<std::string_view> words = text::split_whitespace(t);
  const std::size_t n = words.size();
  if (n < kMinWords || !vcs_kit::is_unsigned_number(words[0], 32)) return std::nullopt;
  const std::string state = upper_state(words[n - 3]);
  if (!is_one_of(state, {"OPEN", "RESOLVED", "CLOSED"})) return std::nullopt;
  return fmt::format("#{} ST:{} OW:@{} {} PRI:{}", words[0], state, words[n - 2],
                     vcs_kit::join(std::span(words).subspan(1, n - 4), " "), words[n - 1]);
}

using RowReader = std::optional<std::string> (*)(std::string_view);

// `repeated_echo_dropped`: whether command lines after the first are dropped
// (issue list) or go through the row rules (pull request list).
std::string compact_listing(std::string_view text, std::string_view echo, bool repeated_echo_dropped, RowReader row) {
  bool echoed = false;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with(echo) && (!echoed || repeated_echo_dropped)) {
      if (echoed) return std::nullopt;
      echoed = true;
      return std::string(t);
    }
    // Headers and rules go before the row reader sees them; a line it cannot read stays as it is,
    // so unknown output is not lost.
    if (is_bb_table_header(t) || vcs_kit::is_rule_line(t)) return std::nullopt;
    if (std::optional<std::string> compact = row(t)) return compact;
    return std::string(t);
  });
}

std::string line_filter(std::string_view text) {
  bool echoed = false;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    // Just the first command line is certain to stay; a later one goes through the rules below
    // like any line.
    if (!echoed && t.starts_with("bitbucket ")) {
      echoed = true;
      return std::string(t);
    }
    if (vcs_kit::is_rule_line(t) || is_bb_table_header(t)) return std::nullopt;
    if (text::starts_with_any(text::to_ascii_lower(t),
                                 {"description:", "changes:", "pull request #", "created:", "updated:"}) ||
        is_address(t)) {
      return std::nullopt;
    }
    if (std::optional<std::string> signal = vcs_kit::signal_line(t)) return signal;
    return std::string(t);
  });
}

}  // namespace

bool is_bitbucket_log_block(std::string_view text) {
  log::Span span("is_bitbucket_log_block");
  return vcs::first_line_starts_with(text, "bitbucket ");
}

bool is_bb_table_header(std::string_view line) { return vcs_kit::is_table_header(line, /*vocabulary=*/false); }

std::string compact_bb_pr_list(std::string_view text) {
  return compact_listing(text, "bitbucket pr list", /*repeated_echo_dropped=*/false, &pr_row);
}

std::string compact_bb_issue_list(std::string_view text) {
  return compact_listing(text, "bitbucket issue list", /*repeated_echo_dropped=*/true, &issue_row);
}

std::string compact_bb_pr_create(std::string_view text) {
  constexpr std::string_view kSource = "Source:";
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with("bitbucket pr create")) return std::string(t);
    if (is_address(t)) return std::nullopt;
    // "Source: feat -> main" becomes "SRC:feat->main".
    if (t.starts_with(kSource)) return "SRC:" + vcs_kit::replace_each(text::trim(t.substr(kSource.size())), kArrow);
    if (t.find("Created PR #") != std::string_view::npos) return std::string(vcs_kit::strip_check_marks(t));
    // Unlike the listings, this digest drops whatever it does not recognise.
    return std::nullopt;
  });
}

// The result has a fixed order whatever the input's: command lines, then the fields on one line,
// then the description on one line.
std::string compact_bb_pr_view(std::string_view text) {
  std::vector<std::string> out;
  std::vector<std::string> fields;
  std::vector<std::string_view> description;
  bool in_description = false;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    if (t.empty()) {
      // An empty piece keeps a paragraph break visible as two blanks once the pieces are joined.
      if (in_description) description.emplace_back();
      continue;
    }
    if (t.starts_with("bitbucket pr view")) {
      out.emplace_back(t);
      continue;
    }
    const std::string lower = text::to_ascii_lower(t);
    // This test comes before the description state is looked at, so such lines are dropped inside
    // a description as well.
    if (t.starts_with("Pull request #") || vcs_kit::is_rule_line(t) ||
        text::starts_with_any(lower, {"created:", "updated:", "participants:", "comments:"})) {
      continue;
    }
    if (t == "Description:") {
      in_description = true;
    } else if (in_description) {
      // The whole line must equal a section name; it ends the description and is itself dropped.
      // "Commits are squashed" is still description text.
      if (is_one_of(lower, {"diff", "tasks", "commits", "comments", "changes:", "approvals", "checklist", "reviewers:"})) {
        in_description = false;
      } else {
        description.push_back(t);
      }
    } else if (std::optional<std::string> field = compact_bb_view_kv(t)) {
      fields.push_back(std::move(*field));
    }
  }
  if (!fields.empty()) out.push_back(vcs_kit::join(fields, " "));
  if (!description.empty()) out.push_back("DESC: " + vcs_kit::join(description, " "));
  return vcs_kit::join(out, "\n");
}

std::optional<std::string> compact_bb_view_kv(std::string_view line) {
  const std::optional<vcs_kit::KeyValue> kv = vcs_kit::split_key_value(line);
  if (!kv || kv->value.empty()) return std::nullopt;
  if (kv->key == "reviewers") return "RV:" + vcs_kit::compact_reviewers(kv->value);
  if (kv->key == "author") return "OW:@" + std::string(kv->value);
  if (kv->key == "source") return "BR:" + vcs_kit::replace_each(kv->value, kArrow);
  if (kv->key == "state") return "ST:" + text::to_ascii_upper(kv->value);
  return std::nullopt;
}

namespace {

std::string compact_bb_dispatch(std::string_view text) {
  constexpr std::size_t kMinDispatchBytes = 50;
  const std::string cleaned = text::strip_ansi(text);
  // The length is measured after the escapes are gone, and a short text is still returned without
  // them.
  if (cleaned.size() < kMinDispatchBytes) return cleaned;
  const auto parsed = parse_vcs_command_words_from_line(vcs::first_non_empty_line_trimmed(cleaned));
  // Two words after the program name are needed to pick a route; "bitbucket pr" alone goes to the
  // line filter, as does a pair that kRoutes lacks.
  if (parsed && parsed->first == "bitbucket" && parsed->second.size() >= 2) {
    static constexpr vcs_kit::CommandDigest kRoutes[] = {{"pr", "list", &compact_bb_pr_list},
                                                         {"pr", "view", &compact_bb_pr_view},
                                                         {"pr", "create", &compact_bb_pr_create},
                                                         {"issue", "list", &compact_bb_issue_list}};
    if (const auto digest = vcs_kit::pick_digest(kRoutes, parsed->second[0], parsed->second[1])) {
      return digest(cleaned);
    }
  }
  return line_filter(cleaned);
}

}  // namespace

// Takes the same path as compact_bitbucket_other_for_ai; the two differ in the span name they log.
std::string compact_bitbucket_log_for_ai(std::string_view text) {
  log::Span span("compact_bitbucket_log_for_ai");
  return compact_bb_dispatch(text);
}

std::string compact_bitbucket_other_for_ai(std::string_view text) {
  log::Span span("compact_bitbucket_other_for_ai");
  return compact_bb_dispatch(text);
}

}  // namespace brevitron::vcs_bitbucket
