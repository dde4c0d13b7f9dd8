#pragma once
// Terminal escape sequences (colours, cursor moves) found and removed, and the
// colour codes that lost their ESC on the way to a log.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::text {

// Removes terminal escape sequences (and colour codes whose ESC was lost).
// The result has the same length exactly when nothing was removed.
std::string strip_ansi(std::string_view text);
// The same, or nullopt when nothing would be removed (no copy is made then).
std::optional<std::string> strip_ansi_if_changed(std::string_view text);
// Removes only well-formed escape sequences (ESC and one byte from "@" to "Z",
// "-" or "_"; or ESC "[", parameter and intermediate bytes and a final byte).
std::string remove_escape_sequences(std::string_view text);
bool has_escape_sequence(std::string_view text);

}  // namespace brevitron::text
