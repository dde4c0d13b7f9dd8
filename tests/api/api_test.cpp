// The library entry points on bytes that are not UTF-8: the Python module
// always hands over valid UTF-8, but the entry points take any bytes, and a
// log read from a file can hold anything. Whatever comes in, the output must
// be JSON that a strict reader accepts and that decompresses.

#include "api/api.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

struct HostileCase {
  const char* name;
  std::string text;
};

std::string log_around(std::string_view junk) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "2024-05-01T10:00:" + std::to_string(10 + i % 50) + "Z INFO request " + std::to_string(i) + " from ";
    text += junk;
    text += " /srv/app/handler.py done\n";
  }
  return text;
}

TEST(ApiTest, InvalidUtf8ComesOutAsValidJsonThatDecompresses) {
  const HostileCase cases[] = {
      {"LoneContinuationBytes", log_around("\x80\x81\xbf")},
      {"TruncatedSequence", log_around("caf\xc3")},
      {"OverlongSlash", log_around("\xc0\xaf")},
      {"EncodedSurrogate", log_around("\xed\xa0\x80")},
      {"BeyondUnicode", log_around("\xf4\x90\x80\x80\xf8\x88\x80\x80\x80")},
      {"NulAndControls", log_around(std::string("a\0b\x01\x1b[31m\x7f", 9))},
      {"Latin1Text", log_around("na\xefve r\xe9sum\xe9")},
      {"TruncatedAtTheEnd", std::string("line one\nline two \xe2\x82")},
      {"OnlyJunk", std::string(4096, '\xff')},
      {"LongLineOfJunkAndWords",
       [] {
         std::string line;
         while (line.size() < (1U << 20)) line += "key=\xff value \xc3 a/b/c \x80:1 ";
         return line;
       }()},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiResult out = compress(c.text);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    const auto parsed = nlohmann::json::parse(*out, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(parsed.is_discarded()) << "not strict JSON: " << out->substr(0, 200);
    EXPECT_TRUE(parsed.contains("tokens"));
    const ApiResult back = decompress(*out);
    ASSERT_TRUE(back.has_value()) << back.error().message;
  }
}

}  // namespace
}  // namespace brevitron
