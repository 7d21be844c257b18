/*
 * Checks how a scenario's sweeps expand into numbered parameter sets, that every expanded set is
 * checked against the relations between parameters, that an oversized expansion is refused, and
 * that replicate seeds follow from the base seed and replicate number alone. Sweeps are added with
 * apply_sweep and turned into sets by expand, which throws InputError on any bad set.
 */
#include "experiment/plan.h"

#include <gtest/gtest.h>

#include <set>

namespace experiment {
namespace {

TEST(Plan, SweepsMultiplyTheSetsAndTheLastVariesFastest) {
  Scenario s;
  s.base.persons = 50;
  // Two values of range times three of carrier_percent give 2 × 3 = 6 sets, numbered from 1. The
  // sweep applied last varies fastest, so index 4 (set 5) is range 10 with carrier_percent 5. The
  // unswept persons = 50 is copied into each set.
  apply_sweep(s, "range=5,10");
  apply_sweep(s, "carrier_percent=1,5,10");
  const std::vector<ParameterSet> sets = expand(s);
  ASSERT_EQ(sets.size(), 6u);
  const struct {
    double range, carrier;
  } expected[] = {{5, 1}, {5, 5}, {5, 10}, {10, 1}, {10, 5}, {10, 10}};
  for (std::size_t k = 0; k < sets.size(); ++k) {
    EXPECT_EQ(sets[k].number, static_cast<int>(k) + 1);
    EXPECT_EQ(sets[k].parameters.range, expected[k].range);
    EXPECT_EQ(sets[k].parameters.carrier_percent, expected[k].carrier);
    EXPECT_EQ(sets[k].parameters.persons, 50);
  }
  EXPECT_EQ(sets[4].label(), "range = 10, carrier_percent = 5");
}

TEST(Plan, WithoutSweepsThereIsOneSetOfTheBaseValues) {
  Scenario s;
  s.base.days = 3;
  const std::vector<ParameterSet> sets = expand(s);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].parameters, s.base);
  // With nothing swept, the label lists no swept values and is empty.
  EXPECT_EQ(sets[0].label(), "");
}

TEST(Plan, ASetThatBreaksARelationIsRefusedWithItsValues) {
  Scenario s;
  // Set 1 (peak_days 5) passes. Set 2 breaks the rule against the default decay_days of 15, and
  // the error names set 2 with its swept values.
  apply_sweep(s, "peak_days=5,20");
  try {
    expand(s);
    ADD_FAILURE();
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "set 2 (peak_days = 20): decay_days must be more than peak_days (got 15 and 20)");
  }
}

TEST(Plan, TooManySetsAreRefusedBeforeAnyIsMade) {
  Scenario s;
  std::string many = "persons=";
  // Three sweeps of 1000, 1000 and 2 values make 2,000,000 sets, which expand must refuse.
  for (int k = 1; k <= 1000; ++k) many += (k > 1 ? "," : "") + std::to_string(k);
  apply_sweep(s, many);
  // substr(8) drops the 8 characters of "persons=", so dt reuses the same 1000 values.
  apply_sweep(s, "dt=" + many.substr(8));
  apply_sweep(s, "walk_duration_base=1,2");
  EXPECT_THROW(expand(s), InputError);
}

TEST(Plan, ReplicateSeedsDependOnTheBaseAndTheReplicateAlone) {
  std::set<std::uint64_t> seen;
  // Four bases times 100 replicates must give 400 distinct seeds. The bases include 0 and the
  // largest 64-bit value, and each call with the same arguments must repeat its result.
  for (std::uint64_t base : {0ull, 1ull, 2ull, 18446744073709551615ull})
    for (int k = 1; k <= 100; ++k) {
      EXPECT_EQ(replicate_seed(base, k), replicate_seed(base, k));
      seen.insert(replicate_seed(base, k));
    }
  EXPECT_EQ(seen.size(), 400u) << "neighbouring bases and replicates share no seed";
}

}  // namespace
}  // namespace experiment
