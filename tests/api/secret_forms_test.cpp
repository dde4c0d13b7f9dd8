// Every kind of secret the README promises, in the forms tools print it
// (plain, quoted, coloured, escaped inside a JSON string, inside a header
// object), planted in the kinds of output a user pipes in (compiler log, web
// server log, diff, CI log, cloud-log records, container json-file lines,
// JSON and YAML documents), at every size class and across the cut between
// blocks: no secret reaches compress's JSON or what decompress makes of it,
// whichever plugin takes the text, on the default road and in the
// version-control AI-compact mode. Inputs are generated from the seeds below.

#include "api/api.hpp"
#include "core/common/thread_switches.hpp"

#include "support/json_strings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using testing_support::collect_strings;

struct Seed {
  const char* line;    // a line as some tool prints it
  const char* secret;  // what must not come back
};

// One seed per kind and everyday form.
constexpr Seed kSeeds[] = {
    {"Authorization: Bearer tok9f8e7d6c5b4a3210", "tok9f8e7d6c5b4a3210"},
    {R"(headers={'Authorization': 'Bearer dictT0ken77aa99'})", "dictT0ken77aa99"},
    {R"(request headers {"Authorization": "Bearer jsonT0ken55bb11"})", "jsonT0ken55bb11"},
    {"Authorization: Bearer 8812:c0l0nT0kenZZ", "c0l0nT0kenZZ"},
    {R"(mysql -h db --password "qu0ted pass9")", "qu0ted pass9"},
    {"psql --password=fl4gPassw0rd", "fl4gPassw0rd"},
    {"push with github_pat_11AAAAAAA0xYzQ1wErTyUiOp_aSdFgHjKlZxCvBnM", "github_pat_11AAAAAAA0xYzQ1wErTyUiOp_aSdFgHjKlZxCvBnM"},
    {"token ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q", "R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q"},
    {"DATABASE_URL=postgresql+psycopg2://app:dr1verPw@db:5432/x", "dr1verPw"},
    {"engine mysql+pymysql://root:at@Sign@Pw@db/app", "at@Sign@Pw"},
    {"openai.AuthenticationError: Incorrect API key provided: sk-proj-Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2", "Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2"},
    {"anthropic error for key sk-ant-api03-Qq1Ww2Ee3Rr4Tt5Yy6Uu7Ii8", "Qq1Ww2Ee3Rr4Tt5Yy6Uu7Ii8"},
    {"GET /maps/api/geocode/json?key=AIzaSyB1c2d3e4f5g6h7i8j9k0LmNoPqRsTuVwX", "AIzaSyB1c2d3e4f5g6h7i8j9k0LmNoPqRsTuVwX"},
    {"OPENAI_KEY=sk-shortKey42", "sk-shortKey42"},
    {R"("SecretAccessKey": "+Kq9vXw2lP0aR7sT4uY8zB3cD6eF1gH5jJ9kLm0N",)", "Kq9vXw2lP0aR7sT4uY8zB3cD6eF1gH5jJ9kLm0N"},
    {"AKIAIOSFODNN7EXAMPLE used", "AKIAIOSFODNN7EXAMPLE"},
    {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
     "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
    {"SLACK_TOKEN xoxb-2222222222-Sl4ckB0tT0ken", "Sl4ckB0tT0ken"},
    {"hook https://hooks.slack.com/services/T0A1B2C3/B4D5E6F7/WebH00kSecretValue12", "WebH00kSecretValue12"},
    {"AccountName=acct;AccountKey=Az9StorageKeyValueZZ0123456789abc==;EndpointSuffix=core.windows.net",
     "Az9StorageKeyValueZZ0123456789abc"},
    {"GET https://acct.blob.core.windows.net/c/f?sv=2022-11-02&sig=SasS1gnatureValue0099%3D", "SasS1gnatureValue0099"},
    {"//registry.npmjs.org/:_authToken=npm_Np1mT0kenValue0123456789abcdefghijkl", "Np1mT0kenValue0123456789abcdefghijkl"},
    {"password = pypi-AgEIcHlwaS5vcmcCJDAwMDAwMDAwLTAwMDAtMDAwMC0wMDAwLTAwMDAwMDAwMDAwMAACKlsz",
     "AgEIcHlwaS5vcmcCJDAwMDAwMDAwLTAwMDAtMDAwMC0wMDAwLTAwMDAwMDAwMDAwMAACKlsz"},
    {"+ curl -sS -u deploy:CurlPassw0rd9 https://api.example.com", "CurlPassw0rd9"},
    {"POST https://api.telegram.org/bot7123456789:AAFt3l3gr4mB0tT0kenValue0123456789/sendMessage",
     "AAFt3l3gr4mB0tT0kenValue0123456789"},
    {"< Set-Cookie: sessionid=S3ss10nIdValue77; Path=/; HttpOnly", "S3ss10nIdValue77"},
    {"::add-mask::M4skedValue!x", "M4skedValue!x"},
    {"db.internal:5432:orders:app:PgP4ssFile9", "PgP4ssFile9"},
    {"SENDGRID SG.Sg1Sg2Sg3Sg4Sg5Sg6Sg7.Kk1Kk2Kk3Kk4Kk5Kk6Kk7Kk8Kk9", "Kk1Kk2Kk3Kk4Kk5Kk6Kk7Kk8Kk9"},
    {"api_key: k3y-V4lu3-5678", "k3y-V4lu3-5678"},
    {"client_secret=cl1entS3cretXYZ", "cl1entS3cretXYZ"},
    {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYzzAwsK3y", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYzzAwsK3y"},
    {R"(body {\u0022password\u0022:\u0022C0dePointPw77\u0022})", "C0dePointPw77"},
    {"retry password:\tT4bSeparatedPw", "T4bSeparatedPw"},
    {"mongodb+srv://svc:m0ngoSrvPw@cluster0.example.net/db", "m0ngoSrvPw"},
};

// A seed line as it stands in each form: plain, coloured (escapes between
// key and value), or escaped inside a JSON string.
std::string coloured(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ':' || c == '=') {
      out += fmt::format("\x1b[0m{}\x1b[32m", c);
    } else {
      out.push_back(c);
    }
  }
  return "\x1b[1m" + out + "\x1b[0m";
}

std::string json_escaped(std::string_view line) {
  const std::string dumped = nlohmann::json(std::string(line)).dump();
  return dumped.substr(1, dumped.size() - 2);
}

// A kind of output: its filler line number `i`, and a seed line as it stands in it.
struct OutputKind {
  const char* name;
  std::string (*filler)(std::size_t i);
  std::string (*wrap)(std::string_view line, std::size_t i);
  // What stands before the first line and after the last (a document's brackets).
  const char* head = "";
  const char* tail = "";
};

const OutputKind kOutputKinds[] = {
    {"CompilerLog",
     [](std::size_t i) {
       return fmt::format("/src/app/src/mod{0}.cpp:{1}:5: warning: unused variable 'v{1}' [-Wunused-variable]\n",
                          i % 40, i);
     },
     [](std::string_view line, std::size_t i) { return fmt::format("/src/app/src/db.cpp:{}:3: note: {}\n", i, line); }},
    {"WebServerLog",
     [](std::size_t i) {
       return fmt::format("10.0.{}.{} - - [14/Dec/2026:10:{:02}:00 +0000] \"GET /static/app{}.js HTTP/1.1\" 200 {} "
                          "\"-\" \"Mozilla/5.0\"\n",
                          i % 200, i % 250, i % 60, i % 90, 1000 + i);
     },
     [](std::string_view line, std::size_t) {
       return fmt::format("2026/12/14 10:00:00 [error] 811#811: *42 upstream said {}, client: 10.0.0.1\n", line);
     }},
    {"Diff",
     [](std::size_t i) {
       return i % 20 == 0 ? fmt::format("@@ -{0},7 +{0},8 @@ def handler{1}():\n", i, i / 20)
                          : fmt::format(" context line {} of the module\n", i);
     },
     [](std::string_view line, std::size_t) { return fmt::format("+    {}\n", line); }},
    {"CiLog",
     [](std::size_t i) { return fmt::format("2026-12-14T10:00:{:02}.{:07}Z Step {} finished\n", i % 60, i, i % 30); },
     [](std::string_view line, std::size_t i) {
       return fmt::format("2026-12-14T10:00:{:02}.{:07}Z {}\n", i % 60, i, line);
     }},
    {"CloudLogRecords",
     [](std::size_t i) {
       return fmt::format(R"({{"timestamp":"2026-12-14T10:00:{:02}Z","severity":"INFO","message":"served request {}"}})"
                          "\n",
                          i % 60, i);
     },
     [](std::string_view line, std::size_t i) {
       return fmt::format(R"({{"timestamp":"2026-12-14T10:00:{:02}Z","severity":"ERROR","message":"{}"}})"
                          "\n",
                          i % 60, json_escaped(fmt::format("failed: {{\"detail\": \"{}\"}}", line)));
     }},
    {"ContainerJsonFile",
     [](std::size_t i) {
       return fmt::format(R"({{"log":"worker {} ok\n","stream":"stdout","time":"2026-12-14T10:00:00.{:09}Z"}})"
                          "\n",
                          i, i);
     },
     [](std::string_view line, std::size_t i) {
       return fmt::format(R"({{"log":"{}\n","stream":"stderr","time":"2026-12-14T10:00:00.{:09}Z"}})"
                          "\n",
                          json_escaped(line), i);
     }},
    {"YamlDocument",
     [](std::size_t i) { return fmt::format("  item_{}:\n    name: service-{}\n    replicas: {}\n", i, i, i % 5); },
     [](std::string_view line, std::size_t i) {
       return fmt::format("  note_{}: \"{}\"\n", i, json_escaped(line));
     }},
    {"Coloured",
     [](std::size_t i) { return fmt::format("\x1b[36m[INFO]\x1b[0m request {} done in {} ms\n", i, i % 97); },
     [](std::string_view line, std::size_t) { return coloured(line) + "\n"; }},
    {"JsonDocument",
     [](std::size_t i) {
       return fmt::format("    {{\"id\": {}, \"name\": \"service-{}\", \"replicas\": {}}},\n", i, i, i % 5);
     },
     [](std::string_view line, std::size_t i) {
       return fmt::format("    {{\"id\": {}, \"note\": \"{}\"}},\n", i, json_escaped(line));
     },
     "{\"items\": [\n", "    {\"id\": -1}\n]}\n"},
};

// The roads a call may take: the default one, and the version-control
// AI-compact mode with its profiles 0 and 2.
const ThreadSwitches kRoads[] = {{false, 0}, {true, 0}, {true, 2}};

std::string road_name(const ThreadSwitches& road) {
  return road.ai_compact_mode ? fmt::format("AiCompact{}", road.ai_profile) : "Default";
}

// `kind`'s output of about `bytes` bytes with every seed planted, spread evenly.
std::string planted(const OutputKind& kind, std::size_t bytes) {
  std::string text = kind.head;
  std::size_t seed = 0;
  // A seed after every `gap` bytes of filler, so that all fit in.
  const std::size_t gap = bytes / (std::size(kSeeds) + 1);
  std::size_t next_seed_at = gap;
  for (std::size_t i = 0; text.size() < bytes || seed < std::size(kSeeds); ++i) {
    if (seed < std::size(kSeeds) && text.size() >= next_seed_at) {
      text += kind.wrap(kSeeds[seed++].line, i);
      next_seed_at += gap;
    } else {
      text += kind.filler(i);
    }
  }
  return text + kind.tail;
}

void expect_no_secret(const std::string& input) {
  const ApiResult out = compress(input);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  const ApiResult back = decompress(*out);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  std::vector<std::string> strings;
  collect_strings(nlohmann::json::parse(*out), strings);
  for (const Seed& seed : kSeeds) {
    EXPECT_EQ(back->find(seed.secret), std::string::npos) << seed.line;
    for (const std::string& s : strings) {
      EXPECT_EQ(s.find(seed.secret), std::string::npos) << seed.line << " in " << s.substr(0, 400);
    }
  }
}

// Below 2 KiB one seed stands per input; above, all of them.
TEST(SecretFormsTest, SmallInputs) {
  for (const ThreadSwitches& road : kRoads) {
    const ScopedThreadSwitches on_road(road);
    for (const OutputKind& kind : kOutputKinds) {
      for (std::size_t s = 0; s < std::size(kSeeds); ++s) {
        SCOPED_TRACE(fmt::format("{} / {} / {}", road_name(road), kind.name, kSeeds[s].line));
        std::string input = kind.head;
        for (std::size_t i = 0; i < 6; ++i) input += kind.filler(i);
        input += kind.wrap(kSeeds[s].line, 6);
        for (std::size_t i = 7; i < 10; ++i) input += kind.filler(i);
        input += kind.tail;
        ASSERT_LT(input.size(), 2048u);
        const ApiResult out = compress(input);
        ASSERT_TRUE(out.has_value()) << out.error().message;
        const ApiResult back = decompress(*out);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(out->find(kSeeds[s].secret), std::string::npos) << *out;
        EXPECT_EQ(back->find(kSeeds[s].secret), std::string::npos) << *back;
      }
    }
  }
}

TEST(SecretFormsTest, InputsOfEverySize) {
  // About 200 KiB; just under, at and past the cut between blocks of the
  // parallel road's first stage (131072 bytes); above 1 MiB.
  const std::size_t sizes[] = {200u << 10, 131072 - 300, 131072 + 300, (1u << 20) + (96u << 10)};
  for (const ThreadSwitches& road : kRoads) {
    const ScopedThreadSwitches on_road(road);
    for (const OutputKind& kind : kOutputKinds) {
      for (const std::size_t size : sizes) {
        SCOPED_TRACE(fmt::format("{} / {} / {} bytes", road_name(road), kind.name, size));
        expect_no_secret(planted(kind, size));
      }
    }
  }
}

}  // namespace
}  // namespace brevitron
