#include "plugins/privacy_plugin/privacy_plugin.hpp"

#include "core/common/log.hpp"
#include "core/compression/slice_profile.hpp"
#include "plugins/plugin_test_support.hpp"
#include "core/utils/config_file.hpp"
#include "support/hostile_files.hpp"
#include "support/log_capture.hpp"
#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;
using testing_support::compress_once;
using testing_support::make_slice;

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "privacy_test_XXXXXX").string();
    path_ = fs::path(mkdtemp(pattern.data()));
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path write(std::string_view name, std::string_view content) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  fs::path path_;
};


std::vector<Regex> compile_all(std::initializer_list<std::string_view> patterns) {
  std::vector<Regex> out;
  for (std::string_view p : patterns) out.push_back(*Regex::compile(p));
  return out;
}

TEST(PrivacyTest, BuiltInRules) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"AwsAccessKeyLongTerm", "id AKIAIOSFODNN7EXAMPLE end", "id [AWSID] end"},
      {"AwsAccessKeyTemporary", "ASIAY34FZKBOKMUTVV7A", "[AWSID]"},
      {"AwsIdTooShort", "AKIAIOSFODNN7EXAMPL", "AKIAIOSFODNN7EXAMPL"},
      {"AwsIdLowerCaseBody", "AKIAiosfodnn7example", "AKIAiosfodnn7example"},
      {"AwsIdOtherPrefix", "AKIBIOSFODNN7EXAMPLE", "AKIBIOSFODNN7EXAMPLE"},
      {"AwsIdInsideWord", "xAKIAIOSFODNN7EXAMPLE", "xAKIAIOSFODNN7EXAMPLE"},
      {"AwsSecretAssignment", "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "aws_secret_access_key = [AWSKEY]"},
      {"GithubPersonalToken", "token ghp_abcdefghijklmnopqrstuvwxyz0123456789 used",
       "token [GHTOK] used"},
      {"GithubKinds", "gho_aaaaaaaaaaaaaaaaaaaa ghu_bbbbbbbbbbbbbbbbbbbb ghs_cccccccccccccccccccc ghr_dddddddddddddddddddd",
       "[GHTOK] [GHTOK] [GHTOK] [GHTOK]"},
      {"GithubTooShort", "ghp_abcdefghijklmnopqrs", "ghp_abcdefghijklmnopqrs"},
      {"GithubUnknownKind", "ghx_abcdefghijklmnopqrstuvwxyz", "ghx_abcdefghijklmnopqrstuvwxyz"},
      {"Bearer", "Authorization: Bearer abc.def-ghi_jkl", "Authorization: Bearer [BEARER]"},
      {"Jwt", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk ok",
       "jwt [JWT] ok"},
      {"JwtWrongHeader", "abJhbGciOi.eyJzdWIiOiIx.dBjftJeZ4C", "abJhbGciOi.eyJzdWIiOiIx.dBjftJeZ4C"},
      {"JwtShortSegment", "eyJhbGciOi.eyJz.dBjftJeZ4C", "eyJhbGciOi.eyJz.dBjftJeZ4C"},
      {"JwtTwoSegments", "eyJhbGciOiJI.eyJzdWIiOiIx", "eyJhbGciOiJI.eyJzdWIiOiIx"},
      {"PostgresUri", "postgresql://admin:hunter2@db.example.com:5432/app",
       "postgresql://[DBCRED]@db.example.com:5432/app"},
      {"UriWithoutCredentials", "postgres://db.example.com/app", "postgres://db.example.com/app"},
      {"LlmKey", "OPENAI_API_KEY=sk-proj-abc123", "OPENAI_API_KEY=[LLMKEY]"},
      {"PasswordAssignment", "password = hunter2", "password = [SEC]"},
      {"TokenFlag", "deploy --token abc123def", "deploy --token [SEC]"},
      {"NoSecret", "compiling main.c (3 warnings)", "compiling main.c (3 warnings)"},
      // A rule runs only where a caseless word search finds one of its words;
      // case variants and the non-ASCII letters that fold to "k" and "s" must
      // still reach it.
      {"UpperCaseAssignment", "PASSWORD = hunter2", "PASSWORD = [SEC]"},
      {"MixedCaseFlag", "deploy --ToKeN abc123def", "deploy --ToKeN [SEC]"},
      {"UpperCaseBearer", "AUTHORIZATION: BEARER abcdefgh123", "AUTHORIZATION: BEARER [BEARER]"},
      {"UpperCaseUri", "MYSQL://root:pw@db", "MYSQL://[DBCRED]@db"},
      {"KelvinSignKey", "api_\u212Aey = abc123", "api_\u212Aey = [SEC]"},
      {"LongSPassword", "pa\u017F\u017Fword: hunter2", "pa\u017F\u017Fword: '[SEC]'"},
      {"LongSAwsSecret", "aws_\u017Fecret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCY",
       "aws_\u017Fecret_access_key = [AWSKEY]"},
      {"LabelAfterEarlierRule", "Authorization: Bearer abcdefgh123 and token=xyz",
       "Authorization: Bearer [BEARER] and token=[SEC]"},
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.redact_text(c.text), c.want);
    const Slice slice = make_slice(c.text);
    EXPECT_EQ(plugin.detect(slice).matched, c.want != c.text);
    // The pre-check never rules out a slice that redaction changes.
    if (c.want != c.text) {
      EXPECT_TRUE(plugin.may_detect(slice, SliceProfile(slice.content)));
    }
  }
  const Slice clean = make_slice("compiling main.c (3 warnings)");
  EXPECT_FALSE(plugin.may_detect(clean, SliceProfile(clean.content)));
}

// The generic assignment rule is applied in a form that skips hopeless start
// positions; its replacements must equal those of the plain rule.
TEST(PrivacyTest, GenericAssignmentRuleMatchesPlainForm) {
  // The rule's parts, as the source writes them.
  const std::string quote = R"((?:(?<!\\)(?:\\*+["']|\\++u00(?:22|27)))?)";
  const std::string plain_value =
      R"((?!(?:-?[0-9][0-9.]*+|-++|true|false|null|none|nil|undef|undefined|yes|no|on|off|x{3,}|str|string|bytes|int|)"
      R"(integer|float|number|bool|boolean|object|any|dict|list|refresh|access|bearer|basic|digest|session|oauth2?|)"
      R"(opaque|required|optional|hidden|masked|redacted|filtered|sensitive)(?![^\s,"'}\];)\\])))"
      R"((?!(?:await|new|yield|typeof|async|lambda|not)\h))"
      R"((?!(?-i:_?[A-Z][A-Z_]*+|[A-Z][a-z]++(?:[A-Z][a-z]*+)*+(?:\.[A-Za-z_]++)++)(?![^\s,"'}\];)\\])))"
      R"((?![0-9]{4}-[0-9]{2}-[0-9]{2}|arn:|(?-i:X-[A-Z][A-Za-z]*+(?:-[A-Z][A-Za-z]*+)*+)(?![^\s,"'}\];)\\])))"
      R"((?!(?=@?[A-Za-z_-]*+(?![^\s,"'}\];)\\]))@?[A-Za-z_-]*?(?:token|secret|passw(?:or)?d|pwd|passphrase|_pass|)"
      R"((?:signing|encryption|decryption|master|shared|hmac|app|auth|crypto|cipher|aes|jwt|webhook|storage|)"
      R"(subscription|account|session|private|public|api)[_.-]?key)))"
      R"((?!(?-i:[a-z_][a-z0-9_]*+(?:\.[a-z_][a-z0-9_]*+)++)(?![^\s,"'}\])\\])))"
      R"((?!(?-i:[a-z_][a-z0-9_]*+(?:\.[a-z_][a-z0-9_]*+)*+\.[A-Z][A-Z0-9_]*+)(?![^\s,"'`}\])\\])))"
      R"((?!(?-i:[a-z_][a-z0-9_]*+)::[A-Za-z_]))"
      R"((?![A-Za-z_$][A-Za-z0-9_$]*+(?:)
      R"((?:(?:\.|->|::)[A-Za-z_$][A-Za-z0-9_$]*+)++[({\[]|\((?=[^\r\n]*?\)|["'\s]|\z)|\[(?=[^\r\n]*?\])|\{(?=[^\r\n]*?\}))))"
      R"((?![A-Za-z_$][A-Za-z0-9_$]*+(?:(?:\.|->|::)[A-Za-z_$][A-Za-z0-9_$]*+)*+\h++[-+*/%<>=!&|?]=?\h))"
      R"((?!(?:self|this|cls|os|env|process|config|settings|options|opts|args|kwargs|params|request|req|ctx)(?:\.|->)))"
      R"((?![0-9]++\*))"
      R"((?!(?<=(?<!\\)["'])[^"'\s]*+\h))"
      R"((?!(?<=\h=\h)(?-i:[a-z_]{1,3})(?![^\s,"'}\];)\\])))";
  const std::string value =
      R"(((?:[A-Za-z0-9_-]|\p{L}|(?!!(?:Ref|Sub|GetAtt|Join|Select|ImportValue|If|Base64|FindInMap|Split|Cidr|GetAZs|)"
      R"(vault)\b)[!@*](?=[^\s*"'\\]))(?:[^\s,"'}\]\\]|\\++(?!["'nrt]|u00(?:22|27)))*+))";
  const auto quoted_body = [](const std::string& q) {
    return R"((?<=(?<!\\))" + q + R"()(?=[^)" + q + R"(\\\r\n]++)" + q + R"()(?![A-Za-z0-9_-][A-Za-z0-9_.-]*+)" + q +
           R"()(?![$<%\[]|\{\{|#\{|\*++)" + q + R"(|(?:(?!)" + q + R"()[[:punct:]]){1,3}+)" + q + R"(|\.\.\.|\x{2026}))" + R"((?![^)" + q +
           R"(\r\n]*?(?:\{[A-Za-z0-9_]*+\}|%[sd])))" + R"((?!(?<!(?-i:[A-Z0-9_])=)" + q + R"()(?:(?=[A-Za-z\h]*+)" + q +
           R"()(?=[^)" + q + R"(\r\n]*?\h)[^)" + q + R"(\r\n]*?\b(?:passw\w*|passphrase|token|secret|key)\b|(?=[^)" + q +
           R"(\r\n]*?\h)[^)" + q +
           R"(\r\n]*?\b(?:your|the|is|are|must|enter|invalid|required|please|)"
           R"(not|of|to|for|and|with|field|characters?|missing|empty|wrong|incorrect|from|in|on|at|by|an?|this|that|)"
           R"(be|will|can|should|if|when|it|use|used|using|set|see|no|new)\b|(?=[^)" +
           q + R"(\r\n]*?\h)[^)" + q + R"(\r\n]*?[.:?])" + q + R"())([^)" + q + R"(\\\r\n]++))";
  };
  const std::string any_value =
      "(?:" + quoted_body("\"") + "|" + quoted_body("'") + "|" + plain_value + value + ")";
  const std::string separator = R"((?:=>?|:=|:(?![0-9]++:)(?!\h*+(?:\\++["'])?[A-Za-z]++\h++[A-Za-z])))";
  // A key inside a word that follows a colon after a letter or digit ("arn:…:secret:name") is none: the
  // rule reads that at the start of the key's run of characters.
  std::string not_after_colon;
  for (int n = 0; n <= 100; ++n) not_after_colon += "(?<![A-Za-z0-9]:[A-Za-z0-9_.-]{" + std::to_string(n) + "})";
  // At the start of a run, the key may stand under sections of capitalised names ("Jwt:SigningKey").
  const std::string sections = R"((?-i:(?:(?<![A-Za-z0-9_.-])(?:[A-Z][A-Za-z0-9]*:(?=[A-Za-z_]))+)?))";
  const Regex plain(
      R"RE((?i)(?:(?=\\*+["']|\\++u00)|)RE" + not_after_colon + R"RE()()RE" + sections + quote +
      R"RE((?!(?:self|this|cls)\.[A-Za-z0-9_.-]*+\h*+=\h*+[A-Za-z_$]))RE"
      R"RE((?:[A-Za-z_][A-Za-z0-9_.-]*)?(?:api[_-]?key|token|secret|passw(?:or)?d|pwd|passphrase|client[_-]?secret|)RE"
      R"RE(private[_-]?key|(?:signing|encryption|decryption|master|shared|hmac|app|auth|crypto|cipher|aes|jwt|)RE"
      R"RE(webhook|storage|subscription|account|session)[_.-]?key)[A-Za-z0-9_.-]*)RE"
      R"RE((?<!type|types|kind|count|len|length|size|limit|file|path|dir|name|names|mgr|manager|store|stores|prompt|)RE"
      R"RE(url|uri|endpoint|encryption|policy|id|ids|ttl|expiry|lifetime|timeout|label|labels|field|format|env|var|)RE"
      R"RE(_at|arn|header|headers|expires|version))RE" +
      quote + R"((?:\](?=\h*+=>))?\h*)" + separator + R"((?:\h|\\++t)*+)" + R"((?:\[(?![A-Z]++\])(?=[^\s\[\]]++\]))?)" + quote +
      ")" + any_value);
  const Regex flag(
      R"RE((?i)(--(?:[A-Za-z0-9]++[_-])*?(?:api[_-]?key|token|secret|password|passwd|passphrase|client[_-]?secret|)RE"
      R"RE(private[_-]?key)(?:=|\h+))(?|(\\*+["'])[^"'\\\r\n]++(?=\\*+["'])|()(?<==)(?:[A-Za-z0-9_-]|\p{L}|[!@*(](?=\S))\S*+|)RE"
      R"RE(()(?-i:(?![a-z]++(?!\S)))(?:[A-Za-z0-9_]|\p{L}|[!@(](?=\S)|\*(?=[^\s*]))\S*+))RE");
  // A key alone on its line takes the indented line after it; that rule runs first.
  const Regex next_line(
      R"RE((?im)^(\h*+(?:-\h++)?(["']?)(?=[A-Za-z0-9_.-]*?(?:api[_-]?key|token|secret|passw(?:or)?d|pwd|passphrase|)RE"
      R"RE(private[_-]?key))[A-Za-z0-9_.-]*+)RE"
      R"RE((?<!type|types|kind|count|len|length|size|limit|file|path|dir|name|names|mgr|manager|store|stores|prompt|)RE"
      R"RE(url|uri|endpoint|encryption|policy|id|ids|ttl|expiry|lifetime|timeout|label|labels|field|format|env|var|)RE"
      R"RE(_at|arn|header|headers|expires|version))RE"
      R"RE(\2:\h*+(?:[|>][-+]?\h*+)?\r?\n\h++)(?![-#]|\$\{|\{\{|[^\r\n]*?:(?:\h|$))[^\s"'][^\r\n]*?(?=\h*+(?:\r?\n|\z)))RE");
  // A configuration entry whose plain value holds blanks takes the whole value; that rule runs next.
  const Regex several_words(
      R"RE((?im)^(\h*+(?:-\h++)?(?:(?=(?-i:[A-Za-z0-9_-]*?[a-z.]))(?<cfgkey>))?)RE"
      R"RE((?=[A-Za-z0-9_.-]*?(?:api[_-]?key|token|secret|passw(?:or)?d|pwd|passphrase|private[_-]?key))[A-Za-z0-9_.-]*+)RE"
      R"RE((?<!type|types|kind|count|len|length|size|limit|file|path|dir|name|names|mgr|manager|store|stores|prompt|)RE"
      R"RE(url|uri|endpoint|encryption|policy|id|ids|ttl|expiry|lifetime|timeout|label|labels|field|format|env|var|)RE"
      R"RE(_at|arn|header|headers|expires|version))RE"
      R"RE((?:(?<=[^s]s):\h++(?![A-Za-z]++(?:'[a-z]++)?,?\h++[^\s#])|(?<![^s]s):\h++)RE"
      R"RE((?![^\r\n#]*?\b(?:the|is|are|must|enter|invalid|required|please|not|of|to|for|and|with|from|in|on|at|by|)RE"
      R"RE(an?|this|that|be|will|can|should|if|when|it|use|used|using|set|see|no|new|field|characters?|missing|empty|)RE"
      R"RE(wrong|incorrect)\b)|(?(<cfgkey>)\h*+=\h*+|\h++=\h++))))RE" +
      plain_value +
      R"RE((?![-"'|>&*!#\[{%@`?$<=])(?=[^\s#]*+\h++[^\s#])(?![^\r\n]*?[,;]\h*+[A-Za-z_][A-Za-z0-9_.-]*+\h*+=))RE"
      R"RE([^\r\n]*?(?=\h*+(?:\h#[^\r\n]*+)?(?:\r?\n|\z)))RE");
  const auto reference = [&](std::string_view text) {
    const std::string after_next_line = replace_with_labels(next_line, text, "${1}'[SEC]'");
    return replace_with_labels(
        flag, replace_with_labels(plain, replace_with_labels(several_words, after_next_line, "${1}[SEC]"), "${1}[SEC]"),
        "${1}${2}[SEC]");
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  const std::string_view fixed[] = {
      "12token=abc",         "1a1token=x",        "\"token\": \"v\"",  "123\"token=abc",
      "x.y-z_token: 7",      "token=a\"password=b", "'api_key'='k'",     "TOKEN = v1, token=v2",
      "\xE2\x84\xAAtoken=x", "-._token=y",        "a token b = c",     "tokentoken=tokentoken=x",
  };
  for (std::string_view text : fixed) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(plugin.redact_text(text), reference(text));
  }
  // Random texts built from the pieces that decide where a match may start.
  const std::string_view pieces[] = {"token", "api-key", "Password", "A", "k", "\xE2\x84\xAA", "1", ".", "-",
                                     "_", "=", ":", "\"", "'", " ", ",", "}", "\n", "x"};
  testing_support::SeededSequence next(12345);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const std::uint32_t count = 1 + next() % 12;
    for (std::uint32_t j = 0; j < count; ++j) text += pieces[next() % std::size(pieces)];
    ASSERT_EQ(plugin.redact_text(text), reference(text)) << text;
  }
}

// The rules run only on the lines the word search points at (and the lines
// after them a match can reach), and large texts are handled in blocks; the
// result must be that of every rule over the whole text.
TEST(PrivacyTest, ScanAgreesWithWholeText) {
  // The parts of a match, which the texts join with white space that may
  // break lines, so that matches run over several lines.
  const std::vector<std::vector<std::string_view>> skeletons = {
      {"Authorization", ":", "Bearer", "abcdefgh123"},
      {"password", "=", "hunter2"},
      {"\"api_key\"", ":", "\"k3y\""},
      {"aws_secret_access_key", "=", "wJalrXUtnFEMI/K7MDENG/bPxRfiCY"},
      {"OPENAI_API_KEY", ":", "sk-abc"},
      {"--token", "abc123"},
      {"-----BEGIN RSA PRIVATE KEY-----", "MIIEow", "IBAAK==", "-----END RSA PRIVATE KEY-----"},
      {"-----BEGIN PRIVATE KEY-----", "MIIEow", "IBAAK"},
  };
  const std::string_view separators[] = {"", " ", "\n", "\n\n", " \n  ", "\r\n", "\t", "\n\xC2\xA0\n", "\\n"};
  const std::string_view fillers[] = {
      "password", "token", "api_key", "Secret_", "bearer", "OPENAI_API_KEY", "postgres://", "mysql://", "u:p@",
      "AKIAIOSFODNN7EXAMPLE", "akiaiosfodnn7example", "ghp_abcdefghijklmnopqrstuvwxyz",
      "eyJhbGciOi.eyJzdWIiOi.dBjftJeZ4C", "-----BEGIN CERTIFICATE-----", "-----END RSA PRIVATE KEY-----", "MIIEow",
      "abcdefgh123", "\xE2\x84\xAA", "\xC5\xBF", "\xC2\xA0", "key", "://", "@",
      "=", ":", "\"", "'", " ", "\n", "\n\n", "x y", "-", ".", "/", ",",
      "}", "[SEC]"};
  testing_support::SeededSequence next(2024);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    const std::uint32_t count = 1 + next() % 12;
    for (std::uint32_t j = 0; j < count; ++j) {
      if (next() % 3 != 0) {
        text += fillers[next() % std::size(fillers)];
        continue;
      }
      const auto& parts = skeletons[next() % skeletons.size()];
      for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) text += separators[next() % std::size(separators)];
        text += parts[k];
      }
    }
    const std::string want = redact_builtin_whole(text);
    for (const std::size_t block : {kParallelRedactBytes, std::size_t{1}, std::size_t{16}, std::size_t{64}}) {
      const std::optional<std::string> got = redact_builtin(text, block);
      ASSERT_EQ(got.value_or(text), want) << "block " << block << ": " << text;
      ASSERT_EQ(got.has_value(), want != text) << text;
    }
  }
}

// Lines whose words call different rules stand next to each other: the
// rules of each line run over that line and the lines its matches reach, and
// forms read over two or more lines (a name and its value on the next line,
// a key whose value stands indented below it, a table under its heading, a
// setting's value element) keep their lines together. Every order of the
// lines gives what every rule over the whole text gives.
TEST(PrivacyTest, NeighbourLinesOfOtherRulesAgreeWithWholeText) {
  const std::vector<std::string_view> lines = {
      "tests/test_api.py::TestMain::test_errors PASSED [  4%]",
      "- name: DB_PASSWORD\n  value: s3cr3tV4lue",
      "client_secret:\n  Xq9tZ7wPq2",
      "Key         Value\n---         -----\npassword    Xq9tZ7wPq2\ntoken       abcDEF123",
      "<setting name=\"SigningKey\" serializeAs=\"String\">\n<value>Xq9tZ7wPq2</value>",
      "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCY",
      "export OPENAI_API_KEY=sk-abc123def456",
      "define('DB_PASSWORD', 'Xq9tZ7wPq2');",
      "curl -u alice:s3cretPw https://api.example.com",
      "postgresql://admin:hunter2@db.example.com:5432/app",
      "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----",
      "primary_key = id",
  };
  testing_support::SeededSequence next(77);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const std::uint32_t count = 2 + next() % 8;
    for (std::uint32_t j = 0; j < count; ++j) {
      text.append(lines[next() % lines.size()]).append(next() % 4 == 0 ? "\n\n" : "\n");
    }
    const std::string want = redact_builtin_whole(text);
    for (const std::size_t block : {kParallelRedactBytes, std::size_t{1}, std::size_t{64}}) {
      ASSERT_EQ(redact_builtin(text, block).value_or(text), want) << "block " << block << ": " << text;
    }
  }
}

// Every kind of secret, on a line of its own among filler lines: at the
// text's start, at its end, twice in a row, and after lines of every length
// up to 70 bytes, so that its rule word begins at each place of the rule-word
// search's 32-byte and 64-byte blocks. Its line reads as the secret's line
// redacted alone, and the whole as the rules over the whole text give it. The
// search runs without and with its automaton and wide skip (a long text
// first), and in blocks on the worker pool.
TEST(PrivacyTest, EverySecretKindWhereverItStands) {
  const std::string_view secrets[] = {
      "AKIAIOSFODNN7EXAMPLE",
      "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
      "ghp_abcdefghijklmnopqrstuvwxyz0123456789",
      "Authorization: Bearer abc.def-ghi_jkl",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
      "postgresql://admin:hunter2@db.example.com:5432/app",
      "OPENAI_API_KEY=sk-proj-abc123",
      "password=hunter2",
      "deploy --token abc123def",
      "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----",
      "token xoxb-1234567890-abcdefghijkl used",
      "curl -u alice:s3cretPw https://api.example.com",
      "Set-Cookie: sessionid=abc123xyz; Path=/",
  };
  const auto check = [](const std::string& text, const std::string& want) {
    ASSERT_EQ(redact_builtin_whole(text), want) << text;
    for (const std::size_t block : {kParallelRedactBytes, std::size_t{1}, std::size_t{64}}) {
      ASSERT_EQ(redact_builtin(text, block).value_or(text), want) << "block " << block << ": " << text;
    }
  };
  for (const bool warmed : {false, true}) {
    if (warmed) {
      std::string long_text;
      while (long_text.size() < 64 * 1024) long_text += "INFO step done in 12 ms, key cache warm\n";
      check(long_text, long_text);
    }
    for (std::string_view secret : secrets) {
      SCOPED_TRACE(std::string(secret));
      const std::string alone(secret);
      const std::string redacted = redact_builtin_whole(alone);
      ASSERT_NE(redacted, alone);
      const std::string filler = "INFO step done\n";
      check(alone + "\n" + filler, redacted + "\n" + filler);
      check(filler + alone, filler + redacted);
      check(alone + "\n" + alone, redacted + "\n" + redacted);
      for (std::size_t before = 0; before <= 70; ++before) {
        const std::string lead = std::string(before, '.') + "\n";
        check(lead + alone + "\n" + filler, lead + redacted + "\n" + filler);
      }
    }
  }
}

// A redacted text is not redacted again: no label matches a rule, and a user
// rule leaves the labels alone.
TEST(PrivacyTest, RedactingTwiceChangesNothing) {
  const PrivacyPlugin plugin(compile_all({R"([A-Z]{2,})", R"(internal-\w+)"}), {});
  const std::string_view texts[] = {
      "id AKIAIOSFODNN7EXAMPLE end",
      "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
      "GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789",
      "Authorization: Bearer abc.def-ghi_jkl",
      "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk ok",
      "postgresql://admin:hunter2@db.example.com:5432/app",
      "OPENAI_API_KEY=sk-proj-abc123 and openai_token: 'xyz'",
      R"({"password": "hunter2", "client_secret": "abc", "api-key": "k"})",
      "deploy --token abc123def --password=x1y2z3",
      "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----\n-----BEGIN PRIVATE KEY-----\nMIIE",
      "host internal-db01 and [UR] [SEC] [LLMKEY] [AWSKEY] [PK]",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    const std::string once = plugin.redact_text(text);
    EXPECT_NE(once, text);
    EXPECT_EQ(plugin.redact_text(once), once);
    EXPECT_FALSE(plugin.redact_if_changed(once).has_value());
  }
}

// A rule word is passed over when what its rule needs right after it is
// missing: an assignment, or credentials before "@". Both sides of each edge,
// with the bytes beyond ASCII that a caseless expression may still read as
// key characters or white space.
TEST(PrivacyTest, RuleWordsNeedWhatFollowsThem) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"KeyInMessage", "Duplicate entry 'SO-1' for key 'orders.reference'",
       "Duplicate entry 'SO-1' for key 'orders.reference'"},
      {"TokenInDiagnostic", "error: expected ';' before '}' token", "error: expected ';' before '}' token"},
      {"TokenAtEnd", "test_refresh_token", "test_refresh_token"},
      {"KeyCharactersQuoteSpaceColon", "api_key-v2' : x1", "api_key-v2' : [SEC]"},
      {"AssignmentOnLaterLine", "token\n\n  = hunter2", "token\n\n  = hunter2"},
      {"QuoteAfterSpaceIsNoAssignment", "token 'x' = y", "token 'x' = y"},
      {"NoBreakSpace", "token\xC2\xA0= v1", "token\xC2\xA0= [SEC]"},
      {"KelvinSignInKeyRun", "token\xE2\x84\xAA = v1", "token\xE2\x84\xAA = [SEC]"},
      {"AwsSecretWord", "aws_secret_key: wJalrXUtnFEMI/K7MDENG/bPxRfiCY", "aws_secret_key: '[AWSKEY]'"},
      {"AwsSecretWordAlone", "secret_sauce wJalrXUtnFEMI/K7MDENG/bPxRfiCY",
       "secret_sauce wJalrXUtnFEMI/K7MDENG/bPxRfiCY"},
      {"BearerSpaceColon", "authorization : bearer abcdefgh123", "authorization : bearer [BEARER]"},
      {"BearerWithoutColon", "authorization bearer abcdefgh123", "authorization bearer abcdefgh123"},
      {"UriCredentials", "redis://:pw@cache", "redis://[DBCRED]@cache"},
      {"UriPathBeforeAt", "postgres://db/x@y", "postgres://db/x@y"},
      {"UriNothingBeforeAt", "mysql://@db", "mysql://@db"},
      {"UriSpaceBeforeAt", "mysql://root x@db", "mysql://root x@db"},
      {"UriNoBreakSpaceBeforeAt", "mysql://root\xC2\xA0x@db", "mysql://root\xC2\xA0x@db"},
      {"UriBeyondAsciiUser", "mysql://r\xC3\xB6t@db", "mysql://[DBCRED]@db"},
      // A key block begun after "://" becomes "[PK]", which reads as credentials.
      {"UriCredentialsAfterKeyBlock",
       "mysql://-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----@db", "mysql://[DBCRED]@db"},
      {"WebAddress", "see https://repo.example.org/a/b.pom", "see https://repo.example.org/a/b.pom"},
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.redact_text(c.text), c.want);
    EXPECT_EQ(redact_builtin_whole(c.text), c.want);
    EXPECT_EQ(redact_builtin(c.text, 1).value_or(std::string(c.text)), c.want);
  }
  // A long run of key characters full of rule words, one assignment at its end.
  std::string run;
  for (int i = 0; i < 40000; ++i) run += "key.token-";
  EXPECT_EQ(plugin.redact_text(run + "x"), run + "x");
  EXPECT_EQ(plugin.redact_text(run + "x=v"), run + "x=[SEC]");
}

TEST(PrivacyTest, LongKeyCharacterRunsStayCheap) {
  // A run of key characters without any assignment once took one scan per start position.
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  std::string hex;
  for (std::size_t i = 0; i < 131072; ++i) hex.push_back("0123456789abcdef"[(i * 7) % 16]);
  const std::string letters(131072, 'A');
  EXPECT_EQ(plugin.redact_text(hex + " token"), hex + " token");
  EXPECT_EQ(plugin.redact_text(letters + "token=v"), letters + "token=[SEC]");
}

TEST(PrivacyTest, PrivateKeyBlock) {
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"Rsa", "key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nIBAAK\n-----END RSA PRIVATE KEY-----\nafter",
       "key:\n[PK]\nafter"},
      {"NoPrefix", "-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----", "[PK]"},
      {"EncryptedPrefix", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nx\n-----END ENCRYPTED PRIVATE KEY-----", "[PK]"},
      {"TwoBlocksShortest",
       "-----BEGIN EC PRIVATE KEY-----\na\n-----END EC PRIVATE KEY-----\nmid\n"
       "-----BEGIN EC PRIVATE KEY-----\nb\n-----END EC PRIVATE KEY-----",
       "[PK]\nmid\n[PK]"},
      {"PublicKeyStays", "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----"},
      {"LowerCasePrefix", "-----BEGIN rsa PRIVATE KEY-----\na\n-----END rsa PRIVATE KEY-----",
       "-----BEGIN rsa PRIVATE KEY-----\na\n-----END rsa PRIVATE KEY-----"},
      // A block cut off before its END line ends with its base64 body.
      {"CutOffAtTheEnd", "key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nIBAAK+/9=", "key:\n[PK]"},
      {"CutOffBeforeLogLines", "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nIBAAK\n2024-05-01 deploy done\nok",
       "[PK]\n2024-05-01 deploy done\nok"},
      {"CutOffWithHeaders",
       "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,3F2A\n\nMIIEow\nIBAAK==\n"
       "deploy done",
       "[PK]\ndeploy done"},
      {"CutOffIndented", "tls:\n  key: |\n    -----BEGIN PRIVATE KEY-----\n    MIIEow\n    IBAAK\n  cert: none",
       "tls:\n  key: |\n    [PK]\n  cert: none"},
      {"CutOffCrLf", "-----BEGIN PRIVATE KEY-----\r\nMIIEow\r\nIBAAK\r\ndone now\r\n", "[PK]\r\ndone now\r\n"},
      {"CutOffInJsonString", R"({"key": "-----BEGIN PRIVATE KEY-----\nMIIEow\nIBAAK", "id": 7})",
       R"({"key": "[PK]", "id": 7})"},
      // Each block ends before the next one begins.
      {"CutOffThenWhole",
       "-----BEGIN EC PRIVATE KEY-----\nabc\nnot the body\n-----BEGIN EC PRIVATE KEY-----\nb\n"
       "-----END EC PRIVATE KEY-----",
       "[PK]\nnot the body\n[PK]"},
      // A BEGIN line with no body after it hides nothing.
      {"MarkerInCode", "if line == '-----BEGIN PRIVATE KEY-----':\n    start()",
       "if line == '-----BEGIN PRIVATE KEY-----':\n    start()"},
      {"MarkerAtTheEnd", "-----BEGIN PRIVATE KEY-----\n", "-----BEGIN PRIVATE KEY-----\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.redact_text(c.text), c.want);
  }
}

TEST(PrivacyTest, LegendAndMetadata) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"OneLabelNoLegend", "password = hunter2", "password = [SEC]"},
      {"ThreeOfOneKind", "password=a1\ntoken=b2\nsecret=c3",
       "password=[SEC]\ntoken=[SEC]\nsecret=[SEC]\n[legend] [SEC]=secret-redaction (irreversible)"},
      {"LabelAlreadyInInputCounts", "seen [JWT] before; password=x AKIAIOSFODNN7EXAMPLE",
       "seen [JWT] before; password=[SEC] [AWSID]\n"
       "[legend] [SEC]=secret-redaction [AWSID]=aws-access-key-id-redaction [JWT]=jwt-redaction (irreversible)"},
      {"TrailingLineFeedGivesEmptyLine", "password=a\npassword=b\npassword=c\n",
       "password=[SEC]\npassword=[SEC]\npassword=[SEC]\n\n[legend] [SEC]=secret-redaction (irreversible)"},
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompressResult result = compress_once(plugin, c.text);
    ASSERT_EQ(result.tokens.size(), 1u);
    EXPECT_EQ(result.tokens[0].text, c.want);
    EXPECT_EQ(result.plugin, "privacy");
    ASSERT_TRUE(result.metadata.has_value());
    std::vector<std::pair<std::string, std::string>> entries(result.metadata->begin(), result.metadata->end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"privacy.redacted", "true"},
                                                                         {"privacy.mode", "irreversible"},
                                                                         {"privacy.user_rule_count", "0"}}));
  }
}

TEST(PrivacyTest, DetectsOnlyWhatRedactionChanges) {
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  const Detection clean = plugin.detect(make_slice("nothing to hide here"));
  EXPECT_FALSE(clean.matched);
  EXPECT_FLOAT_EQ(clean.confidence, 1.0F);
  EXPECT_TRUE(plugin.detect(make_slice("export GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123")).matched);
  EXPECT_EQ(builtin_redactor().redact_text("password: x"), "password: '[SEC]'");
  EXPECT_EQ(builtin_redactor().user_rule_count(), 0u);
}

TEST(PrivacyTest, UserRulesAndAllowList) {
  PrivacyPlugin::AllowList allow = {"build-42", "AKIAIOSFODNN7EXAMPLE"};
  const PrivacyPlugin plugin(compile_all({R"(build-\d+)", R"(internal\.corp\.example)", R"(AKIA\w+)"}),
                             std::move(allow));
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"AllowedWholeMatchStays", "artifact build-42 ready", "artifact build-42 ready"},
      {"OtherMatchRedacted", "artifact build-43 ready", "artifact [UR] ready"},
      {"ContainingEntryNotEnough", "artifact build-420 ready", "artifact [UR] ready"},
      {"SecondRule", "host internal.corp.example up", "host [UR] up"},
      {"AllowListSparesNoBuiltInMatch", "key AKIAIOSFODNN7EXAMPLE", "key [AWSID]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.redact_text(c.text), c.want);
  }
  // A user rule may match words that no built-in rule knows.
  const Slice host = make_slice("host internal.corp.example up");
  EXPECT_TRUE(plugin.detect(host).matched);
  EXPECT_TRUE(plugin.may_detect(host, SliceProfile(host.content)));
  EXPECT_EQ(compress_once(plugin, "x").metadata->find("privacy.user_rule_count")->c_str(), std::string("3"));
}

TEST(PrivacyTest, CatastrophicUserPatternDoesNotHang) {
  // Nested quantifiers backtrack exponentially on a long run that fails at its end;
  // the regex wrapper's match limits turn that into "no match".
  const PrivacyPlugin plugin(compile_all({R"((a+)+$)", R"((x|xx)+y)", "hunter2"}), {});
  // The "y" after the run defeats the engine's required-character shortcut, so
  // "(x|xx)+y" really backtracks through the run.
  const std::string input = std::string(5000, 'a') + "!" + std::string(5000, 'x') + "!y hunter2";
  const std::string out = plugin.redact_text(input);
  EXPECT_TRUE(out.ends_with(" [UR]")) << out.substr(out.size() - 20);
}

TEST(PrivacyTest, RuleFiles) {
  const TempDir dir;
  const fs::path rules = dir.write("rules", "# a comment\n\n  secret-project-\\d+  \ninvalid(paren\n[0-9]{4}-XYZ\n");
  const fs::path allow = dir.write("allow", "# comment\n\n  1234-XYZ \n");
  testing::LogCapture logs;
  const PrivacyPlugin plugin(PrivacyPlugin::load_custom_patterns(rules), PrivacyPlugin::load_allowlist(allow));
  EXPECT_EQ(plugin.user_rule_count(), 2u);
  EXPECT_EQ(plugin.redact_text("secret-project-7 1234-XYZ 5678-XYZ"), "[UR] 1234-XYZ [UR]");
  const std::vector<std::string> messages = logs.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("line 4"), std::string::npos) << messages[0];
}

TEST(PrivacyTest, UnusableRuleFilesChangeNothingElse) {
  const TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path directory = dir.path() / "directory";
  fs::create_directory(directory);
  const fs::path not_utf8 = dir.write("latin1", "caf\xE9-\\d+\n");
  struct Case {
    const char* name;
    fs::path path;
    bool reported;
  };
  const Case cases[] = {
      {"Missing", dir.path() / "absent", false},
      {"Fifo", fifo, true},
      {"Directory", directory, true},
      {"NotUtf8", not_utf8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs;
    const PrivacyPlugin plugin(PrivacyPlugin::load_custom_patterns(c.path), PrivacyPlugin::load_allowlist(c.path));
    EXPECT_EQ(plugin.user_rule_count(), 0u);
    EXPECT_EQ(plugin.redact_text("caf\xC3\xA9-1 password=x"), "caf\xC3\xA9-1 password=[SEC]");
    EXPECT_EQ(logs.messages().size(), c.reported ? 2u : 0u);
  }
}

TEST(PrivacyTest, RuleFilesThatAreNoRegularFileAreReportedWithoutBlocking) {
  for (const testing::HostileCase& c : testing::kHostileCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const fs::path path = dir.path() / "rules";
    testing::make_hostile(path, c.kind, PrivacyPlugin::kRuleFileMaxBytes);
    testing::LogCapture logs;
    const PrivacyPlugin plugin(PrivacyPlugin::load_custom_patterns(path), PrivacyPlugin::load_allowlist(path));
    EXPECT_EQ(plugin.user_rule_count(), 0u);
    EXPECT_EQ(plugin.redact_text("password=x"), "password=[SEC]");
    EXPECT_EQ(logs.messages().size(), 2u);
  }
}

TEST(PrivacyTest, RegistryInstanceReadsTheWorkingDirectory) {
  const TempDir dir;
  dir.write(PrivacyPlugin::kRulesFile, "internal-\\w+\n");
  dir.write(PrivacyPlugin::kAllowlistFile, "internal-ok\n");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const PrivacyPlugin plugin;
  fs::current_path(previous);
  EXPECT_EQ(plugin.redact_text("internal-host internal-ok"), "[UR] internal-ok");
}

// A kind repeated over a large input costs one reading of its object, not one per repetition.
TEST(PrivacyTest, RepeatedSecretKindsStayCheap) {
  std::string yaml;
  std::string json = "{";
  for (int i = 0; i < 40000; ++i) {
    yaml += "kind: Secret\n";
    json += "\"kind\": \"Secret\", ";
  }
  yaml += "data:\n  CONN: c2VjcmV0\n";
  json += "\"data\": {\"CONN\": \"c2VjcmV0\"}}";
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(plugin.redact_text(yaml).ends_with("data:\n  CONN: '[SEC]'\n"));
  EXPECT_TRUE(plugin.redact_text(json).ends_with("\"data\": {\"CONN\": \"[SEC]\"}}"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(PrivacyTest, HostileInputReturns) {
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  const std::string binary = testing_support::bytes("password=\xFF\xFE\x00 AKIAIOSFODNN7EXAMPLE");
  // Binary bytes around a secret do not shield it.
  EXPECT_EQ(plugin.redact_text(binary), testing_support::bytes("password=\xFF\xFE\x00 [AWSID]"));
  const std::string huge = "-----BEGIN RSA PRIVATE KEY-----\n" + std::string(1 << 20, 'A') + " token=abc";
  EXPECT_TRUE(plugin.redact_text(huge).ends_with(" token=[SEC]"));
}

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

struct Redaction {
  const char* name;
  std::string_view text;
  std::string_view want;
};

void expect_redactions(std::span<const Redaction> cases) {
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (const Redaction& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.redact_text(c.text), c.want);
    // The word search and the block road agree with every rule over the whole text.
    EXPECT_EQ(redact_builtin_whole(c.text), c.want);
    EXPECT_EQ(redact_builtin(c.text, 1).value_or(std::string(c.text)), c.want);
  }
}

// The kinds the rules promise, in the forms tools print them every day.
TEST(PrivacyTest, EverydayFormsOfPromisedKinds) {
  const Redaction cases[] = {
      {"BearerJsonObject", R"({"Authorization": "Bearer abcdefgh12345"})", R"({"Authorization": "Bearer [BEARER]"})"},
      {"BearerPythonDict", "{'Authorization': 'Bearer abcdefgh12345'}", "{'Authorization': 'Bearer [BEARER]'}"},
      {"BearerEscapedJson", R"({\"Authorization\": \"Bearer abcdefgh12345\"})",
       R"({\"Authorization\": \"Bearer [BEARER]\"})"},
      {"BearerWithColon", "Authorization: Bearer 12345:abcdefghijk", "Authorization: Bearer [BEARER]"},
      {"QuotedPasswordFlag", R"(mysql --password "hunter 2" -h db)", R"(mysql --password "[SEC]" -h db)"},
      {"PasswordFlagWithDigit", "mysql --password hunter2 -h db", "mysql --password [SEC] -h db"},
      {"GithubFineGrained", "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", "[GHTOK]"},
      {"UriWithDriver", "postgresql+psycopg2://app:pw1@db/x mysql+pymysql://root:pw2@db/y",
       "postgresql+psycopg2://[DBCRED]@db/x mysql+pymysql://[DBCRED]@db/y"},
      {"PasswordWithAt", "postgres://app:p@ss@word@db.internal:5432/app", "postgres://[DBCRED]@db.internal:5432/app"},
      {"BareProjectKey", "401: invalid key sk-proj-abcdefghijklmnopqrstuvwxyz0123", "401: invalid key [LLMKEY]"},
      {"BareAnthropicKey", "key sk-ant-api03-abcdefghijklmnopqrstuvwx rejected", "key [LLMKEY] rejected"},
      {"GoogleKeyInQuery", "GET /maps/api?key=AIzaSyA1234567890abcdefghijklmnopqrstuv&x=1",
       "GET /maps/api?key=[SEC]&x=1"},
      {"ModelKeyWithoutApi", "OPENAI_KEY=sk-abc123", "OPENAI_KEY=[LLMKEY]"},
      {"StsSecretStartingWithPlus", R"("SecretAccessKey": "+wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",)",
       R"("SecretAccessKey": "[AWSKEY]",)"},
      {"EscapedPassword", R"(msg="{\"password\": \"hunter2\", \"user\": \"bob\"}")",
       R"(msg="{\"password\": \"[SEC]\", \"user\": \"bob\"}")"},
      {"PgpPrivateKey",
       "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF0abcdEFGH\n=a1B2\n-----END PGP PRIVATE KEY BLOCK-----\nafter",
       "[PK]\nafter"},
      {"QuotesEscapedAsCodePoints", R"({\u0022password\u0022:\u0022Hunter2xyz\u0022,\u0022user\u0022:\u0022bob\u0022})",
       R"({\u0022password\u0022:\u0022[SEC]\u0022,\u0022user\u0022:\u0022bob\u0022})"},
      {"EscapedTabAfterSeparator", R"({"log":"retry password:\tHunter2xyz\n"})",
       R"({"log":"retry password:\t[SEC]\n"})"},
      {"QuotedLiteralOfAnAttribute", R"(self.password = "hunter2")", R"(self.password = "[SEC]")"},
      {"TokenOfBase64Parts", "token=MTk4NjIyNDgzNDcxOTI1MjQ4.Cl2FMQ.ZnCjm1XVW7vRze4b7Cq4se7kKWs", "token=[SEC]"},
      {"PasswordOfLettersAndDigits", "password=Password123", "password=[SEC]"},
      {"PuttyPrivateLines",
       "Public-Lines: 1\nAAAAC3NzaC1lZDI1NTE5\nPrivate-Lines: 2\nAAAAIQCabcdef+/=\nAAAAAgh12==\nPrivate-MAC: 0a1b",
       "Public-Lines: 1\nAAAAC3NzaC1lZDI1NTE5\nPrivate-Lines: 2\n[PK]\nPrivate-MAC: 0a1b"},
  };
  expect_redactions(cases);
}

// Credentials of common services and tools.
TEST(PrivacyTest, CommonCredentials) {
  const Redaction cases[] = {
      {"SlackBotToken", "token xoxb-1234567890-abcdefghijkl used", "token [SEC] used"},
      {"SlackWebhook", "POST https://hooks.slack.com/services/T0001/B0002/XXXXXXXXXXXXXXXXXXXXXXXX",
       "POST https://hooks.slack.com/services/[SEC]"},
      {"AzureConnectionString",
       "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=abcdefghijklmnopqrstuvwxyz0123456789ABCD==;"
       "EndpointSuffix=core.windows.net",
       "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=[SEC];EndpointSuffix=core.windows.net"},
      {"AzureSas", "https://acct.blob.core.windows.net/c/b?sv=2021-08-06&sig=abcdefghijklmnop%2Bqrs%3D&se=2025",
       "https://acct.blob.core.windows.net/c/b?sv=2021-08-06&sig=[SEC]&se=2025"},
      {"NpmToken", "npm_abcdefghijklmnopqrstuvwxyz0123456789", "[SEC]"},
      {"PypiToken", "pypi-AgEIcHlwaS5vcmcCJGFiY2RlZmdoLWlqa2wtbW5vcC1xcnN0LXV2d3h5ejAxMjM0NTY3OA", "[SEC]"},
      {"CurlUser", "curl -u alice:s3cretPw https://api.example.com", "curl -u alice:[SEC] https://api.example.com"},
      {"TelegramBot", "https://api.telegram.org/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/getMe",
       "https://api.telegram.org/bot123456789:[SEC]/getMe"},
      {"SetCookie", "Set-Cookie: sessionid=abc123xyz; Path=/; HttpOnly", "Set-Cookie: sessionid=[SEC]; Path=/; HttpOnly"},
      {"SetCookieLongLetters", "Set-Cookie: sid=qwertyuiopasdfgh; Path=/", "Set-Cookie: sid=[SEC]; Path=/"},
      // Spaced as code, a name of more than three letters may be a password.
      {"SpacedAssignmentWord", "password = hunter", "password = [SEC]"},
      {"AddMask", "::add-mask::supersecretvalue", "::add-mask::[SEC]"},
      {"Pgpass", "db.example.com:5432:app:alice:s3cr3t\n*:*:*:bob:pw2\nh:*:*:u:pw\\:with\\:colons",
       "db.example.com:5432:app:alice:[SEC]\n*:*:*:bob:[SEC]\nh:*:*:u:[SEC]"},
      {"SendGrid", "key SG.abcdefghijklmnopqrstuv.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ", "key [SEC]"},
      // A dotted value that a ";" ends is a connection string's password, not code.
      {"ConnectionStringPassword", "Server=db;User Id=app;Password=my.pass;", "Server=db;User Id=app;Password=[SEC];"},
      // Repository remotes as clone, push and `remote -v` print them; the user stays.
      {"RemoteUrlPassword", "origin\thttps://deploy:Hunter2Pw@git.example.com/org/repo.git (fetch)",
       "origin\thttps://deploy:[SEC]@git.example.com/org/repo.git (fetch)"},
      {"RepositoryUrlSchemes", "svn+ssh://ann:pw1@svn.example.org/r ftp://bob:p@ss@files.example.org/",
       "svn+ssh://ann:[SEC]@svn.example.org/r ftp://bob:[SEC]@files.example.org/"},
      {"ServiceUrlPasswords", "ldap://cn=admin:Ld4pPw1@dc1 smtp://mail:Sm7pPw2@mx:587 wss://u:Ws5sPw3@h/x",
       "ldap://cn=admin:[SEC]@dc1 smtp://mail:[SEC]@mx:587 wss://u:[SEC]@h/x"},
      {"SshpassPassword", "sshpass -p Hq7zK2mPx9 ssh deploy@host\nsshpass -pGl7ued ssh h",
       "sshpass -p [SEC] ssh deploy@host\nsshpass -p[SEC] ssh h"},
      // Beside the numbers and words a setting may hold, a value that is none of them.
      {"NameValueBesidePlainWords", "{\"name\": \"DB_PASSWORD\", \"value\": \"t4096x\"}\n- name: API_TOKEN\n  value: 12ab",
       "{\"name\": \"DB_PASSWORD\", \"value\": \"[SEC]\"}\n- name: API_TOKEN\n  value: '[SEC]'"},
      // A header's values as a JSON list, as a marshalled header map writes them.
      {"AuthorizationInAList", R"({"Authorization": ["Basic dXNlcjpwYXNzd29yZA=="], "X": ["Bearer abcdefghijklmn"]})",
       R"({"Authorization": ["Basic [SEC]"], "X": ["Bearer abcdefghijklmn"]})"},
      {"RemoteUrlLabelledToken", "https://x-access-token:ghs_abcdefghijklmnopqrstuvwxyz@github.com/o/r",
       "https://x-access-token:[GHTOK]@github.com/o/r"},
      {"GitlabToken", "https://oauth2:glpat-AbCdEfGhIjKlMnOpQrSt@gitlab.example.com/o/r.git GITLAB=glpat-AbCdEfGhIjKlMnOpQrSt",
       "https://oauth2:[SEC]@gitlab.example.com/o/r.git GITLAB=[SEC]"},
      {"StripeKeys", "+  stripe_key: sk_live_51H8xYzAbCdEfGhIjKlMnOp, rk_test_4eC39HqLyjWDarjtT1zdp7dc",
       "+  stripe_key: [SEC], [SEC]"},
      {"HuggingFaceToken", "hf = \"hf_AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGh\"", "hf = \"[SEC]\""},
      {"ShopifyDigitalOceanDoppler",
       "shpat_0123456789abcdef0123456789abcdef dop_v1_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef "
       "dp.st.dev.AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd",
       "[SEC] [SEC] [SEC]"},
      // Each service's prefix as its tokens are issued; a word that only starts alike stays.
      {"ServiceTokenPrefixes",
       "a ya29.a0AfH6SMBx3-Zq_9aB7cD1eF2gH3iJ4kL5 b 1//0gAbCdEfGhIjKlMnOpQrStUvWxYz0123 c GOCSPX-AbCdEfGhIjKlMnOpQrSt1234\n"
       "d gldt-AbCdEfGhIjKlMnOpQrSt e glrt-AbCdEfGhIjKlMnOpQrSt f GR1348941AbCdEfGhIjKlMnOpQrSt\n"
       "g xapp-1-A0123456789-0123456789abcdef h dckr_pat_AbCdEfGhIjKlMnOpQrSt12 i hvs.CAESIAbCdEfGhIjKlMnOpQrStUv\n"
       "j whsec_AbCdEfGhIjKlMnOpQrStUvWx k AGE-SECRET-KEY-1QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7LQPZRY9X8GF2TVDW0S3JN54KHCE\n"
       "l ya29.short m gl-runner n hvs.x o glrt-short",
       "a [SEC] b [SEC] c [SEC]\nd [SEC] e [SEC] f [SEC]\ng [SEC] h [SEC] i [SEC]\nj [SEC] k [SEC]\n"
       "l ya29.short m gl-runner n hvs.x o glrt-short"},
      // Vendors' key shapes at their full length; a name or a short word with the same start stays.
      {"MoreServiceTokenPrefixes",
       "a PMAK-5f8d3a1b2c3d4e5f6a7b8c9d-0123456789abcdef0123456789abcdef01 b lin_api_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCd\n"
       "c sntrys_eyJpYXQiOjE3MDAwMDAwMDAuMCwidXJsIjoiaHR0cHM6Ly9zZW50cnkuaW8ifQ_AbCdEf "
       "d sntryu_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
       "e glsa_AbCdEfGhIjKlMnOpQrStUvWxYz012345_0a1b2c3d f glc_eyJvIjoiMTIzNDU2IiwibiI6InN0YWNrIiwiayI6IkFiQ2QifQ==\n"
       "g NRAK-ABCDEFGHIJKLMNOPQRSTUVWXYZ0 h figd_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCd "
       "i sbp_0123456789abcdef0123456789abcdef01234567\n"
       "j dapi0123456789abcdef0123456789abcdef-2 k pul-0123456789abcdef0123456789abcdef01234567\n"
       "l ATATT3xFfGF0AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWxYz0123=0A1B2C3D\n"
       "m AbCdEfGhIjKlMn.atlasv1.AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWxYz0123456789\n"
       "n dapi_client o pul-request p glc_main q figd_x r NRAK-short s sbp_login t lin_api_v2",
       "a [SEC] b [SEC]\nc [SEC] d [SEC]\ne [SEC] f [SEC]\ng [SEC] h [SEC] i [SEC]\nj [SEC] k [SEC]\nl [SEC]\nm [SEC]\n"
       "n dapi_client o pul-request p glc_main q figd_x r NRAK-short s sbp_login t lin_api_v2"},
      // Request traces print the header's other schemes too.
      {"AuthorizationBasicAndToken",
       "> Authorization: Basic YWxhZGRpbjpvcGVuc2VzYW1l\n{'authorization': 'token 0123456789abcdef0123'}",
       "> Authorization: Basic [SEC]\n{'authorization': 'token [SEC]'}"},
      {"NetrcEntry", "machine git.example.com login alice password N3tRcPw!\nmachine h2 login bob password pw2",
       "machine git.example.com login alice password [SEC]\nmachine h2 login bob password [SEC]"},
      {"MysqlGluedPassword", "mysql -uroot -pS3cr3tPw db && mysqldump -h db -u app -p'pw 2' app | gzip",
       "mysql -uroot -p[SEC] db && mysqldump -h db -u app -p[SEC] app | gzip"},
      {"RegistryAuth", R"({"auths":{"registry.example.com":{"auth":"dXNlcjpwYXNzd29yZDEyMw=="}}})",
       R"({"auths":{"registry.example.com":{"auth":"[SEC]"}}})"},
      // A saved login of a version-control client: key, value length, value.
      {"SavedLogin", "K 8\npassword\nV 12\nSvnS3cretPw!\nK 8\nusername\nV 5\nalice\nEND",
       "K 8\npassword\nV 12\n[SEC]\nK 8\nusername\nV 5\nalice\nEND"},
  };
  expect_redactions(cases);
}

// Values that are plainly no secret, code, prose and the line after a key stay as written.
TEST(PrivacyTest, PlainValuesCodeAndNextLinesStay) {
  const std::string_view texts[] = {
      "secrets:\n  - db_password",
      "tokens:\n    ttl: 3600",
      "Password:\npsql: error: connection refused",
      "token = self.stream.expect(\"name\")",
      R"("tokens": 5, "password": null, "token": true, "secret": false)",
      "wtoken = AppWindowToken{9f4ef63 u0 com.example/.Main}",
      "use --private-key with every invocation",
      "password: ${DB_PASS} password=$PW password: *** password: <redacted>",
      "api_key = None",
      "token = get_token()",
      "  m.original_tokens = input_size / 4;",
      "  m.token_savings = m.original_tokens > m.compressed_tokens ? 1 : 0;",
      "src/core/token_boundary.cpp:1:#include \"core/token_boundary.hpp\"",
      "docker run -u 1000:1000 image",
      "sudo -u postgres psql",
      "  passwordIDStore: Internal Users",
      "# password: for the user account with admin role",
      // Source code: a key naming something about the secret, a name or
      // attribute chain given to a key, a type, an object's attribute.
      "    token_type = 'unstructured'",
      "  obs_local_part.token_type = 'invalid-obs-local-part'",
      "    auth = urllib.request.HTTPBasicAuthHandler(password_mgr=auth)",
      "  self.distribution.password = password",
      "    self.token = nextchar",
      "  passwd = passwd or ''",
      "  cache_token = current_token",
      "def tokenize(readline, tokeneater=printtoken):",
      "def clear_ignored_deprecations(*tokens: object) -> None:",
      "  node_token = current_ast_node.value",
      "  def __init__(self, token: str, secret: bytes) -> None:",
      // Configuration: a file's path, a list of stores, a method, a record of
      // the system's password database.
      "# com.sun.management.jmxremote.password.file=filepath",
      "# password-stores = gpg-agent,gnome-keyring,kwallet",
      "#password_encryption = scram-sha-256\t# scram-sha-256 or md5",
      "      secretName: shop-tls",
      "root:*:20228:0:99999:7:::",
      // Code, grammar and examples in prose: a short name given to a key,
      // a grammar rule, the cookies of a docstring's example.
      "        token = v",
      "    token = v if v else None",
      "# token          = 1*tchar",
      "      token             = 1*<any CHAR except CTLs or separators>",
      "   'Set-Cookie: fig=newton\\r\\nSet-Cookie: sugar=wafer'",
      "   Set-Cookie: oreo=doublestuff; Path=/",
      "   'Set-Cookie: number=7\\r\\nSet-Cookie: string=seven'",
      // Addresses with a user and no password, a port, or an "@" past the path.
      "git clone ssh://git@git.example.com:2222/org/repo.git",
      "https://registry.example.com:8443/v2/app@sha256:0123abcd",
      "https://ann@git.example.com/org/repo.git",
      "from hf_hub import hf_hub_download",
      "Authorization: Basic realm=x",
      "a virtual machine running the login password prompt",
      "mysql -u root -p -h db.example.com",
      "mysql -u root -p app < dump.sql | grep -pattern",
      R"({"auth": "required", "author": "Ada Lovelace <ada@example.com>"})",
      "Enter the password\nV 2 of the form\nis shown",
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(plugin.redact_text(text), text);
  }
}

// A label that stands as a YAML value stays a string; elsewhere it is written bare.
TEST(PrivacyTest, LabelsKeepTheValueAString) {
  const Redaction cases[] = {
      {"MappingValue", "spec:\n  clientSecret: shop-tls\n", "spec:\n  clientSecret: '[SEC]'\n"},
      {"ListItem", "tokens:\n  - ghp_abcdefghijklmnopqrstuvwxyz0123456789\n", "tokens:\n  - '[GHTOK]'\n"},
      {"Comment", "password: hunter2  # rotate\n", "password: '[SEC]'  # rotate\n"},
      {"AlreadyQuoted", "password: \"hunter2\"\n", "password: \"[SEC]\"\n"},
      {"InsideALine", "2024-01-01 password: hunter2\n", "2024-01-01 password: [SEC]\n"},
      {"MoreAfterTheLabel", "note: ghp_abcdefghijklmnopqrstuvwxyz0123456789 expires # soon\n",
       "note: '[GHTOK] expires' # soon\n"},
      {"QuoteAfterTheValue", "server_password: 1234qwer!@#$\"\n", "server_password: '[SEC]\"'\n"},
      {"QuoteInTheRest", "note: ghp_abcdefghijklmnopqrstuvwxyz0123456789 isn't valid\n",
       "note: '[GHTOK] isn''t valid'\n"},
  };
  expect_redactions(cases);
}

// Coloured output puts escapes between a key and its value; the line is read without them.
TEST(PrivacyTest, SeesThroughColours) {
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  EXPECT_EQ(plugin.redact_text("\x1b[1mAuthorization\x1b[0m: \x1b[32mBearer abcdefgh12345\x1b[0m\nnext \x1b[1mline\x1b[0m"),
            "Authorization: Bearer [BEARER]\nnext \x1b[1mline\x1b[0m");
  EXPECT_EQ(plugin.redact_text("{\x1b[1;34m\"password\"\x1b[0m: \x1b[0;32m\"hunter2\"\x1b[0m}"),
            "{\"password\": \"[SEC]\"}");
  // A large text is searched for escapes in blocks: a coloured line at its
  // start, or in the short block at its end, is found.
  const std::string filler = std::string(3 * kParallelRedactBytes, 'a') + "\n";
  for (const bool at_start : {true, false}) {
    const std::string coloured = "\x1b[1mpassword\x1b[0m=hunter2";
    const std::string text = at_start ? coloured + "\n" + filler : filler + coloured;
    const std::string plain = at_start ? "password=[SEC]\n" + filler : filler + "password=[SEC]";
    EXPECT_TRUE(plugin.redact_text(text) == plain) << at_start;
  }
}

// A user rule that hits the match limit at one place still takes the matches after it.
TEST(PrivacyTest, UserRuleGoesOnAfterTheMatchLimit) {
  const PrivacyPlugin plugin(compile_all({R"((x|xx)+y|tok-[0-9]+)"}), {});
  const std::string run = std::string(5000, 'x') + "!y";
  testing::LogCapture logs;
  const std::string out = plugin.redact_text(run + "\ntok-1\n" + run + "\ntok-2\n");
  EXPECT_EQ(out, run + "\n[UR]\n" + run + "\n[UR]\n");
  EXPECT_FALSE(logs.messages().empty());
  // One budget for the call: many hopeless paragraphs still come back, the built-in rules applied.
  std::string paragraphs;
  for (int i = 0; i < 200; ++i) paragraphs += run + "\n\n";
  paragraphs += "password=hunter2\n";
  EXPECT_TRUE(plugin.redact_text(paragraphs).ends_with("password=[SEC]\n"));
}

// The slices of an input redacted whole do not run the user's rules again.
TEST(PrivacyTest, SlicesOfARedactedInputRunNoUserRules) {
  const PrivacyPlugin plugin(compile_all({R"(internal-\w+)"}), {});
  const PrivacyPlugin slices = plugin.for_redacted_input();
  EXPECT_EQ(plugin.redact_text("host internal-db password=x"), "host [UR] password=[SEC]");
  EXPECT_EQ(slices.redact_text("host internal-db password=x"), "host internal-db password=[SEC]");
  EXPECT_EQ(slices.user_rule_count(), 1u);
}

// A rule file costs only what it must: a bad line, a byte-order mark, UTF-16, size.
TEST(PrivacyTest, RuleFileEncodings) {
  const TempDir dir;
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string_view("caf\xC3\xA9\ntok-[0-9]+\n")) {
    // ASCII and the two bytes of "é" (U+00E9) as UTF-16LE units.
    if (static_cast<unsigned char>(c) == 0xC3) continue;
    const unsigned char unit = static_cast<unsigned char>(c) == 0xA9 ? 0xE9 : static_cast<unsigned char>(c);
    utf16.push_back(static_cast<char>(unit));
    utf16.push_back('\0');
  }
  std::string large = "tok-[0-9]+\n";
  while (large.size() <= (std::size_t{1} << 20)) large += "# filler line of a long generated rule list\n";
  large += "caf\xC3\xA9\n";
  struct Case {
    const char* name;
    std::string content;
    std::size_t rules;
    std::size_t reports;
  };
  const Case cases[] = {
      {"Latin1Comment", "# r\xE9gles internes\ntok-[0-9]+\ncaf\xC3\xA9\n", 2, 1},
      {"ByteOrderMark", "\xEF\xBB\xBFtok-[0-9]+\ncaf\xC3\xA9\n", 2, 0},
      {"Utf16", utf16, 2, 0},
      {"OverOneMebibyte", large, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.write(c.name, c.content);
    testing::LogCapture logs;
    const PrivacyPlugin plugin(PrivacyPlugin::load_custom_patterns(path), {});
    EXPECT_EQ(plugin.user_rule_count(), c.rules);
    EXPECT_EQ(plugin.redact_text("tok-12 caf\xC3\xA9 x"), "[UR] [UR] x");
    EXPECT_EQ(logs.messages().size(), c.reports);
  }
}

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

// Secrets in the forms configuration files, tools and program dumps write
// them; every case also runs with each line a block of its own, so a value on
// the line after its name is found across the cut between blocks.
TEST(PrivacyTest, ConfigurationForms) {
  const Redaction cases[] = {
      {"XmlElement", "<server>\n  <id>nexus</id>\n  <password>Vq(rRMv0 m,a</password>\n</server>",
       "<server>\n  <id>nexus</id>\n  <password>[SEC]</password>\n</server>"},
      // XML escapes nothing with a backslash: the value ends at its own quote, the next attribute stays.
      {"XmlAttributeWithBackslash", "<conn password=\"C:\\pw\\\" user=\"bob\" mode='r'/>",
       "<conn password=\"[SEC]\" user=\"bob\" mode='r'/>"},
      {"XmlKeyValueAttributes", R"(<add key="DbPassword" value="p@ss w0rd!" />)", R"(<add key="DbPassword" value="[SEC]" />)"},
      {"EnvListValueOnNextLine", "        - name: DB_PASSWORD\n          value: BgmYIqyXlK(nfLaCD\n",
       "        - name: DB_PASSWORD\n          value: '[SEC]'\n"},
      {"EnvListQuoted", "- name: SMTP_TOKEN\n  value: \"a b,c\"", "- name: SMTP_TOKEN\n  value: \"[SEC]\""},
      {"TaskDefinitionPair", R"({"name": "DB_PASSWORD", "value": "Xy7!kq+/9"})", R"({"name": "DB_PASSWORD", "value": "[SEC]"})"},
      {"RecordedHeaderPair", "  \"name\": \"Authorization\",\n  \"value\": \"Bearer abc.def\"",
       "  \"name\": \"Authorization\",\n  \"value\": \"[SEC]\""},
      {"PhpArrow", "    'password' => 'DsqrQSWkH4(XAW',", "    'password' => '[SEC]',"},
      {"RubySymbolArrow", R"(  :password => "Ruby(pw1",)", R"(  :password => "[SEC]",)"},
      {"RequestParameters", R"(Parameters: {"user"=>{"password"=>"hunter two", "email"=>"a@b.c"}})",
       R"(Parameters: {"user"=>{"password"=>"[SEC]", "email"=>"a@b.c"}})"},
      {"PrintR", "    [password] => Pr1ntRpw\n    [user] => ann", "    [password] => [SEC]\n    [user] => ann"},
      // Next to the look-alikes that stay: a value a closing tag ends, a word in a flow map, a flag
      // of one dash given more than letters, a dotted value a connection string's ";" ends.
      {"BesideLookAlikes",
       "<property name=\"password\">Pw1 x</property>\n{password: hunter, user: bob}\n-db-pass=Hunter2x\n"
       "Server=db;Password=my.pass;\npassword = hunter",
       "<property name=\"password\">[SEC]</property>\n{password: [SEC], user: bob}\n-db-pass=[SEC]\n"
       "Server=db;Password=[SEC];\npassword = [SEC]"},
      {"Abbreviations", "pwd=Abc123x\npassphrase: \"correct horse battery\"\npasswd:Zz9yy",
       "pwd=[SEC]\npassphrase: \"[SEC]\"\npasswd:[SEC]"},
      {"OddStarts", "DB_PASSWORD=!bang1x\nAPI_TOKEN=@at2x\nSECRET=*star3x\npassword=Ünïcode4",
       "DB_PASSWORD=[SEC]\nAPI_TOKEN=[SEC]\nSECRET=[SEC]\npassword=[SEC]"},
      {"ShortBase64StartingWithSlash", "//npm.example.com/:_password=/avGKWGCP7FjDO7S\nSECRET=/Xy9kLm2Pq",
       "//npm.example.com/:_password=[SEC]\nSECRET=[SEC]"},
      {"OpenParenthesisInValue", "DB_PASSWORD=BgmYIqyXlK(nfLaCDSHeHS", "DB_PASSWORD=[SEC]"},
      // Shaped like the start of a call or the end of a statement, but no code.
      {"CallLikeValue", "DB_PASSWORD=Xy7(abc, x\napi_key : Zq9xT4mLp2;", "DB_PASSWORD=[SEC]\napi_key : [SEC];"},
      {"QuotedValueInCall", "connect(password='DsqrQSWkH4(XAWUTcCTqxq')", "connect(password='[SEC]')"},
      {"YamlValueOnNextLine", "db:\n  password:\n    Nx7plainValue\n  port: 5432",
       "db:\n  password:\n    '[SEC]'\n  port: 5432"},
      {"PrefixedFlags", "./manage --admin-password Adm1n! --db_token=t0k(en --verbose",
       "./manage --admin-password [SEC] --db_token=[SEC] --verbose"},
      {"RegistryLogin", "docker login -u ci -p Reg1stryPw registry.example.com",
       "docker login -u ci -p [SEC] registry.example.com"},
      // Small words after "-p" are a password where a host or an option follows.
      {"RegistryLoginSmallWords", "docker login -p hunter registry\ndocker login -u ci -p pass word -e x\n",
       "docker login -p [SEC] registry\ndocker login -u ci -p [SEC] word -e x\n"},
      {"MariadbGlued", "mariadb -uroot -pMar1aPw app", "mariadb -uroot -p[SEC] app"},
      {"KubeconfigClientKey", "    client-key-data: LS0tLS1CRUdJTiBSU0EgUFJJVkFURSBLRVktLS0tLQo=",
       "    client-key-data: '[PK]'"},
      {"WordDiff", "DB_PASSWORD=[-0ldPw9x-]{+n3wPw7y+}\nAPI_TOKEN={+only9New+}",
       "DB_PASSWORD=[-[SEC]-]{+[SEC]+}\nAPI_TOKEN={+[SEC]+}"},
      // One side of a word diff alone: a text holding only its own mark.
      {"WordDiffAddedOnly", "API_TOKEN={+only9New+}", "API_TOKEN={+[SEC]+}"},
      {"WordDiffRemovedOnly", "API_TOKEN=[-0ld9Tok-]", "API_TOKEN=[-[SEC]-]"},
      // A word that holds a shorter rule word ("passwd" holds "passw") still brings its own rules.
      {"PhpPasswd", "    'passwd' => 'hBr47TSb2Q6',", "    'passwd' => '[SEC]',"},
      {"KeyAttributeAndText", "<entry key=\"db.password\">Val(u3x</entry>\n<property name=\"password\">pw9X</property>",
       "<entry key=\"db.password\">[SEC]</entry>\n<property name=\"password\">[SEC]</property>"},
      {"HeaderMapList", "map[Accept:[*/*] X-Api-Key:[abc123XYZ]]", "map[Accept:[*/*] X-Api-Key:[[SEC]]]"},
      {"GoHeaderMap", "map[Accept:[*/*] Authorization:[Bearer abcdefgh12345]]",
       "map[Accept:[*/*] Authorization:[Bearer [BEARER]]]"},
      {"RequestCookies", "> Cookie: theme=dark; sessionid=3m2osiojTiGAt; csrftoken=Qx9Lk2p/Wz; lang=en\n",
       "> Cookie: theme=dark; sessionid=[SEC]; csrftoken=[SEC]; lang=en\n"},
      {"NetrcOverLines", "machine git.heroku.com\n  login me@example.com\n  password c4cd94(da15ea\nmachine x\n",
       "machine git.heroku.com\n  login me@example.com\n  password [SEC]\nmachine x\n"},
      {"PhpDefines", "define( 'DB_PASSWORD', 'p(w 1' );\ndefine( 'AUTH_KEY',   'k3y,V@l' );\ndefine('NONCE_SALT', \"s@lt\");",
       "define( 'DB_PASSWORD', '[SEC]' );\ndefine( 'AUTH_KEY',   '[SEC]' );\ndefine('NONCE_SALT', \"[SEC]\");"},
      {"KeyValueStore", "requirepass Gw(x9q\nmasterauth \"a b c\"\nuser default on >Gw(x9q ~* +@all\nCONFIG SET requirepass n3wPw",
       "requirepass [SEC]\nmasterauth [SEC]\nuser default on >[SEC] ~* +@all\nCONFIG SET requirepass [SEC]"},
      // Inline code in prose ends the value at its backtick.
      {"KeyValueStoreInProse", "run `redis-cli -a Gw9xq7Lm`; and `user app on >Gw9xq7Lm`)",
       "run `redis-cli -a [SEC]`; and `user app on >[SEC]`)"},
      {"KeyValueStoreClient", "redis-cli -h cache -a S3cr3t!x ping", "redis-cli -h cache -a [SEC] ping"},
      {"CloudLogin", "az login --service-principal -u 0000-1111 -p Az(pw1x --tenant t",
       "az login --service-principal -u 0000-1111 -p [SEC] --tenant t"},
      {"PasswordHashes", "admin:$apr1$9Z7WhINt$03ZOuRN1ZcYVz1BVY78Ac/\nroot:$6$salt$hashhash:19000:0:99999:7:::",
       "admin:[SEC]\nroot:[SEC]:19000:0:99999:7:::"},
      {"ConnectionStringComma", R"("Default": "Server=db;User Id=sa;Password=KC6A,b5N9;Encrypt=True")",
       R"("Default": "Server=db;User Id=sa;Password=[SEC];Encrypt=True")"},
      {"PassNamedApart", "        - name: ADMIN_PASS\n          value: \"dcjKY-vizF\"", "        - name: ADMIN_PASS\n          value: \"[SEC]\""},
      {"PassAsLastWord", "DB_PASS=Pa55word1\npass = rcl0neObscured\nsmtp.pass: m4ilPw",
       "DB_PASS=[SEC]\npass = [SEC]\nsmtp.pass: '[SEC]'"},
      {"DotnetSettingValueOnNextLine", "<setting name=\"SigningKey\" serializeAs=\"String\">\n  <value>Sg(k3y+/x</value>\n</setting>",
       "<setting name=\"SigningKey\" serializeAs=\"String\">\n  <value>[SEC]</value>\n</setting>"},
      {"KeyUnderSections", "Jwt:SigningKey = c2lnbmluZw==\nSmtp:Password = Pw9x(y\nLogging:Level = Debug",
       "Jwt:SigningKey = [SEC]\nSmtp:Password = [SEC]\nLogging:Level = Debug"},
      {"NpmLogin", "//nexus.example.com/repository/npm/:_auth=ZGVwbG95OnB3\nalways-auth=true",
       "//nexus.example.com/repository/npm/:_auth=[SEC]\nalways-auth=true"},
      {"NpmLoginFromEnvironment", "npm_config__auth=ZGVwbG95OnB3\nnpm_config_cache=/tmp/npm\n",
       "npm_config__auth=[SEC]\nnpm_config_cache=/tmp/npm\n"},
      {"ConnectionStringRestStays", "conn = Server=db;Password=ab{c1x;TrustServerCertificate=True",
       "conn = Server=db;Password=[SEC];TrustServerCertificate=True"},
      // A string literal's prefix stays, and a quoted value runs over its escapes to its closing quote.
      {"BytesLiterals", "SECRET_KEY = b\"Dj4ngoK3yValue99\"\nsigning_key = b'\\x8f\\x12\\xa0q'\nhmac_key = rb\"k\\\"ey\"",
       "SECRET_KEY = b\"[SEC]\"\nsigning_key = b'[SEC]'\nhmac_key = rb\"[SEC]\""},
      {"QuotedValueWithEscapes", R"({"password": "ab\"c d\\e"})", R"({"password": "[SEC]"})"},
      // A query string's value ends where the next parameter starts; an "&" inside a value stays in it.
      {"QueryStringParameters",
       "GET /feed?access_token=Abc123xyz&page=2 HTTP/1.1\n<a href=\"/geo?client_secret=Qw9z7&amp;q=x\">\npassword=a&b",
       "GET /feed?access_token=[SEC]&page=2 HTTP/1.1\n<a href=\"/geo?client_secret=[SEC]&amp;q=x\">\npassword=[SEC]"},
      // A flag naming a key by what it signs or unlocks; a path after it is none.
      {"SecretKeyFlags",
       "az storage blob upload --account-key Zm9vYmFy+/== -f x\n./release --signing-key=Sk3y(x --out d\n"
       "mc alias set s3 --secret-key wJalrXUtnF --access-key AKEY\n./sign --signing-key /etc/keys/sign.pem",
       "az storage blob upload --account-key [SEC] -f x\n./release --signing-key=[SEC] --out d\n"
       "mc alias set s3 --secret-key [SEC] --access-key AKEY\n./sign --signing-key /etc/keys/sign.pem"},
      {"KubeconfigKeyJoinedPadding", "    client-key-data: LS0tLS1CRUdJTiBSU0E==aW4gUlNB",
       "    client-key-data: '[PK]'"},
      // A YAML plain value runs to its line's end or a comment; prose after a key stays.
      {"YamlPlainValueWithBlanks",
       "    client-secret: Xq9m t!, z0\ntoken: abc123 # rotate\npassword: must be at least 12 characters\n"
       "passwd:         files systemd",
       "    client-secret: '[SEC]'\ntoken: '[SEC]' # rotate\npassword: must be at least 12 characters\n"
       "passwd:         files systemd"},
      // A secret store's table of fields: the secret's row only, not the fields that describe it.
      {"FieldTable",
       "Key                Value\n---                -----\ntoken_policies     [\"root\"]\npassword           hZ8G(rf3/KW\n"
       "token_duration     768h\napi_token          Xq9(z\nusername           app",
       "Key                Value\n---                -----\ntoken_policies     [\"root\"]\npassword           [SEC]\n"
       "token_duration     768h\napi_token          [SEC]\nusername           app"},
      {"DatabaseStatements",
       "CREATE USER app WITH PASSWORD 'pab~Ho,Zt4';\nALTER USER ops IDENTIFIED BY \"Xy$9 !aa\";\n"
       "CREATE USER 'app'@'%' IDENTIFIED WITH mysql_native_password BY 'q(w1';\nALTER ROLE r PASSWORD NULL;",
       "CREATE USER app WITH PASSWORD '[SEC]';\nALTER USER ops IDENTIFIED BY \"[SEC]\";\n"
       "CREATE USER 'app'@'%' IDENTIFIED WITH mysql_native_password BY '[SEC]';\nALTER ROLE r PASSWORD NULL;"},
      {"EnvironmentReadDefaults",
       "'password' => env('SMTP_PASSWORD', 'YQ5%63yx'),\napi_key = os.getenv(\"API_KEY\", \"sk1 2x\")\n"
       "ENV.fetch('SECRET_KEY_BASE', 'b4s3^x')\nos.getenv(\"API_TOKEN\", \"\")",
       "'password' => env('SMTP_PASSWORD', '[SEC]'),\napi_key = os.getenv(\"API_KEY\", \"[SEC]\")\n"
       "ENV.fetch('SECRET_KEY_BASE', '[SEC]')\nos.getenv(\"API_TOKEN\", \"\")"},
      // A ";" that ends a connection string or a shell command is no part of the value.
      {"SemicolonAfterTheValue",
       "<add name=\"db\" connectionString=\"Server=x;Password=Pq9xZm2;\" />\nexport TOKEN=Pq9xZm2abc; make",
       "<add name=\"db\" connectionString=\"Server=x;Password=[SEC];\" />\nexport TOKEN=[SEC]; make"},
      {"GeneratedPasswordInState",
       "{\"type\": \"random_password\",\n \"instances\": [{\"attributes\": {\"length\": 24,\n"
       "   \"result\": \"xyZ1\\\"qw(ER\", \"special\": true}}]}\n{\"type\": \"random_id\", \"result\": \"ab12\"}",
       "{\"type\": \"random_password\",\n \"instances\": [{\"attributes\": {\"length\": 24,\n"
       "   \"result\": \"[SEC]\", \"special\": true}}]}\n{\"type\": \"random_id\", \"result\": \"ab12\"}"},
      {"KeyValueStoreAuthCommand",
       "127.0.0.1:6379> AUTH q4N5(D7X\nOK\nredis> auth worker 'a b'\nAUTH LOGIN\n    existingSecret: redis-auth",
       "127.0.0.1:6379> AUTH [SEC]\nOK\nredis> auth worker [SEC]\nAUTH LOGIN\n    existingSecret: redis-auth"},
      {"ConnectionStringEscapedQuote",
       R"("Default": "Host=db;Password=wpq\"jFy;Encrypt=True", "Other": "Server=x;Password=ab\"c\"d")"
       "\n" R"("cmd": "psql \"host=db;password=abc\"")",
       R"("Default": "Host=db;Password=[SEC];Encrypt=True", "Other": "Server=x;Password=[SEC]")"
       "\n" R"("cmd": "psql \"host=db;password=[SEC]\"")"},
      {"IniValueWithBlanks", "[database]\npassword = Pq9 xZm2 abc\nPGPASSWORD=Pq9x pg_dump -h db app",
       "[database]\npassword = [SEC]\nPGPASSWORD=[SEC] pg_dump -h db app"},
      {"YamlTagBeforeValue", "vault_password: !unsafe 'Pq9xZm2abc'\nnpmAuthIdent: \"deploy:Pq9xZ(m2\"",
       "vault_password: !unsafe '[SEC]'\nnpmAuthIdent: \"[SEC]\""},
      {"IndexAssignments", "$config['db']['password'] = 'YQ5^63yx';\nos.environ[\"API_TOKEN\"] = \"t0k(en\"",
       "$config['db']['password'] = '[SEC]';\nos.environ[\"API_TOKEN\"] = \"[SEC]\""},
  };
  expect_redactions(cases);
}

// Keys named for what they sign, encrypt or authenticate hold secrets in every
// spelling and every form a configuration writes them.
TEST(PrivacyTest, KeysNamedForTheirUse) {
  const Redaction cases[] = {
      {"AppSettingsJson", "    \"SigningKey\": \"c2ln+/bmluZw==\",", "    \"SigningKey\": \"[SEC]\","},
      {"YamlCamel", "  masterKey: TQKSQz5V@QY4rc8q14f", "  masterKey: '[SEC]'"},
      {"YamlNextLine", "jwt:\n  signing-key:\n    70fe1278b803517f\n  ttl: 60", "jwt:\n  signing-key:\n    '[SEC]'\n  ttl: 60"},
      {"Env", "ENCRYPTION_KEY=base64:Zm9v/YmFy=\nHMAC_KEY=\"x7 q9 z2\"", "ENCRYPTION_KEY=[SEC]\nHMAC_KEY=\"[SEC]\""},
      {"Properties", "app.jwt.signingKey=daa72b7bd36\napp.jwt.signingKeyAlgorithm=HS256",
       "app.jwt.signingKey=[SEC]\napp.jwt.signingKeyAlgorithm=HS256"},
      {"Ini", "shared_key = o8rwSgy8^U2L42", "shared_key = [SEC]"},
      {"XmlElement", "<EncryptionKey>jBuhys8BsN/ML7==</EncryptionKey>", "<EncryptionKey>[SEC]</EncryptionKey>"},
      {"XmlAdd", "<add key=\"AccountKey\" value=\"jP6o6Oeo-2Fg\" />", "<add key=\"AccountKey\" value=\"[SEC]\" />"},
      {"XmlAttribute", "<jwt issuer=\"me\" hmacKey=\"MWGNkr5b[MfG8q\" />", "<jwt issuer=\"me\" hmacKey=\"[SEC]\" />"},
      {"EnvList", "- name: JWT_SIGNING_KEY\n  value: d2hhdGV2ZXI=", "- name: JWT_SIGNING_KEY\n  value: '[SEC]'"},
      {"Terraform", "storage_account_key = \"3e95c8cee39\"", "storage_account_key = \"[SEC]\""},
      {"PhpArray", "    'app_key' => 'base64:Y5xq/ihff=',", "    'app_key' => '[SEC]',"},
      {"GoDeclaration", "signingKey := \"Gq4Rt7Yu1Io\"", "signingKey := \"[SEC]\""},
      {"Base64StartingWithPlusOrSlash", "CIPHER_KEY=+taWUKfIjE3hx8x==\nDECRYPTION_KEY: /8bx8vDvgYiXZlBjdPw3T==",
       "CIPHER_KEY=[SEC]\nDECRYPTION_KEY: '[SEC]'"},
  };
  expect_redactions(cases);
}

// Code, names and words after a secret's name stay as written.
TEST(PrivacyTest, LookAlikesStay) {
  const std::string_view texts[] = {
      "print(\"shlex: token=EOF\")",
      "    const token = await getToken(scope);",
      "        if ttype == tokenize.NEWLINE: break",
      "    def __init__(self, private_key: PrivateKey, public_key: PublicKey):",
      "an escape (`\\u2026`) and a parameter (`api_key: ApiKey`) in prose",
      "    if token.kind == Kind.END: return result",
      "  password = new PasswordHasher(options);",
      "  token = yield take(channel)",
      "  secret = Secret.REDACTED",
      "docker exec -u www-data:www-data app php artisan migrate",
      "token_expires_at: 2024-05-01T12:00:00Z",
      "secret_arn: arn:aws:secretsmanager:us-east-1:123456789012:secret:db-AbCdEf",
      "api_key_header: X-API-Key",
      "token: refresh",
      "      run: echo \"::add-mask::$TOKEN\"",
      "- Values given to `::add-mask::`, on that line and wherever they stand on every later line",
      "counted with a tokenizer: the\ntokenizer: o200k\nTOKENIZERS_PARALLELISM=false",
      "password in its user list (`user default on >\u2026`) and `redis-cli -a \u2026`; hashes",
      "(`- name: DB_PASSWORD` / `value: \u2026`), task definitions (`{\"name\": \"DB_PASSWORD\", \"value\": \"\u2026\"}`)",
      "(`define('DB_PASSWORD', '\u2026')`, `define('AUTH_KEY', '...')`,",
      "+    # password pw is checked by the backend",
      // Code: a comparison, a local and an instance's variable, Perl's undefined value.
      "            self.original_data.signing_key == self._get_key_fingerprint(self.signing_key),",
      "        http.proxy_pass     = @proxy_pass\n        http.proxy_pass    = p_pass",
      "            'Pod::Simple::PullParserEndToken'=> undef,",
      "\tSIOCGLIFTOKEN                 = -0x3f879678",
      "    def set_password(self, user, realm=None, password=_UNSET):",
      "\t\t\t\t_, isToken := child.(tokenNode)",
      "        candidate_obj = NetworkConfig(indent=1, comment_tokens=[\"!\"])",
      "  - name: DB_PASSWORD\n    valueFrom:\n      secretKeyRef:\n        name: db\n        key: password",
      "  password: \"{{ .Values.db.password }}\"",
      "  <password>${env.DEPLOY_PASSWORD}</password>",
      "  \"password\": \"Enter your password\",",
      "token = getToken(\n    scope)",
      "        stream = self.root.open(self.at, zip_mode, pwd=pwd)",
      "_non_token_end_matcher = re.compile(r\"[^{}]+\".format(",
      "            stack_params['ClientRequestToken'] = 'Ansible-StackSet-Create-{0}'.format(operation_uuid)",
      "        params['CreationToken'] = name",
      "--password-stdin --no-password --token $TOKEN",
      "db_password: !Ref DbPassword",
      "if not password:\n    raise ValueError(\"missing\")",
      "Cookie: theme=dark; lang=en",
      "+   Cookie: rocky=road; Path=/cookie; Max-Age=3600",
      "GITHUB_TOKEN_SCOPE=repo",
      "--- PASS: TestLeftSome (0.00s)\n    --- PASS: TestLeftTable/#00 (0.00s)",
      "  TOKEN_ISSUER: https://auth.example.com",
      "pass_filenames: false\nbypass: cache\n  pass: 12\n  fail: 0\nPASS_MAX_DAYS\t99999",
      "define( 'DB_HOST', 'localhost' );",
      "machine learning model\npassword reset flow",
      "user alice on ~keys:* +get",
      "  \"price\": \"$6$ per seat\"",
      // Placeholders of XML values, and what a key named for its use is given in code and docs.
      "<add key=\"SigningKey\" value=\"\u2026\" />\n<add key=\"ClientSecret\" value=\"...\" />",
      "<EncryptionKey>***</EncryptionKey>\n<MasterKey>xxxx</MasterKey>",
      "signing_key_path: /etc/app/keys/signing.pem\nsigning_key: /etc/app/keys/signing.pem",
      "EncryptionKeyId: 6f1d0c9e-3a7b\nMasterKeyLength: 256\nkms_key_alias: alias/app",
      "signing_key_arn: arn:aws:kms:eu-west-1:123456789012:key/1234abcd",
      "signingKey: SigningKey\nSharedKeyCredential: StorageSharedKeyCredential",
      "const signingKey = process.env.SIGNING_KEY;\nhmac_key = derive_key(master_key, b\"hmac\")",
      "encryption_key = None\nhmac_key: bytes\n    signing_key: Option<SigningKey>,\nsecret: /run/secrets/db",
      "primary_key: id\nsort_key: created_at\nkey: value",
      "SIGNING_KEY=${SIGNING_KEY:?must be set}",
      // Inline code in prose, and placeholders templates leave for the user to fill in.
      "shlex returns `` (`token=EOF`) `` at the end",
      "password: changeme\napi_key: your-api-key-here\nPASSWORD=replace_me",
      "<add key=\"SigningKey\" value=\"$(SigningKey)\" />\n<add key=\"Password\" value=\"#{DbPassword}#\" />",
      "<add key=\"ClientSecret\" value=\"%CLIENT_SECRET%\" />\n<SigningKey>[SigningKey]</SigningKey>",
      // XML placeholders indented under a YAML heading or a Secret object's data: the next document's lines.
      "ci:\n  secrets:\n    <password>${env.NEXUS_PASSWORD}</password>\n",
      // The working directory in an environment dump or a host's facts, and literals that hold nothing.
      "PWD=/home/runner/work/app\nOLDPWD=/home/runner\n  \"PWD\": \"/root\",\n  PWD: C:\\Users\\ci",
      "SECRET_KEY = b''\nsigning_key = bytes(material)\ntoken = f\"{prefix}{rest}\"",
      "+    'TOKENIZER_OBJS': '\\\\',\n    token_separator = \"\\n\"",
      "--token-file /run/token --signing-key-file keys/sign.pem --password-stdin",
      // Prose about a setting and its value element, and a compiler's pass given to a flag.
      "name (`<setting name=\"SigningKey\" \u2026>` / `<value>\u2026</value>`);",
      "<setting name=\"SigningKey\" \u2026> / <value>\u2026</value>",
      "llc -debug-pass=Executions -O2 in.ll",
      "6. **Plugins** return tokens: text, references to dictionary entries",
      // Code of a C-like language after a name that holds a secret word.
      "  TokenList& tokens = output.tokens;\n  std::string token = found->second;\n    token = scratch_;",
      // A call continued on the next line; the other branch of a choice.
      "  TokenList tokens = parallel_road(reader, seed, base, input_runs ? &*input_runs : nullptr,\n"
      "                                   budget);\n    out.append(boundary ? token : prefix);",
      "enum class TokenCategory : std::uint8_t { kPath, kPackage };\nusing Tokens = tbb::blocked_range<std::size_t>;",
      "using TokenTable = std::map<std::string, std::string, std::less<>>;\n  float token_ratio = 1.0F;",
      "  const auto tokens = static_cast<std::uint32_t>(\n  for (std::string_view token : listed) {",
      "  const bool one_pass = !has_token_junction(text) && done;",
      "// line that names the value (\"token=value\" and a line break)",
      // A package's architecture, a name service's sources, numbers and constants of code and settings.
      "ii  libsecret-1-0:amd64    0.20.5-3    amd64    Secret store\npasswd:         files systemd\nshadow:         files",
      // dpkg's log names an architecture-independent package "all".
      "2026-12-16 22:40:09 install libsecret-common:all <none> 0.20.5-3\n"
      "2026-12-16 22:40:30 status unpacked python3-secretstorage:all 3.3.3-1",
      "passwd:         files",
      "  max_output_tokens: 128e3,\n  max_input_tokens: 0x10000,\nenum _TokenT : unsigned",
      "GPGME_IMPORT_SECRET = _gpgme.GPGME_IMPORT_SECRET\nERRORTOKEN = token.ERRORTOKEN\nself.string_tokens: dict[",
      "<option name=\"allow_extra_pp_tokens\" value=\"true\" />\n{\"name\": \"max_tokens\", \"value\": \"4096\"}",
      "- name: API_TOKEN\n  value: false\n- name: TOKEN_TYPE\n  value: bearer2",
      "  update(MaxPasswordAge=pw_max_age)\n  module.exit_json(changed=changed, secret=result)",
      "curl -u $USER:$PASS https://example.com",
      // git's signing key is the id of a public key; a key's owner address names it; a lexer's
      // token class; an index compared, not assigned.
      "user.signingkey=3AA5C34371567BD2\n[user]\n\tsigningkey = 3AA5C34371567BD2\ngpg_signing_key=amy@example.com",
      "    (r'\\b(def|class)\\b', Keyword),\n    token = Keyword",
      "if ($cfg['password'] == $given) {",
      "  password: ${DB_PASSWORD} extra",
      "    Token: the first word of a commit's subject, then prose",
      // Commit subjects that talk about secrets (git log --oneline).
      "| * c8b0fc40 Secrets: a ';' that ends a connection string or a shell command stays after the label",
      "cc892406 Secrets: a placeholder password in an address and sshpass -p before a backtick stay",
      "4e5035ba Secrets: passwords in ldap addresses, after sshpass -p, and in a header's JSON list",
      "b2acf8aa a key-value store's passwords, az login -p and keys whose last word is pass are redacted",
      "4c4ca1a2 Secrets: code, times, ARNs and kind words after a secret's name stay",
      // Minified code's booleans.
      "{radio:!0,checkbox:!0,file:!0,password:!0,image:!0}\nx={token:!1};",
      "ret.append('--password=\"%s\"' % (passwd,))",
      "    'is_password_complexity_required': 'is-password-complexity-required',",
      "    conf_str += \"<password>%s</password>\" % local_password\n<add key=\"ApiToken\" value=\"{0}\" />",
      // Code in source trees: a parameter's type closing its list, a shell script's table and
      // command, a type opened by "typename", and a phrase a line break cuts after its first word.
      "    def strip_html_tags(s: str, l: int, tokens: ParseResults):\n"
      "    def add_token(self, token: tokenize.TokenInfo) -> None:\n"
      "    def from_cryptography_key(cls, crypto_key: _Key) -> PKey: ...",
      "        update_secret = @{ type = \"str\"; default = \"always\" }\n"
      "$domain_password = Get-AnsibleParam -obj $params -name \"domain_password\" -type \"str\"",
      "\tusing __token = typename __algorithm_t::arrival_token;",
      "// Whether a word reads as a reference token: the\n// entry that names it",
      // The same forms as inline code in prose.
      "a statement, `token = scratch_;`; a loop's range, `for (auto token : listed)`; the address "
      "(`https://user:\u2026@`), the password after `sshpass -p`, and more",
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(plugin.redact_text(text), text);
  }
}

// A masked value is masked on every later line, however it stands there;
// lines before its mask are left as they were.
TEST(PrivacyTest, MaskedValuesEverywhereAfterTheMask) {
  const Redaction cases[] = {
      {"LaterLines", "before Mv4lue9\n2024-05-01T12:00:00Z ::add-mask::Mv4lue9\nusing Mv4lue9 now\n{\"k\": \"xMv4lue9x\"}",
       "before Mv4lue9\n2024-05-01T12:00:00Z ::add-mask::[SEC]\nusing [SEC] now\n{\"k\": \"x[SEC]x\"}"},
      {"LongerValueFirst", "::add-mask::abcd\n::add-mask::abcdef\nabcdefg abcd",
       "::add-mask::[SEC]\n::add-mask::[SEC]\n[SEC]g [SEC]"},
      {"VariableIsNoValue", "echo \"::add-mask::$TOKEN\"\n$TOKEN", "echo \"::add-mask::$TOKEN\"\n$TOKEN"},
      {"EchoedCommand", "$ echo ::add-mask::Pw9value\nPw9value\n", "$ echo ::add-mask::[SEC]\n[SEC]\n"},
      {"SingleQuotedCommand", "echo '::add-mask::Pw9value'; use Pw9value\n", "echo '::add-mask::[SEC]'; use [SEC]\n"},
      // The command quoted in prose masks nothing: the words after it stay.
      {"CommitSubjectQuotesCommand", "ci: document ::add-mask:: value usage\nvalue usage\n",
       "ci: document ::add-mask:: value usage\nvalue usage\n"},
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (const Redaction& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.redact_text(c.text), c.want);
    EXPECT_EQ(plugin.redact_text(c.want), c.want);
  }
}

// Every value under a Secret object's data is hidden whatever its key, in the
// forms a cluster's client and manifests write; a ConfigMap keeps its data.
TEST(PrivacyTest, SecretObjectValues) {
  const Redaction cases[] = {
      {"YamlDataBeforeKind",
       "apiVersion: v1\ndata:\n  API: Wm05dlltRnk=\n  DB_URL: cG9zdGdyZXM6Ly91OnBAZGIveA==\nkind: Secret\nmetadata:\n"
       "  name: app-env\ntype: Opaque\n",
       "apiVersion: v1\ndata:\n  API: '[SEC]'\n  DB_URL: '[SEC]'\nkind: Secret\nmetadata:\n"
       "  name: app-env\ntype: Opaque\n"},
      // A line of markup indented below a value is the next document's, not the value's.
      {"YamlValueThenMarkup", "kind: Secret\ndata:\n  token: YWJj\n    <SigningKey>$(SigningKey)</SigningKey>\n",
       "kind: Secret\ndata:\n  token: '[SEC]'\n    <SigningKey>$(SigningKey)</SigningKey>\n"},
      {"YamlStringDataBlock",
       "kind: Secret\nstringData:\n  CONN: \"Server=db;Uid=a;Pwd=b\"\n  config.ini: |\n    [db]\n    url = x\n\n"
       "    user = y\n  EMPTY: \"\"\nmetadata:\n  name: s\n",
       "kind: Secret\nstringData:\n  CONN: '[SEC]'\n  config.ini: |\n    [SEC]\n  EMPTY: \"\"\nmetadata:\n  name: s\n"},
      {"YamlListOfSecretAndConfigMap",
       "items:\n- apiVersion: v1\n  data:\n    CONN: YWJjREVGMTIz\n  kind: Secret\n- apiVersion: v1\n  data:\n"
       "    API: https://api.example.com\n  kind: ConfigMap\nkind: List\n",
       "items:\n- apiVersion: v1\n  data:\n    CONN: '[SEC]'\n  kind: Secret\n- apiVersion: v1\n  data:\n"
       "    API: https://api.example.com\n  kind: ConfigMap\nkind: List\n"},
      {"YamlDocumentsUnderCommand",
       "$ kubectl get cm,secret -o yaml\n---\nkind: ConfigMap\ndata:\n  API: plain\n---\nkind: Secret\ndata:\n"
       "  API: c2VjcmV0\n$ echo done\ndata:\n  API: kept\n",
       "$ kubectl get cm,secret -o yaml\n---\nkind: ConfigMap\ndata:\n  API: plain\n---\nkind: Secret\ndata:\n"
       "  API: '[SEC]'\n$ echo done\ndata:\n  API: kept\n"},
      {"JsonPretty",
       "{\n    \"kind\": \"Secret\",\n    \"metadata\": {\n        \"name\": \"app-env\"\n    },\n    \"data\": {\n"
       "        \"CONN\": \"YWJjREVGMTIz\",\n        \"DB_URL\": \"cG9zdGdy\"\n    }\n}\n",
       "{\n    \"kind\": \"Secret\",\n    \"metadata\": {\n        \"name\": \"app-env\"\n    },\n    \"data\": {\n"
       "        \"CONN\": \"[SEC]\",\n        \"DB_URL\": \"[SEC]\"\n    }\n}\n"},
      {"JsonCompactList",
       R"({"items":[{"data":{"API":"cGxhaW4="},"kind":"ConfigMap"},{"data":{"API":"c2VjcmV0"},"kind":"Secret"}]})",
       R"({"items":[{"data":{"API":"cGxhaW4="},"kind":"ConfigMap"},{"data":{"API":"[SEC]"},"kind":"Secret"}]})"},
      {"AppliedConfigurationInJson",
       R"("last-applied-configuration": "{\"apiVersion\":\"v1\",\"data\":{\"CONN\":\"YWJj\"},\"kind\":\"Secret\"}\n")",
       R"("last-applied-configuration": "{\"apiVersion\":\"v1\",\"data\":{\"CONN\":\"[SEC]\"},\"kind\":\"Secret\"}\n")"},
      {"YamlCrlfQuotedKindFoldedValue",
       "kind: \"Secret\"\r\nstringData:\r\n    \"DB_URL\": \"a(b c\"\r\n    CONN: >-\r\n        x1y2\r\n        z3\r\ntype: Opaque\r\n",
       "kind: \"Secret\"\r\nstringData:\r\n    \"DB_URL\": '[SEC]'\r\n    CONN: >-\r\n        [SEC]\r\ntype: Opaque\r\n"},
      {"EmptyDataAndTlsType", "kind: Secret\ntype: kubernetes.io/tls\ndata: {}\n", "kind: Secret\ntype: kubernetes.io/tls\ndata: {}\n"},
      // The sizes a description prints are no secret.
      {"DescribeSizes", "Name:  app-env\nType:  Opaque\n\nData\n====\nDB_URL:  19 bytes\nCONN:    9 bytes\n",
       "Name:  app-env\nType:  Opaque\n\nData\n====\nDB_URL:  19 bytes\nCONN:    9 bytes\n"},
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (const Redaction& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.redact_text(c.text), c.want);
    EXPECT_EQ(plugin.redact_text(c.want), c.want);
  }
}

// A configuration value of several words is hidden whole, where the rule of
// one word left all but the first in clear; code and prose after the name stay.
TEST(PrivacyTest, ConfigurationValuesOfSeveralWords) {
  const Redaction cases[] = {
      {"IniSpaced", "[smtp]\nsecret = some words here # ops\n", "[smtp]\nsecret = [SEC] # ops\n"},
      {"PropertiesGlued", "spring.mail.password=correct horse staple\n", "spring.mail.password=[SEC]\n"},
      {"ShortFirstWord", "[client]\npassword = two horse words\n", "[client]\npassword = [SEC]\n"},
      {"YamlSingularName", "smtp_password: horse Xq9 battery\n", "smtp_password: '[SEC]'\n"},
      // A shell runs the words after a variable's value: only the value is hidden.
      {"ShellCommandAfterVariable", "PGPASSWORD=Pg9xvalue psql -h db app\n", "PGPASSWORD=[SEC] psql -h db app\n"},
      {"CodeStays",
       "password = new PasswordHasher(options);\ntoken = get_token(a, b)\ntoken = t if t else u\n",
       "password = new PasswordHasher(options);\ntoken = get_token(a, b)\ntoken = t if t else u\n"},
      {"ProseStays", "Password: must be at least 12 characters\nSecrets: from adding providers\n",
       "Password: must be at least 12 characters\nSecrets: from adding providers\n"},
  };
  expect_redactions(cases);
}

// Servers' and clients' own settings files, as they write a password: a
// setting after blanks, a pool's user list, a wireless key, an inline VPN
// login, an Erlang tuple, and a quoted passphrase that holds a small word.
TEST(PrivacyTest, ServiceSettingsFiles) {
  const Redaction cases[] = {
      {"ProcessManagerEnv", "env[DB_PASSWORD] = Fpm9pw x\nenv[API_TOKEN] = \"Tok 9\"\nenv[PATH] = /usr/bin\nenv[DB_PASS] = $DB_PASS\n",
       "env[DB_PASSWORD] = [SEC]\nenv[API_TOKEN] = \"[SEC]\"\nenv[PATH] = /usr/bin\nenv[DB_PASS] = $DB_PASS\n"},
      {"OptionFileQuotedWords", "[client]\npassword = \"horse and battery\"\nuser = app\n",
       "[client]\npassword = \"[SEC]\"\nuser = app\n"},
      {"PoolUserList", "\"app\" \"Bouncer9pw\"\n\"rep\" \"md5a3556571e93b0d20722ba62be61e8c2d\"\n\"svc\" \"SCRAM-SHA-256$4096:c2FsdA==$a:b\"\n",
       "\"app\" \"[SEC]\"\n\"rep\" \"[SEC]\"\n\"svc\" \"[SEC]\"\n"},
      {"WirelessKeys",
       "network={\n\tssid=\"home\"\n\t#psk=\"wifi pass phrase9\"\n\tpsk=0123456789abcdef0123456789abcdef\n\twep_key0=\"Wep9k\"\n}\n"
       "[wifi-security]\nkey-mgmt=wpa-psk\npsk=Home9pass\n: PSK \"ipsec 9shared\"\n",
       "network={\n\tssid=\"home\"\n\t#psk=\"[SEC]\"\n\tpsk=[SEC]\n\twep_key0=\"[SEC]\"\n}\n"
       "[wifi-security]\nkey-mgmt=wpa-psk\npsk=[SEC]\n: PSK \"[SEC]\"\n"},
      {"DirectoryServer",
       "rootdn \"cn=admin,dc=x\"\nrootpw secret\nbinddn cn=proxy,dc=x\nbindpw {SSHA}Zm9vYmFy\nBINDPW Ldap9\n"
       "olcRootPW: {SSHA}Zm9vYmFyYmF6\nuserPassword:: e1NTSEF9Zm9vYmFy\n",
       "rootdn \"cn=admin,dc=x\"\nrootpw [SEC]\nbinddn cn=proxy,dc=x\nbindpw [SEC]\nBINDPW [SEC]\n"
       "olcRootPW: '[SEC]'\nuserPassword:: [SEC]\n"},
      {"DirectoryClientFlag", "ldapsearch -x -D cn=admin,dc=x -w Ldap9pw -b dc=x\nldapadd -x -W -f a.ldif\n",
       "ldapsearch -x -D cn=admin,dc=x -w [SEC] -b dc=x\nldapadd -x -W -f a.ldif\n"},
      {"MailClientAndFileServer",
       "account default\nhost smtp.example.com\nuser bob\npassword Msmtp9pw\npassword ms.tp9,\npasswordeval gpg -d pw.gpg\n"
       "SQLConnectInfo proftpd@localhost proftpd Ftp9pw\n",
       "account default\nhost smtp.example.com\nuser bob\npassword [SEC]\npassword [SEC]\npasswordeval gpg -d pw.gpg\n"
       "SQLConnectInfo proftpd@localhost proftpd [SEC]\n"},
      {"VpnInlineLogin", "client\n<auth-user-pass>\nvpnuser\nVpn9 pw\n</auth-user-pass>\n",
       "client\n<auth-user-pass>\nvpnuser\n[SEC]\n</auth-user-pass>\n"},
      {"ErlangTuples", "[{rabbit, [{default_user, <<\"admin\">>}, {default_pass, <<\"Rabbit9pw\">>}]}].\n{password, \"Ej 9\"}",
       "[{rabbit, [{default_user, <<\"admin\">>}, {default_pass, <<\"[SEC]\">>}]}].\n{password, \"[SEC]\"}"},
      {"RouterRelayAndNameServer",
       "    authentication {\n        auth_type PASS\n        auth_pass Keep9ali\n    }\n"
       "[smtp.example.com]:587 me@example.com:Sasl9pw\nAuthUser=me@example.com\nAuthPass=Ssmtp9pw\n"
       "key \"tsig\" {\n    algorithm hmac-sha256;\n    secret \"c2VjcmV0VHNpZzEy\";\n};\n",
       "    authentication {\n        auth_type PASS\n        auth_pass [SEC]\n    }\n"
       "[smtp.example.com]:587 me@example.com:[SEC]\nAuthUser=me@example.com\nAuthPass=[SEC]\n"
       "key \"tsig\" {\n    algorithm hmac-sha256;\n    secret \"[SEC]\";\n};\n"},
      {"StorageKeyring", "[client.admin]\n\tkey = AQBvaBFZAAAAABAAjXfakeCephKeyAAAAAAAAA==\n",
       "[client.admin]\n\tkey = [SEC]\n"},
      // A shell runs the words after a variable's value when they read as a
      // command; otherwise they are the value's own.
      {"VariableOfSeveralWords",
       "DB_PASSWORD=correct horse battery\nSECRET_KEY=Dj9x python manage.py runserver\n"
       "API_TOKEN=Tok9 ./deploy.sh prod\nDB_PASSWORD=\"a b c\" ./run.sh\nexport DB_PASSWORD=\"tiger lily 42\"\n",
       "DB_PASSWORD=[SEC]\nSECRET_KEY=[SEC] python manage.py runserver\n"
       "API_TOKEN=[SEC] ./deploy.sh prod\nDB_PASSWORD=\"[SEC]\" ./run.sh\nexport DB_PASSWORD=\"[SEC]\"\n"},
      // What these settings also look like where they hold no secret.
      {"LookAlikesStay",
       "password expired\n                password combination.\npassword ${SMTP_PASSWORD}\n\"a\" \"b c\"\n    \"%s\" \"\\n\"\n"
       "password = \"Enter your password\"\nsecret = \"not set\"\n{password, Password}\n"
       "<auth-user-pass>\n</auth-user-pass>\npsk=$WIFI_PSK\nkey = value\n",
       "password expired\n                password combination.\npassword ${SMTP_PASSWORD}\n\"a\" \"b c\"\n    \"%s\" \"\\n\"\n"
       "password = \"Enter your password\"\nsecret = \"not set\"\n{password, Password}\n"
       "<auth-user-pass>\n</auth-user-pass>\npsk=$WIFI_PSK\nkey = value\n"},
  };
  expect_redactions(cases);
}

// Forms where a section, a block or a directive says what the value is.
TEST(PrivacyTest, ValuesNamedByTheirSection) {
  const Redaction cases[] = {
      {"JwtJsonPretty", "{\n  \"Jwt\": {\n    \"Issuer\": \"https://id.example.com\",\n    \"Key\": \"Zx9Kq2LmNp\"\n  }\n}",
       "{\n  \"Jwt\": {\n    \"Issuer\": \"https://id.example.com\",\n    \"Key\": \"[SEC]\"\n  }\n}"},
      {"JwtJsonOneLine", R"({"JwtSettings":{"Audience":"api","Key":"Zx9Kq2LmNp"}})",
       R"({"JwtSettings":{"Audience":"api","Key":"[SEC]"}})"},
      {"JwtYaml", "security:\n  jwt:\n    issuer: me\n    key: Ym9Key2x\n", "security:\n  jwt:\n    issuer: me\n    key: '[SEC]'\n"},
      {"JwtYamlQuoted", "jwt:\n  key: \"Ym9Key2x\"\n", "jwt:\n  key: \"[SEC]\"\n"},
      {"JwtTomlDotted", "[auth.jwt]\nalgorithm = \"HS256\"\nkey = \"Tm9Key2x\"\n",
       "[auth.jwt]\nalgorithm = \"HS256\"\nkey = \"[SEC]\"\n"},
      {"KeyOfOtherSectionsStays", "cache:\n  key: users-by-id\n[sort]\nkey = name\n{\"Jwt\": {\"Key\": \"${JWT_KEY}\"}}",
       "cache:\n  key: users-by-id\n[sort]\nkey = name\n{\"Jwt\": {\"Key\": \"${JWT_KEY}\"}}"},
      {"AuthFileOauthMap",
       "{\n    \"github-oauth\": {\n        \"github.com\": \"Gh9tokenValue\",\n        \"ghe.example.com\": \"Ghe9tokenVal\"\n    }\n}",
       "{\n    \"github-oauth\": {\n        \"github.com\": \"[SEC]\",\n        \"ghe.example.com\": \"[SEC]\"\n    }\n}"},
      {"AgentTokensBlock", "acl {\n  tokens {\n    initial_management = \"Cn9tokA\"\n    agent = \"Cn9tokB\"\n  }\n}",
       "acl {\n  tokens {\n    initial_management = \"[SEC]\"\n    agent = \"[SEC]\"\n  }\n}"},
      {"Directives",
       "ENV DB_PASSWORD Dk9rpass\nENV NODE_ENV production\nSetEnv DB_PASS Se9tpass\nAuthLDAPBindPassword Ld9pass!\n"
       "  user admin insecure-password Hp9pass\nsecret_sauce Xy9value\n",
       "ENV DB_PASSWORD [SEC]\nENV NODE_ENV production\nSetEnv DB_PASS [SEC]\nAuthLDAPBindPassword [SEC]\n"
       "  user admin insecure-password [SEC]\nsecret_sauce Xy9value\n"},
      {"ProxyAuthorizationDirective", "    proxy_set_header Authorization \"Basic ZGVwbG95OnB3ZDk=\";",
       "    proxy_set_header Authorization \"Basic [SEC]\";"},
      // A quoted token runs to its closing quote, whatever it holds; the server's variable stays.
      {"ProxyBearerToClosingQuote",
       "proxy_set_header Authorization \"Bearer Tk9(ab!cd@ef\";\nproxy_set_header Authorization \"Bearer $jwt_token\";",
       "proxy_set_header Authorization \"Bearer [SEC]\";\nproxy_set_header Authorization \"Bearer $jwt_token\";"},
      {"YarnRc", "\"//npm.example.com/:_authToken\" \"Yr9token\"\n_authToken Yr9tokenB\nemail ann@example.com\n",
       "\"//npm.example.com/:_authToken\" \"[SEC]\"\n_authToken [SEC]\nemail ann@example.com\n"},
  };
  expect_redactions(cases);
}

// Values that open with "%" or "#", and the templates, comments and colours that stay.
TEST(PrivacyTest, ValuesOpeningWithPercentOrHash) {
  const Redaction cases[] = {
      {"Hidden", "password: \"#abc9Qx\"\npassword: '%x9Qz'\ndb_password: %pct9Pw\ntoken: #hash9Tok\nDB_PASSWORD=#Env9pw\n",
       "password: \"[SEC]\"\npassword: '[SEC]'\ndb_password: '[SEC]'\ntoken: '[SEC]'\nDB_PASSWORD=[SEC]\n"},
      {"Stay",
       "password: # set in CI\ntoken: #TODO\ncolor-token: #3366ff\nsecret = %(secret)s\npassword=%DB_PASSWORD%\n"
       "token=%s\npassword: '%s'\n",
       "password: # set in CI\ntoken: #TODO\ncolor-token: #3366ff\nsecret = %(secret)s\npassword=%DB_PASSWORD%\n"
       "token=%s\npassword: '%s'\n"},
  };
  expect_redactions(cases);
}

// An authorization code is hidden in an exchange's redirect and token request; a
// status code and the state stay.
TEST(PrivacyTest, AuthorizationCodes) {
  const Redaction cases[] = {
      {"CodeThenState", "GET /callback?code=4/0AbCd9Ef&state=xyz123 HTTP/1.1",
       "GET /callback?code=[SEC]&state=xyz123 HTTP/1.1"},
      {"StateThenCode", "Location: https://app.example.com/cb?state=Qw3&code=Sp9lxOBe&scope=email",
       "Location: https://app.example.com/cb?state=Qw3&code=[SEC]&scope=email"},
      {"CallbackPath", "\"GET /auth/github/callback?code=Gh9code1 HTTP/1.1\" 302",
       "\"GET /auth/github/callback?code=[SEC] HTTP/1.1\" 302"},
      {"TokenRequest", "grant_type=authorization_code&code=Tr9code1&redirect_uri=https%3A%2F%2Fapp%2Fcb",
       "grant_type=authorization_code&code=[SEC]&redirect_uri=https%3A%2F%2Fapp%2Fcb"},
      {"StatusAndSearchStay", "GET /status?code=200&state=ok HTTP/1.1\nGET /search?code=print&lang=py HTTP/1.1",
       "GET /status?code=200&state=ok HTTP/1.1\nGET /search?code=print&lang=py HTTP/1.1"},
  };
  expect_redactions(cases);
}

// An infrastructure tool's state and outputs, as files and as JSON on one line.
TEST(PrivacyTest, InfrastructureStateValues) {
  const Redaction cases[] = {
      {"SensitiveOutputOneLine",
       R"({"outputs":{"db_password":{"sensitive":true,"value":"Vp9x","type":"string"},"host":{"sensitive":false,"value":"db.internal","type":"string"}}})",
       R"({"outputs":{"db_password":{"sensitive":true,"value":"[SEC]","type":"string"},"host":{"sensitive":false,"value":"db.internal","type":"string"}}})"},
      {"SensitiveListOutput", R"({"keys":{"sensitive":true,"value":["Ka9x","Kb9y"],"type":["list","string"]}})",
       R"({"keys":{"sensitive":true,"value":["[SEC]","[SEC]"],"type":["list","string"]}})"},
      {"StateFileValueBeforeSensitive",
       "    \"conn\": {\n      \"value\": \"Cv9x\",\n      \"type\": \"string\",\n      \"sensitive\": true\n    },",
       "    \"conn\": {\n      \"value\": \"[SEC]\",\n      \"type\": \"string\",\n      \"sensitive\": true\n    },"},
      {"GeneratedPasswordOneLine",
       R"({"address":"random_password.db","type":"random_password","values":{"bcrypt_hash":"$2a$10$Hh9x","length":20,"result":"Rp9(x]K"},"sensitive_values":{"bcrypt_hash":true,"result":true}},{"address":"data.x","type":"external","values":{"result":"kept"}})",
       R"({"address":"random_password.db","type":"random_password","values":{"bcrypt_hash":"[SEC]","length":20,"result":"[SEC]"},"sensitive_values":{"bcrypt_hash":true,"result":true}},{"address":"data.x","type":"external","values":{"result":"kept"}})"},
      {"ProviderConstant", R"({"expressions":{"region":{"constant_value":"us-east-1"},"secret_key":{"constant_value":"Sk9x"}}})",
       R"({"expressions":{"region":{"constant_value":"us-east-1"},"secret_key":{"constant_value":"[SEC]"}}})"},
  };
  expect_redactions(cases);
}

// Characters a JSON writer escaped are read decoded; a line holding no secret keeps its escapes.
// A shell variable's quoted value is hidden to its closing quote whatever its
// words; an unquoted one to the end of its word where a program follows it,
// and the command stays. A secret's own word beside a word of digits or signs
// is no prose, in any form of setting.
TEST(PrivacyTest, ShellVariablesAndQuotedValues) {
  const Redaction cases[] = {
      {"ExportSingleQuoted", "export PGPASSWORD='Pg9 secret'\n", "export PGPASSWORD='[SEC]'\n"},
      {"ExportDoubleQuoted", "export API_TOKEN=\"a token of mine\"\n", "export API_TOKEN=\"[SEC]\"\n"},
      {"QuotedBeforeCommand", "PGPASSWORD='Pg9 secret' psql -h db\n", "PGPASSWORD='[SEC]' psql -h db\n"},
      {"YamlQuotedWithSecretWord", "password: 'Pg9 secret'\n", "password: '[SEC]'\n"},
      {"UnknownProgramAfterValue", "TOKEN=x9Fk2 mytool deploy\n", "TOKEN=[SEC] mytool deploy\n"},
      {"QuotedValueBeforeUnknownProgram", "API_TOKEN='ab cd' mytool deploy\n", "API_TOKEN='[SEC]' mytool deploy\n"},
      // A passphrase of small words in an env file is one value.
      {"PassphraseStaysOneValue", "DB_PASSWORD=correct horse battery\n", "DB_PASSWORD=[SEC]\n"},
      // Labels of a form and prose keep their words.
      {"LabelsOfLetters", "current_password: \"Current password\"\napi_key: 'my secret key here'\n",
       "current_password: \"Current password\"\napi_key: 'my secret key here'\n"},
  };
  expect_redactions(cases);
}

// Headers a web server sends upstream, a header's token on the line after
// its YAML key, a store monitor's login and a PHP dump of a value: each
// secret goes, the server's variables and the names stay.
TEST(PrivacyTest, UpstreamHeadersMonitorsAndDumps) {
  const Redaction cases[] = {
      {"ProxyHeaderQuoted", "proxy_set_header X-Upstream-Token \"Up9#tok~en\";\n",
       "proxy_set_header X-Upstream-Token \"[SEC]\";\n"},
      {"RequestHeaderPlain", "RequestHeader set X-Api-Key Rk9value\n", "RequestHeader set X-Api-Key [SEC]\n"},
      {"ServerVariableStays", "proxy_set_header X-Api-Key $http_x_api_key;\nproxy_set_header X-Real-IP $remote_addr;\n",
       "proxy_set_header X-Api-Key $http_x_api_key;\nproxy_set_header X-Real-IP $remote_addr;\n"},
      {"YamlHeaderOnNextLine", "headers:\n  Authorization:\n    Bearer Yh9tok.en\n", "headers:\n  Authorization:\n    Bearer [SEC]\n"},
      {"SentinelAuthPass", "sentinel monitor main 10.0.0.1 6379 2\nsentinel auth-pass main Sn9pass\n",
       "sentinel monitor main 10.0.0.1 6379 2\nsentinel auth-pass main [SEC]\n"},
      {"PhpVarDump", "array(2) {\n  [\"user\"]=>\n  string(3) \"bob\"\n  [\"password\"]=>\n  string(8) \"Vd9$pass\"\n}\n",
       "array(2) {\n  [\"user\"]=>\n  string(3) \"bob\"\n  [\"password\"]=>\n  string(8) \"[SEC]\"\n}\n"},
      {"PhpVarDumpPathStays", "  [\"password_file\"]=>\n  string(9) \"/etc/pw.d\"\n", "  [\"password_file\"]=>\n  string(9) \"/etc/pw.d\"\n"},
  };
  expect_redactions(cases);
}

TEST(PrivacyTest, EscapedCharactersAreReadDecoded) {
  const Redaction cases[] = {
      {"EscapedEquals", R"({"msg": "config token\u003dTk9value loaded"})", R"({"msg": "config token=[SEC] loaded"})"},
      {"EscapedLetter", R"({"line": "pass\u0077ord=Pw9value"})", R"({"line": "password=[SEC]"})"},
      {"NoSecretKeepsEscapes", R"({"html": "\u003cb\u003etoken\u003c/b\u003e"})",
       R"({"html": "\u003cb\u003etoken\u003c/b\u003e"})"},
      {"EscapedBackslashIsText", R"({"p": "token\\u003dx"})", R"({"p": "token\\u003dx"})"},
      // A secret the rules find as written: only it changes, the escapes around it stay.
      {"SecretReadAsWrittenKeepsEscapes", R"({"msg": "caf\u00e9 password=Pw9value \u2026"})",
       R"({"msg": "caf\u00e9 password=[SEC] \u2026"})"},
  };
  const PrivacyPlugin plugin = PrivacyPlugin::base();
  for (const Redaction& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.redact_text(c.text), c.want);
  }
}

}  // namespace
}  // namespace brevitron
