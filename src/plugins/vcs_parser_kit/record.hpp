#pragma once
// The one-line record shared by the smaller tool modules' parsers, with its two
// renderings (field-coded compact lines, and plain lines), and the two line
// helpers those parsers lean on: the repository-path test and whitespace folding.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron::vcs_kit {

// The variants, in their fixed order.
enum class RecordKind {
  kSection,
  kBranch,
  kPathEntry,
  kStatusEntry,
  kDiffHeader,
  kMessage,
  kAuthor,
  kDate,
  kCommit,
  kOther,
  kDiffLine,
  kHunkHeader,
  kRawLine,
};

enum class RecordFlavour { kCompact, kPlain };

// Appends the line of one record (a diff header gives two lines), with no line break of its own.
void render_record(std::string& out, RecordFlavour flavour, RecordKind kind, std::optional<char> status,
                   std::string_view first, std::string_view second);

// A record rendered in `Flavour`; each module names its own instantiation, so
// records never cross between modules that render differently.
template <RecordFlavour Flavour>
class ToolRecord {
 public:
  static ToolRecord section(std::string text) { return {RecordKind::kSection, std::move(text)}; }
  static ToolRecord branch(std::string name) { return {RecordKind::kBranch, std::move(name)}; }
  static ToolRecord path_entry(std::optional<char> status, std::string path) {
    ToolRecord r{RecordKind::kPathEntry, std::move(path)};
    r.status_ = status;
    return r;
  }
  static ToolRecord status_entry(std::string word, std::string path) {
    return {RecordKind::kStatusEntry, std::move(word), std::move(path)};
  }
  static ToolRecord diff_header(std::string old_path, std::string new_path) {
    return {RecordKind::kDiffHeader, std::move(old_path), std::move(new_path)};
  }
  static ToolRecord message(std::string text) { return {RecordKind::kMessage, std::move(text)}; }
  static ToolRecord author(std::string text) { return {RecordKind::kAuthor, std::move(text)}; }
  static ToolRecord date(std::string text) { return {RecordKind::kDate, std::move(text)}; }
  static ToolRecord commit(std::string id) { return {RecordKind::kCommit, std::move(id)}; }
  static ToolRecord other(std::string text) { return {RecordKind::kOther, std::move(text)}; }
  static ToolRecord diff_line(std::string text) { return {RecordKind::kDiffLine, std::move(text)}; }
  static ToolRecord hunk_header(std::string text) { return {RecordKind::kHunkHeader, std::move(text)}; }
  static ToolRecord raw_line(std::string text) { return {RecordKind::kRawLine, std::move(text)}; }

  RecordKind kind() const { return kind_; }
  // The text, word or old path.
  const std::string& first() const { return first_; }
  // The path of a status entry or the new path of a diff header; empty otherwise.
  const std::string& second() const { return second_; }
  std::optional<char> status() const { return status_; }

  void render_to(std::string& out) const { render_record(out, Flavour, kind_, status_, first_, second_); }
  std::string render() const {
    std::string out;
    render_to(out);
    return out;
  }

  bool operator==(const ToolRecord&) const = default;

 private:
  ToolRecord(RecordKind kind, std::string first, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  RecordKind kind_;
  std::string first_;
  std::string second_;
  std::optional<char> status_;
};

// Whether `text` reads as a repository path rather than a URL, an address, a
// domain suffix, an assignment or prose. Surrounding double quotes are ignored.
bool looks_like_vcs_path(std::string_view text);

// The words of `text` joined by single spaces (every Unicode white space separates).
std::string collapse_inline_whitespace(std::string_view text);

// `text` with every occurrence of `from` replaced by `to`, left to right.
std::string replace_every(std::string text, std::string_view from, std::string_view to);

// The lines of `text` (split at LF), each trimmed, without the empty ones: what
// the tool modules' line rules walk. Views into `text`.
std::vector<std::string_view> trimmed_content_lines(std::string_view text);

}  // namespace brevitron::vcs_kit
