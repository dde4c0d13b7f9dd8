#pragma once
// The passes that finish a block of the AI-compact mode after its compactor:
// the line pass (chatter, separator rules, acknowledgements, spacing, blank
// runs, paths, time zones, repeated remotes, adjacent repeats), the size and
// date-time passes, and the plugin's own never-expand rule. Every pass is a
// pure function of its input and may run on any number of threads at once.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class Arena;
class DictionaryManager;
class Regex;
class VcsPlugin;

namespace vcs_kit {
class MessageLines;
}

namespace vcs {

// Patterns shared by the passes of the mode; compiled once per process on
// first use and then only read.
const Regex& multi_hws_re();               // runs of two or more spaces or tabs
const Regex& path_token_re();              // "$P" and a number
const Regex& size_bytes_phrase_re();       // "2048 bytes", "1,536 b"
const Regex& size_key_value_re();          // "size: 2048"

// The line pass. `plugin` gives the settings; `manager` (may be null) takes
// the paths that lines name; the kept lines are gathered in `arena` for the
// length of the call. `generic` turns on the spacing rules for tables and
// free text. Lines of a commit message (`messages`, may be null) are the
// author's text: no rule rewrites, drops or folds them, and a commit row,
// which may carry its message joined to it, takes no acknowledgement rule.
// The result has no trailing line feed.
std::string compact_vcs_text_with_paths(const VcsPlugin& plugin, std::string_view text, DictionaryManager* manager,
                                        Arena& arena, bool generic,
                                        const vcs_kit::MessageLines* messages = nullptr);

// Byte counts written in short units: "2048 bytes" -> "2K", "size: 2048" -> "size: 2K".
// Lines of diff hunks are left as they are.
std::string compact_size_mentions_for_text(std::string_view text);
// The same over text known to hold no code.
std::string compact_size_mentions_in_prose(std::string_view text);
// A decimal byte count (commas allowed) in short units: "1536" -> "1.5K",
// "12" -> "12B". nullopt when the text is no unsigned 64-bit number.
std::optional<std::string> compact_human_size_text(std::string_view text);

// Date-times "2024-01-15 10:30:45" become "20240115 10:30", in place, and
// consecutive commit rows ("<id> ...") of one day have the day written once,
// as a "[20240115]" line before them; lines of diff hunks are left as they are.
// A date-time written in a commit message (`messages`, may be null) stays as
// its author wrote it, on the message's own lines and where a row carries it.
void normalize_compact_vcs_conventions(std::string& text, const vcs_kit::MessageLines* messages = nullptr);

// `candidate` unless it is longer than `text`, both measured without their
// trailing line feeds and then trailing carriage returns; else a copy of `text`.
std::string prefer_non_expanding(std::string_view text, std::string candidate);

}  // namespace vcs
}  // namespace brevitron
