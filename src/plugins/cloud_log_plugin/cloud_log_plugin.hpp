#pragma once
// What cloud log services print through their command-line tools and consoles:
// "aws logs tail" lines, serverless function logs, JSON envelopes of the
// providers' log services, CSV exports and pipe tables of log queries.
// Compress keeps the command lines, writes a meta line and one "$CL|REC|" line
// per distinct record (or one summary line per group of equal HTTP requests
// when every record is an access line) and keeps the lines that are no record.
// Not reversible: decompress returns its text unchanged. A text made only of
// the providers' JSON envelopes around whole log lines is unwrapped (and
// peeled) to those lines, in order, so other plugins see the application's log.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

// One cloud log record. Every field owns its text, exactly as it stood in the input.
struct CloudRecord {
  std::string provider;                // "aws", "gcp", ..., or the fallback "cloud"; never empty
  std::string time;                    // empty when the record carries none
  std::string message;
  std::optional<std::string> source;   // log stream, resource, container or request id
  std::optional<std::string> level;    // as written: not normalised

  friend bool operator==(const CloudRecord&, const CloudRecord&) = default;
};

// What the line walk carries from one line to the next.
struct CloudCollectState {
  std::optional<std::vector<std::string>> csv_header;
  std::optional<std::vector<std::string>> pipe_header;
  std::optional<std::string> provider_hint;
};

// The lines of one text, sorted. Lines are as read (line break removed, not trimmed).
struct CloudCollectOutput {
  std::vector<std::string> passthrough_lines;  // cloud command lines
  std::vector<CloudRecord> records;
  std::vector<std::string> trailing_lines;     // non-blank lines that are no record and no table noise
  // The passthrough and trailing lines in the input's order, each with the
  // number of records read before it: where it stands among the records.
  std::vector<std::pair<std::size_t, std::string>> placed_lines;
  // A table row that is no log record (a client's schema or result of other
  // columns): the slice is no log of this plugin's and comes back as it is.
  bool foreign_table = false;
};

class CloudLogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "cloud_log"; }
  std::uint8_t priority() const override { return 41; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // The envelopes' messages and the command lines, in input order; none unless
  // every line that is not blank is one of them and every message states its
  // record's level and time itself.
  std::optional<std::string> unwrap(std::string_view text) const override;
  // (command lines and meta line, envelope messages), for the same texts as unwrap.
  std::optional<std::pair<std::string, std::string>> peel_document(std::string_view text) const override;
};

namespace cloud_log {

// The compact form of a text before the never-expand rule; none when it holds
// no record. `context` as for collect_cloud_records.
std::optional<std::string> compress_cloud_records(std::string_view text, std::string_view context = {});
// Appends each line followed by a line feed.
void append_lines_with_newline(std::string& out, const std::vector<std::string>& lines);

}  // namespace cloud_log
}  // namespace brevitron
