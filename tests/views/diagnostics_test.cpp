// The plots that inspect the age law and immunity profiles, without a window.
#include "rizuze/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "views_fixture.h"

namespace {

using namespace views_test;
using rudazu::point;

std::vector<point> all_points(const rudazu::plot_object& o) {
  std::vector<point> out;
  for (const auto& line : as<rudazu::Lines>(o).lines)
    out.insert(out.end(), line.begin(), line.end());
  return out;
}

TEST(ProfilePlot, DiseaseProfileSpansNineteenAndAHalfDaysPeaksAtTenSettlesAtPointEight) {
  auto profile = immunity::make(1000, 15.0, 10.0, 0.8, 0);
  profile.curve.value = 0.123;  // a cache the plot must leave alone
  profile.curve.argument = 77;
  const auto objects = immunity::profile_plot(1000, profile);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(as<rudazu::Axis>(objects[1]).axis->origin, (point{0.0, 0.0}));

  const auto pts = all_points(objects[0]);
  ASSERT_GT(pts.size(), 100u);
  const auto [lo, hi] =
      std::minmax_element(pts.begin(), pts.end(), [](point a, point b) { return a.x < b.x; });
  EXPECT_EQ(lo->x, 0.0);
  EXPECT_EQ(lo->y, 0.0);
  EXPECT_NEAR(hi->x, 19.5, 19.5 / 300);
  EXPECT_LE(hi->x, 19.5 + 1e-9);
  EXPECT_NEAR(hi->y, 0.8, 1e-6);
  const auto peak =
      std::max_element(pts.begin(), pts.end(), [](point a, point b) { return a.y < b.y; });
  EXPECT_NEAR(peak->y, 1.0, 1e-3);
  EXPECT_NEAR(peak->x, 10.0, 0.1);

  EXPECT_EQ(profile.curve.value, 0.123);
  EXPECT_EQ(profile.curve.argument, 77);
}

TEST(ProfilePlot, TimeIsTruncatedStepsNotRounded) {
  // With 2 steps per day, x = 0.9 must be read at step 1 (truncate 1.8), not 2.
  immunity::ImmunityProfile p;
  p.decay_days = 1.0;
  p.curve = time_series::init<double>([](int t) { return static_cast<double>(t); }, 0);
  const auto objects = immunity::profile_plot(2, p);
  for (const point& q : all_points(objects[0]))
    EXPECT_EQ(q.y, static_cast<double>(static_cast<int>(2 * q.x))) << "at x = " << q.x;
}

TEST(ProfilePlot, NullProfileIsTheConstantZeroInAViewTheAxisCanUse) {
  const auto objects = immunity::profile_plot(1000, immunity::none(0));
  ASSERT_EQ(objects.size(), 3u);
  const auto& v = *as<rudazu::View>(objects[0]).view;
  EXPECT_EQ(v, (rudazu::view_t{{0, 0}, {1, 1}}));
  const auto pts = all_points(objects[1]);
  ASSERT_FALSE(pts.empty());
  for (const point& q : pts) EXPECT_EQ(q.y, 0.0);
  EXPECT_TRUE(is<rudazu::Axis>(objects[2]));
  // The axis can be laid out on that view.
  EXPECT_NO_THROW(rudazu::axis_compute(*as<rudazu::Axis>(objects[2]).axis, v));
}

TEST(PlotArg, AgeLawInverseRisesFromZeroToOneHundred) {
  const auto o = proba::plot_arg(proba::age_law());
  const auto& adapt = as<rudazu::Adapt>(o);
  const auto pts = all_points(adapt.function(std::nullopt));
  ASSERT_GT(pts.size(), 100u);
  const auto first =
      std::min_element(pts.begin(), pts.end(), [](point a, point b) { return a.x < b.x; });
  const auto last =
      std::max_element(pts.begin(), pts.end(), [](point a, point b) { return a.x < b.x; });
  EXPECT_EQ(first->x, 0.0);
  EXPECT_EQ(first->y, 0.0);
  EXPECT_GT(last->x, 0.99);
  EXPECT_GE(last->y, 90.0);  // the oldest ages are rare: the last sample is just below 1
  EXPECT_LE(last->y, 100.0);
  // A step curve that never goes down.
  auto sorted = pts;
  std::sort(sorted.begin(), sorted.end(), [](point a, point b) { return a.x < b.x; });
  for (std::size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i].y, sorted[i - 1].y);
  // Every value is a whole age.
  for (const point& q : pts) ASSERT_EQ(q.y, static_cast<double>(static_cast<int>(q.y)));
}

}  // namespace
