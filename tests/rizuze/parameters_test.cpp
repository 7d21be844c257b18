/*
 * Tests the table of named model parameters: defaults, per-name ranges and error messages,
 * conversion between integer and real values, parsing and formatting of text values, the help
 * text, and checks that relate parameters to each other. set_parameter validates one value into a
 * Parameters object, set_params checks a whole object and puts it in force, params returns what is
 * in force, and reset_params goes back to the defaults. Several tests check that a value in force
 * changes what random_world, random_gender and the disease code produce.
 */
#include "rizuze/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "random.h"
#include "rizuze/construction.h"
#include "rizuze/disease.h"
#include "rizuze/startup.h"
#include "rizuze/transmission.h"

namespace rizuze {
namespace {

// Each test starts from, and leaves, the defaults in force.
class ParametersTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(1); }
  void TearDown() override { reset(1); }
};

TEST_F(ParametersTest, DefaultsAreTheModelsConstants) {
  const struct {
    const char* name;
    ParameterValue value;
  } cases[] = {
      {"persons", std::int64_t{1000}},
      {"carrier_percent", 5.0},
      {"alive_percent", 100.0},
      {"same_speed", false},
      {"width", 1000.0},
      {"height", 1000.0},
      {"range", 10.0},
      {"steps_per_day", std::int64_t{1000}},
      {"days", 100.0},
      {"dt", std::int64_t{100}},
      {"female_share", 0.5158},
      {"other_share", 0.004},
      {"health_noise", 0.1},
      {"sick_base", 0.65},
      {"critical_base", 0.85},
      {"vital_base", 0.95},
      {"excretion_rate", 0.00038},
      {"excretion_softening", 0.15},
      {"spread_factor", 3.0},
      {"cell_factor", 2.0},
      {"carrier_threshold", 0.1},
      {"infectious_load", 0.1},
      {"decay_days", 15.0},
      {"peak_days", 10.0},
      {"residual", 0.8},
  };
  for (const auto& c : cases) EXPECT_EQ(get_parameter(params(), c.name), c.value) << c.name;
  // The derived constants come out as before.
  EXPECT_EQ(excretion_spread(30.0, 2.0), (0.00038 * 4.15) * 28.0 / 4.15);
  const World w = random_world(0);
  // The spread of 30 is spread_factor 3 times range 10, and the cell width of 20 is cell_factor 2
  // times range 10, as the changed-values cases with factors 2 and 5 confirm.
  EXPECT_EQ(w.disease.spread, 30.0);
  EXPECT_EQ(w.cell_width, 20.0);
}

TEST_F(ParametersTest, TableHasOneEntryPerNameEachWithinItsRange) {
  std::set<std::string_view> names;
  for (const ParameterInfo& info : parameter_table()) {
    // Names must be unique, each entry must carry a meaning, and find_parameter must return the
    // table entry itself, not a copy.
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_FALSE(info.meaning.empty()) << info.name;
    EXPECT_EQ(find_parameter(info.name), &info);
  }
  // The defaults must pass the same checks as any set of values.
  EXPECT_NO_THROW(check_parameters(Parameters{}));
}

// A value set in force reaches the part of the model that reads it.
TEST_F(ParametersTest, ChangedValuesReachTheModel) {
  const struct {
    const char* name;
    ParameterValue value;
    // Run while only that value is in force; true when the model shows the value's effect.
    std::function<bool()> seen;
  } cases[] = {
      {"other_share", 1.0, [] { return random_gender() == Gender::other; }},
      {"female_share", 1.0,
       [] {
         for (int k = 0; k < 50; ++k)
           if (random_gender() == Gender::male) return false;
         return true;
       }},
      {"spread_factor", 2.0, [] { return random_world(0).disease.spread == 20.0; }},
      {"cell_factor", 5.0, [] { return random_world(0).cell_width == 50.0; }},
      {"excretion_rate", 0.001,
       [] { return std::fabs(excretion_spread(30.0, 2.0) - 0.001 * 28.0) < 1e-15; }},
      {"carrier_percent", 100.0,
       [] {
         const World w = random_world(20);
         return stats::get_field(Carrier, w.stats) == 20;
       }},
      {"alive_percent", 0.0,
       [] {
         const World w = random_world(20);
         return stats::get_field(Dead, w.stats) == 20;
       }},
      {"sick_base", 0.3,
       [] {
         World w = random_world(1);
         const Person& p = *w.persons.begin()[0];
         // The vital threshold must keep the same offset from vital_base 0.95 as the sick
         // threshold has from sick_base 0.3.
         const double h = 0.3 - p.sick_threshold;
         return std::fabs(p.vital_threshold - (0.95 - h)) < 1e-12;
       }},
      {"decay_days", 30.0, [] { return cov2_immunity(1000)(0).decay_days == 30.0; }},
      {"walk_duration_base", 100000,
       [] {
         // The walk's first segment is so long that it has barely begun at t = 1000.
         World w = random_world(1);
         Person& p = *w.persons.begin()[0];
         const Position start = p.pos;
         const Position later = p.motion(1000);
         return std::hypot(later.x - start.x, later.y - start.y) < 1.0;
       }},
  };
  for (const auto& c : cases) {
    // Each case starts from the defaults and sets only its own parameter.
    Parameters p;
    set_parameter(p, c.name, c.value);
    set_params(p);
    EXPECT_TRUE(c.seen()) << c.name;
    reset_params();
  }
}

TEST_F(ParametersTest, CarrierThresholdDecidesTheCourse) {
  // A Latent person whose effective load is 0.2 turns Carrier under the default
  // threshold 0.1, and stays Latent when the threshold is 0.3.
  for (const auto& [threshold, expected] : {std::pair{0.1, Carrier}, std::pair{0.3, Latent}}) {
    Parameters p;
    p.carrier_threshold = threshold;
    set_params(p);
    World w = make_world(100, 100, 1000, 10.0, {20.0, 20.0});
    Person& q = add_person(w, create_person(30, Gender::male, 0.65, 0.85, 0.95, 0.3, Latent,
                                            [](Time) { return 0.2; }));
    update_state(w, 1, q);
    EXPECT_EQ(q.state, expected) << threshold;
  }
}

TEST_F(ParametersTest, RejectedValuesSayWhy) {
  const struct {
    const char* name;
    ParameterValue value;
    const char* message;
  } cases[] = {
      {"carrier_percent", 150.0, "carrier_percent must be a number from 0 to 100 (got 150)"},
      {"carrier_percent", -0.5, "carrier_percent must be a number from 0 to 100 (got -0.5)"},
      {"persons", 2.5, "persons must be a whole number from 0 to 100000000 (got 2.5)"},
      {"persons", true, "persons must be a whole number from 0 to 100000000 (got true)"},
      {"width", 0.0, "width must be a number above 0 and at most 10000000 (got 0)"},
      {"same_speed", std::int64_t{1}, "same_speed must be true or false (got 1)"},
      {"dt", std::int64_t{0}, "dt must be a whole number from 1 to 100000000 (got 0)"},
      {"residual", NAN, "residual must be a number from 0 to 0.999 (got nan)"},
      {"carier_percent", 5.0,
       "unknown parameter \"carier_percent\" (did you mean \"carrier_percent\"?)"},
      {"colour", 5.0, "unknown parameter \"colour\""},
  };
  for (const auto& c : cases) {
    Parameters p;
    try {
      set_parameter(p, c.name, c.value);
      ADD_FAILURE() << c.name << " accepted " << format_value(c.value);
    } catch (const ParameterError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(p, Parameters{}) << "a rejected value is not stored";
  }
}

// 1e5 is a whole number, so persons takes it as 100000, while 2.5 was refused; an integer 2000 is
// taken as the real 2000.0 for width.
TEST_F(ParametersTest, WholeRealsCountAsIntegersAndIntegersAsReals) {
  Parameters p;
  set_parameter(p, "persons", 1e5);
  EXPECT_EQ(p.persons, 100000);
  set_parameter(p, "width", std::int64_t{2000});
  EXPECT_EQ(p.width, 2000.0);
}

// Each case breaks a relation between parameters rather than one range: decay_days equal to the
// default peak_days of 10, 3e6 days at 1000 steps per day, and a huge map with a tiny range.
TEST_F(ParametersTest, RelationsBetweenParametersAreChecked) {
  Parameters p;
  p.decay_days = 10.0;
  EXPECT_THROW(set_params(p), ParameterError);
  p = Parameters{};
  p.days = 3e6;  // 3e9 time units
  EXPECT_THROW(check_parameters(p), ParameterError);
  p = Parameters{};
  p.width = p.height = 1e7;
  p.range = 0.001;
  EXPECT_THROW(check_parameters(p), ParameterError);
  p = Parameters{};
  p.persons = -1;  // set directly, around set_parameter
  // set_params runs the same checks, so a value stored without set_parameter is still caught.
  EXPECT_THROW(set_params(p), ParameterError);
  EXPECT_EQ(params(), Parameters{}) << "nothing is put in force after a failed check";
}

TEST_F(ParametersTest, TextValuesReadAndWriteBack) {
  const struct {
    const char* name;
    const char* text;
    ParameterValue value;
  } ok[] = {
      {"persons", "250", std::int64_t{250}},
      {"persons", "1e5", 1e5},
      {"carrier_percent", "2.5", 2.5},
      {"same_speed", "true", true},
      {"width", "1e3", 1000.0},
  };
  for (const auto& c : ok) EXPECT_EQ(parse_value(c.name, c.text), c.value) << c.text;
  // Text must be a decimal number from its first character to its last: empty text, words,
  // trailing characters, hex, nan, inf and a leading space are refused.
  for (const char* bad : {"", "abc", "7abc", "0x10", "nan", "inf", " 5"})
    EXPECT_THROW(parse_value("persons", bad), ParameterError) << bad;
  EXPECT_THROW(parse_value("same_speed", "yes"), ParameterError);

  // Reals print with enough digits to read back the same value, as 0.1 + 0.2 shows, and 1e7 prints
  // as a plain number without an exponent.
  EXPECT_EQ(format_value(0.00038), "0.00038");
  EXPECT_EQ(format_value(1e7), "10000000");
  EXPECT_EQ(format_value(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(format_value(std::int64_t{-3}), "-3");
}

TEST_F(ParametersTest, HelpListsEveryParameterWithItsDefaultAndRange) {
  const std::string help = parameter_help();
  for (const ParameterInfo& info : parameter_table()) {
    // Matching a newline, the name and a space keeps one name from matching inside another, as
    // "days" would inside "decay_days", and requires a line before the first parameter.
    const auto line_start = help.find("\n" + std::string(info.name) + " ");
    ASSERT_NE(line_start, std::string::npos) << info.name;
    const std::string line =
        help.substr(line_start + 1, help.find('\n', line_start + 1) - line_start - 1);
    EXPECT_NE(line.find(format_value(info.default_value)), std::string::npos) << line;
    EXPECT_NE(line.find(format_range(info)), std::string::npos) << line;
    EXPECT_NE(line.find(info.meaning), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace rizuze
