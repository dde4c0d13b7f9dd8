#include "plugins/vcs_fossil_plugin/parser.hpp"

#include "core/common/regex.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

namespace brevitron::vcs_fossil {

namespace {

constexpr auto kCompact = vcs_kit::RecordFlavour::kCompact;

// A file a diff adds or deletes is named by a status word, as in a listing.
std::optional<vcs_kit::ToolRecordData> status_word_record(std::string_view t) {
  std::optional<std::string> mapped = map_fossil_status(t);
  if (!mapped) return std::nullopt;
  return vcs_kit::ToolRecordData::of(vcs_kit::RecordKind::kRawLine, std::move(*mapped));
}

// "Index: path" names the file of the hunks that follow, when it reads as a path.
std::optional<vcs_kit::ToolRecordData> index_header(std::string_view t) {
  if (!t.starts_with("Index: ")) return std::nullopt;
  const std::string_view p = text::trim(t.substr(7));
  if (!vcs_kit::looks_like_vcs_path(p)) return std::nullopt;
  return vcs_kit::ToolRecordData::of(vcs_kit::RecordKind::kRawLine, fmt::format("DIFF://{}", p));
}

// The closing "(user: NAME tags: TAGS)" of a timeline entry (the last line of
// an entry whose comment wraps): its user and its tags.
struct EntryTrailer {
  std::size_t at = 0;
  std::string_view user;
  std::string_view tags;
};

std::optional<EntryTrailer> entry_trailer(std::string_view t) {
  constexpr std::string_view kUser = "(user: ";
  constexpr std::string_view kTags = " tags: ";
  if (!t.ends_with(')')) return std::nullopt;
  const std::size_t at = t.rfind(kUser);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view inside = t.substr(at + kUser.size(), t.size() - at - kUser.size() - 1);
  const std::size_t tags = inside.find(kTags);
  EntryTrailer trailer{at, inside.substr(0, tags), {}};
  if (tags != std::string_view::npos) trailer.tags = inside.substr(tags + kTags.size());
  // A user name is one word; anything else is a comment that happens to end so.
  if (trailer.user.empty() || trailer.user.find_first_of(" ()") != std::string_view::npos) return std::nullopt;
  return trailer;
}

// "   EDITED path" under an entry of "fossil timeline -v": the change letter and the path.
std::optional<std::string> timeline_file_line(std::string_view t) {
  struct Word {
    std::string_view word;
    char letter;
  };
  static constexpr std::array<Word, 4> kWords{{{"EDITED ", 'M'}, {"ADDED ", 'A'}, {"DELETED ", 'D'}, {"RENAMED ", 'R'}}};
  for (const Word& w : kWords) {
    if (t.starts_with(w.word)) return fmt::format("{} {}", w.letter, text::trim(t.substr(w.word.size())));
  }
  return std::nullopt;
}

// Fossil's own timeline ("=== 2024-03-01 ===" day lines over "10:42:13 [id]
// comment (user: NAME tags: TAGS)" entries): each entry keeps its time, id,
// comment and user ("@NAME"); the tags that every entry shares are said once
// above them, others stay on their entry. Nothing when no entry has that shape.
std::optional<VcsDocument> read_timeline(std::string_view text) {
  static const Regex entry(R"(^[0-9]{2}:[0-9]{2}:[0-9]{2} \[[0-9a-f]{4,}\] )");
  const std::vector<vcs_kit::ToolLine> lines = vcs_kit::tool_lines(text);
  std::optional<std::string_view> shared_tags;
  bool tags_differ = false;
  std::size_t entries = 0;
  for (const vcs_kit::ToolLine& line : lines) {
    if (entry.is_match(line.t)) ++entries;
    if (const std::optional<EntryTrailer> trailer = entry_trailer(line.t)) {
      if (!shared_tags) shared_tags = trailer->tags;
      tags_differ = tags_differ || *shared_tags != trailer->tags;
    }
  }
  if (entries == 0) return std::nullopt;
  const bool factor_tags = !tags_differ && shared_tags && !shared_tags->empty() && entries >= 2;
  std::vector<VcsRecord> records;
  if (factor_tags) records.push_back(VcsRecord::raw_line(fmt::format("tags of every entry: {}", *shared_tags)));
  for (const vcs_kit::ToolLine& line : lines) {
    std::string_view t = line.t;
    // The command line, also behind a shell prompt, heads the digest once, above it.
    if (vcs::cleaned_command_line(t).starts_with("fossil timeline")) continue;
    if (std::optional<std::string> file = timeline_file_line(t)) {
      records.push_back(VcsRecord::raw_line(std::move(*file)));
      continue;
    }
    std::string out;
    const std::optional<EntryTrailer> trailer = entry_trailer(t);
    if (trailer) t = text::trim_end(t.substr(0, trailer->at));
    if (entry.is_match(t)) {
      // "10:42:13 [id] rest" as "10:42:13 id rest".
      const std::size_t close = t.find(']');
      out = fmt::format("{} {}{}", t.substr(0, 8), t.substr(10, close - 10), t.substr(close + 1));
    } else {
      out = std::string(t);
    }
    if (trailer) {
      fmt::format_to(std::back_inserter(out), " @{}", trailer->user);
      if (!factor_tags && !trailer->tags.empty()) fmt::format_to(std::back_inserter(out), " tags: {}", trailer->tags);
    }
    records.push_back(VcsRecord::raw_line(std::move(out)));
  }
  return vcs_kit::doc_if_any(vcs_kit::VcsDocKind::kLog, std::move(records));
}

std::optional<VcsDocument> read_log(std::string_view text, std::string_view prefix) {
  return vcs_kit::parse_generic_log_for_tool<kCompact>(text, {prefix});
}

}  // namespace

std::optional<VcsDocument> FossilDiffParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_diff_for_tool<kCompact>(text, {"fossil diff", "fossil gdiff"}, index_header,
                                                        status_word_record);
}

std::optional<VcsDocument> FossilChangesParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_status_for_tool<kCompact>(text, {"fossil changes"});
}

std::optional<VcsDocument> FossilTimelineParser::parse(std::string_view text) const {
  if (std::optional<VcsDocument> timeline = read_timeline(text)) return timeline;
  return read_log(text, "fossil timeline");
}

std::optional<VcsDocument> FossilUndoParser::parse(std::string_view text) const { return read_log(text, "fossil undo"); }

std::optional<VcsDocument> FossilStashParser::parse(std::string_view text) const {
  return read_log(text, "fossil stash");
}

std::optional<VcsDocument> FossilMergeParser::parse(std::string_view text) const {
  return read_log(text, "fossil merge");
}

std::optional<VcsDocument> FossilSyncParser::parse(std::string_view text) const { return read_log(text, "fossil sync"); }

}  // namespace brevitron::vcs_fossil
