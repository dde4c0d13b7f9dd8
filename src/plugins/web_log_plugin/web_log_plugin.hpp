#pragma once
// Access logs of web servers, proxies, load balancers and CDNs, in text, CSV,
// W3C, JSON and CloudWatch form. Compress keeps the shorter of a traffic
// summary (counts, top lists, error groups, slow requests) and a per-line form
// that rewrites combined access lines and nginx error lines as "$W|" records
// where a record holds the whole line; any other line stays as it is.
// Decompress rebuilds those records as the lines they came from and expands
// the summary's address and user-agent tokens; the summary itself is not
// reversible.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DictionaryManager;

// One access-log line, whatever form it came in. Fields own their text, but
// for the line itself, which views the text it was read from: records live
// only while that text does.
struct WebAccessRecord {
  std::optional<std::uint64_t> duration_ms;  // whole milliseconds, when the line carries a duration
  std::string source;                        // format and reader label ("WEB", "ALB:https", "IIS_W3C", ...)
  std::string time;                          // shortened time stamp, "-" when none
  std::string ip;
  std::string method;
  std::string path;
  std::string status;                        // as written; not necessarily three digits
  std::string bytes;                         // as written, or "-"
  std::string referer;
  std::string ua;
  std::string reason;
  std::string_view raw_line;                 // the line as the reader was given it
  // The upstream a proxy passed the request to, as its log names it: the
  // address (empty when the line names none), its status and its time.
  std::string upstream;
  std::string upstream_status;
  std::optional<std::uint64_t> upstream_ms;

  friend bool operator==(const WebAccessRecord&, const WebAccessRecord&) = default;
};

// Column names of a CSV header row, or field names of a W3C "#Fields:" line,
// ASCII-lower-cased, in header order.
struct CsvState {
  std::vector<std::string> columns;

  friend bool operator==(const CsvState&, const CsvState&) = default;
};

class WebLogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "web_log"; }
  std::uint8_t priority() const override { return 170; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }
  // An access log, by both of its ends: read in pieces, it would get one
  // summary per piece, each counting only its own records and times.
  bool reads_whole(std::string_view head, std::string_view tail) const override;

  // The chosen compact text of one slice before the never-expand rule: the
  // summary or the per-line form. Registers the per-line form's tokens with
  // `manager`, when one is given and that form may be the one written. `context` holds the header lines of the
  // document the text continues (Slice::context).
  std::string compress_text(std::string_view text, DictionaryManager* manager, std::string_view context = {}) const;
};

}  // namespace brevitron
