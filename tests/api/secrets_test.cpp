// Secrets never reach what compress returns, nor what decompress makes of it,
// whichever plugin takes the text and whichever road a line takes: each case
// is a way a secret once came through.

#include "api/api.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_strings.hpp"

namespace brevitron {
namespace {

using testing_support::collect_strings;

struct Leak {
  std::string name;
  std::string input;
  std::vector<std::string> secrets;
  std::vector<std::string> kept;  // what the expanded output still holds
};

void expect_no_leak(const Leak& c) {
  SCOPED_TRACE(c.name);
  const ApiResult out = compress(c.input);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  const ApiResult back = decompress(*out);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  std::vector<std::string> strings;
  collect_strings(nlohmann::json::parse(*out), strings);
  for (const std::string& secret : c.secrets) {
    EXPECT_EQ(out->find(secret), std::string::npos) << secret << " in\n" << *out;
    for (const std::string& s : strings) EXPECT_EQ(s.find(secret), std::string::npos) << secret << " in " << s;
    EXPECT_EQ(back->find(secret), std::string::npos) << secret << " in\n" << *back;
  }
  for (const std::string& kept : c.kept) EXPECT_NE(back->find(kept), std::string::npos) << kept << " not in\n" << *back;
}

// The kinds of small log the content analyzer hands to a plugin of its own;
// "{}" is where the secret's line goes.
struct LogKind {
  const char* name;
  const char* text;
};
constexpr LogKind kLogKinds[] = {
    {"PythonTraceback",
     "Traceback (most recent call last):\n"
     "  File \"/srv/app/client.py\", line 42, in fetch\n"
     "    resp = session.get(url, headers=headers)\n"
     "  File \"/usr/lib/python3.12/site-packages/requests/sessions.py\", line 602, in get\n"
     "    return self.request(\"GET\", url, **kwargs)\n"
     "requests.exceptions.HTTPError: 401 Client Error: Unauthorized {}\n"},
    {"GccLog",
     "[ 12%] Building CXX object CMakeFiles/app.dir/src/db.cpp.o\n"
     "/src/app/src/db.cpp: In function 'int main()':\n"
     "/src/app/src/db.cpp:17:5: error: 'connect' was not declared in this scope; {}\n"
     "   17 |     connect();\n"
     "      |     ^~~~~~~\n"
     "make[2]: *** [CMakeFiles/app.dir/build.make:76: CMakeFiles/app.dir/src/db.cpp.o] Error 1\n"},
    {"DockerBuild",
     "#5 [2/4] RUN git clone https://github.com/acme/app.git\n"
     "#5 0.412 Cloning into 'app'...\n"
     "#5 0.913 {}\n"
     "#5 DONE 1.2s\n"
     "#6 [3/4] RUN make -C app\n"
     "#6 ERROR: process \"/bin/sh -c make -C app\" did not complete successfully: exit code: 2\n"},
    {"JavaStack",
     "Exception in thread \"main\" java.sql.SQLException: Access denied {}\n"
     "\tat com.acme.db.Pool.connect(Pool.java:88)\n"
     "\tat com.acme.db.Pool.acquire(Pool.java:41)\n"
     "\tat com.acme.Main.main(Main.java:12)\n"},
    {"Syslog",
     "Jan 12 10:00:01 web01 app[123]: starting worker\n"
     "Jan 12 10:00:02 web01 app[123]: config loaded {}\n"
     "Jan 12 10:00:03 web01 app[123]: ready\n"},
};

struct SecretLine {
  const char* name;
  const char* text;
  const char* secret;
  const char* label;
};
constexpr SecretLine kSecretLines[] = {
    {"Bearer", "Authorization: Bearer tok9f8e7d6c5b4a3210", "tok9f8e7d6c5b4a3210", "[BEARER]"},
    {"DatabaseUrl", "postgresql://app:hunter2butlonger@db.internal:5432/orders", "hunter2butlonger", "[DBCRED]"},
    {"GithubToken", "ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q", "ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q",
     "[GHTOK]"},
    {"Password", "password=s3cr3t-Pa55w0rd", "s3cr3t-Pa55w0rd", "[SEC]"},
    {"AwsKeyId", "AKIAIOSFODNN7EXAMPLE", "AKIAIOSFODNN7EXAMPLE", "[AWSID]"},
};

TEST(SecretsTest, SmallLogsOfEveryKind) {
  for (const LogKind& kind : kLogKinds) {
    for (const SecretLine& secret : kSecretLines) {
      expect_no_leak({fmt::format("{}/{}", kind.name, secret.name), fmt::format(fmt::runtime(kind.text), secret.text),
                      {secret.secret}, {secret.label}});
    }
  }
}

// Inputs of 2048 bytes and more go the sequential road, from 1 MiB on the
// parallel one; both fold repeated lines into dictionary entries.
std::string log_lines(std::size_t bytes, std::string_view every_tenth) {
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i % 10 == 9) {
      text += every_tenth;
    } else {
      text += fmt::format("2024-05-01T10:{:02}:{:02}Z INFO worker-{} processed batch {}\n", i / 60 % 60, i % 60,
                          i % 7, i);
    }
  }
  return text;
}

TEST(SecretsTest, RepeatedLinesOnEveryRoad) {
  const std::string line = "2024-05-01T10:00:00Z WARN retrying with password=s3cr3t-Pa55w0rd on db01\n";
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"Small", line + line + line},
      {"Sequential", log_lines(8 << 10, line)},
      {"Parallel", log_lines((1 << 20) + (64 << 10), line)},
  };
  for (const auto& c : cases) {
    expect_no_leak({c.name, c.input, {"s3cr3t-Pa55w0rd"}, {"retrying with password=[SEC] on db01"}});
  }
}

TEST(SecretsTest, ShortTextWithoutDispatchKeywords) {
  expect_no_leak({"AccessKeyInPlainWords", "the access key is AKIAIOSFODNN7EXAMPLE ok", {"AKIAIOSFODNN7EXAMPLE"},
                  {"the access key is [AWSID] ok"}});
}

TEST(SecretsTest, PrivateKeyWithoutEndLine) {
  const std::string body = "MIIEowIBAAKCAQEA7bq98Xc2kYzqGH1u2fP0aXqRk3LmN4oT5pQ6rS7tU8vW9xY0\n"
                           "zA1bC2dE3fG4hI5jK6lM7nO8pQ9rS0tU1vW2xY3zA4bC5dE6fG7hI8jK9lM0nO1p\n";
  expect_no_leak({"CutOff", "deploy key:\n-----BEGIN RSA PRIVATE KEY-----\n" + body,
                  {"MIIEowIBAAKCAQEA7bq98Xc2", "zA1bC2dE3fG4hI5jK6lM7nO8"},
                  {"deploy key:", "[PK]"}});
  expect_no_leak({"FollowedByLog", "-----BEGIN PRIVATE KEY-----\n" + body + "2024-05-01 deploy finished\n",
                  {"MIIEowIBAAKCAQEA7bq98Xc2", "zA1bC2dE3fG4hI5jK6lM7nO8"},
                  {"[PK]", "2024-05-01 deploy finished"}});
}

TEST(SecretsTest, SecretsInDictionaryValues) {
  // Compile commands become dictionary entries, and so do paths.
  std::string build;
  for (const char* file : {"main", "db", "http", "cache", "queue", "auth", "report", "config"}) {
    build += fmt::format(
        "/usr/bin/c++ -DNDEBUG -DAPI_KEY=k3yV4lue2024abc -I/src/app/include -O2 -o CMakeFiles/app.dir/src/{0}.cpp.o "
        "-c /src/app/src/{0}.cpp\n",
        file);
  }
  std::string listing;
  for (int i = 0; i < 40; ++i) {
    listing += fmt::format(
        "https://x-access-token:ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q@github.com/acme/app/blob/main/src/mod{}.py\n",
        i);
    listing += fmt::format("/srv/mirror/postgresql://app:hunter2butlonger@db.internal/dump/part{}.sql\n", i);
  }
  expect_no_leak({"CompileCommands", build, {"k3yV4lue2024abc"}, {"-DAPI_KEY=[SEC]"}});
  expect_no_leak({"UrlsInPaths", listing, {"ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q", "hunter2butlonger"},
                  {"[GHTOK]@github.com", "postgresql://[DBCRED]@db.internal"}});
}

// A document with many secrets comes back as a document: its labels stand
// without a legend line, which would follow its last value and break it.
TEST(SecretsTest, DocumentGetsNoLegendLine) {
  std::string json = "{\n  \"users\": [\n";
  std::string yaml = "users:\n";
  std::string ini = "[db]\n";
  for (int i = 0; i < 8; ++i) {
    const std::string token = "ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp" + std::to_string(10 + i);
    const std::string password = "a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6x" + std::to_string(i);
    json += "    {\"name\": \"u" + std::to_string(i) + "\", \"password\": \"" + password + "\", \"token\": \"" + token +
            "\"}" + (i < 7 ? ",\n" : "\n");
    yaml += "  - name: u" + std::to_string(i) + "\n    password: " + password + "\n    token: " + token + "\n";
    ini += "password_" + std::to_string(i) + " = " + password + "\ntoken_" + std::to_string(i) + " = " + token + "\n";
  }
  json += "  ]\n}\n";
  for (const std::string& input : {json, yaml, ini}) {
    const ApiResult out = compress(input);
    ASSERT_TRUE(out.has_value());
    const ApiResult back = decompress(*out);
    ASSERT_TRUE(back.has_value());
    EXPECT_NE(back->find("[GHTOK]"), std::string::npos) << *back;
    EXPECT_EQ(back->find("[legend]"), std::string::npos) << *back;
    EXPECT_EQ(back->find("ghp_"), std::string::npos) << *back;
  }
}

TEST(SecretsTest, LegendListsWhatWasReplacedOnce) {
  // Secrets long enough that their labels save more than the legend costs.
  const std::string input = "deploy started\npassword=a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6\n"
                            "token=d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3\nAKIAIOSFODNN7EXAMPLE\ndeploy done\n";
  const ApiResult out = compress(input);
  ASSERT_TRUE(out.has_value());
  const ApiResult back = decompress(*out);
  ASSERT_TRUE(back.has_value());
  const std::string legend = "[legend] [SEC]=secret-redaction [AWSID]=aws-access-key-id-redaction (irreversible)";
  // The legend is the last line (decompress ends the text with a line break).
  std::string_view text = *back;
  if (text.ends_with('\n')) text.remove_suffix(1);
  EXPECT_TRUE(text.ends_with("\n" + legend)) << *back;
  EXPECT_EQ(back->find("[legend]"), back->rfind("[legend]")) << *back;
  // A redacted text is not redacted again: the same text comes back, without a legend.
  const std::string redacted = "deploy started\npassword=[SEC]\ntoken=[SEC]\n[AWSID]\ndeploy done\n";
  const ApiResult again = compress(redacted);
  ASSERT_TRUE(again.has_value());
  const ApiResult again_back = decompress(*again);
  ASSERT_TRUE(again_back.has_value());
  EXPECT_EQ(again_back->find("[legend]"), std::string::npos) << *again_back;
  EXPECT_EQ(again_back->find("[SEC]]"), std::string::npos) << *again_back;
  // Short secrets save less than a legend costs: the output does not grow by one.
  const ApiResult short_secrets = compress("password=a1\ntoken=b2\nsecret=c3\n");
  ASSERT_TRUE(short_secrets.has_value());
  EXPECT_EQ(short_secrets->find("[legend]"), std::string::npos) << *short_secrets;
}

// Container json-file lines whose "log" holds a secret behind a JSON escape
// (a tab) that the input's rules do not read through: the plugin decodes it,
// and the last pass replaces it in the output.
std::string container_log(std::size_t records) {
  std::string text;
  for (std::size_t i = 0; i < records; ++i) {
    text += fmt::format(R"({{"log":"worker {} ok\n","stream":"stdout","time":"2026-12-14T10:00:00.{:09}Z"}})"
                        "\n",
                        i, i);
    if (i % 50 == 7) {
      text += fmt::format(
          R"({{"log":"retry password:\tHunter2Secret{}\n","stream":"stderr","time":"2026-12-14T10:00:01.{:09}Z"}})"
          "\n",
          i % 3, i);
    }
  }
  return text;
}

// The metadata's sizes and ratios are those of the tokens returned: a label
// that the last pass writes changes the output's length.
TEST(SecretsTest, SizesAreThoseOfTheRedactedOutput) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"FewRecords", container_log(20)},
      {"ManyRecords", container_log(4000)},
      {"ParallelRoad", container_log(14000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiResult out = compress(c.input);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    for (int n = 0; n < 3; ++n) EXPECT_EQ(out->find(fmt::format("Hunter2Secret{}", n)), std::string::npos);
    const nlohmann::json parsed = nlohmann::json::parse(*out);
    std::uint64_t size = 0;
    std::uint64_t model_tokens = 0;
    for (const nlohmann::json& token : parsed["tokens"]) {
      if (token.contains("Text")) {
        size += token["Text"].get<std::string>().size();
        model_tokens += token["Text"].get<std::string>().size() / 4;
      } else if (token.contains("DictRef")) {
        size += token["DictRef"].get<std::string>().size();
        model_tokens += 1;
      } else {
        size += token["Marker"]["value"].get<std::string>().size() + 4;
        model_tokens += 2;
      }
    }
    const nlohmann::json& m = parsed["metadata"];
    const auto original_size = m["original_size"].get<std::uint64_t>();
    const auto original_tokens = m["original_tokens"].get<std::uint64_t>();
    EXPECT_EQ(m["compressed_size"].get<std::uint64_t>(), size);
    EXPECT_EQ(m["compressed_tokens"].get<std::uint64_t>(), model_tokens);
    EXPECT_EQ(m["token_savings"].get<std::uint64_t>(),
              original_tokens > model_tokens ? original_tokens - model_tokens : 0);
    EXPECT_FLOAT_EQ(m["compression_ratio"].get<float>(), static_cast<float>(size) / static_cast<float>(original_size));
    EXPECT_FLOAT_EQ(m["token_ratio"].get<float>(),
                    static_cast<float>(model_tokens) / static_cast<float>(original_tokens));
  }
}

}  // namespace
}  // namespace brevitron
