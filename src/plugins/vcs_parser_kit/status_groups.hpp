#pragma once
// Status listings ("M src/a.c", " M src/a.c", "M       src/a.c") written one
// line per status and directory: the directory and the status are read once
// for every file they share, and every file keeps its own status.

#include <string>
#include <string_view>

namespace brevitron::vcs_kit {

// `text` with each run of status lines grouped as "<status> <dir>/: <name> <name> ...";
// a status printed in two columns (index, worktree) shows a blank column as ".".
// Other lines stay where they are. The text as it came when grouping saves no model tokens.
[[nodiscard]] std::string group_status_lines(std::string_view text);

}  // namespace brevitron::vcs_kit
