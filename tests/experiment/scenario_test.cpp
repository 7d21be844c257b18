/*
 * Checks reading a TOML scenario into base parameters, sweeps in file order, and optional
 * replicates and seed. Every refusal is an InputError whose message starts with the file name and
 * line, and a column where the TOML text itself is at fault. It also checks that --set and --sweep
 * options override the file, that seeds parse as 64-bit decimals, and that the example scenarios
 * in the scenarios folder read.
 */
#include "experiment/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace experiment {
namespace {

using rizuze::ParameterValue;

TEST(Scenario, ReadsParametersSweepsInFileOrderAndTheExperimentTable) {
  // carrier_percent is both set and swept here: the base keeps 2.5 and the sweep is held apart. An
  // integer is accepted for the real parameter width.
  const Scenario s = parse_scenario(R"(
# a town
persons = 2000
carrier_percent = 2.5
same_speed = true
width = 1500          # an integer for a real parameter

[sweep]
range = [10, 20]
carrier_percent = [1, 5, 10]

[experiment]
replicates = 4
seed = 42
)",
                                    "town.toml");
  EXPECT_EQ(s.base.persons, 2000);
  EXPECT_EQ(s.base.carrier_percent, 2.5);
  EXPECT_TRUE(s.base.same_speed);
  EXPECT_EQ(s.base.width, 1500.0);
  ASSERT_EQ(s.sweeps.size(), 2u);
  EXPECT_EQ(s.sweeps[0].key, "range");  // as in the file, not by name
  EXPECT_EQ(s.sweeps[1].key, "carrier_percent");
  // Swept values keep the type they were written with, here 64-bit integers rather than reals.
  EXPECT_EQ(s.sweeps[1].values,
            (std::vector<ParameterValue>{std::int64_t{1}, std::int64_t{5}, std::int64_t{10}}));
  EXPECT_EQ(s.replicates, 4);
  EXPECT_EQ(s.seed, 42u);
}

TEST(Scenario, AnEmptyFileIsTheDefaults) {
  const Scenario s = parse_scenario("", "empty.toml");
  EXPECT_EQ(s.base, rizuze::Parameters{});
  EXPECT_TRUE(s.sweeps.empty());
  // replicates and seed are optional, and stay unset when the file gives none.
  EXPECT_FALSE(s.replicates);
  EXPECT_FALSE(s.seed);
}

// Each bad input is refused with a message naming the file, line and key.
TEST(Scenario, BadFilesSayWhereAndWhy) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"persons = 10\ncarier_percent = 5\n",
       "s.toml:2: unknown parameter \"carier_percent\" (did you mean \"carrier_percent\"?)"},
      {"carrier_percent = 150\n",
       "s.toml:1: carrier_percent must be a number from 0 to 100 (got 150)"},
      {"persons = \"many\"\n", "s.toml:1: persons must be a whole number (got \"many\")"},
      {"persons = 2.5\n", "s.toml:1: persons must be a whole number from 0 to 100000000 (got 2.5)"},
      {"same_speed = 1\n", "s.toml:1: same_speed must be true or false (got 1)"},
      {"width = [1, 2]\n", "s.toml:1: width must be a number (got an array)"},
      {"\n[sweep]\ncarrier_percent = []\n", "s.toml:3: the sweep of carrier_percent is empty"},
      {"[sweep]\ncarrier_percent = 5\n",
       "s.toml:2: the sweep of carrier_percent must be a list of values, as in carrier_percent = "
       "[1, 2, 3]"},
      {"[sweep]\ncarrier_percent = [1, 200]\n",
       "s.toml:2: carrier_percent must be a number from 0 to 100 (got 200)"},
      {"[sweep]\ncarrier_percent = [1, 1.0]\n", "s.toml:2: carrier_percent is swept over 1 twice"},
      {"[sweep]\ncolour = [1]\n", "s.toml:2: unknown parameter \"colour\""},
      {"[experiment]\nreplicates = 0\n",
       "s.toml:2: replicates must be a whole number from 1 to 1000000 (got 0)"},
      {"[experiment]\nseed = -7\n",
       "s.toml:2: seed must be an integer from 0 to 18446744073709551615 (got -7)"},
      {"[experiment]\njobs = 2\n",
       "s.toml:2: unknown key \"jobs\" in [experiment] (it takes replicates and seed)"},
      {"[plot]\nx = 1\n",
       "s.toml:1: unknown table [plot] (a scenario has [sweep] and [experiment])"},
      {"persons = \n", nullptr},  // a TOML syntax error: toml++'s own words, after file:line:column
  };
  for (const auto& c : cases) {
    try {
      parse_scenario(c.text, "s.toml");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      // A TOML syntax error has the parser's own wording, so only its start with file and line is
      // checked.
      if (c.message != nullptr)
        EXPECT_EQ(std::string(e.what()), c.message);
      else
        EXPECT_EQ(std::string(e.what()).rfind("s.toml:1:", 0), 0u) << e.what();
    }
  }
}

// Files that made the TOML parser break its own assumptions (an assertion, or undefined
// behaviour in its Unicode tables), found by fuzzing: each is refused with a message
// that says where.
TEST(Scenario, FilesThatBrokeTheTomlParserAreRefused) {
  // These messages add a 1-based column: in "persons = 10" followed by non-ASCII bytes, the twelve
  // ASCII characters put the first such byte at column 13.
  const struct {
    std::string text;
    const char* starts;  // the message's beginning
  } cases[] = {
      {"[\n", "s.toml:1:2: "},
      {" [\n[", "s.toml:1:3: "},
      {"o=[}", "s.toml:1:4: "},
      {"\xC3\xA9 = 1\n", "s.toml:1:1: a character beyond ASCII (only comments may hold one)"},
      {"persons = 10\xC3\xA9\n", "s.toml:1:13: a character beyond ASCII"},
      {"0=-\"\xCF\xB8", "s.toml:1:5: a character beyond ASCII"},
      {"\xEF\xBB\xA0", "s.toml:1:1: a character beyond ASCII"},
      {"x = \"#\xC3\xA9\"\n", "s.toml:1:7: a character beyond ASCII"},
  };
  for (const auto& c : cases) {
    try {
      parse_scenario(c.text, "s.toml");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.starts, 0), 0u) << e.what();
    }
  }
  // Comments, and a byte-order mark before the first line, may hold any character.
  const Scenario s = parse_scenario(
      "\xEF\xBB\xBF# \xC3\xA9t\xC3\xA9\npersons = 10  # caf\xC3\xA9 \"\npeak_days = 5 # '''\n",
      "s.toml");
  EXPECT_EQ(s.base.persons, 10);
  EXPECT_EQ(s.base.peak_days, 5.0);
}

TEST(Scenario, ASeedBeyondTomlIntegersMayBeWrittenAsAString) {
  // TOML integers are signed 64-bit, so the largest unsigned seed can only be written as a quoted
  // string.
  EXPECT_EQ(parse_scenario("[experiment]\nseed = \"18446744073709551615\"\n", "s").seed,
            18446744073709551615u);
}

TEST(Scenario, AFileThatCannotBeReadIsNamedWithTheReason) {
  // A folder opens as a file does: it must not pass for an empty scenario.
  const std::string folder = ::testing::TempDir();
  // Each message is the path, a colon and the system's reason for the failed read.
  const std::pair<std::string, std::string> cases[] = {
      {"/no/such/scenario.toml", "/no/such/scenario.toml: No such file or directory"},
      {folder, folder + ": Is a directory"},
  };
  for (const auto& [path, message] : cases) {
    try {
      read_scenario(path);
      ADD_FAILURE() << path << " was read";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(Scenario, CommandLineSetsAndSweepsOverrideTheFile) {
  Scenario s = parse_scenario("persons = 10\n[sweep]\nrange = [5, 10]\ndays = [1, 2]\n", "s");
  apply_set(s, "persons=30");
  // Setting a swept key fixes it and drops its sweep, so range is no longer swept.
  apply_set(s, "range=7");       // fixes a swept parameter
  // A new sweep of an already swept key takes that sweep's place in the order, and a new key is
  // added at the end.
  apply_sweep(s, "days=3,4,5");  // replaces the file's sweep in its place
  apply_sweep(s, "carrier_percent=1,2");
  EXPECT_EQ(s.base.persons, 30);
  EXPECT_EQ(s.base.range, 7.0);
  ASSERT_EQ(s.sweeps.size(), 2u);
  EXPECT_EQ(s.sweeps[0].key, "days");
  EXPECT_EQ(s.sweeps[0].values.size(), 3u);
  EXPECT_EQ(s.sweeps[1].key, "carrier_percent");
}

TEST(Scenario, BadOptionsSayWhichOptionAndWhy) {
  const struct {
    bool sweep;
    const char* text;
    const char* message;
  } cases[] = {
      {false, "persons", "--set persons: expected KEY=VALUE"},
      {false, "=5", "--set =5: expected KEY=VALUE"},
      {false, "persons=abc", "--set persons=abc: persons must be a whole number (got \"abc\")"},
      {false, "carrier_percent=101",
       "--set carrier_percent=101: carrier_percent must be a number from 0 to 100 (got 101)"},
      {false, "colour=red", "--set colour=red: unknown parameter \"colour\""},
      {true, "carrier_percent=", "--sweep carrier_percent=: the list of values is empty"},
      {true, "carrier_percent=1,,2", "--sweep carrier_percent=1,,2: an empty value in the list"},
      {true, "carrier_percent=1,1",
       "--sweep carrier_percent=1,1: carrier_percent is swept over 1 twice"},
      {true, "same_speed=true,maybe",
       "--sweep same_speed=true,maybe: same_speed must be true or false (got \"maybe\")"},
  };
  for (const auto& c : cases) {
    Scenario s;
    try {
      c.sweep ? apply_sweep(s, c.text) : apply_set(s, c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(Scenario, SeedsAreDecimalIntegersThatFit64Bits) {
  EXPECT_EQ(parse_seed("0"), 0u);
  EXPECT_EQ(parse_seed("18446744073709551615"), 18446744073709551615u);
  // parse_seed returns no value for anything but plain decimal digits up to the largest 64-bit
  // value. It refuses a sign, a space, hex, a fraction and 18446744073709551616, which is one past
  // that value.
  for (const char* bad : {"", "-7", "+7", "7abc", "7.5", "0x10", "18446744073709551616",
                          "12345678901234567890123", " 7", "abc"})
    EXPECT_FALSE(parse_seed(bad)) << bad;
}

// The examples that ship with the program read, and say what their comments say.
TEST(Scenario, TheShippedExamplesRead) {
  // The examples are found two folders above the test data folder.
  const std::filesystem::path dir = std::filesystem::path(RIZUZE_TEST_DATA) / "../../scenarios";
  const Scenario outbreak = read_scenario((dir / "outbreak.toml").string());
  EXPECT_EQ(outbreak.base, rizuze::Parameters{});
  EXPECT_TRUE(outbreak.sweeps.empty());

  const Scenario town = read_scenario((dir / "town.toml").string());
  EXPECT_EQ(town.base.persons, 100000);
  // The same density: persons per unit of surface.
  EXPECT_DOUBLE_EQ(town.base.persons / (town.base.width * town.base.height),
                   outbreak.base.persons / (outbreak.base.width * outbreak.base.height));

  const Scenario sweep = read_scenario((dir / "carrier_sweep.toml").string());
  ASSERT_EQ(sweep.sweeps.size(), 1u);
  EXPECT_EQ(sweep.sweeps[0].key, "carrier_percent");
  EXPECT_EQ(sweep.sweeps[0].values.size(), 3u);

  // Every file in the folder must read, not only the three checked above.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_NO_THROW(read_scenario(entry.path().string())) << entry.path();
}

}  // namespace
}  // namespace experiment
