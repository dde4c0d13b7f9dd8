#pragma once
// Line breaks made one form. A CR LF pair and a lone CR (progress output,
// old Mac text) each count as one break; both become a single LF.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::text {

// `text` with every break made one LF, or nullopt when it holds no CR (and is
// already in that form). The end of the text is left as given.
std::optional<std::string> normalize_line_ends(std::string_view text);
// normalize_line_ends done in `text`'s own room, for a text its owner hands
// over: no second text-sized buffer. Whether it held a CR.
bool normalize_line_ends_in_place(std::string& text);
// normalize_line_ends in place, and then a text that is not empty and does not
// end with an LF gets one, as readers that expect every line terminated need.
void terminate_lines(std::string& text);
// Whether `text` has breaks and every one of them is a CR LF pair (no lone CR,
// no lone LF): the form its LFs can be given back in.
bool breaks_all_crlf(std::string_view text);
// Every LF of `text` preceded by a CR.
std::string crlf_breaks(std::string_view text);

}  // namespace brevitron::text
