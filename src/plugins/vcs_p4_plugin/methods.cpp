/*
 * Decides which kind of p4 output a block of text is. Each block test first asks p4_subcommand_is
 * about the command line, and a match settles it; otherwise one trimmed line with the shape of
 * that output is enough. The tests do not exclude one another, so a caller that tries several has
 * to choose their order.
 */
#include "plugins/vcs_p4_plugin/methods.hpp"

#include "core/utils/mod.hpp"
#include "plugins/vcs_plugin/command.hpp"

#include <algorithm>
#include <functional>

namespace brevitron::vcs_p4 {
namespace {

bool any_trimmed_line(std::string_view text, const std::function<bool(std::string_view)>& test) {
  const auto lines = text::lines(text);
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) { return test(text::trim(line)); });
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// False when no p4 subcommand is found, which sends the block tests on to their content check. The
// word must match whole: "label" is not "labels".
bool p4_subcommand_is(std::string_view text, std::string_view word) {
  const auto sub = vcs::subcommand_for_tool(text, "p4");
  return sub && *sub == word;
}

bool is_p4_info_block(std::string_view text) {
  if (p4_subcommand_is(text, "info")) return true;
  return any_trimmed_line(text, [](std::string_view t) {
    return t.starts_with("User name:") || t.starts_with("Client name:") || t.starts_with("Server address:");
  });
}

bool is_p4_fstat_block(std::string_view text) {
  if (p4_subcommand_is(text, "fstat")) return true;
  return any_trimmed_line(text, [](std::string_view t) { return t.starts_with("... depotFile"); });
}

bool is_p4_labels_block(std::string_view text) {
  if (p4_subcommand_is(text, "labels")) return true;
  return any_trimmed_line(text, [](std::string_view t) { return t.starts_with("Label ") && contains(t, "by"); });
}

bool is_p4_opened_block(std::string_view text) {
  if (p4_subcommand_is(text, "opened")) return true;
  return any_trimmed_line(text, [](std::string_view t) {
    // Drops an optional "... " marker, so "... //depot/a.c#1 - edit default change" passes like
    // the row without it. Only the lambda's own view is moved.
    if (t.starts_with("... ")) t.remove_prefix(4);
    return t.starts_with("//") && contains(t, "#") &&
           (contains(t, " edit ") || contains(t, " add ") || contains(t, " delete "));
  });
}

bool is_p4_changes_block(std::string_view text) {
  if (p4_subcommand_is(text, "changes")) return true;
  return any_trimmed_line(text, [](std::string_view t) {
    return t.starts_with("Change ") && contains(t, " on ") && contains(t, " by ");
  });
}

}  // namespace brevitron::vcs_p4
