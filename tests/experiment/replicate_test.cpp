/*
 * Checks that a replicate's log becomes one count per whole day, and that run_replicate writes
 * set-N/rep-K log and population files. A replicate must give the same files and results whatever
 * ran before it in the process. Its peak and attack rate must agree with the counts it logged.
 */
#include "experiment/replicate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "rizuze/startup.h"

namespace experiment {
namespace {

namespace fs = std::filesystem;

// Builds a Stat with only Healthy set and every other state zero.
stats::Stat healthy(std::int64_t n) {
  stats::Stat c{};
  c[rizuze::Healthy] = n;
  return c;
}

TEST(Replicate, DailyCountsAreTheCountsInForceAtEachWholeDay) {
  const std::vector<rizuze::LogEntry> log = {{0.0, healthy(10)},
                                             {0.5, healthy(9)},
                                             {0.7, healthy(8)},
                                             {2.0, healthy(7)},
                                             {3.9, healthy(6)}};
  // A horizon of 4.5 gives days 0 through 4. Each day takes the last entry at or before it: day 1
  // sees 0.7 (8), day 2 the entry exactly at 2.0 (7), day 3 still 7, day 4 the entry at 3.9 (6).
  const std::vector<stats::Stat> daily = daily_counts(log, 4.5);
  ASSERT_EQ(daily.size(), 5u);  // days 0 to 4
  const std::int64_t expected[] = {10, 8, 7, 7, 6};
  for (std::size_t d = 0; d < daily.size(); ++d) EXPECT_EQ(daily[d][rizuze::Healthy], expected[d]);
}

std::string read(const fs::path& p) {
  // Reading in binary keeps the bytes as written, so files can be compared exactly.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReplicateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running at once from sharing files.
    // Each set writes under set-<number>, so both set folders are made first.
    dir_ = fs::temp_directory_path() / ("replicate-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "set-1");
    fs::create_directories(dir_ / "set-2");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    rizuze::reset(1);
  }
  fs::path dir_;
};

// What one replicate leaves in the process (person ids, draws, parameters, the debug
// flag, the warning threshold) does not reach the next: a replicate run after another
// gives what it gives first.
TEST_F(ReplicateRun, AReplicateDoesNotDependOnWhatRanBefore) {
  ParameterSet b;
  b.number = 1;
  b.parameters.persons = 200;
  b.parameters.days = 12;
  // Set a differs from b in most parameters and runs with another seed, so it leaves as much
  // different process state as possible before b runs again.
  ParameterSet a;
  a.number = 2;
  a.parameters.persons = 300;
  a.parameters.carrier_percent = 40;
  a.parameters.range = 15;
  a.parameters.dt = 37;
  a.parameters.days = 7;
  a.parameters.decay_days = 30;

  const RunResult first = run_replicate(b, 1, 99, dir_);
  const std::string log = read(dir_ / "set-1/rep-1-log.csv");
  const std::string pop = read(dir_ / "set-1/rep-1-pop.csv");
  ASSERT_FALSE(log.empty());
  run_replicate(a, 1, 7, dir_);
  // Debug is switched on only before the repeat, so a result that depends on the flag would differ
  // from the first run.
  rizuze::set_debug(true);
  const RunResult again = run_replicate(b, 1, 99, dir_);

  EXPECT_EQ(read(dir_ / "set-1/rep-1-log.csv"), log);
  EXPECT_EQ(read(dir_ / "set-1/rep-1-pop.csv"), pop);
  EXPECT_EQ(again.final_counts, first.final_counts);
  EXPECT_EQ(again.daily, first.daily);
  EXPECT_EQ(again.peak_infected, first.peak_infected);
  EXPECT_EQ(again.peak_day, first.peak_day);
  EXPECT_EQ(again.attack_rate, first.attack_rate);
  // days = 12 gives 13 daily counts, days 0 through 12, and the final counts must account for all
  // 200 persons.
  EXPECT_EQ(first.daily.size(), 13u);
  EXPECT_EQ(stats::fields_total(first.final_counts), 200);
}

TEST_F(ReplicateRun, PeakAndAttackRateFollowTheLog) {
  ParameterSet s;
  s.parameters.persons = 400;
  s.parameters.days = 30;
  s.parameters.carrier_percent = 10;
  const RunResult r = run_replicate(s, 1, 3, dir_);
  std::int64_t peak = 0;
  // The largest whole-day count is only a lower bound, since counts between whole days can be
  // higher.
  for (const stats::Stat& c : r.daily) peak = std::max(peak, infected(c));
  EXPECT_GE(r.peak_infected, peak) << "the peak is over every logged moment, not only whole days";
  EXPECT_GT(r.peak_day, 0.0);
  // carrier_percent 10 infects a tenth of the persons at the start, so the attack rate starts at
  // 0.1.
  EXPECT_GE(r.attack_rate, 0.1) << "the first carriers count";
  EXPECT_LE(r.attack_rate, 1.0);

  // Without carriers nobody can be infected, and half the persons start dead.
  ParameterSet none;
  none.parameters.persons = 50;
  none.parameters.days = 2;
  none.parameters.carrier_percent = 0;
  none.parameters.alive_percent = 50;
  const RunResult calm = run_replicate(none, 1, 3, dir_);
  EXPECT_EQ(calm.attack_rate, 0.0) << "persons created dead were never infected";
  EXPECT_EQ(calm.peak_infected, 0);
}

}  // namespace
}  // namespace experiment
