// The charts of an epidemic's course, built from logs made by hand.
#include "rizuze/charts.h"

#include <gtest/gtest.h>

#include "random.h"
#include "rizuze/views.h"
#include "views_fixture.h"

namespace {

using namespace rizuze;
using namespace views_test;
using rudazu::color_t;
using rudazu::point;

// Builds one log entry from its day and the listed counts, which are written through
// stats::set_field. States that are not listed keep whatever a default LogEntry holds.
LogEntry entry(double day, std::initializer_list<std::pair<HealthState, int>> counts) {
  LogEntry e;
  e.day = day;
  for (auto [s, n] : counts) stats::set_field(s, e.counts, n);
  return e;
}

// Three entries, newest on top (at the back).
std::vector<LogEntry> three_days() {
  // These are the worked totals the tests below use. Carrier + Sick is 1, 3 and 2 on days 0, 1.5
  // and 3. Sick alone is 0, 1 and 2.
  return {entry(0.0, {{Healthy, 10}, {Carrier, 1}}),
          entry(1.5, {{Healthy, 8}, {Carrier, 2}, {Sick, 1}}),
          entry(3.0, {{Healthy, 7}, {Sick, 2}, {Dead, 2}})};
}

// Requires a Lines object with exactly one polyline and throws on any other count, so a test fails
// instead of reading the wrong polyline.
const std::vector<point>& only_line(const rudazu::plot_object& o) {
  const auto& lines = as<rudazu::Lines>(o).lines;
  if (lines.size() != 1) throw std::runtime_error("expected one polyline");
  return lines[0];
}

// Points are (day, value) in log order. log_plot_f applies its function to each entry's stats,
// which here is a constant.
TEST(LogPlot, PointsRunFromOldestToNewestEntry) {
  const auto log = three_days();
  const std::vector<point> healthy{{0.0, 10}, {1.5, 8}, {3.0, 7}};
  EXPECT_EQ(only_line(log_state_plot(Healthy, log)), healthy);
  const std::vector<point> infected{{0.0, 1}, {1.5, 3}, {3.0, 2}};
  EXPECT_EQ(only_line(log_cumul_plot({Carrier, Sick}, log)), infected);
  const std::vector<point> any{{0.0, 42}, {1.5, 42}, {3.0, 42}};
  EXPECT_EQ(only_line(log_plot_f([](const stats::Stat&) { return 42; }, log)), any);
}

// Sick counts 0, 1 and 2, so listing it twice sums to 0, 2 and 4. Each curve contributes a colour
// and then a polyline, which puts the polyline at objects[1]. The legend opens with a view, so its
// first label sits at index 2, and that label keeps the repeated name.
TEST(LogPlot, AStateListedTwiceCountsTwice) {
  const std::vector<point> twice{{0.0, 0}, {1.5, 2}, {3.0, 4}};
  EXPECT_EQ(only_line(log_cumul_plot({Sick, Sick}, three_days())), twice);
  const auto objects = log_plots({{rudazu::red, {Sick, Sick}}}, three_days());
  EXPECT_EQ(only_line(objects[1]), twice);
  const auto& legend = as<rudazu::Sheet>(objects.back()).objects;
  EXPECT_EQ(as<rudazu::Text>(legend[2]).text->text, "Sick+Sick");
}

TEST(LogPlot, EmptyLogGivesAPolylineWithoutPoints) {
  EXPECT_TRUE(only_line(log_state_plot(Dead, {})).empty());
}

// A label joins its states' names with '+' in the listed order. An empty log is enough to build
// the legend.
TEST(CurveConstants, ColoursStatesAndLabels) {
  struct Case {
    const CurveSpec* spec;
    color_t color;
    std::vector<HealthState> states;
    const char* label;
  };
  const Case cases[] = {
      {&curve_healthy, {0.28, 0.61, 0.81}, {Healthy}, "Healthy"},
      {&curve_infected,
       {0.83, 0.42, 0.19},
       {Latent, Carrier, Sick, Critical},
       "Latent+Carrier+Sick+Critical"},
      {&curve_removed, {0.74, 0.4, 0.83}, {Recovered, Dormant, Dead}, "Recovered+Dormant+Dead"},
      {&curve_carrier_recovered,
       {0.83, 0.42, 0.19},
       {Carrier, Sick, Critical, Recovered},
       "Carrier+Sick+Critical+Recovered"},
      {&curve_dead, {0.0, 0.0, 0.0}, {Dead}, "Dead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.spec->color, c.color);
    EXPECT_EQ(c.spec->states, c.states);
    const auto objects = log_plots({*c.spec}, {});
    EXPECT_EQ(as<rudazu::Text>(as<rudazu::Sheet>(objects.back()).objects[2]).text->text, c.label);
  }
}

// Three curves give 3 * 2 objects, followed by black, the axis and the legend sheet. Legend rows
// step down from 1 by 0.3 / (n + 1). For n = 3 that step is 0.075, giving rows at 0.925, 0.85 and
// 0.775, and LogAllPlots checks the same rule with n = 8.
TEST(LogPlots, CurvesThenBlackAxisThenLegendSheetInTheUnitView) {
  const auto log = three_days();
  const auto objects = log_plots({curve_healthy, curve_infected, curve_removed}, log);
  ASSERT_EQ(objects.size(), 3 * 2 + 3u);

  const CurveSpec specs[] = {curve_healthy, curve_infected, curve_removed};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(as<rudazu::Color>(objects[2 * k]).color, specs[k].color);
    EXPECT_EQ(only_line(objects[2 * k + 1]), only_line(log_cumul_plot(specs[k].states, log)));
  }
  EXPECT_EQ(as<rudazu::Color>(objects[6]).color, rudazu::black);
  const auto& axis = *as<rudazu::Axis>(objects[7]).axis;
  EXPECT_EQ(axis.origin, (point{0.0, 0.0}));

  const auto& legend = as<rudazu::Sheet>(objects[8]).objects;
  ASSERT_EQ(legend.size(), 1 + 3 * 2u);
  EXPECT_EQ(*as<rudazu::View>(legend[0]).view, (rudazu::view_t{{0, 0}, {1, 1}}));
  const char* labels[] = {"Healthy", "Latent+Carrier+Sick+Critical", "Recovered+Dormant+Dead"};
  const double ys[] = {0.925, 0.85, 0.775};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(labels[k]);
    EXPECT_EQ(as<rudazu::Color>(legend[1 + 2 * k]).color, specs[k].color);
    const auto& t = *as<rudazu::Text>(legend[2 + 2 * k]).text;
    EXPECT_EQ(t.text, labels[k]);
    EXPECT_EQ(t.size, 12);
    EXPECT_EQ(t.align, rudazu::LEFT);
    EXPECT_DOUBLE_EQ(t.pos.x, 0.2);
    EXPECT_NEAR(t.pos.y, ys[k], 1e-12);
  }
}

// With no curves, only the colour, the axis and a legend holding just its view remain.
TEST(LogPlots, NoCurvesGivesAxisAndAnEmptyLegend) {
  const auto objects = log_plots({}, three_days());
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_TRUE(is<rudazu::Color>(objects[0]));
  EXPECT_TRUE(is<rudazu::Axis>(objects[1]));
  EXPECT_EQ(as<rudazu::Sheet>(objects[2]).objects.size(), 1u);
}

// Reseeding with 77 replays the random draws so the colour can be recomputed by hand. The draw
// that follows fcolor must equal the fourth draw of the replay, which proves fcolor takes exactly
// three draws, in r, g, b order.
TEST(Fcolor, DrawsRedGreenBlueInOrderAroundTheShadedBase) {
  const color_t base{0.9, 0.8, 0.7};
  for (HealthState s : stats::all_fields) {
    SCOPED_TRACE(stats::field_to_string(s));
    seed(77);
    const color_t c = fcolor(base, s);
    const double after_fcolor = random_float(1.0);
    seed(77);
    const double ur = random_float(0.5), ug = random_float(0.3), ub = random_float(0.5);
    const double after_three = random_float(1.0);
    // The base is shaded by 1 - (index + 1) / 8, which is 0.875 for the first state and 0 for the
    // eighth. The draws, of width 0.5, 0.3 and 0.5, are shifted so they centre on zero.
    const double x = 1.0 - (stats::field_to_int(s) + 1) / 8.0;
    EXPECT_DOUBLE_EQ(c.r, x * base.r + ur - 0.25);
    EXPECT_DOUBLE_EQ(c.g, x * base.g + ug - 0.15);
    EXPECT_DOUBLE_EQ(c.b, x * base.b + ub - 0.25);
    EXPECT_EQ(after_fcolor, after_three) << "exactly three draws";
  }
}

// Dead is shaded to 0, so its channels are only the centred noise. Healthy keeps 0.875 of the
// base.
TEST(Fcolor, DeadIsAroundBlackAndHealthyAroundTheBase) {
  const color_t base{0.9, 0.8, 0.7};
  seed(5);
  for (int i = 0; i < 2000; ++i) {
    const color_t dead = fcolor(base, Dead);
    ASSERT_GE(dead.r, -0.25);
    ASSERT_LT(dead.r, 0.25);
    ASSERT_GE(dead.g, -0.15);
    ASSERT_LT(dead.g, 0.15);
    ASSERT_GE(dead.b, -0.25);
    ASSERT_LT(dead.b, 0.25);
    const color_t healthy = fcolor(base, Healthy);
    ASSERT_NEAR(healthy.r, 0.875 * 0.9, 0.25);
    ASSERT_NEAR(healthy.g, 0.875 * 0.8, 0.15);
    ASSERT_NEAR(healthy.b, 0.875 * 0.7, 0.25);
  }
}

// Reseeding with 9 lets fcolor replay the colours drawn in all_fields order. Eight states give 8 *
// 2 + 3 objects and a legend of 1 + 8 * 2 entries.
TEST(LogAllPlots, OneCurvePerStateColouredStateByState) {
  const auto log = three_days();
  const color_t base{0.5, 0.5, 0.5};
  seed(9);
  const auto objects = log_all_plots(log, base);
  seed(9);
  std::vector<color_t> expected;
  for (HealthState s : stats::all_fields) expected.push_back(fcolor(base, s));

  ASSERT_EQ(objects.size(), 8 * 2 + 3u);
  const auto& legend = as<rudazu::Sheet>(objects.back()).objects;
  ASSERT_EQ(legend.size(), 1 + 8 * 2u);
  for (int i = 0; i < 8; ++i) {
    const HealthState s = stats::all_fields[i];
    SCOPED_TRACE(stats::field_to_string(s));
    EXPECT_EQ(as<rudazu::Color>(objects[2 * i]).color, expected[i]);
    EXPECT_EQ(only_line(objects[2 * i + 1]), only_line(log_state_plot(s, log)));
    const auto& label = *as<rudazu::Text>(legend[2 + 2 * i]).text;
    EXPECT_EQ(label.text, stats::field_to_string(s));
    EXPECT_NEAR(label.pos.y, 1.0 - (i + 1) * 0.3 / 9.0, 1e-12);
  }
}

TEST(LogAllPlots, DefaultBase) {
  seed(3);
  const auto objects = log_all_plots({});
  seed(3);
  EXPECT_EQ(as<rudazu::Color>(objects[0]).color, fcolor({0.9, 0.8, 0.7}, Healthy));
}

// The view runs from the origin to the greatest logged day and the population, which is six after
// these puts.
TEST(LogView, SpansTheLastLoggedDayAndThePopulation) {
  World w = small_world();
  for (int i = 0; i < 5; ++i) put(w, Healthy, 10, 10);
  put(w, Dead, 10, 10);
  w.log = three_days();
  EXPECT_EQ(log_view(w), (rudazu::view_t{{0, 0}, {3.0, 6}}));
  // The greatest day, wherever it stands in the stack.
  w.log = {entry(4.0, {}), entry(2.0, {})};
  EXPECT_EQ(log_view(w).p1.x, 4.0);
}

// A zero extent is widened to 1. That covers no log, entries only on day 0, and a world with
// nobody in it.
TEST(LogView, AnEmptySideIsWidenedSoTheAxisCanBeDrawn) {
  World w = small_world();
  put(w, Healthy, 10, 10);
  put(w, Healthy, 10, 10);
  EXPECT_EQ(log_view(w), (rudazu::view_t{{0, 0}, {1.0, 2}})) << "empty log";
  w.log = {entry(0.0, {})};
  EXPECT_EQ(log_view(w).p1.x, 1.0) << "every entry at day 0";
  World empty = small_world();
  EXPECT_EQ(log_view(empty), (rudazu::view_t{{0, 0}, {1.0, 1.0}}));
}

}  // namespace
