// The library entry points on bytes that are not UTF-8: the Python module
// always hands over valid UTF-8, but the entry points take any bytes, and a
// log read from a file can hold anything. Whatever comes in, the output must
// be JSON that a strict reader accepts and that decompresses. A text handed
// over gives what the same text lent does, and a text taken in pieces what
// the same text taken whole does.

#include "api/api.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

struct TextCase {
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
  const TextCase cases[] = {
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
  for (const TextCase& c : cases) {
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

// The JSON without the time the call took, which differs from call to call.
std::string without_time(const std::string& json) {
  nlohmann::json parsed = nlohmann::json::parse(json);
  parsed["metadata"]["processing_time_ms"] = 0;
  return parsed.dump();
}

// A text handed over is freed before the JSON is written: the output must
// not depend on it by then, on any road, with or without secrets replaced.
// Nor may a JSON written in an earlier one's room keep any of its bytes.
TEST(ApiTest, HandedOverTextGivesTheSameOutput) {
  std::string parallel;
  for (int i = 0; parallel.size() < (std::size_t{3} << 20); ++i) {
    parallel += "2024-05-01T10:00:" + std::to_string(10 + i % 50) + "Z INFO request " + std::to_string(i) +
                " from /srv/app/handler.py done\r\n";
    if (i % 997 == 0) parallel += "retrying with password=s3cr3t-Pa55w0rd on db01\n";
  }
  // One run of a build, over a megabyte: read whole, in the buffer of the
  // text handed over (or of its redacted copy), which must come back unchanged.
  std::string build = "make[1]: Entering directory '/srv/app/src'\n";
  for (int i = 0; build.size() < (std::size_t{5} << 18); ++i) {
    const std::string file = "/srv/app/src/mod" + std::to_string(i % 300) + ".cpp";
    build += "g++ -std=c++20 -Wall -I/srv/app/include -c " + file + " -o mod.o\n" + file + ":" +
             std::to_string(6 + i % 40) + ":3: error: expected ';' before 'return'\n    6 |   return first.count;\n" +
             "      |   ^~~~~~\n";
    if (i % 1500 == 0) build += "export API_TOKEN=ghp_" + std::string(36, static_cast<char>('a' + i % 20)) + "\n";
  }
  build += "make[1]: *** [Makefile:12: mod.o] Error 1\n";
  const TextCase cases[] = {
      {"Small", "one line\n"},
      {"Sequential", log_around("caf\xc3\xa9")},
      {"ParallelWithSecretsAndCrLf", parallel},
      {"BuildReadWholeWithSecrets", build},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiResult viewed = compress(c.text);
    const ApiResult owned = compress_owned(c.text);
    ASSERT_TRUE(viewed.has_value() && owned.has_value());
    EXPECT_TRUE(without_time(*owned) == without_time(*viewed));
    // Written in the room of a longer JSON, as the module does call after call.
    const ApiResult into = compress_into(c.text, std::string(viewed->size() * 2 + 100, '}'));
    ASSERT_TRUE(into.has_value());
    EXPECT_TRUE(without_time(*into) == without_time(*viewed));
  }
}

// The module takes decompress's text in the pieces it is made in; joined,
// they must be the text, on either road, also when the text is first written
// in an earlier call's room, and a failure must read the same.
TEST(ApiTest, DecompressPiecesJoinToTheText) {
  std::string large;
  for (int i = 0; large.size() < (std::size_t{6} << 20); ++i) {
    large += "2024-05-01T10:00:" + std::to_string(10 + i % 50) + "Z INFO request " + std::to_string(i % 300) +
             " from /srv/app/handler.py done\r\n";
  }
  const ApiResult packed_large = compress(large);
  const ApiResult packed_small = compress(log_around("caf\xc3\xa9"));
  ASSERT_TRUE(packed_large.has_value() && packed_small.has_value());
  const TextCase cases[] = {
      {"Small", *packed_small},
      {"Large", *packed_large},
      {"NotJson", "{\"tokens\":"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiResult whole = decompress(c.text);
    std::string empty_room;
    const ApiPieces pieces = decompress_pieces_into(c.text, empty_room);
    ASSERT_EQ(whole.has_value(), pieces.has_value());
    // A JSON handed over goes once it is read, and reads as the same text;
    // one refused is left as it was, for the caller's second reading.
    std::string owned(c.text);
    std::string owned_room;
    const ApiPieces from_owned = decompress_pieces_into(owned, owned_room, &owned);
    ASSERT_EQ(whole.has_value(), from_owned.has_value());
    EXPECT_EQ(owned.empty(), whole.has_value());
    if (!whole) {
      EXPECT_EQ(pieces.error().message, whole.error().message);
      EXPECT_EQ(pieces.error().kind, whole.error().kind);
      EXPECT_EQ(from_owned.error().message, whole.error().message);
      EXPECT_EQ(owned, c.text);
      continue;
    }
    const auto joined = [](const std::vector<std::string>& parts) {
      std::string text;
      for (const std::string& part : parts) text += part;
      return text;
    };
    EXPECT_TRUE(joined(*pieces) == *whole);
    EXPECT_TRUE(joined(*from_owned) == *whole);
    // Written in a room holding stale bytes, longer or shorter than the text,
    // then in the room the call before left, as the module does call after call.
    for (std::string room : {std::string(whole->size() * 2 + 100, '$'), std::string(100, '\n')}) {
      for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const ApiPieces into = decompress_pieces_into(c.text, room);
        ASSERT_TRUE(into.has_value());
        EXPECT_TRUE(joined(*into) == *whole);
        // A large text's buffer is left for the next call to write in: the
        // text as the stages read it, each break one LF (this one's CR LF
        // breaks are given back in the pieces).
        if (whole->size() >= (std::size_t{4} << 20)) {
          const auto crs = static_cast<std::size_t>(std::count(whole->begin(), whole->end(), '\r'));
          EXPECT_GE(room.capacity(), whole->size() - crs);
        }
      }
    }
  }
}

}  // namespace
}  // namespace brevitron
