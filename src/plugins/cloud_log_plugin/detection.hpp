#pragma once
// Whether a text is cloud log output: a gate (any sign of a cloud log tool or
// format) and four evidence scores that must add up to the match threshold.
// The gate also decides whether peel and unwrap look at a text at all.

#include <cstddef>
#include <string_view>
#include <vector>

namespace brevitron {
class SliceProfile;
}

namespace brevitron::cloud_log {

// The score a slice needs to match.
inline constexpr float kMatchThreshold = 0.35F;

// Detection and the gate read only this many lines of a text, whatever its size.
inline constexpr std::size_t kHeadLines = 12;

// The first `count` lines of a text. Views into `text`.
std::vector<std::string_view> head_lines(std::string_view text, std::size_t count);

bool has_cloud_shell_signal(std::string_view text);
// A necessary condition for the gate, read from the slice's byte pairs: a
// brace, or one of the markers or signal words in some case.
bool may_open_gate(const SliceProfile& profile);
// Provider log tool commands in the text: 0 or 0.45.
float detect_command_hint_score(std::string_view text);
// Quoted JSON keys of the providers' log envelopes: 0 or 0.45.
float detect_structured_field_hint_score(std::string_view text);
// Time column names of pipe tables and of CSV headers: 0, 0.35 or 0.7.
float detect_table_or_csv_hint_score(std::string_view text);
// Half the share of the first lines that read as CSV headers or records: 0 to 0.5.
// `context`, the header lines of the document the text continues, gives the
// CSV header in force before the first line.
float detect_parse_ratio_score(std::string_view text, std::string_view context = {});

}  // namespace brevitron::cloud_log
