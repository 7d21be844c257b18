/*
 * Checks that parse_seed accepts only unsigned decimal text, optionally wrapped in whitespace, up
 * to the largest 64-bit value, and refuses everything else. It also checks that the seed returned
 * by seed_from_system replays the same draws when passed back to seed.
 */
#include "random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rizuze {
namespace {

TEST(ParseSeed, TakesDecimalIntegersOfTheWholeRangeWithSpacesAround) {
  const struct {
    std::string text;
    std::uint64_t seed;
  } good[] = {
      {"0", 0},
      {"7", 7},
      {"007", 7},
      {" 7 ", 7},
      {"\t42\n", 42},
      {"18446744073709551615", 18446744073709551615ULL},
      {"  18446744073709551615  ", 18446744073709551615ULL},
  };
  // Each accepted text must give exactly the listed value, so leading zeros and surrounding
  // spaces, tabs or newlines are dropped and do not change the number.
  for (const auto& c : good) {
    const auto s = parse_seed(c.text);
    ASSERT_TRUE(s.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*s, c.seed) << '"' << c.text << '"';
  }
}

TEST(ParseSeed, RefusesEverythingElse) {
  const std::vector<std::string> bad = {
      "",
      "   ",
      "abc",
      "7abc",
      "7.5",
      "7.",
      "1e3",
      "0x10",
      "-7",
      "-0",
      "+7",
      "7 7",
      "18446744073709551616",     // 2^64
      "99999999999999999999",     // 20 digits, beyond 2^64
      "12345678901234567890123",  // 23 digits
      std::string("7\0", 2),      // an embedded NUL after the digits
      "\xd9\xa3",                 // an Arabic-Indic digit three
  };
  // Signs, other bases, decimals, exponents, inner spaces, bytes after the digits and values from
  // 2^64 upward are all refused.
  for (const auto& text : bad) EXPECT_FALSE(parse_seed(text).has_value()) << '"' << text << '"';
}

// The seed reported for a run seeded from the system repeats its draws.
TEST(Seed, TheSeedDrawnFromTheSystemRepeatsTheDraws) {
  // seed_from_system seeds the generator itself and reports the seed it used, so the twenty draws
  // after it come from s, and calling seed(s) must replay them.
  const std::uint64_t s = seed_from_system();
  std::vector<int> first;
  for (int i = 0; i < 20; ++i) first.push_back(random_int(1000000));
  seed(s);
  std::vector<int> again;
  for (int i = 0; i < 20; ++i) again.push_back(random_int(1000000));
  EXPECT_EQ(first, again);
}

}  // namespace
}  // namespace rizuze
