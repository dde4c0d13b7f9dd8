#include "plugins/kubernetes_docker_plugin/kubernetes_docker_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/ascii.hpp"
#include "core/text/json_nesting.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/json.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using json = nlohmann::json;

// A namespace, a slash, and a pod name ending in a replica-set hash and a
// five-character suffix.
// The namespace starts where its run of name characters starts (or where the
// search does), so a long run without "/" is scanned once, not once per byte.
// Both ends are whole words: a reference is standing text, not a piece of a
// path ("/var/lib/x/web-..."), a host name, a file name
// ("places/folder-saved-search.png") or a longer word, which a token cut out
// of them would garble.
const Regex& pod_re() {
  static const Regex& re = *new Regex(
      R"((?:\G|(?<![\w\-/.]))(?P<ns>[\w\-]+)/(?P<pod>[\w\-]+-[a-z0-9]{5,10}-[a-z0-9]{5})(?![\w\-/]|\.\w))");
  return re;
}

const Regex& docker_id_re() {
  static const Regex& re = *new Regex(R"(\b[0-9a-f]{12,64}\b)");
  return re;
}

const Regex& docker_step_re() {
  static const Regex& re = *new Regex(R"(Step \d+/\d+ : )");
  return re;
}

const Regex& id_norm_re() {
  static const Regex& re = *new Regex(R"(\b[a-f0-9]{12,64}\b)");
  return re;
}

const Regex& ip_norm_re() {
  static const Regex& re = *new Regex(R"(\b\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}\b)");
  return re;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

constexpr std::string_view kImageBuildWords[] = {"sending build context to docker daemon", "successfully built"};
// "docker-compose " is the command: a Compose file's name ("cat docker-compose.yml") is no output of it.
constexpr std::string_view kDockerCiMarkers[] = {
    "docker build", "docker buildx", "docker compose", "docker-compose ", "#1 [internal]", "=> [internal]",
    "writing image sha256:", "naming to docker.io/", "failed to solve:",
};
constexpr std::string_view kKubernetesCiMarkers[] = {
    "kubectl rollout", "kubectl apply", "kubectl diff", "deployment.apps/", "statefulset.apps/", "daemonset.apps/",
    "service/", "configmap/", "waiting for deployment", "error: deployment",
};
// Without it a slice shows no container listing header.
constexpr std::string_view kListingHeaderWord = "container id";

template <std::size_t N>
std::vector<std::string> strings_of(const std::string_view (&words)[N]) {
  return std::vector<std::string>(std::begin(words), std::end(words));
}

// A Helm release report names the Kubernetes objects of the release
// ("service/web", "deployment/web") beside its own facts; it is Helm's output,
// however many of those names it holds.
constexpr std::string_view kHelmReleaseWords[] = {"last deployed:", "helm install", "helm upgrade"};
// Words that detect's case-sensitive tests need.
constexpr std::string_view kStepWord = "Step ";
constexpr std::string_view kKubectlReadWords[] = {"kubectl ", "RESTARTS", "Namespace:"};
constexpr std::string_view kJsonLogKeys[] = {"\"message\"", "\"logGroup\""};

// Which of detect's word groups occur in a slice, in any ASCII case.
enum DetectWords : std::uint64_t {
  kHasHelmWord = 1,
  // A word of some lower-cased check: without one, those checks all fail and
  // the slice need not be lower-cased at all.
  kHasLowercaseWord = 2,
  kHasStepWord = 4,
  kHasKubectlReadWord = 8,
  kHasJsonLogKey = 16,
};

// The groups of DetectWords found in `text`, in one pass: a search per group
// costs a pass over the slice each, and most slices hold none of the words. A
// group of case-sensitive words found in some case is tested again exactly.
std::uint64_t detect_words_in(std::string_view text) {
  struct Words {
    AhoCorasick matcher;
    std::vector<std::uint64_t> group_of;
  };
  static const Words& words = *new Words([] {
    std::vector<std::string> all;
    std::vector<std::uint64_t> group_of;
    const auto add = [&](std::span<const std::string_view> group, std::uint64_t bit) {
      for (std::string_view w : group) {
        all.emplace_back(w);
        group_of.push_back(bit);
      }
    };
    add(kHelmReleaseWords, kHasHelmWord);
    add(std::span(&kListingHeaderWord, 1), kHasLowercaseWord);
    add(kImageBuildWords, kHasLowercaseWord);
    add(kDockerCiMarkers, kHasLowercaseWord);
    add(kKubernetesCiMarkers, kHasLowercaseWord);
    add(std::span(&kStepWord, 1), kHasStepWord);
    add(kKubectlReadWords, kHasKubectlReadWord);
    add(kJsonLogKeys, kHasJsonLogKey);
    assert(all.size() <= AhoCorasick::kMaxOccurring);
    return Words{AhoCorasick(all, /*ascii_case_insensitive=*/true), std::move(group_of)};
  }());
  std::uint64_t groups = 0;
  for (std::uint64_t found = words.matcher.occurring(text); found != 0; found &= found - 1) {
    groups |= words.group_of[static_cast<std::size_t>(std::countr_zero(found))];
  }
  return groups;
}

// Bytes that may be part of a `[\w\-]` run: ASCII word characters, the hyphen,
// and every byte of a non-ASCII character (some of which are letters).
// A table, as the scans below test every byte of long runs.
constexpr std::array<bool, 256> kNameBytes = [] {
  std::array<bool, 256> table{};
  for (unsigned u = 0; u < 256; ++u) {
    table[u] = u >= 0x80 || u == '_' || u == '-' || text::is_ascii_digit(u) || text::is_ascii_letter(u);
  }
  return table;
}();
bool is_name_byte(char c) { return kNameBytes[static_cast<unsigned char>(c)]; }

// Bytes that continue a path, a host or a dotted name: a word glued to them
// is part of that name.
bool is_reference_byte(char c) { return is_name_byte(c) || c == '/' || c == '.'; }

// Kubernetes object names start with a lower-case letter or a digit.
bool is_object_name_start(char c) { return text::is_ascii_lower(c) || text::is_ascii_digit(c); }

// How many of [a-z0-9] stand in a row from `at`, counted up to `most`.
std::size_t hash_bytes_from(std::string_view text, std::size_t at, std::size_t most) {
  std::size_t count = 0;
  while (count < most && at + count < text.size() && is_object_name_start(text[at + count])) ++count;
  return count;
}

// Whether the hash of a pod name, "-[a-z0-9]{5,10}-[a-z0-9]{5}", opens with
// the hyphen at `hyphen`. No hyphen is one of [a-z0-9], so the first part is
// the whole run of them after the hyphen.
bool opens_pod_hash(std::string_view text, std::size_t hyphen) {
  const std::size_t first = hash_bytes_from(text, hyphen + 1, 11);
  if (first < 5 || first > 10) return false;
  const std::size_t second = hyphen + 1 + first;
  return second < text.size() && text[second] == '-' && hash_bytes_from(text, second + 1, 5) == 5;
}

// A necessary condition for `pod_re()`: a slash right after a name character,
// followed by a run of name characters that holds a pod name's hash after at
// least one of them. Java and Go frames ("java.base/java.lang.Thread.run")
// hold slashes and hyphens enough for a looser test, and the pattern costs a
// scan from every place of such a slice. Runs end at the next byte that is no
// name byte, a slash among them, so the scan is linear.
bool may_hold_pod_reference(std::string_view text) {
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos; slash = text.find('/', slash + 1)) {
    if (slash == 0 || !is_name_byte(text[slash - 1])) continue;
    for (std::size_t i = slash + 1; i < text.size() && is_name_byte(text[i]); ++i) {
      if (text[i] == '-' && i > slash + 1 && opens_pod_hash(text, i)) return true;
    }
  }
  return false;
}

// A necessary condition for `docker_id_re()`: twelve lower-case hex digits in
// a row. Every such run covers a byte at `end`, which steps twelve bytes past
// any byte that is no digit, so most of the text is never looked at.
bool has_hex_id_run(std::string_view text) {
  constexpr std::size_t kMinIdDigits = 12;
  std::size_t end = kMinIdDigits - 1;
  while (end < text.size()) {
    std::size_t start = end + 1;
    while (start > end + 1 - kMinIdDigits && text::is_ascii_lower_hex(text[start - 1])) --start;
    if (start == end + 1 - kMinIdDigits) return true;
    // text[start - 1] is no digit: a run must begin after it.
    end = start - 1 + kMinIdDigits;
  }
  return false;
}

// A necessary condition for `pod_re()` on a slice's profile: the hyphen
// between the two hash parts of a pod name stands between two of [a-z0-9].
// Digits come first: dates hold such pairs, and most texts with one are found
// at once.
bool may_hold_pod_hash_hyphen(const SliceProfile& profile) {
  constexpr std::string_view kHashBytes = "0123456789abcdefghijklmnopqrstuvwxyz";
  const auto any_pair = [&](bool hyphen_first) {
    return std::any_of(kHashBytes.begin(), kHashBytes.end(), [&](char c) {
      const std::array<char, 2> pair = hyphen_first ? std::array<char, 2>{'-', c} : std::array<char, 2>{c, '-'};
      return profile.may_contain(std::string_view(pair.data(), pair.size()));
    });
  };
  return any_pair(true) && any_pair(false);
}

// Whether every member of a JSON object is a container runtime's or a log
// shipper's wrapping. Only such a record gives way to the message it carries:
// an application's own record (a level, an error, a stack, a request id
// beside its message) stays whole, as those members are what its reader
// looks for.
bool is_wrapping(const json& value) {
  static constexpr std::string_view kEnvelopeKeys[] = {
      "message",   "log",           "content",    "msg",          "stream",         "time",
      "timestamp", "@timestamp",    "attrs",      "kubernetes",   "docker",         "tag",
      "logtag",    "_p",            "source",     "container_id", "container_name", "ingestionTime",
      "eventId",   "logStreamName", "logGroup",   "logGroupName", "time_nano",      "partial_message"};
  if (!value.is_object()) return false;
  for (const auto& member : value.items()) {
    if (std::find(std::begin(kEnvelopeKeys), std::end(kEnvelopeKeys), member.key()) == std::end(kEnvelopeKeys)) {
      return false;
    }
  }
  return true;
}

// The message of the JSON object found in `text`, if any.
std::optional<std::string> message_of_embedded_object(std::string_view text) {
  const std::optional<JsonObjectSpan> object = extract_json_object(text);
  if (!object) return std::nullopt;
  return KubernetesDockerPlugin::message_field_of_json(object->text);
}

// Lines that hold a JSON record become its message; each keeps its own line
// ending. nullopt when no line changed.
std::optional<std::string> replace_json_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view content = text.substr(start, end - start);
    std::string_view ending;
    if (content.ends_with("\r\n")) {
      ending = content.substr(content.size() - 2);
    } else if (content.ends_with('\n')) {
      ending = content.substr(content.size() - 1);
    }
    content.remove_suffix(ending.size());
    std::optional<std::string> message;
    if (text::trim_start(content).starts_with('{')) message = message_of_embedded_object(content);
    if (message) {
      out += *message;
      changed = true;
    } else {
      out += content;
    }
    out += ending;
    start = end;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::string extract_json_messages(std::string_view text) {
  std::string_view body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  if (!contains(body, "\n")) {
    // One line: the record may follow a runtime prefix ("... stdout F {...}").
    std::optional<std::string> message = message_of_embedded_object(text);
    return message ? std::move(*message) : std::string(text);
  }
  const std::string_view trimmed = text::trim(text);
  if (trimmed.starts_with('{')) {
    const std::optional<JsonObjectSpan> object = extract_json_object(text);
    if (object && text::trim(object->text) == trimmed) {
      if (std::optional<std::string> message = KubernetesDockerPlugin::message_field_of_json(object->text)) {
        return std::move(*message);
      }
    }
  }
  std::optional<std::string> rewritten = replace_json_lines(text);
  return rewritten ? std::move(*rewritten) : std::string(text);
}

}  // namespace

namespace kubernetes_docker {

namespace {

// Whether the docker command that a marker names at [start, end) of the
// lower-cased text is run there: it opens its line, or follows a prompt, a
// trace's "+", a shell operator or a CI step's "run" / "script:" / "- ". A
// package list ("docker-compose - define and run ..."), an install log
// ("setting up docker-compose (1.29.2-3) ...") or a commit subject ("fix
// docker build cache") names the command without running it.
bool runs_as_command(std::string_view lower, std::size_t start, std::size_t end) {
  const std::size_t line_start = lower.rfind('\n', start == 0 ? 0 : start - 1);
  const std::size_t from = (line_start == std::string_view::npos || start == 0) ? 0 : line_start + 1;
  const std::string_view before = text::trim_end(lower.substr(from, start - from));
  const std::string_view after = lower.substr(end);
  // "name - description": the form of a package list, not an argument.
  const std::string_view rest = after.starts_with(' ') ? after.substr(1) : after;
  if (rest.starts_with("- ") && rest.size() > 2 && text::is_ascii_letter(rest[2])) {
    return false;
  }
  if (before.empty()) return true;
  constexpr std::string_view kOpeners = "$#+>&;|(`:-";
  if (kOpeners.find(before.back()) != std::string_view::npos) return true;
  for (const std::string_view word : {"run", "sudo", "exec"}) {
    if (before.ends_with(word) &&
        (before.size() == word.size() || !text::is_ascii_letter(before[before.size() - word.size() - 1]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_docker_ci_output(std::string_view lower) {
  static const AhoCorasick& markers = *new AhoCorasick(strings_of(kDockerCiMarkers));
  for (std::size_t from = 0; from < lower.size();) {
    const std::optional<PatternMatch> match = markers.find(lower, from);
    if (!match) return false;
    const std::string_view marker = lower.substr(match->start, match->end - match->start);
    if (!marker.starts_with("docker") || runs_as_command(lower, match->start, match->end)) return true;
    from = match->start + 1;
  }
  return false;
}

bool is_kubernetes_ci_output(std::string_view lower) {
  static const AhoCorasick& markers = *new AhoCorasick(strings_of(kKubernetesCiMarkers));
  // kubectl writes its words and object references ("service/web") on their
  // own; inside a path or a URL ("orders/service/+/58200") they are no
  // evidence. A reference's slash is followed by the object's name.
  for (std::size_t from = 0; from < lower.size();) {
    const std::optional<PatternMatch> match = markers.find(lower, from);
    if (!match) return false;
    const bool word_start = match->start == 0 || !is_reference_byte(lower[match->start - 1]);
    const bool names_object = !lower.substr(match->start, match->end - match->start).ends_with('/') ||
                              (match->end < lower.size() && is_object_name_start(lower[match->end]));
    if (word_start && names_object) return true;
    from = match->start + 1;
  }
  return false;
}

}  // namespace kubernetes_docker

std::optional<std::string> KubernetesDockerPlugin::message_field_of_json(std::string_view object_text) {
  if (text::json_nesting_deeper_than(object_text, text::kMaxRecordJsonDepth)) return std::nullopt;
  const json value = json::parse(object_text.begin(), object_text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  if (!is_wrapping(value)) return std::nullopt;
  for (const char* key : {"message", "log", "content", "msg"}) {
    const auto it = value.find(key);
    if (it != value.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return std::nullopt;
}

namespace {

// What kubectl prints when asked about the cluster: the command itself as a
// shell echoes it, a pod table's header, or the head of a resource's
// description. The pod names under such a header need not carry a namespace.
const Regex& kubectl_read_re() {
  static const Regex& re = *new Regex(
      R"((?m)^(?:\$ )?kubectl (?:get|describe|logs|top)\b|^NAME\s+READY\s+STATUS\s+RESTARTS\s+AGE\b|)"
      R"(^Name:[ \t]+\S+[ \t]*\r?\nNamespace:[ \t]+\S+)");
  return re;
}

// The pattern is compiled only once a slice holds one of its words.
bool is_kubectl_read_output(std::string_view text) {
  return std::any_of(std::begin(kKubectlReadWords), std::end(kKubectlReadWords),
                     [&](std::string_view word) { return contains(text, word); }) &&
         kubectl_read_re().is_match(text);
}

// Whether `text` starts with a JSON object whose members are all wrapping.
bool is_wrapped_object(std::string_view text) {
  const std::optional<JsonObjectSpan> object = extract_json_object(text);
  if (!object || text::json_nesting_deeper_than(object->text, text::kMaxRecordJsonDepth)) return false;
  const json value = json::parse(object->text.begin(), object->text.end(), nullptr, /*allow_exceptions=*/false);
  return !value.is_discarded() && is_wrapping(value);
}

// Whether one of the first lines is a record a runtime or shipper wrapped:
// an application's own JSON records ("message" inside an error object) are
// no container log of this plugin's.
bool has_wrapped_record(std::string_view text) {
  constexpr std::size_t kHeadRecords = 8;
  std::size_t seen = 0;
  std::size_t start = 0;
  while (start < text.size() && seen < kHeadRecords) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view line = text::trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with('{')) continue;
    ++seen;
    if (is_wrapped_object(line)) return true;
  }
  // A pretty-printed record spans lines: read whole.
  return seen <= 1 && is_wrapped_object(text::trim(text));
}

}  // namespace

Detection KubernetesDockerPlugin::detect(const Slice& slice) const {
  // Weights of the evidence; the slice matches above kMatchScore.
  constexpr float kPodReference = 0.5F;
  constexpr float kContainerId = 0.3F;
  constexpr float kListingHeader = 0.5F;
  constexpr float kImageBuild = 0.5F;
  constexpr float kDockerCi = 0.5F;
  constexpr float kKubernetesCi = 0.5F;
  constexpr float kJsonLogRecord = 0.6F;
  constexpr float kKubectlRead = 0.5F;
  constexpr float kMatchScore = 0.3F;

  const std::string_view text = slice.text();
  const std::uint64_t words = detect_words_in(text);
  if ((words & kHasHelmWord) != 0) return Detection{false, 0.0F};
  // Each regex runs only where its necessary condition holds, and the slice is
  // lower-cased only when one of the lower-case words occurs in some case.
  bool listing_header = false;
  bool build_words = false;
  bool docker_ci = false;
  bool kubernetes_ci = false;
  if ((words & kHasLowercaseWord) != 0) {
    const std::string lower = text::to_ascii_lower(text);
    listing_header = contains(lower, kListingHeaderWord) && contains(lower, "image") &&
                     (contains(lower, "names") || contains(lower, "command"));
    build_words = contains(lower, kImageBuildWords[0]) || contains(lower, kImageBuildWords[1]);
    docker_ci = kubernetes_docker::is_docker_ci_output(lower);
    kubernetes_ci = kubernetes_docker::is_kubernetes_ci_output(lower);
  }
  float score = 0.0F;
  if (may_hold_pod_reference(text) && pod_re().is_match(text)) score += kPodReference;
  if (has_hex_id_run(text) && docker_id_re().is_match(text)) score += kContainerId;
  if (listing_header) score += kListingHeader;
  if (build_words || ((words & kHasStepWord) != 0 && contains(text, kStepWord) && docker_step_re().is_match(text))) {
    score += kImageBuild;
  }
  if (docker_ci) score += kDockerCi;
  if (kubernetes_ci) score += kKubernetesCi;
  if ((words & kHasKubectlReadWord) != 0 && is_kubectl_read_output(text)) score += kKubectlRead;
  if ((words & kHasJsonLogKey) != 0 && text::trim_start(text).starts_with('{') &&
      (contains(text, kJsonLogKeys[0]) || contains(text, kJsonLogKeys[1])) && has_wrapped_record(text)) {
    score += kJsonLogRecord;
  }
  // A YAML document (a manifest, a Compose file, a workflow that builds an
  // image) is its reader's: this plugin reads what the tools print.
  if (score > kMatchScore && has_yaml_document_shape(text)) return Detection{false, 0.0F};
  return Detection{score > kMatchScore, std::min(score, 1.0F)};
}

bool KubernetesDockerPlugin::may_detect(const Slice& slice, const SliceProfile& profile) const {
  // A pod reference ("ns/name-5d78c9869d-abcde") holds a slash and a hyphen
  // between hash characters. A container ID alone scores no more than the
  // threshold, so it needs no word; every other test needs one of its words
  // (the lower-cased ones in any case), looked up only where a byte they hold
  // occurs: "docker" and "kubectl" stand for their commands, ".apps/" for the
  // workload kinds, "deployment" for the rollout messages, "[internal]" for
  // the BuildKit steps, "RESTARTS" and "READY" for a pod table's header,
  // "Namespace:" for a description. Where the byte pairs allow a pod hash,
  // the slice's own test of a pod reference decides: test logs and build
  // logs hold hyphens and slashes enough ("pytest-8.1.1", "tests/unit").
  const auto either = [&](char lower) {
    return profile.has_byte(static_cast<unsigned char>(lower)) ||
           profile.has_byte(static_cast<unsigned char>(lower - 'a' + 'A'));
  };
  if (profile.has_byte('/') &&
      ((profile.has_byte('-') && may_hold_pod_hash_hyphen(profile) && may_hold_pod_reference(slice.text())) ||
       profile.may_contain_any({".apps/", "service/", "configmap/"}))) {
    return true;
  }
  return (either('k') && profile.may_contain_any({"docker", "kubectl"})) ||
         (either('y') && profile.may_contain_any({"deployment", "successfully built"})) ||
         (profile.has_byte(':') && profile.may_contain_any({"sha256:", "failed to solve:"})) ||
         (profile.has_byte('[') && profile.may_contain("[internal]")) ||
         (profile.has_byte('"') && profile.may_contain_any({"\"message\"", "\"logGroup\""})) ||
         (profile.has_byte('Y') && profile.may_contain("RESTARTS") && profile.may_contain("READY")) ||
         profile.may_contain_any({kListingHeaderWord, "Step ", "Namespace:"});
}

std::string KubernetesDockerPlugin::rewrite(std::string_view input, DictionaryManager* manager) const {
  std::string text = options_.extract_json_messages ? extract_json_messages(input) : std::string(input);
  if (manager == nullptr) return text;
  if (options_.tokenize_pods) {
    text = pod_re().replace_all(text, [manager](const Captures& caps) {
      return fmt::format("{}/{}", manager->get_or_add_package(caps.str("ns")),
                         to_readable_path_token(*manager, caps.str("pod")));
    });
  }
  if (options_.tokenize_container_ids) {
    text = docker_id_re().replace_all(
        text, [manager](const Captures& caps) { return to_readable_path_token(*manager, caps.str(0)); });
  }
  return text;
}

PluginResult KubernetesDockerPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                              Arena& /*arena*/) const {
  return CompressResult::single_text(rewrite(slice.text(), dict.manager()), name());
}

std::string KubernetesDockerPlugin::normalize(std::string_view text) const {
  return ip_norm_re().replace_all(id_norm_re().replace_all(text, "[ID]"), "[IP]");
}

}  // namespace brevitron
