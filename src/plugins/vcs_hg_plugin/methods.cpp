/*
 * Decides which hg subcommand a block of text is the output of. The tests ask the command line
 * first, and block_test falls back to a search of the lower-cased text when that gives no match.
 * The status test stands apart, because diff content overrides it even when the command is a
 * status one.
 */
#include "plugins/vcs_hg_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "core/utils/mod.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_hg {
namespace {

bool subcommand_is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return vcs::subcommand_in(text, "hg", words);
}

// The subcommand decides when it is one of `words`; otherwise the lower-cased content does.
bool block_test(std::string_view text, std::initializer_list<std::string_view> words,
                bool (*content)(std::string_view lower)) {
  // The lower-case copy is made only if the command does not match. Another command does not rule
  // the block out; its content can still pass.
  return subcommand_is_one_of(text, words) || content(text::to_ascii_lower(text));
}

}  // namespace

std::string_view first_non_empty_line(std::string_view text) {
  log::Span span("first_non_empty_line");
  for (std::string_view line : text::lines(text)) {
    // Returned as it stands in the text, indentation included.
    if (!text::is_blank(line)) return line;
  }
  return {};
}

std::optional<std::string> hg_subcommand_from_raw(std::string_view text) {
  return vcs::subcommand_for_tool(text, "hg");
}

bool is_hg_log_block(std::string_view text) {
  log::Span span("is_hg_log_block");
  return block_test(text, {"log"}, [](std::string_view lower) { return lower.find("changeset:") != lower.npos; });
}

bool is_hg_diff_block(std::string_view text) {
  log::Span span("is_hg_diff_block");
  return block_test(text, {"diff"}, [](std::string_view lower) { return lower.find("diff -r ") != lower.npos; });
}

bool is_hg_heads_block(std::string_view text) {
  log::Span span("is_hg_heads_block");
  // Must open the text, so a block that still has its command line on top passes by its subcommand
  // instead.
  return block_test(text, {"heads"}, [](std::string_view lower) { return lower.starts_with("changeset:"); });
}

bool is_hg_parents_block(std::string_view text) {
  log::Span span("is_hg_parents_block");
  return block_test(text, {"parents"}, [](std::string_view lower) { return lower.starts_with("changeset:"); });
}

bool is_hg_incoming_block(std::string_view text) {
  log::Span span("is_hg_incoming_block");
  return block_test(text, {"incoming"},
                    [](std::string_view lower) { return lower.find("comparing with ") != lower.npos; });
}

bool is_hg_outgoing_block(std::string_view text) {
  log::Span span("is_hg_outgoing_block");
  return block_test(text, {"outgoing"},
                    [](std::string_view lower) { return lower.find("searching for changes") != lower.npos; });
}

bool is_hg_status_block(std::string_view text) {
  log::Span span("is_hg_status_block");
  // Update and summary output count as status too, unless "diff -r " occurs in the block.
  if (subcommand_is_one_of(text, {"st", "status", "update", "summary", "summarize"})) return !is_hg_diff_block(text);
  const std::string lower = text::to_ascii_lower(text);
  if (lower.starts_with("m ") || lower.starts_with("a ") || lower.starts_with("? ")) return !is_hg_diff_block(text);
  return false;
}

}  // namespace brevitron::vcs_hg
