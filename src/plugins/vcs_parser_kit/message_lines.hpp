#pragma once
// The lines of a version-control output that are a commit message as its
// author wrote it (git, Mercurial, Subversion, CVS, Bazaar and darcs logs,
// and Mercurial patches). The passes that shorten a tool's own chatter and
// dates read them to leave the author's text alone, also where it quotes
// such chatter ("Checking in the parser", "Merging r5 through r7").

#include <string>
#include <string_view>
#include <unordered_set>

namespace brevitron::vcs_kit {

class MessageLines {
 public:
  // Reads the messages of `raw`, the output as the tool printed it.
  explicit MessageLines(std::string_view raw);

  // Whether `line`, without its surrounding blanks, is a line of a message.
  [[nodiscard]] bool holds(std::string_view line) const;
  [[nodiscard]] bool empty() const { return lines_.empty(); }
  // Every line of every message, without its surrounding blanks.
  [[nodiscard]] const std::unordered_set<std::string>& lines() const { return lines_; }

 private:
  std::unordered_set<std::string> lines_;
};

}  // namespace brevitron::vcs_kit
