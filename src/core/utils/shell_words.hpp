#pragma once
// Shell-like words of a command line, read by one quoting machine: Unicode
// white space separates words outside quotes; single quotes are literal,
// double quotes know only \" and \\; quotes join the surrounding word, and a
// word left empty by its quotes ('') is no word.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::text {

class ShellWordReader {
 public:
  // REQUIRES: `line` outlives the reader and the words it returns.
  explicit ShellWordReader(std::string_view line) : line_(line) {}

  // The next word, or nullopt at the end of the line or at a quote that does
  // not close (closed() tells which). A word without quotes is a view into
  // the line; an unquoted one views the reader's buffer until the next call.
  std::optional<std::string_view> next();
  // Follows the quotes to the end of the line without reading its words; as
  // closed() then. Long lines whose first word alone counts are read this way.
  bool skip_rest();
  // Whether every quote read so far has closed.
  bool closed() const { return mode_ == Mode::kPlain; }

 private:
  enum class Mode { kPlain, kSingle, kDouble };
  std::string_view line_;
  std::size_t pos_ = 0;
  Mode mode_ = Mode::kPlain;
  std::string buffer_;
};

// Every word of `line`; nullopt for an unterminated quote.
std::optional<std::vector<std::string>> split_command_words(std::string_view line);

}  // namespace brevitron::text
