/*
 * Checks the clock helpers and the simulate driver: the lines it prints, how many steps it makes
 * and how long they are, how a later run resumes, and how Ctrl-C or a pending interrupt ends a
 * run. The fixture builds three healthy persons who never move. Person 1's agenda runs at every
 * step, recording its time and w_.last_step, and can raise SIGINT at a chosen time.
 */
#include "rizuze/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "../lib/capture_stdout.h"
#include "rizuze/construction.h"
#include "rizuze/log.h"
#include "stats.h"

namespace rizuze {
namespace {

// Splits captured output into lines without their newlines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// rfind with position 0 only matches at the start, so this keeps the lines that begin with prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(text))
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// The stats report as print_stats prints it, so expected outputs can include it verbatim.
std::string report_of(const World& w) {
  return capture_stdout([&] { stats::print_stats(w.stats); });
}

// Only the fraction of the day counts: 2.75 gives 0.75 x 24 = 18h, 0.1 gives 2.4h = 2h 24min, and
// -0.25 wraps to 18h.
TEST(Clock, TimeOfDay) {
  const struct {
    double day;
    int h, m, s;
  } cases[] = {
      {2.75, 18, 0, 0},  {0.5, 12, 0, 0}, {0.1, 2, 24, 0},
      {10.0, 0, 0, 0},   {0.0, 0, 0, 0},  {1.0 + 1.0 / 86400.0 * 3725.0, 1, 2, 5},  // 1h 2min 5sec
      {-0.25, 18, 0, 0},
  };
  for (const auto& c : cases) {
    const auto [h, m, s] = time_of_day(c.day);
    EXPECT_EQ(h, c.h) << c.day;
    EXPECT_EQ(m, c.m) << c.day;
    EXPECT_NEAR(s, c.s, 1) << c.day;  // the seconds truncate a computed value
  }
}

// intp rounds down rather than toward zero: -0.1 gives -1.
TEST(Clock, IntpIsTheFloor) {
  const struct {
    double x;
    int n;
  } cases[] = {{-0.1, -1}, {2.9, 2}, {0.0, 0}, {-3.0, -3}, {5.0, 5}, {-0.025, -1}};
  for (const auto& c : cases) EXPECT_EQ(intp(c.x), c.n) << c.x;
}

// With 1000 units a day, last_time 2750 is day 2.75, that is 18:00.
TEST(Clock, TimeoclockReadsTheWorldsDay) {
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  EXPECT_EQ(timeoclock(w), std::make_tuple(0, 0, 0));
  w.last_time = 2750;
  EXPECT_EQ(timeoclock(w), std::make_tuple(18, 0, 0));
}

// A world of three persons who never move nor fall ill: the driver's own lines are
// all that changes from one run to another. Person 1 records every step it makes.
class DriverTest : public ::testing::Test {
 protected:
  // Clears everything the agenda records, because some tests call SetUp again to start over with a
  // fresh world.
  void SetUp() override {
    seed(5);
    reset_person_counter();
    set_debug(false);
    steps_.clear();
    step_lengths_.clear();
    interrupt_at_ = -1;
    w_ = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
    for (int i = 0; i < 3; ++i)
      add_person(w_, create_person(40, Gender::male, 0.65, 0.85, 0.95, 0.4, Healthy, {}, 0, {}, {},
                                   10.0 + 30.0 * i, 50.0));
    // Person ids start at 1 after reset_person_counter, so this is the first person added.
    w_.persons.find(1)->agenda = [this](Time t) {
      steps_.push_back(t);
      step_lengths_.push_back(w_.last_step);
      // The signal arrives during a step; the tests expect simulate to finish that step and then
      // stop.
      if (t == interrupt_at_) std::raise(SIGINT);
    };
  }
  void TearDown() override { set_debug(true); }

  // A missing dt lets the driver choose the step. The captured output is returned, and simulate's
  // result is kept in completed_.
  std::string run(std::optional<int> dt, double days) {
    return capture_stdout([&] { completed_ = simulate(w_, dt, days); });
  }

  World w_;
  std::vector<Time> steps_;
  std::vector<std::optional<Time>> step_lengths_;
  Time interrupt_at_ = -1;
  bool completed_ = false;  // what the last run returned
};

// A step of 25 units is 0.025 days, or 36 min. Six days give 6000 / 25 = 240 steps plus the one at
// 0. A machine-time line comes every hundredth step: at 0, 2500 and 5000.
TEST_F(DriverTest, ALongRunPrintsMachineTimeAndDayLines) {
  const std::string out = run(25, 6.0);
  const std::string expected =
      "Time step = 36.000000 min = 0.600000 hours = 0.025000 days\n"
      "Starting a new simulation.\n"
      "  Machine time=0, Day 0, time=0h 0min 0sec.\n"
      "Simulating Day #0\n"
      "Simulating Day #1\n"
      "Simulating Day #2\n"
      "  Machine time=2500, Day 2, time=12h 0min 0sec.\n"
      "Simulating Day #3\n"
      "Simulating Day #4\n"
      "  Machine time=5000, Day 5, time=0h 0min 0sec.\n"
      "Simulating Day #5\n"
      "Simulating Day #6\n" +
      report_of(w_) + "Grid size: 6 x 6\n";
  EXPECT_EQ(out, expected);
  ASSERT_EQ(steps_.size(), 241u);
  EXPECT_EQ(steps_.front(), 0);
  EXPECT_EQ(steps_.back(), 6000);
  EXPECT_EQ(w_.last_time, 6000);
  EXPECT_EQ(w_.last_step, 25);
  EXPECT_FALSE(step_lengths_[0].has_value());  // the first step never infects anyone
}

// The default step is the duration over 1000: 100 days give 100 units, so 1001 steps, and machine
// lines every 10000.
TEST_F(DriverTest, TheDefaultRunIsAHundredDaysInStepsOfAHundred) {
  const std::string out = run(std::nullopt, 100.0);
  const auto lines = lines_of(out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Time step = 144.000000 min = 2.400000 hours = 0.100000 days");
  EXPECT_EQ(lines[1], "Starting a new simulation.");
  const auto machine = lines_starting(out, "  Machine time=");
  ASSERT_EQ(machine.size(), 11u);
  EXPECT_EQ(machine[0], "  Machine time=0, Day 0, time=0h 0min 0sec.");
  EXPECT_EQ(machine[1], "  Machine time=10000, Day 10, time=0h 0min 0sec.");
  EXPECT_EQ(machine[10], "  Machine time=100000, Day 100, time=0h 0min 0sec.");
  const auto days = lines_starting(out, "Simulating Day #");
  ASSERT_EQ(days.size(), 101u);
  for (int k = 0; k <= 100; ++k) EXPECT_EQ(days[k], "Simulating Day #" + std::to_string(k));
  EXPECT_TRUE(lines_starting(out, "Progress").empty());
  EXPECT_EQ(lines.back(), "Grid size: 6 x 6");
  ASSERT_EQ(steps_.size(), 1001u);
  for (std::size_t i = 0; i < steps_.size(); ++i) EXPECT_EQ(steps_[i], Time(100 * i));
}

// Five days give a step of 5, and one progress line every 10 steps, so "Progress 1%" comes just
// before t = 50.
TEST_F(DriverTest, ShortRunsPrintProgressInsteadOfDays) {
  const std::string out = run(std::nullopt, 5.0);
  EXPECT_EQ(lines_of(out)[0], "Time step = 7.200000 min = 0.120000 hours = 0.005000 days");
  const auto progress = lines_starting(out, "Progress ");
  ASSERT_EQ(progress.size(), 101u);
  for (int k = 0; k <= 100; ++k) EXPECT_EQ(progress[k], "Progress " + std::to_string(k) + "%");
  EXPECT_TRUE(lines_starting(out, "Simulating Day").empty());
  EXPECT_EQ(lines_starting(out, "  Machine time=").size(), 11u);  // every 500 units
  EXPECT_EQ(steps_.size(), 1001u);
  // The 1 % line comes right before the step at t = 50.
  const auto lines = lines_of(out);
  const auto at = std::find(lines.begin(), lines.end(), "Progress 1%");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at - 1), "Progress 0%");
}

// Only 51 steps: neither progress nor day lines.
TEST_F(DriverTest, ShortRunsOfFewerThanAHundredStepsShowNoProgress) {
  const std::string out = run(20, 1.0);
  EXPECT_TRUE(lines_starting(out, "Progress").empty());
  EXPECT_TRUE(lines_starting(out, "Simulating Day").empty());
  EXPECT_EQ(steps_.size(), 51u);
}

// The second run chooses its step from the full 200 days (0.2 days = 200). It resumes at 100000
// and makes 501 steps up to 200000.
TEST_F(DriverTest, ALongerRunResumesWhereTheLastOneStopped) {
  run(std::nullopt, 100.0);
  steps_.clear();
  step_lengths_.clear();
  const std::string out = run(std::nullopt, 200.0);
  const auto lines = lines_of(out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Time step = 288.000000 min = 4.800000 hours = 0.200000 days");
  EXPECT_EQ(lines[1], "Resuming simulation at time t0=100000 = 100.000000 days.");
  ASSERT_EQ(steps_.size(), 501u);
  EXPECT_EQ(steps_.front(), 100000);
  EXPECT_EQ(steps_.back(), 200000);
  EXPECT_EQ(step_lengths_.front(), 0);  // the first step repeats the last time
  EXPECT_EQ(step_lengths_.back(), 200);
  EXPECT_EQ(lines.back(), "Grid size: 6 x 6");
}

// A duration of 100 days makes one step of length 0, 100.1 days reaches exactly t0 + dt, and 50
// days makes none. All three print the request for a larger duration; 100.2 days resumes normally.
TEST_F(DriverTest, ADurationNotBeyondTheLastRunAsksForALargerOne) {
  const struct {
    double days;
    std::vector<Time> steps;
  } cases[] = {
      {100.0, {100000}},          // the same duration: one step of length 0
      {100.1, {100000, 100100}},  // tmax = t0 + dt still reaches one step further
      {50.0, {}},                 // already beyond: no step at all
  };
  for (const auto& c : cases) {
    // A fresh world for each case.
    SetUp();
    run(100, 100.0);
    steps_.clear();
    const std::string out = run(100, c.days);
    EXPECT_EQ(lines_of(out)[1],
              "Please indicate a duration larger than the previously run time t=100000.")
        << c.days;
    EXPECT_EQ(steps_, c.steps) << c.days;
    EXPECT_EQ(lines_of(out).back(), "Grid size: 6 x 6") << c.days;
  }
  SetUp();
  run(100, 100.0);
  EXPECT_EQ(lines_of(run(100, 100.2))[1],
            "Resuming simulation at time t0=100000 = 100.000000 days.");
}

// The run stops after the step at 300 and returns false. It prints the interrupt line, the report
// and the grid size, and a later run resumes from 300.
TEST_F(DriverTest, CtrlCStopsTheRunBetweenTwoStepsAndReports) {
  interrupt_at_ = 300;
  const std::string out = run(std::nullopt, 100.0);
  EXPECT_FALSE(completed_);
  EXPECT_EQ(w_.last_time, 300);
  EXPECT_EQ(steps_, (std::vector<Time>{0, 100, 200, 300}));
  const std::string tail = "Interrupted by user at t=300\n" + report_of(w_) + "Grid size: 6 x 6\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // The step that saw the interrupt was finished for every person.
  for (const Person& p : w_.population) EXPECT_EQ(p.time, 300) << p.id;

  // The request is spent: the world resumes and runs to its end.
  interrupt_at_ = -1;
  steps_.clear();
  const std::string again = run(100, 1.0);
  EXPECT_EQ(lines_of(again)[1], "Resuming simulation at time t0=300 = 0.300000 days.");
  EXPECT_EQ(steps_.back(), 1000);
  EXPECT_EQ(again.find("Interrupted"), std::string::npos);
  EXPECT_TRUE(completed_);
}

// A pending interrupt makes simulate throw "remove_option" after announcing the run, before any
// step or the grid size. It is consumed, so the next run makes its 11 steps.
TEST_F(DriverTest, AnInterruptBeforeTheFirstStepFailsWithRemoveOption) {
  interrupt_simulation();
  try {
    run(100, 1.0);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    // Ends the capture that run began and that the throw left open, keeping what was printed.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(e.what(), "remove_option");
    EXPECT_NE(out.find("Starting a new simulation.\n"), std::string::npos);
    EXPECT_EQ(out.find("Grid size"), std::string::npos);
  }
  EXPECT_TRUE(steps_.empty());
  EXPECT_FALSE(w_.last_time.has_value());
  // Nothing is left pending for the next run.
  run(100, 1.0);
  EXPECT_EQ(steps_.size(), 11u);
}

TEST_F(DriverTest, AZeroOrNegativeStepIsRefused) {
  for (int dt : {0, -100}) {
    EXPECT_THROW(run(dt, 1.0), Failure) << dt;
    // Ends the capture left open by the throw.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(steps_.empty()) << dt;
  }
}

using DriverDeathTest = DriverTest;

// After a completed run SIGINT is handled as usual again and kills the process. The threadsafe
// style runs the death test in a freshly started process.
TEST_F(DriverDeathTest, CtrlCAfterARunStillEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        run(100, 1.0);
        std::raise(SIGINT);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace rizuze
