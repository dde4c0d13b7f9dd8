#include "core/text/decimal.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

TEST(DecimalTest, WholeTextIsTheNumberOrNothing) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      // An Arabic-Indic three is a digit to a Unicode pattern, not here.
      {"\xD9\xA3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::parse_decimal(c.text), c.want);
  }
  // The limit is the asked type's, signed types included.
  EXPECT_EQ(text::parse_decimal<std::uint8_t>("255"), std::optional<std::uint8_t>(255));
  EXPECT_EQ(text::parse_decimal<std::uint8_t>("256"), std::nullopt);
  EXPECT_EQ(text::parse_decimal<std::int32_t>("2147483647"), std::optional<std::int32_t>(2147483647));
  EXPECT_EQ(text::parse_decimal<std::int32_t>("2147483648"), std::nullopt);
}

TEST(DecimalTest, TakeConsumesOnlyAReadNumber) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> want;
    std::string_view rest;
  };
  const Case cases[] = {
      {"12ab", 12, "ab"},
      {"12", 12, ""},
      {"ab", std::nullopt, "ab"},
      {"", std::nullopt, ""},
      {"-3", std::nullopt, "-3"},
      {"99999999999999999999x", std::nullopt, "99999999999999999999x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view s = c.text;
    EXPECT_EQ(text::take_decimal(s), c.want);
    EXPECT_EQ(s, c.rest);
  }
}

// Over digit strings of every length up to past the 64-bit limit, with signs
// and stray bytes among them, the whole-text reading agrees with the standard
// library's reader required to consume the whole text.
TEST(DecimalTest, AgreesWithTheStandardReader) {
  std::mt19937 rng(5);
  const std::string alphabet = "0123456789999+- x";
  for (int round = 0; round < 50000; ++round) {
    const std::string s = testing_support::random_text(rng, alphabet, 24);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    const std::optional<std::uint64_t> want =
        error == std::errc() && end == s.data() + s.size() ? std::optional(value) : std::nullopt;
    ASSERT_EQ(text::parse_decimal(s), want) << s;
  }
}

}  // namespace
}  // namespace brevitron
