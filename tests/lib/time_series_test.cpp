#include "time_series.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "capture_stdout.h"

namespace {

using time_series::Time_series;

// A series of t -> 10 t that records every elapsed time it is evaluated at.
struct Recorded {
  std::vector<int> calls;
  Time_series<double> series;

  explicit Recorded(int origin)
      : series(time_series::init<double>(
            [this](int t) {
              calls.push_back(t);
              return 10.0 * t;
            },
            origin)) {}
  Recorded(const Recorded&) = delete;
};

class TimeSeries : public testing::Test {
 protected:
  void SetUp() override { time_series::reset_warning(); }
  void TearDown() override { time_series::reset_warning(); }
};

TEST_F(TimeSeries, InitEvaluatesOnceAtElapsedZero) {
  Recorded r(1000);
  EXPECT_EQ(r.calls, std::vector<int>{0});
  EXPECT_EQ(time_series::value(r.series), 0.0);
  EXPECT_EQ(time_series::argument(r.series), 0);
  EXPECT_EQ(time_series::time(r.series), 1000);
}

TEST_F(TimeSeries, UpdateAtCurrentTimeIsFree) {
  Recorded r(1000);
  time_series::update(r.series, 1200);
  const std::string out = capture_stdout([&] {
    time_series::update(r.series, 1200);
    EXPECT_EQ(time_series::compute(r.series, 1200), 2000.0);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(r.calls, (std::vector<int>{0, 200}));
}

TEST_F(TimeSeries, UpdateRecomputesAtElapsedTime) {
  Recorded r(1000);
  EXPECT_EQ(time_series::compute(r.series, 1300), 3000.0);
  EXPECT_EQ(time_series::argument(r.series), 300);
  EXPECT_EQ(time_series::time(r.series), 1300);
  // force_update evaluates even at the current time.
  time_series::force_update(r.series, 1300);
  EXPECT_EQ(r.calls, (std::vector<int>{0, 300, 300}));
}

TEST_F(TimeSeries, DelayMessages) {
  struct Case {
    int threshold;
    int from, to;  // absolute times
    const char* expected;
  };
  const Case cases[] = {
      {500, 0, 500, ""},
      {500, 0, 501, "WARNING: long delay 501 between computations.\n"},
      {500, 100, 700, "WARNING: long delay 600 between computations.\n"},
      {10, 0, 11, "WARNING: long delay 11 between computations.\n"},
      {10, 0, 10, ""},
      {500, 100, 99, "ERROR: negative time\n"},
      // A negative threshold makes every backward step long too: the warning comes first.
      {-20, 100, 90, "WARNING: long delay -10 between computations.\nERROR: negative time\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threshold << ": " << c.from << " -> " << c.to);
    time_series::set_warning(c.threshold);
    Recorded r(0);
    capture_stdout([&] { time_series::update(r.series, c.from); });
    const std::string out = capture_stdout([&] { time_series::update(r.series, c.to); });
    EXPECT_EQ(out, c.expected);
    // Neither message stops the update.
    EXPECT_EQ(time_series::time(r.series), c.to);
    EXPECT_EQ(time_series::value(r.series), 10.0 * c.to);
  }
}

TEST_F(TimeSeries, StepBeforeOriginEvaluatesNegativeElapsedTime) {
  Recorded r(1000);
  const std::string out = capture_stdout([&] { time_series::update(r.series, 990); });
  EXPECT_EQ(out, "ERROR: negative time\n");
  EXPECT_EQ(r.calls.back(), -10);
  EXPECT_EQ(time_series::argument(r.series), -10);
  EXPECT_EQ(time_series::value(r.series), -100.0);
}

TEST_F(TimeSeries, ResetReanchorsWithoutDelayCheck) {
  Recorded r(0);
  time_series::update(r.series, 50);
  const std::string out = capture_stdout([&] { time_series::reset(r.series, 100000); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(r.calls, (std::vector<int>{0, 50, 0}));
  EXPECT_EQ(time_series::time(r.series), 100000);
  EXPECT_EQ(time_series::argument(r.series), 0);
  EXPECT_EQ(time_series::value(r.series), 0.0);
  // Back in time too.
  time_series::reset(r.series, 7);
  EXPECT_EQ(time_series::time(r.series), 7);
  EXPECT_EQ(r.series.origin, 7);
}

TEST_F(TimeSeries, NextStepsOneUnit) {
  Recorded r(40);
  time_series::update(r.series, 45);
  EXPECT_EQ(time_series::next(r.series), 60.0);  // elapsed 45 + 1 - 40
  EXPECT_EQ(time_series::time(r.series), 46);
  EXPECT_EQ(r.calls, (std::vector<int>{0, 5, 6}));
}

TEST_F(TimeSeries, SetWarningIsSharedByAllSeries) {
  Recorded a(0), b(0);
  time_series::set_warning(3);
  const std::string out = capture_stdout([&] {
    time_series::update(a.series, 4);
    time_series::update(b.series, 4);
  });
  EXPECT_EQ(out,
            "WARNING: long delay 4 between computations.\n"
            "WARNING: long delay 4 between computations.\n");
}

}  // namespace

namespace {

// A law tabulated from a function that counts its calls.
struct Counted {
  std::shared_ptr<std::vector<int>> calls = std::make_shared<std::vector<int>>();
  time_series::Law law;
  Counted()
      : law(time_series::Law::tabulated([calls = calls](int t) {
          calls->push_back(t);
          return 0.25 * t * t - 3.0;
        })) {}
};

// A tabulated law answers what its function answers, at any time, and computes each time
// once while the time keeps its place in the table; its copies share the table.
TEST(Law, TabulatedGivesTheFunctionsValuesComputedOnce) {
  Counted c;
  // 4096 apart: the same place in the table, which each takes from the other in turn.
  const std::vector<int> times = {0, 1, 100, 25000, -7, 4096, 0, 4096 + 4096, 1 - 4096, 100};
  for (int t : times) EXPECT_EQ(c.law(t), 0.25 * t * t - 3.0) << t;
  EXPECT_EQ(*c.calls, (std::vector<int>{0, 1, 100, 25000, -7, 4096, 0, 8192, -4095}));
  const time_series::Law copy = c.law;
  for (int t : {100, 25000, -7}) EXPECT_EQ(copy(t), c.law(t));
  EXPECT_EQ(c.calls->size(), 9u);  // nothing computed again
}

TEST(Law, ZeroAndGeneralLaws) {
  const time_series::Law zero;
  const time_series::Law empty = std::function<double(int)>{};
  for (int t : {-5, 0, 12345}) {
    EXPECT_EQ(zero(t), 0.0);
    EXPECT_EQ(empty(t), 0.0);
  }
  int calls = 0;
  const time_series::Law general = [&calls](int t) {
    ++calls;
    return t / 2.0;
  };
  EXPECT_EQ(general(3), 1.5);
  EXPECT_EQ(general(3), 1.5);
  EXPECT_EQ(calls, 2);  // a general law is asked every time
}

}  // namespace
