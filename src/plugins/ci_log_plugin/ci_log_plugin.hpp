#pragma once
// Console logs of CI jobs (GitHub Actions, GitLab CI, Jenkins, Azure Pipelines,
// CircleCI, Buildkite, act, TeamCity, Travis CI and plain step markers) become
// a summary record, records for up to six steps and one for the first error.
// One-way: only dictionary references come back on decompress. Also strips the
// per-line timestamp and "[Pipeline] " prefixes of CI logs before slicing, and
// splits a short log into its CI decoration and its content.
//
// A whole job (its runner's opening line to its result) is read as one: its
// summary and the records of its failing steps go in front of the job's own
// lines, so that every failure the steps' tools printed keeps its name, place
// and reason; so is a part of a job whose steps' output says something
// failed. Decompress drops those records again.

#include "core/common/ordered_map.hpp"
#include "core/compression/plugin.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron {

class CiLogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "ci_log"; }
  std::uint8_t priority() const override { return 40; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // The text without the timestamp and "[Pipeline] " prefixes of its lines;
  // nullopt when no line carries one. Line count and final line break stay.
  std::optional<std::string> unwrap(std::string_view text) const override;
  // (compacted CI decoration, content lines); nullopt when the text is all decoration.
  std::optional<std::pair<std::string, std::string>> peel_document(std::string_view text) const override;
  // A job log from its runner's opening line to the line stating its result.
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  // Drops the records written in front of a whole job.
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
};

namespace ci_log {

struct CiStep {
  std::string name;
  std::uint64_t line_count = 0;
  // Lines holding error words: they mark the step failed, but are no count of errors.
  std::uint64_t error_lines = 0;
  // The errors the step's tools list one per line (a located diagnostic, a
  // make target, a failing go test, a CI error annotation).
  std::uint64_t error_count = 0;
  // The targets make says failed ("make: *** [a.o] Error 1").
  std::uint64_t failed_targets = 0;
  // Error lines that neither list nor state an error, nor only state an exit code.
  std::uint64_t unfigured_lines = 0;
  // The failures the step's test runners state in their totals lines.
  std::optional<std::uint64_t> stated_errors;
  std::uint64_t warning_count = 0;
  std::uint64_t tests_passed = 0;
  std::uint64_t tests_failed = 0;
  bool failed = false;
};

// The job's steps in order of first appearance; names are unique.
struct CiStepList {
  std::vector<CiStep> steps;
  // Name to index, so that logs with thousands of steps stay linear.
  std::unordered_map<std::string, std::size_t, StringViewHash, std::equal_to<>> index;
};

// The summary, step and first-error records of a CI log; a text without any
// non-blank line comes back unchanged.
std::string compact_ci_log(std::string_view input);
// The same records for the envelope of a peeled log: the counts and status
// of the whole job, its content included, and the first error taken from the
// decoration only, since the content keeps its own error lines.
std::string compact_ci_envelope(std::string_view job);
// A whole job: its summary record, which ends with the number of the job's
// lines (" lines=N"), the records of its failing steps (each step's at most
// once), and then the job's lines as they are; in a job over 64 KiB, runs of
// more than twelve lines that say nothing of a failure keep their first and
// last three lines and "… N lines omitted" for the rest.
std::string whole_job(std::string_view job);
// A part of a job (a log without its runner's opening or result line): the
// same records and lines as whole_job, runs of more than twelve lines that
// say nothing of a failure folded whatever its size.
std::string job_part(std::string_view part);
// A whole job too short for its records to go in front of all its lines: its
// records, which stay when the output is read back, then the job's lines less
// the CI system's step headers and ends and the words it writes in every job,
// which the records restate.
std::string short_job(std::string_view job);
// Whether a line of the job's own output (not CI decoration) says that
// something failed, other than a report of zero failures.
bool output_tells_failure(std::string_view text);
// Whether `head` opens a job log as its runner starts one and `tail` ends it
// with the runner's statement of the job's result (see reads_whole).
bool is_whole_job(std::string_view head, std::string_view tail);

// The step name a (trimmed) header line opens, or nullopt.
std::optional<std::string> parse_step_name(std::string_view line);
// Whether the (trimmed) line closes a step.
bool is_step_end(std::string_view line);
// Whether the (trimmed) line is CI decoration rather than the job's own output.
bool is_ci_skin_marker(std::string_view line);

// Spaces compacted, quotes, brackets and colons removed from both ends, cut
// to 64 characters; "step" when nothing is left.
std::string clean_step_name(std::string_view name);
// The index of the step named `name`, appended (zeroed) when it is new.
std::size_t push_step(CiStepList& list, std::string_view name);
// The value of `key='value'` in a service message line, or nullopt.
std::optional<std::string_view> extract_service_value(std::string_view line, std::string_view key);
// How many errors a (trimmed) line of a tool's output lists or states: a
// located diagnostic ("src/a.c:3:5: error: ...", "app.py:1:1: F401 ..."; not
// an `indented` one), a failing go test, a rustc error or a CI error
// annotation lists one, a failed make target is one; a totals line (pytest,
// jest) states its failures.
struct ErrorFigure {
  std::uint64_t listed = 0;
  std::uint64_t targets = 0;
  std::optional<std::uint64_t> stated;
};
ErrorFigure error_figure(std::string_view t, bool indented);
// The step's error figure as its tools gave it, or nullopt when its error
// lines give none.
std::optional<std::uint64_t> step_errors(const CiStep& step);
// At most 64 characters: a longer text keeps 61 and gains "...".
std::string truncate(std::string_view text);

}  // namespace ci_log
}  // namespace brevitron
