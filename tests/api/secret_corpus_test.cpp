// Secrets of every built-in rule, and of a user rule from the working
// directory, planted in a sample of every kind of output in tests/corpus (at
// its start, middle and end, in repeated lines, paths, compile commands, URLs,
// JSON strings and YAML values), in inputs of every size class: no secret
// reaches compress's JSON (tokens, dictionary, metadata) or its expansion, and
// the expansion is the one the text with its secrets replaced gives, followed
// by the legend, so the text around each secret survives as it was.

#include "api/api.hpp"
#include "core/common/regex.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "plugins/privacy_plugin/privacy_plugin.hpp"
#include "support/json_strings.hpp"
#include "support/scoped_environment.hpp"
#include "support/source_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using testing_support::collect_strings;

namespace fs = std::filesystem;

constexpr std::size_t kSmallInputBytes = 2048;
constexpr std::size_t kParallelInputBytes = std::size_t{1} << 20;

constexpr std::string_view kUserRule = "corp-ticket-[0-9]{6}";
constexpr std::string_view kAllowed = "corp-ticket-000000";

struct Shape {
  const char* name;
  std::string_view text;
  std::vector<std::string_view> secrets;
  // A `"key": "value"` member rather than a plain value.
  bool member = false;
};

const std::vector<Shape>& shapes() {
  static const auto& all = *new std::vector<Shape>{
      {"AwsIdLongTerm", "AKIAIOSFODNN7EXAMPLE", {"AKIAIOSFODNN7EXAMPLE"}},
      {"AwsIdTemporary", "ASIAY34FZKBOKMUTVV7A", {"ASIAY34FZKBOKMUTVV7A"}},
      {"AwsSecret", "aws_secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       {"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}},
      {"GithubPersonal", "ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q", {"R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q"}},
      {"GithubOauth", "gho_Q1w2E3r4T5y6U7i8O9p0A1s2D3f4G5h6", {"Q1w2E3r4T5y6U7i8O9p0A1s2D3f4G5h6"}},
      {"GithubUser", "ghu_Z9x8C7v6B5n4M3l2K1j0H9g8F7d6", {"Z9x8C7v6B5n4M3l2K1j0H9g8F7d6"}},
      {"GithubServer", "ghs_L0k9J8h7G6f5D4s3A2q1W0e9R8t7", {"L0k9J8h7G6f5D4s3A2q1W0e9R8t7"}},
      {"GithubRefresh", "ghr_P0o9I8u7Y6t5R4e3W2q1A0s9D8f7", {"P0o9I8u7Y6t5R4e3W2q1A0s9D8f7"}},
      {"Bearer", "Authorization: Bearer tok9f8e7d6c5b4a3210", {"tok9f8e7d6c5b4a3210"}},
      {"Jwt", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
       {"eyJzdWIiOiIxMjM0NTY3ODkwIn0", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"}},
      {"Postgres", "postgresql://app:pgPassw0rd77@db.internal:5432/orders", {"pgPassw0rd77"}},
      {"Mysql", "mysql://root:myPassw0rd88@mysql.internal/app", {"myPassw0rd88"}},
      {"MongoSrv", "mongodb+srv://svc:mgPassw0rd99@cluster0.example.net/db", {"mgPassw0rd99"}},
      {"Redis", "redis://:rdPassw0rd11@cache.internal:6379/0", {"rdPassw0rd11"}},
      {"Mssql", "mssql://sa:msPassw0rd22@sql.internal/app", {"msPassw0rd22"}},
      {"ModelKey", "OPENAI_API_KEY=sk-proj-Q7w8E9r0T1y2U3i4", {"Q7w8E9r0T1y2U3i4"}},
      {"Password", "password=s3cr3t-Pa55w0rd", {"s3cr3t-Pa55w0rd"}},
      {"ApiKeyColon", "api_key: k3y-V4lu3-5678", {"k3y-V4lu3-5678"}},
      {"ClientSecret", "client_secret=cl1entS3cretXYZ", {"cl1entS3cretXYZ"}},
      {"JsonToken", R"("token": "jt0k3n-ABCDEF123")", {"jt0k3n-ABCDEF123"}, true},
      {"TokenFlag", "--token fl4gT0k3nValue", {"fl4gT0k3nValue"}},
      {"PasswordFlag", "--password=fl4gPassw0rd", {"fl4gPassw0rd"}},
      {"UserRule", "corp-ticket-482913", {"corp-ticket-482913"}},
      {"AllowListed", kAllowed, {}},
      {"PrivateKey",
       "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7bq98Xc2kYzqGH1u2fP0aXqRk3Lm\n"
       "zA1bC2dE3fG4hI5jK6lM7nO8pQ9rS0tU1vW2==\n-----END RSA PRIVATE KEY-----",
       {"MIIEowIBAAKCAQEA7bq98Xc2kYzqGH1u2fP0aXqRk3Lm", "zA1bC2dE3fG4hI5jK6lM7nO8pQ9rS0tU1vW2"}},
      {"PrivateKeyCutOff",
       "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
       "AAAAMwAAAAtzc2gtZWQyNTUxOQAAACDxQw",
       {"b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ", "AAAAMwAAAAtzc2gtZWQyNTUxOQAAACDxQw"}},
  };
  return all;
}

// Secrets the contexts themselves carry.
constexpr std::string_view kContextSecrets[] = {"k3yV4lue2024abc", "urlT0k3nQRS789"};

// Lines around a shape ("{}"); a repeated line goes in again at the end.
struct Context {
  const char* name;
  const char* line;
  bool repeated = false;
};
constexpr Context kContexts[] = {
    {"Bare", "{}"},
    {"Sentence", "step 3 uploads with {} and goes on"},
    {"Repeated", "2024-05-01T10:00:00Z WARN retrying the upload with {} now", true},
    {"Path", "/var/lib/ci/cache/{}/workspace/build.log"},
    {"CompileCommand",
     "/usr/bin/c++ -DNDEBUG -DAPI_KEY=k3yV4lue2024abc -DBUILD_NOTE={} -I/src/app/include -O2 -o "
     "CMakeFiles/app.dir/src/main.cpp.o -c /src/app/src/main.cpp"},
    {"Url", "fetched https://ci.example.com/artifacts/{}/download?token=urlT0k3nQRS789 in 2.1s"},
    {"JsonString", R"({"event": "deploy", "detail": "{}", "ok": true})"},
    {"YamlValue", "deploy:\n  detail: '{}'"},
};

bool multiline(const Shape& shape) { return shape.text.find('\n') != std::string_view::npos; }

// The lines that hold `shape` in `context`.
std::string shape_lines(const Shape& shape, const Context& context) {
  // A key block stays on lines of its own.
  if (multiline(shape)) return std::string(shape.text);
  std::string_view line = context.line;
  if (shape.member && (line.starts_with("{\"") || line.starts_with("deploy:"))) {
    // A member goes where a member stands.
    return line.starts_with("{") ? fmt::format("{{\"event\": \"deploy\", {}, \"ok\": true}}", shape.text)
                                 : fmt::format("deploy:\n  {}", shape.text);
  }
  std::string out(line);
  out.replace(out.find("{}"), 2, shape.text);
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

enum class Form : std::uint8_t { kLines, kJson, kYaml };

// Where planted text may go: any line boundary in a log; after a member line
// of an object in JSON (followed by ","); after a scalar entry in YAML.
std::vector<std::size_t> plant_points(const std::vector<std::string>& lines, Form form) {
  static const Regex& json_member = *new Regex(R"(^\s*"[^"]+": [^{\[]*,$)");
  static const Regex& yaml_entry = *new Regex(R"(^\s*[A-Za-z][A-Za-z0-9_]*: [^{\[|>]+$)");
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (form == Form::kLines || (form == Form::kJson && json_member.is_match(lines[i])) ||
        (form == Form::kYaml && yaml_entry.is_match(lines[i]))) {
      points.push_back(form == Form::kLines ? i : i + 1);
    }
  }
  if (form == Form::kLines) points.push_back(lines.size());
  return points;
}

std::string indentation(std::string_view line) { return std::string(line.substr(0, line.find_first_not_of(' '))); }

// `shape` as a member of a JSON object, or an entry of a YAML mapping, at the
// indentation of `neighbour`; `n` keeps keys apart.
std::string structured_lines(const Shape& shape, Form form, std::string_view neighbour, std::size_t n) {
  const std::string indent = indentation(neighbour);
  if (form == Form::kJson) {
    if (shape.member) return fmt::format("{}{},", indent, shape.text);
    std::string escaped;
    for (char c : shape.text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return fmt::format("{}\"note_{}\": \"{}\",", indent, n, escaped);
  }
  if (shape.member) return fmt::format("{}{}", indent, shape.text);
  if (!multiline(shape)) return fmt::format("{}note_{}: '{}'", indent, n, shape.text);
  std::string block = fmt::format("{}note_{}: |", indent, n);
  for (const std::string& line : split_lines(shape.text)) block += fmt::format("\n{}  {}", indent, line);
  return block;
}

struct Planted {
  std::string text;
  std::vector<std::string> secrets;
};

// `sample` with `count` shapes planted at its start, its end and spread in
// between; `seed` picks the shapes and contexts, so that the samples
// together meet every shape in every context.
Planted plant(std::string_view sample, Form form, std::size_t count, std::size_t seed) {
  std::vector<std::string> lines = split_lines(sample);
  const std::vector<std::size_t> points = plant_points(lines, form);
  Planted out;
  if (points.empty()) return {std::string(sample), {}};
  // Planted from the last place to the first, so earlier places keep their index.
  std::vector<std::pair<std::size_t, std::string>> inserts;
  std::vector<std::string> tail;
  for (std::size_t k = 0; k < count; ++k) {
    const Shape& shape = shapes()[(seed * 7 + k * 11) % shapes().size()];
    const Context& context = kContexts[(seed + k * 3) % std::size(kContexts)];
    const std::size_t at = count == 1 ? points.front() : points[k * (points.size() - 1) / (count - 1)];
    std::string text;
    if (form == Form::kLines) {
      text = shape_lines(shape, context);
      if (context.repeated) tail.push_back(text);
    } else {
      text = structured_lines(shape, form, lines[at - 1], seed * 100 + k);
    }
    inserts.emplace_back(at, std::move(text));
    for (std::string_view s : shape.secrets) out.secrets.emplace_back(s);
  }
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(it->first), it->second);
  }
  for (std::string& line : tail) lines.push_back(std::move(line));
  out.text = join_lines(lines);
  for (std::string_view s : kContextSecrets) out.secrets.emplace_back(s);
  return out;
}

// The text with its secrets replaced as the rules define it: each built-in
// rule over the whole text, then the user's rule, sparing the allowed string.
std::string redacted_reference(std::string_view text) {
  static const Regex& user = *new Regex(kUserRule);
  return user.replace_all(redact_builtin_whole(text), [](const Captures& caps) {
    return caps.str(0) == kAllowed ? std::string(kAllowed) : std::string("[UR]");
  });
}

// The expansion of `text`'s output with `legend`, when there is one, written
// after it as compress writes it: a line feed, then the legend.
std::string expanded(std::string_view text, const std::string& legend) {
  const ApiResult out = compress(text);
  EXPECT_TRUE(out.has_value());
  if (!out) return {};
  const ApiResult back = decompress(*out);
  EXPECT_TRUE(back.has_value());
  if (!back) return {};
  // The legend is the line after the text's last one.
  return legend.empty() ? *back : *back + legend + "\n";
}

void check(const Planted& input) {
  const ApiResult out = compress(input.text);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  const ApiResult back = decompress(*out);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  // Every string of the JSON once more as read back, in case the writer escaped a character of a secret.
  std::vector<std::string> strings;
  collect_strings(nlohmann::json::parse(*out), strings);
  std::string read_back;
  for (const std::string& s : strings) read_back += s + '\n';
  for (const std::string& secret : input.secrets) {
    ASSERT_EQ(out->find(secret), std::string::npos) << secret;
    ASSERT_EQ(read_back.find(secret), std::string::npos) << secret;
    ASSERT_EQ(back->find(secret), std::string::npos) << secret;
  }
  const std::string redacted = redacted_reference(input.text);
  std::string legend = PrivacyPlugin::legend(redacted);
  // No legend where it would make the output longer than the input.
  if (redacted.size() + 1 + legend.size() > input.text.size()) legend.clear();
  // Nor after a document, which it would break.
  if (is_whole_document(redacted)) legend.clear();
  // The same output, every run and on every road, as the redacted text gives.
  EXPECT_EQ(*back, expanded(redacted, legend));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct Sample {
  std::string target;
  Form form;
  std::string text;
};

// One sample per kind of output the corpus holds (the syslog sample of the
// corpus is compressed; tests/data holds another).
std::vector<Sample> samples() {
  const fs::path source = brevitron::test_support::source_tree();
  std::ifstream manifest(source / "tests/corpus/MANIFEST.tsv");
  std::vector<Sample> out;
  std::set<std::string> seen;
  bool header = true;
  for (std::string row; std::getline(manifest, row);) {
    if (row.empty() || row.starts_with("#")) continue;
    if (header) {
      header = false;
      continue;
    }
    const std::string file = row.substr(0, row.find('\t'));
    const std::string rest = row.substr(file.size() + 1);
    const std::string target = rest.substr(0, rest.find('\t'));
    if (!seen.insert(target).second) continue;
    const fs::path path = file.ends_with(".gz") ? source / "tests/data/syslog/auth_and_system.log"
                                                : source / "tests/corpus" / file;
    const Form form = target == "json" ? Form::kJson : target == "yaml" ? Form::kYaml : Form::kLines;
    out.push_back({target, form, read_file(path)});
  }
  return out;
}

// The first lines of `text` that leave room for planting below `limit` bytes.
std::string head(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t lf = text.find('\n', end);
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    if (next > limit) break;
    end = next;
  }
  return std::string(text.substr(0, end));
}

class SecretCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.path() / PrivacyPlugin::kRulesFile) << "# the internal tracker's tickets\n" << kUserRule << "\n";
    std::ofstream(dir_.path() / PrivacyPlugin::kAllowlistFile) << kAllowed << "\n";
    cwd_.emplace(dir_.path());
  }
  void TearDown() override { cwd_.reset(); }

  testing::TempDir dir_;
  std::optional<testing::ScopedCwd> cwd_;
};

TEST_F(SecretCorpusTest, SmallInputs) {
  std::size_t seed = 0;
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.target);
    // Structured documents keep their whole form; a log keeps its first lines.
    if (sample.form != Form::kLines) continue;
    Planted input;
    for (std::size_t room = 1400; room > 0; room -= 200) {
      input = plant(head(sample.text, room), sample.form, 3, seed);
      if (input.text.size() < kSmallInputBytes) break;
    }
    ASSERT_LT(input.text.size(), kSmallInputBytes);
    check(input);
    ++seed;
  }
}

TEST_F(SecretCorpusTest, MediumInputs) {
  std::size_t seed = 0;
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.target);
    // Short samples are taken several times, so that the input goes the road of a longer one.
    std::string text = sample.text;
    while (text.size() < kSmallInputBytes) text += sample.text;
    const Planted input = plant(text, sample.form, 6, seed++);
    ASSERT_GE(input.text.size(), kSmallInputBytes);
    ASSERT_LT(input.text.size(), kParallelInputBytes);
    check(input);
  }
}

TEST_F(SecretCorpusTest, LargeInput) {
  // Every planted sample, over and over, in one input of the parallel road.
  Planted input;
  std::set<std::string> secrets;
  std::size_t seed = 0;
  const std::vector<Sample> all = samples();
  while (input.text.size() <= kParallelInputBytes + (64 << 10)) {
    for (const Sample& sample : all) {
      if (sample.form != Form::kLines) continue;
      Planted planted = plant(sample.text, sample.form, 4, seed++);
      input.text += planted.text;
      secrets.insert(planted.secrets.begin(), planted.secrets.end());
    }
  }
  input.secrets.assign(secrets.begin(), secrets.end());
  check(input);
}

}  // namespace
}  // namespace brevitron
