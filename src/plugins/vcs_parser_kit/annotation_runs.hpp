#pragma once
// Annotated files (a revision, an author, a date beside each line of a file)
// written with each run of lines from one origin under one label line: the
// origin is read once per run, and every line of the file follows as printed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_kit {

// One row of an annotation: where the line came from and the line itself.
struct AnnotatedRow {
  // The row's columns with their blanks collapsed; empty when the tool left
  // them blank because the row comes from the same origin as the one above.
  std::string origin;
  std::string_view code;  // the file's line exactly as printed
};

// Splits one line of the tool's output into its row, or says it is no row.
using AnnotationReader = std::function<std::optional<AnnotatedRow>(std::string_view line)>;

// `text` with each run of rows of one origin written as "<origin><origin_end>"
// on a line of its own, then the code of every row of the run, one per line as
// printed. Lines that are no rows stay where they are, as written. The text
// comes back unchanged when a line of code is written exactly as an origin
// line would be (the reader takes it for a row without code, and it stands in
// the origin line's form), or when no row is found.
[[nodiscard]] std::string write_annotation_runs(std::string_view text, const AnnotationReader& read,
                                                std::string_view origin_end);

}  // namespace brevitron::vcs_kit
