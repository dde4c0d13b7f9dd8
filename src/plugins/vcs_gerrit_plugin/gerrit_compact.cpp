/*
 * Shortens Gerrit output and pushes to a review server into compact lines. Both entry points go
 * through one dispatcher, which strips escape sequences, reads the command words of the first
 * non-empty line and picks the push, query, review or checkout digest, or else a general line
 * filter. The digests walk the trimmed lines once, drop what they do not recognise and join what
 * they gathered, while the filter passes unknown lines through. They share the noise test, and the
 * push digest and the filter also share the address rewriting. No state outlives a call except one
 * compiled pattern.
 */
#include "plugins/vcs_gerrit_plugin/gerrit_compact.hpp"

#include "core/common/log.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"

#include <initializer_list>
#include <utility>

namespace brevitron::vcs_gerrit {

namespace {

// The review server's own name is site-specific; this stands for it.
constexpr vcs_kit::Replacement kAddresses[] = {{"https://review.example.com/", "gr:"},
                                               {vcs_kit::kGithubWeb, "gh:"},
                                               {vcs_kit::kGitlabWeb, "gl:"},
                                               {vcs_kit::kAzureDevopsWeb, "az:"},
                                               {vcs_kit::kBitbucketWeb, "bb:"},
                                               {"ssh://review.example.com:29418/", "ssh:gr:"}};

// Text that lacks the prefix comes back whole, so callers need not test for it first.
std::string_view without_prefix(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// "refs/heads/" or else "refs/changes/" removed.
std::string_view short_ref(std::string_view ref) {
  // Returning here means one prefix at most is removed; falling through would also cut a branch
  // name that itself begins with "refs/changes/".
  if (ref.starts_with("refs/heads/")) return without_prefix(ref, "refs/heads/");
  return without_prefix(ref, "refs/changes/");
}

// Reads a line with exactly one " -> "; none or several give nothing. "refs/heads/dev ->
// refs/changes/46/12346/1" becomes "dev->46/12346/1", and "main -> main" becomes "main".
std::optional<std::string> ref_update(std::string_view line) {
  constexpr std::string_view kArrow = " -> ";
  const std::size_t arrow = line.find(kArrow);
  if (arrow == std::string_view::npos || line.find(kArrow, arrow + kArrow.size()) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view left = text::trim(line.substr(0, arrow));
  const std::string_view right = text::trim(line.substr(arrow + kArrow.size()));
  const std::string_view short_left = short_ref(left);
  const std::string_view short_right = short_ref(right);
  if (short_left != short_right) return std::string(short_left) + "->" + std::string(short_right);
  // Both sides shorten to the same name, so it is written once. The "@" marks a left side that was
  // a change ref, since its prefix is gone by now.
  return (left.starts_with("refs/changes/") ? "@" : "") + std::string(short_left);
}

// "remote:   https://review.example.com/c/p/+/12346 Subject [NEW]": the change's
// address (shortened), its subject and its state.
std::optional<std::string> change_address(std::string_view line) {
  // The 7 below is the length of "remote:". With the address table, the line shown above comes out
  // as "URL:gr:c/p/+/12346 Subject [NEW]".
  if (!line.starts_with("remote:")) return std::nullopt;
  const std::string_view said = text::trim(line.substr(7));
  if (!said.starts_with("http://") && !said.starts_with("https://")) return std::nullopt;
  return "URL:" + vcs_kit::replace_each(said, kAddresses);
}

// Fallback for commands without a digest of their own. The tests run in order and the first match
// settles the line; one that matches nothing is kept as it is.
std::string line_filter(std::string_view text) {
  constexpr std::size_t kMinProgress = 3;
  constexpr std::size_t kMaxProgress = 39;
  constexpr std::string_view kUrl = "URL:";
  bool echoed = false;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    // Both command forms share one flag, so the first command line of the block stays and later
    // ones are dropped, even if they differ.
    if (t.starts_with("gerrit ") || t.starts_with("git push ")) {
      if (echoed) return std::nullopt;
      echoed = true;
      return std::string(t);
    }
    // Must come before the signal and plain-copy steps: the noise test lets a "remote:" address
    // through, and it would then miss the "URL:" label and the shortening.
    if (std::optional<std::string> change = change_address(t)) return change;
    if (is_gerrit_noise(t)) return std::nullopt;
    // Drops short progress lines such as "Resolving deltas...". A line of 40 bytes or more that
    // ends in dots counts as content and goes on to the next tests.
    if (t.size() >= kMinProgress && t.size() <= kMaxProgress && t.ends_with("...")) return std::nullopt;
    if (t.size() >= 4 && (t.starts_with("http") || t.starts_with(kUrl))) {
      // A line already labelled keeps one label.
      return std::string(kUrl) + vcs_kit::replace_each(text::trim(without_prefix(t, kUrl)), kAddresses);
    }
    if (std::optional<std::string> signal = vcs_kit::signal_line(t)) return signal;
    return std::string(t);
  });
}

// Chooses the digest. The digests hold views into the stripped copy while they work but return
// strings of their own, so the copy may end with this call.
std::string dispatch(std::string_view text) {
  constexpr std::size_t kMinDispatchBytes = 50;
  const std::string cleaned = text::strip_ansi(text);
  // The size is measured after stripping, so escape sequences do not count. A block of 49 bytes or
  // fewer returns without its escapes but otherwise unshortened.
  if (cleaned.size() < kMinDispatchBytes) return cleaned;
  const auto parsed = parse_vcs_command_words_from_line(vcs::first_non_empty_line_trimmed(cleaned));
  // A command line may hold the tool name alone; the emptiness test must precede the access to the
  // first word.
  if (parsed && !parsed->second.empty()) {
    const std::string& tool = parsed->first;
    const std::string& word = parsed->second[0];
    // A push is digested for plain git as well as for gerrit; the other three subcommands need the
    // gerrit tool name.
    if ((tool == "git" || tool == "gerrit") && word == "push") return compact_gerrit_push(cleaned);
    if (tool == "gerrit" && word == "query") return compact_gerrit_query(cleaned);
    if (tool == "gerrit" && word == "review") return compact_gerrit_review(cleaned);
    if (tool == "gerrit" && word == "checkout") return compact_gerrit_checkout(cleaned);
  }
  return line_filter(cleaned);
}

}  // namespace

// The space after the tool name is part of the test. A block headed by "git push" is not claimed
// here, although the dispatcher can digest one.
bool is_gerrit_log_block(std::string_view text) {
  log::Span span("is_gerrit_log_block");
  return vcs::first_line_starts_with(text, "gerrit ");
}

// Ignores case. "remote: Processing changes: new: 1" is noise, while "remote: ERROR: no access" is
// not. The prefixes tested at the end must open the line, so callers have to trim it first.
bool is_gerrit_noise(std::string_view line) {
  const std::string lower = text::to_ascii_lower(line);
  if (lower.starts_with("remote:")) {
    // The server names the new or updated change by its address: that line is the push's result.
    for (std::string_view word : {"error:", "fatal", "failed", "rejected", "conflict", "://"}) {
      if (lower.find(word) != std::string::npos) return false;
    }
    return true;
  }
  return text::starts_with_any(lower, {"description:", "commit message:", "diff:", "labels are now set", "transmitting",
                                 "counting objects", "writing objects"});
}

// The early return keeps empty lines out of the result when no change was open. Clearing the
// fields lets the caller start the next change in the same vector.
void flush_change(std::vector<std::string>& out, std::vector<std::string>& fields) {
  if (fields.empty()) return;
  out.push_back(vcs_kit::join(fields, " "));
  fields.clear();
}

// Splits at the first colon, so later ones stay in the value: "Updated: 2024-05-01 10:00" gives
// "UP:2024-05-01 10:00". Keys match in any case, and a key without a code keeps its own spelling,
// so "number: 7" gives "number:7".
std::optional<std::string> compact_query_kv(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view key = text::trim(line.substr(0, colon));
  const std::string_view value = text::trim(line.substr(colon + 1));
  if (key.empty() || value.empty()) return std::nullopt;
  struct Code {
    std::string_view key;
    std::string_view code;
  };
  static constexpr Code kCodes[] = {{"id", "ID"},           {"owner", "OW"},       {"topic", "TP"},
                                    {"branch", "BR"},       {"status", "ST"},      {"project", "PRJ"},
                                    {"subject", "SJ"},      {"updated", "UP"},     {"created", "CR"},
                                    {"reviewers", "RV"}};
  std::string_view code = key;
  const std::string lower = text::to_ascii_lower(key);
  for (const Code& row : kCodes) {
    if (row.key == lower) code = row.code;
  }
  std::string out(code);
  out += ':';
  if (code != "RV") {
    out += value;
    return out;
  }
  std::vector<std::string_view> reviewers;
  // A value of n bytes has at most n commas and so at most n + 1 pieces; this limit therefore
  // leaves no comma unsplit. "kim , lee" becomes "kim,lee".
  for (std::string_view piece : text::split_n(value, ',', value.size() + 1)) reviewers.push_back(text::trim(piece));
  out += vcs_kit::join(reviewers, ",");
  return out;
}

const Regex& extract_quoted_re() {
  // Allocated once and deliberately not destroyed, so the reference stays valid during program
  // exit. A single-quoted name may carry square brackets, which stay in the capture: '[main]'
  // yields "[main]".
  static const Regex& re = *new Regex(R"re("([^"]+)"|'(\[?[^\]]+\]?)')re");
  return re;
}

// Collects the fields of one change until the next "change " line closes it. "change I12ab",
// "owner: kim" and "status: NEW" become "CHG @I12ab OW:kim ST:NEW".
std::string compact_gerrit_query(std::string_view text) {
  std::vector<std::string> out;
  std::vector<std::string> fields;
  bool echoed = false;
  constexpr std::string_view kChange = "change ";
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    if (t.empty()) continue;
    if (t.starts_with("gerrit query")) {
      if (!echoed) out.emplace_back(t);
      // A repeated command line is still consumed by this branch, so it cannot reach the key and
      // value step.
      echoed = true;
    } else if (is_gerrit_noise(t)) {
      continue;
    } else if (t.starts_with(kChange)) {
      // Fields gathered so far belong to the previous change and must be written before the new
      // heading enters the same vector.
      flush_change(out, fields);
      fields.push_back("CHG @" + std::string(text::trim(t.substr(kChange.size()))));
    } else if (std::optional<std::string> field = compact_query_kv(t)) {
      fields.push_back(std::move(*field));
    }
  }
  // No further "change " line follows the last change, so without this call its fields would be
  // lost.
  flush_change(out, fields);
  return vcs_kit::join(out, "\n");
}

// Turns lines such as "Code-Review+2 (kim)" and "Verified+1 (bot)" into "CR+2@kim, V+1@bot" behind
// the command line and ": ". If either part is absent, the other stands alone; with neither, the
// result is empty.
std::string compact_gerrit_review(std::string_view text) {
  std::optional<std::string_view> echo;
  std::vector<std::string> votes;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    if (t.empty()) continue;
    if (t.starts_with("gerrit review")) {
      echo = t;
      continue;
    }
    if (is_gerrit_noise(t)) continue;
    const std::size_t open = t.find('(');
    // Searching from the end keeps inner brackets in the name: "(Kim (CI))" yields "Kim (CI)".
    const std::size_t close = t.rfind(')');
    // A line whose last ")" comes before its first "(" holds no vote.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
    std::string label(text::trim(t.substr(0, open)));
    // The offsets 11 and 8 are the lengths of the two label names, so the score after them is
    // carried over. Other labels stay in full.
    if (label.starts_with("Code-Review")) label = std::string("CR").append(label, 11);
    else if (label.starts_with("Verified")) label = std::string("V").append(label, 8);
    votes.push_back(label + "@" + std::string(text::trim(t.substr(open + 1, close - open - 1))));
  }
  const std::string joined = vcs_kit::join(votes, ", ");
  if (!echo) return joined;
  if (votes.empty()) return std::string(*echo);
  return std::string(*echo) + ": " + joined;
}

// Gives "gerrit checkout 12346: *main (ahead)". Without the command line the result is empty;
// without a branch it is the command line alone, and any tracking state is left out.
std::string compact_gerrit_checkout(std::string_view text) {
  constexpr std::size_t kMinLine = 14;
  std::optional<std::string_view> echo;
  std::optional<std::string> branch;
  std::optional<std::string_view> tracking;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    // 14 is the length of "Your branch is", the shortest opening tested below, so this skip cannot
    // lose a line that would have matched.
    if (t.size() < kMinLine) continue;
    if (t.starts_with("gerrit checkout")) {
      echo = t;
    } else if (t.starts_with("Switched to branch")) {
      if (const std::optional<Captures> caps = extract_quoted_re().captures(t)) {
        // Group 1 is set for a double-quoted name; when it is unset, the match came from the
        // single-quoted form in group 2.
        branch = std::string(caps->get(1) ? caps->str(1) : caps->str(2));
      }
    } else if (t.starts_with("Your branch is")) {
      // Keeps the state and drops the remote name and the commit count, so "ahead of 'origin/main'
      // by 2 commits" leaves "ahead".
      if (t.find("up to date") != std::string_view::npos) tracking = "up-to-date";
      else if (t.find("ahead") != std::string_view::npos) tracking = "ahead";
      else if (t.find("behind") != std::string_view::npos) tracking = "behind";
    }
  }
  if (!echo) return {};
  if (!branch) return std::string(*echo);
  std::string out = std::string(*echo) + ": *" + *branch;
  if (tracking) out += " (" + std::string(*tracking) + ")";
  return out;
}

// Command lines and change addresses are written in input order; ref updates are held back and
// follow on one line, then the summary. The last "Pushed " line wins if there are several.
std::string compact_gerrit_push(std::string_view text) {
  std::vector<std::string> out;
  std::vector<std::string> updates;
  std::optional<std::string_view> summary;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    if (t.empty()) continue;
    if (t.starts_with("gerrit push") || t.starts_with("git push")) {
      // Unlike the general filter, this keeps every command line it meets.
      out.emplace_back(t);
    } else if (const std::optional<std::string> change = change_address(t)) {
      out.push_back(*change);
    } else if (is_gerrit_noise(t) || t.starts_with("Push to ssh://") || t.starts_with("http")) {
      continue;
    } else if (t.find(" -> ") != std::string_view::npos) {
      if (std::optional<std::string> update = ref_update(t)) updates.push_back(std::move(*update));
    } else if (t.starts_with("Pushed ")) {
      summary = t;
    }
  }
  if (!updates.empty()) out.push_back(vcs_kit::join(updates, ", "));
  if (summary) out.emplace_back(*summary);
  return vcs_kit::join(out, "\n");
}

std::string compact_gerrit_log_for_ai(std::string_view text) {
  log::Span span("compact_gerrit_log_for_ai");
  return dispatch(text);
}

// Gives the same result as the log entry point; the routing needs both names. Its log span
// encloses the other one.
std::string compact_gerrit_other_for_ai(std::string_view text) {
  log::Span span("compact_gerrit_other_for_ai");
  return compact_gerrit_log_for_ai(text);
}

}  // namespace brevitron::vcs_gerrit
