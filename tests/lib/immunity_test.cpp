#include "immunity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Immunity, BaseCurve) {
  EXPECT_EQ(immunity::sq(-3.0), 9.0);
  EXPECT_DOUBLE_EQ(immunity::phi, 1.618033988749895);
  EXPECT_EQ(immunity::g(0.0), 0.0);
  EXPECT_NEAR(immunity::g(1.0), 0.559642, 1e-6);
  EXPECT_NEAR(immunity::g(immunity::phi), 1.0, 1e-12);
  EXPECT_NEAR(immunity::g(immunity::phi + 2.5), 0.000569, 1e-6);
  // Rising up to phi, falling beyond.
  EXPECT_LT(immunity::g(1.5), immunity::g(immunity::phi));
  EXPECT_LT(immunity::g(1.7), immunity::g(immunity::phi));
}

// The disease's profile: peak at day 10, settled by day 15, residual 0.8.
TEST(Immunity, DiseaseProfileLevels) {
  const auto level = immunity::immunity(1000, 15.0, 10.0, 0.8);
  struct Case {
    int t;
    double expected, tolerance;
  };
  const Case cases[] = {
      {0, 0.0, 0.0},       {1000, 0.0073, 1e-4}, {5000, 0.353, 1e-3},  {8000, 0.860, 1e-3},
      {10000, 1.0, 1e-12}, {11000, 0.944, 1e-3}, {12000, 0.856, 1e-3}, {15000, 0.80011, 1e-5},
      {20000, 0.8, 1e-9},  {30000, 0.8, 1e-12},
  };
  for (const Case& c : cases) EXPECT_NEAR(level(c.t), c.expected, c.tolerance) << "t = " << c.t;
}

TEST(Immunity, BranchesMeetAtThePeak) {
  const double a = immunity::phi / 10.0;
  const auto level = immunity::immunity(1000, 15.0, 10.0, 0.8);
  // Below the peak the level is exactly the rising half of g.
  for (int t : {1, 999, 4321, 9999})
    EXPECT_EQ(level(t), immunity::g((t * a) / 1000.0)) << "t = " << t;
  // From the peak on it is the residual-lifted falling half.
  const double b = 2.5 / (a * 15.0 - immunity::phi);
  for (int t : {10000, 10001, 13000}) {
    const double x = (t * a) / 1000.0;
    const double h = immunity::g(immunity::phi + (x - immunity::phi) * b);
    EXPECT_EQ(level(t), (1.0 - 0.8) * (h + 0.8 / (1.0 - 0.8))) << "t = " << t;
  }
}

TEST(Immunity, DaysScaleWithStepsPerDay) {
  const auto fine = immunity::immunity(1000, 15.0, 10.0, 0.8);
  const auto coarse = immunity::immunity(10, 15.0, 10.0, 0.8);
  for (int day : {1, 5, 10, 12, 15}) EXPECT_NEAR(coarse(day * 10), fine(day * 1000), 1e-12);
}

TEST(Immunity, MakeAnchorsTheCurveAtItsOrigin) {
  auto p = immunity::make(1000, 15.0, 10.0, 0.8, 5000);
  EXPECT_EQ(p.residual, 0.8);
  EXPECT_EQ(p.decay_days, 15.0);
  EXPECT_EQ(p.peak_days, 10.0);
  EXPECT_EQ(time_series::time(p.curve), 5000);
  EXPECT_EQ(time_series::value(p.curve), 0.0);
  time_series::update(p.curve, 5000 + 10000);
  EXPECT_NEAR(time_series::value(p.curve), 1.0, 1e-12);
  time_series::update(p.curve, 5000 + 10000 + 400);  // within the default warning threshold
  EXPECT_LT(time_series::value(p.curve), 1.0);
}

TEST(Immunity, NoneIsZeroEverywhere) {
  auto p = immunity::none(300);
  EXPECT_EQ(p.residual, 0.0);
  EXPECT_EQ(p.decay_days, 0.0);
  EXPECT_EQ(p.peak_days, 0.0);
  EXPECT_EQ(time_series::time(p.curve), 300);
  for (int t : {0, 299, 300, 301, 1000000}) EXPECT_EQ(p.curve.function(t), 0.0) << "t = " << t;
  // The effective load of a person with it is its viral load.
  const double vload = 0.37;
  EXPECT_EQ(vload * (1.0 - time_series::value(p.curve)), vload);
}

}  // namespace
