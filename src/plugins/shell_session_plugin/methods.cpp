#include "plugins/shell_session_plugin/types.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/shell_session_plugin/parser.hpp"

namespace brevitron {
namespace {

// Weak on purpose: prompt fragments also occur in plain text, so any plugin
// that knows the content better wins.
constexpr float kSessionConfidence = 0.4F;

const AhoCorasick& prompt_fragments() {
  static const AhoCorasick& m = *new AhoCorasick({"$ ", "# ", "> ", "PS ", "~$", "C:\\"});
  return m;
}

}  // namespace

Detection ShellSessionPlugin::detect(const Slice& slice) const {
  return Detection{prompt_fragments().contains_any(slice.text()), kSessionConfidence};
}

bool ShellSessionPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The prompt fragments detection looks for.
  return profile.may_contain_any({"$ ", "# ", "> ", "PS ", "~$", "C:\\"});
}

PluginResult ShellSessionPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/,
                                          DedupEngine& /*dedup*/, Arena& /*arena*/) const {
  CompressResult result;
  for (std::string& block : compress_shell_session_blocks(slice.text())) {
    result.tokens.push_back(Token::make_text(std::move(block)));
  }
  result.plugin = name();
  return result;
}

std::vector<std::string_view> ShellSessionPlugin::next_plugins() const {
  // Tried in this order on every block; names not registered are skipped.
  return {"rust_go", "git_diff", "kubernetes_docker", "pytest", "nodejs", "terraform", "maven", "bazel"};
}

}  // namespace brevitron
