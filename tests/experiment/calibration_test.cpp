/*
 * Tests the calibration layer end to end: parse_observed reads a CSV of day-indexed counts into
 * one sorted day/value series per column, mismatch scores model curves against those series,
 * parse_fit reads KEY=LOW:HIGH ranges, scenario_toml writes a scenario that parse_scenario must
 * read back unchanged, and fit_png and progress_png draw PNG figures. Every refusal is expected as
 * an InputError whose text names the file and, where there is one, the line. The second block
 * repeats these checks on a scenario holding three interventions, whose fields are addressed as
 * NAME.field.
 */
#include "experiment/calibration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "experiment/plan.h"

namespace experiment {
namespace {

// The input mixes a space after a comma in the header, a blank line, rows out of day order, an
// empty cell and a CRLF ending. An empty cell drops that day from its column alone, so sick keeps
// days 0 and 10 while infected keeps 0, 3 and 10, each sorted by day.
TEST(Calibration, ReadsUnevenDaysEmptyCellsAndRowsInAnyOrder) {
  const Observed o = parse_observed(
      "day,sick, infected\n"
      "10,4,9\n"
      "\n"
      "0,0,5\n"
      "3,,7.5\r\n",
      "obs.csv", 10);
  ASSERT_EQ(o.columns.size(), 2u);
  EXPECT_EQ(o.columns[0].name, "sick");
  EXPECT_EQ(o.columns[0].days, (std::vector<int>{0, 10}));
  EXPECT_EQ(o.columns[0].values, (std::vector<double>{0, 4}));
  EXPECT_EQ(o.columns[1].name, "infected");
  EXPECT_EQ(o.columns[1].days, (std::vector<int>{0, 3, 10}));
  EXPECT_EQ(o.columns[1].values, (std::vector<double>{5, 7.5, 9}));
  EXPECT_EQ(o.last_day, 10);
}

TEST(Calibration, RefusesBadDataNamingTheLineAndColumn) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "obs.csv: the data is empty"},
      {"sick,dead\n1,2\n", "obs.csv:1: the data has no \"day\" column"},
      {"day,sick,deaths\n0,1,2\n", "obs.csv:1: unknown column \"deaths\""},
      {"day,sick,sick\n0,1,2\n", "obs.csv:1: the column sick stands twice"},
      {"day\n0\n", "obs.csv:1: the data has no column besides \"day\""},
      {"day,sick\n", "obs.csv: the data has a header but no rows"},
      {"day,sick\n0,abc\n", "obs.csv:2: sick must be a number (got \"abc\")"},
      {"day,sick\n0,nan\n", "obs.csv:2: sick must be a number"},
      {"day,sick\n0,-1\n", "obs.csv:2: sick must be a count, not negative (got -1)"},
      {"day,sick\n1.5,1\n", "obs.csv:2: day must be a whole number of days from 0"},
      {"day,sick\n-1,1\n", "obs.csv:2: day must be a whole number"},
      {"day,sick\n0,1\n21,1\n", "obs.csv:3: day 21 is beyond the scenario's 20 days"},
      {"day,sick\n0,1\n0,2\n", "obs.csv:3: day 0 stands twice (also on line 2)"},
      {"day,sick\n0,1,2\n", "obs.csv:2: the row has 3 values but the header 2 columns"},
      {"day,sick,dead\n0,1,\n", "obs.csv: the column dead has no values"},
  };
  for (const auto& c : cases) {
    try {
      parse_observed(c.text, "obs.csv", 20);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << c.message;
    }
  }
}

// A 100000-character cell must not flood the message: it stays under 200 characters and gives the
// value's length instead of the value.
TEST(Calibration, ALongValueIsCutInTheMessage) {
  const std::string text = "day,sick\n0," + std::string(100000, 'x') + "\n";
  try {
    parse_observed(text, "obs.csv", 20);
    FAIL();
  } catch (const InputError& e) {
    EXPECT_LT(std::string(e.what()).size(), 200u);
    EXPECT_NE(std::string(e.what()).find("(100000 characters)"), std::string::npos);
  }
}

// Model rows are indexed by day, and only observed days count. Case 2 traced: sick compares day 0
// (|1 - 2| = 1) and day 2 (|6 - 4| = 2), and 3 / 4 gives 0.75. In case 3 dead adds |0 - 0| + |1 -
// 0| + |3 - 0| = 4 on days 0, 2 and 3, so the total is 4.75. Case 4 weighs these by 2 and 0.5,
// giving 1.5 + 2 = 3.5, and a weight of 0 leaves that term at 0.
TEST(Calibration, MismatchIsTheWeightedScaledSumOfAbsoluteDifferences) {
  const Observed o = parse_observed("day,sick,dead\n0,2,0\n2,4,0\n3,,0\n", "obs.csv", 5);
  const struct {
    std::vector<std::vector<double>> model;
    std::vector<double> weights;
    double total, sick, dead;
  } cases[] = {
      // sick: (|2 - 2| + |4 - 4|) / 4; dead: all zeros, scaled by 1.
      {{{2, 9, 4, 9}, {0, 0, 0, 0}}, {1, 1}, 0, 0, 0},
      {{{1, 0, 6, 0}, {0, 0, 0, 0}}, {1, 1}, 0.75, 0.75, 0},
      {{{1, 0, 6, 0}, {0, 0, 1, 3}}, {1, 1}, 4.75, 0.75, 4},
      {{{1, 0, 6, 0}, {0, 0, 1, 3}}, {2, 0.5}, 3.5, 1.5, 2},
      {{{1, 0, 6, 0}, {0, 0, 1, 3}}, {0, 1}, 4, 0, 4},
  };
  for (const auto& c : cases) {
    const Mismatch m = mismatch(o, c.model, c.weights);
    EXPECT_DOUBLE_EQ(m.total, c.total);
    ASSERT_EQ(m.terms.size(), 2u);
    EXPECT_DOUBLE_EQ(m.terms[0], c.sick);
    EXPECT_DOUBLE_EQ(m.terms[1], c.dead);
  }
}

// Compared with EXPECT_EQ rather than a tolerance, so writing values through number() and parsing
// them back must lose nothing; the days run 0 to 4 against a 4-day scenario.
TEST(Calibration, AModelsOwnMeanHasNoMismatch) {
  const std::vector<double> mean{0, 1.5, 3.25, 7, 4.5};
  std::string text = "day,infected\n";
  for (std::size_t d = 0; d < mean.size(); ++d)
    text += std::to_string(d) + "," + number(mean[d]) + "\n";
  const Observed o = parse_observed(text, "own.csv", 4);
  EXPECT_EQ(mismatch(o, {mean}, {1}).total, 0.0);
}

// Ranges are checked against each parameter's own bounds, and the messages show both a closed
// bound [0, 100] and an open one (0, 10000000]. A boolean parameter takes no range, an equal or
// reversed range is empty, and a whole-valued parameter needs at least one integer inside its
// range.
TEST(Calibration, RefusesBadRanges) {
  const struct {
    const char* spec;
    const char* message;
  } cases[] = {
      {"carrier_percent", "write it KEY=LOW:HIGH"},
      {"carrier_percent=1", "write it KEY=LOW:HIGH"},
      {"carrier_persent=1:2", "unknown parameter"},
      {"same_speed=0:1", "same_speed is true or false, not a number"},
      {"carrier_percent=a:2", "LOW and HIGH must be numbers"},
      {"carrier_percent=5:5", "the range 5:5 is empty"},
      {"carrier_percent=6:5", "the range 6:5 is empty"},
      {"carrier_percent=1:101", "is not inside the parameter's range [0, 100]"},
      {"carrier_percent=-1:5", "is not inside the parameter's range"},
      {"width=0:10", "is not inside the parameter's range (0, 10000000]"},
      {"persons=10.2:10.8", "holds no whole number"},
  };
  for (const auto& c : cases) {
    try {
      parse_fit(c.spec);
      ADD_FAILURE() << "accepted: " << c.spec;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << c.message;
    }
  }
  // Spaces around '=' and ':' are allowed, and whole follows the parameter and not the written
  // numbers: width stays fractional even though 2e3 is an integer.
  const FitRange f = parse_fit("persons = 100 : 500");
  EXPECT_EQ(f.key, "persons");
  EXPECT_EQ(f.low, 100);
  EXPECT_EQ(f.high, 500);
  EXPECT_TRUE(f.whole);
  EXPECT_FALSE(parse_fit("width=0.5:2e3").whole);
}

// The largest 64-bit seed shows the seed is not narrowed on its way through the text, and pi to 16
// digits checks that doubles survive. A two-line comment must become one "# " line each at the
// very start of the text, which rfind with position 0 tests.
TEST(Calibration, TheFittedScenarioReadsBackAsTheSameSet) {
  Scenario s;
  apply_set(s, "persons=321");
  apply_set(s, "carrier_percent=3.141592653589793");
  apply_set(s, "same_speed=true");
  const std::string text = scenario_toml(s, 7, 18446744073709551615ull, "fitted\nby a test");
  EXPECT_EQ(text.rfind("# fitted\n# by a test\n", 0), 0u);
  const Scenario back = parse_scenario(text, "best.toml");
  EXPECT_EQ(back.base, s.base);
  EXPECT_EQ(back.replicates, 7);
  EXPECT_EQ(back.seed, 18446744073709551615ull);
  EXPECT_TRUE(back.sweeps.empty());
}

// Both columns get a band of three equal-length series. Bytes 1 to 3 of a PNG read "PNG", and its
// header stores the width at offset 16 and the height at offset 20, so two panels stacked give
// twice figure_height.
TEST(Calibration, FiguresAreDrawn) {
  const Observed o = parse_observed("day,sick,infected\n0,1,2\n2,3,5\n", "obs.csv", 3);
  const Band b{{0, 1, 2, 3}, {0, 0.5, 1, 2}, {0, 2, 3, 4}};
  const std::string fit = fit_png(o, {b, b}, "a test");
  ASSERT_GT(fit.size(), 8u);
  EXPECT_EQ(fit.substr(1, 3), "PNG");
  // Two panels, one below the other.
  const auto be32 = [&fit](std::size_t at) {
    // PNG stores these fields big-endian, so the first byte is the highest.
    return (static_cast<unsigned char>(fit[at]) << 24) |
           (static_cast<unsigned char>(fit[at + 1]) << 16) |
           (static_cast<unsigned char>(fit[at + 2]) << 8) | static_cast<unsigned char>(fit[at + 3]);
  };
  EXPECT_EQ(be32(16), static_cast<unsigned>(figure_width));
  EXPECT_EQ(be32(20), static_cast<unsigned>(2 * figure_height));
  // progress_png needs only a series of values and must also give a PNG.
  EXPECT_EQ(progress_png({3, 1, 2}).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace experiment

namespace experiment {
namespace {

// The isolate table has no name, so its fields go by its kind, "isolate"; the vaccinate table is
// reached as "old". The distance table sets on_above but no off_below.
const char* const with_interventions = R"(persons = 100
days = 20

[[intervention]]
kind = "isolate"
start = 3
find = 0.5
max_days = 10

[[intervention]]
kind = "vaccinate"
name = "old"
ages = [60, 120]
doses = 5
order = "random"
efficacy = 0.7

[[intervention]]
kind = "distance"
measure = "infected"
on_above = 0.1
min_days = 3
share = 0.25
)";

// Given a scenario, parse_fit resolves NAME.field against its interventions and still takes plain
// parameters. find is fractional while doses is whole.
TEST(Calibration, FitsTheFieldsOfTheScenarioInterventions) {
  const Scenario s = parse_scenario(with_interventions, "s.toml");
  const FitRange find = parse_fit(s, "isolate.find=0.2:0.8");
  EXPECT_EQ(find.key, "isolate.find");
  EXPECT_FALSE(find.whole);
  EXPECT_TRUE(parse_fit(s, "old.doses=1:20").whole);
  EXPECT_EQ(parse_fit(s, "carrier_percent=1:2").key, "carrier_percent");

  // Each field keeps its own bounds (find from 0 to 1), and an unknown intervention name is
  // refused with the range quoted.
  const struct {
    const char* spec;
    const char* message;
  } cases[] = {
      {"nobody.find=0:1", "--fit nobody.find: the range 0:1 does not fit"},
      {"isolate.finds=0:1", "unknown field \"finds\""},
      {"isolate.find=0.5:2", "find must be from 0 to 1 (got 2)"},
      {"isolate.find=0.8:0.2", "the range 0.8:0.2 is empty"},
      {"old.doses=1.2:1.8", "holds no whole number"},
  };
  for (const auto& c : cases) {
    try {
      parse_fit(s, c.spec);
      ADD_FAILURE() << "accepted: " << c.spec;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << c.message;
    }
  }

  // The measures are columns of a scenario with interventions only.
  const Observed o = parse_observed("day,isolated,vaccinated\n0,0,0\n5,3,10\n", "obs.csv", 20);
  // isolated and vaccinated are accepted as observed columns only when the scenario has
  // interventions; a plain scenario refuses them.
  EXPECT_NO_THROW(check_columns(s, o));
  try {
    check_columns(parse_scenario("persons = 100\n", "plain.toml"), o);
    FAIL();
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("isolated is a measure of interventions"),
              std::string::npos);
  }
}

// Writing the reread scenario again must give the same text. off_below was never written in the
// source and comes back as 0.05, half of on_above.
TEST(Calibration, TheFittedScenarioKeepsItsInterventions) {
  Scenario s = parse_scenario(with_interventions, "s.toml");
  apply_set(s, "isolate.find=0.125");
  const std::string text = scenario_toml(s, 3, 11, "");
  const Scenario back = parse_scenario(text, "best.toml");
  ASSERT_EQ(back.interventions.size(), 3u);
  EXPECT_EQ(scenario_toml(back, 3, 11, ""), text);
  EXPECT_EQ(back.interventions[0].find, 0.125);
  EXPECT_EQ(back.interventions[0].start, 3);
  EXPECT_EQ(back.interventions[0].max_days, 10);
  EXPECT_EQ(back.interventions[1].name, "old");
  EXPECT_EQ(back.interventions[1].min_age, 60);
  EXPECT_EQ(back.interventions[1].order, rizuze::DoseOrder::random);
  EXPECT_EQ(back.interventions[1].efficacy, 0.7);
  ASSERT_TRUE(back.interventions[2].trigger.has_value());
  EXPECT_EQ(back.interventions[2].trigger->measure, rizuze::TriggerMeasure::infected);
  EXPECT_EQ(back.interventions[2].trigger->off_below, 0.05);
  EXPECT_EQ(back.interventions[2].trigger->min_days, 3);
  EXPECT_EQ(back.interventions[2].share, 0.25);
}

}  // namespace
}  // namespace experiment
