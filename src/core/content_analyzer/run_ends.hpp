#pragma once
// The ends by which an input is known to be one run of a tool or one
// document, and so read whole by one plugin (see Plugin::reads_whole). Each
// looks at the first and last bytes of the input only, and answers yes only
// when both ends belong to the same run: a text made of many logs or runs
// one after another is not one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brevitron {

// The first line of `text` that holds more than blanks, trimmed (a leading
// byte-order mark skipped), and the last; empty when no line does.
std::string_view first_filled_line(std::string_view text);
std::string_view last_filled_line(std::string_view text);

// A pytest session: its header ("=== test session starts ===") opens the
// input and its final summary line ("=== 3 failed, 5 passed in 0.41s ===")
// closes it.
bool is_whole_pytest_session(std::string_view head, std::string_view tail);
// A `go test -json` event stream: its first line is an event of a package
// and its last line is a package's own result (a "pass", "fail" or "skip"
// event without a test), the event go test writes last for each package.
bool is_whole_go_test_stream(std::string_view head, std::string_view tail);
// One JSON value: the input opens with "{" or "[" and closes with the
// matching bracket, and is not a stream of one-line records.
bool is_whole_json_document(std::string_view head, std::string_view tail);
// A unified diff of one or more files: it opens with "diff --git" (or a
// "--- " and "+++ " pair) and its last line is a line of a hunk.
bool is_whole_diff(std::string_view head, std::string_view tail);
// Whether the text opens as git prints a log (a "commit <id>" line, then an
// "Author:" or "Merge:" line; a graph log's first commit row; three one-line
// or reflog rows), or as git prints a blame ("<id> (<author> <date> <time>
// <zone> <line>) <code>" on its first two lines). Only the first lines are
// read: a log or blame without its command line is known by its shape, for
// the version-control plugin to take and for readers of other tools, whose
// words a commit subject or a blamed line may hold, to leave alone.
bool opens_as_git_log(std::string_view text);
bool opens_as_git_blame(std::string_view text);
// The same shapes under the git command line that printed them ("git log -n
// 40", "$ git blame a.c"), as a tool returns its output with the command.
bool opens_as_git_history(std::string_view text);
// A piece of a version-control log or diff, as a long one is cut into slices
// anywhere: every line but a command line at its head is a line such a log or
// diff prints (a commit's or changeset's header and indented message, a
// file's header, a hunk's lines), and a hunk header, a "commit <id>" or a
// "changeset:   <n>:<id>" line is among them.
// Readers of other tools leave it alone, whatever words its code holds.
bool is_version_control_piece(std::string_view text);
// A YAML document (or a stream of them) in block style: it opens with a
// key, a list item, "---" or a directive, nests, and every line that starts at its
// left edge, in both ends, is one of those or a comment; its last line is
// one of its lines too. Documents that other readers know by their keys (a
// Kubernetes manifest, a CloudFormation template, an Ansible playbook, a
// Compose file) are not claimed here.
bool is_whole_yaml_document(std::string_view head, std::string_view tail);
// Whether all of `text` has a YAML document's shape, as a file of keys and
// lists has and a tool's output has not: every line at its left edge is a
// key, an item, a comment, "---", "..." or a directive, at least six lines
// are keys or items, two of the keys open a block, half of them or more are
// nested, and most lines (the text of block scalars aside) are keys or
// items. Plugins of tool outputs (a plan, a playbook run, a release) use it
// to leave a document that merely names their tool to the document's reader.
bool has_yaml_document_shape(std::string_view text);
// A TOML or INI document: it opens with a table header or a key assignment,
// holds a table header, and every line at its left edge, in both ends, is a
// header, an assignment, a comment or the closing bracket of a value.
bool is_whole_toml_document(std::string_view head, std::string_view tail);
// An XML document: after its prolog (declaration, comments, document type)
// a root element opens, and the input ends with that element's end tag.
// JUnit reports (a "testsuites" or "testsuite" root) and web pages have
// readers of their own and are not claimed here.
bool is_whole_xml_document(std::string_view head, std::string_view tail);
// Whether all of `text` is one JSON, YAML, TOML, INI or XML document (or a
// stream of YAML documents), whichever reader it would go to.
bool is_whole_document(std::string_view text);

// The first line of a GitLab job: the runner's "Running with gitlab-runner"
// header or, in a log kept without that header, the runner's first section
// ("section_start:<time>:resolve_secrets" or "...:prepare_executor"), its
// terminal escapes before it or not.
bool opens_gitlab_job(std::string_view line);

// A line that opens a run of a tool (a pytest session, a GitLab, GitHub or
// Jenkins job, a Python or Java trace): where it starts in the text, and
// which kind it opens.
struct RunOpening {
  std::size_t at = 0;
  std::uint8_t kind = 0;
};
// The lines that start in [from, to) of `text` and open a run, in order, each
// read to its end. The one search for them: the seams of the parallel road
// and each chunk's own reading share what it finds.
std::vector<RunOpening> run_openings(std::string_view text, std::size_t from = 0,
                                     std::size_t to = std::string_view::npos);
// Those of `openings` (in order) that start in [from, to).
std::span<const RunOpening> openings_in(std::span<const RunOpening> openings, std::size_t from, std::size_t to);

// Where a text may be cut in two for parallel work, given a cut proposed at
// `seam` (a line start) in the piece that starts at `floor`: the first line
// start at or after `seam` that is neither inside a diff hunk, nor between
// the hunks of one file, nor inside a run that opened in the piece and has
// not ended before `seam` (a pytest session, a GitLab, GitHub or Jenkins
// job, a run of traces). A piece of either read alone would be read as if it
// were the whole: a hunk's rest as some other text, a run's head as a run
// that passed.
// text.size() when the hunk goes on to the end of the text; a run that does
// not end before the next of its kind, or the text's end, is none.
// `openings` are those of the whole text (see run_openings).
std::size_t run_safe_seam(std::string_view text, std::size_t floor, std::size_t seam,
                          std::span<const RunOpening> openings);
std::size_t run_safe_seam(std::string_view text, std::size_t floor, std::size_t seam);

// A run of a tool inside a longer text: its bytes [begin, end), from the
// start of the line that opens it to the end of the line that ends it.
struct RunExtent {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint8_t kind = 0;  // the kind of its opening (see RunOpening)
};
// The runs that open and end inside `text` (the kinds run_safe_seam knows,
// YAML and XML documents too), in order and apart: a run inside another (a
// test session in a CI job, a document in it) is part of the outer one. A
// run that does not end inside `text` is none.
// A run of traces is two or more Python tracebacks, or Java stack traces,
// each close after the one before (a few log lines between them, none a
// divider of a tool's report), from the first trace's head to the last
// one's end.
// `openings` are those of `text` read alone (see run_openings).
std::vector<RunExtent> runs_within(std::string_view text, std::span<const RunOpening> openings);
std::vector<RunExtent> runs_within(std::string_view text);
// Whether `run` is a run of traces, which has no line of its own that opens or closes it.
bool is_trace_run(const RunExtent& run);
// Whether `run` is a document (JSON, XML, YAML or TOML, or an access log) rather than a run of a tool.
bool is_document_run(const RunExtent& run);
// Whether `run` is a JSON document (printed over lines or on one).
bool is_json_run(const RunExtent& run);

}  // namespace brevitron
