/*
 * Tests the axis drawing: nice() picks a round spacing, and axis_compute turns an axis_object and
 * a view into tick, axis and arrow segments plus number labels. The drawing is cached in the
 * axis_object together with the view and the area it was built for, and it is reused until one of
 * these changes or the refresh flag is set. Scale, area and refresh flag are shared settings, so
 * every test resets them on entry and exit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rudazu/objects.h"

namespace rudazu {
namespace {

class AxisTest : public ::testing::Test {
 protected:
  // Reset at both ends so that a test that changes the scale, the area or the refresh flag cannot
  // affect the next test.
  void SetUp() override { reset_settings(); }
  void TearDown() override { reset_settings(); }
};

// For d in [10^k, 10^(k+1)) the result is 5·10^k when d ≤ 5·10^k and 10^(k+1) otherwise: 1 gives
// 5, 0.6 gives 1, 10 gives 50, 60 gives 100. A negative d mirrors this, so -7 gives -10.
TEST_F(AxisTest, NiceRoundsUpToFiveOrTenTimesAPowerOfTen) {
  const std::pair<double, double> cases[] = {
      {5, 5},           {5.0001, 10}, {4.9, 5},  {1, 5},           {0.6, 1},     {0.3, 0.5},
      {2.8125, 5},      {4.78125, 5}, {10, 50},  {10.5, 50},       {60, 100},    {0.05, 0.05},
      {0.028125, 0.05}, {-3, -5},     {-7, -10}, {-0.0478, -0.05}, {1e-9, 5e-9}, {123456, 500000},
  };
  // The extra operand prints the failing input next to the mismatch.
  for (auto [d, expected] : cases) EXPECT_DOUBLE_EQ(nice(d), expected) << d;
  // Both signed zeros throw, so a zero spacing is never returned.
  EXPECT_THROW(nice(0.0), Division_by_zero);
  EXPECT_THROW(nice(-0.0), Division_by_zero);
}

// Returns the x of centred labels (the horizontal axis) and the y of any other alignment, in
// drawing order.
std::vector<double> xs_of_labels(const axis_drawing& d, align_t a) {
  std::vector<double> out;
  for (const auto& t : d.labels)
    if (t.align == a) out.push_back(a == CENTER ? t.pos.x : t.pos.y);
  return out;
}

TEST_F(AxisTest, HundredByHundredViewOnTheStartArea) {
  // The plot_object returned by axis is a temporary, so its axis_object is copied into a.
  axis_object a = *std::get<Axis>(axis(50, 50).v).axis;
  const view_t v{{0, 0}, {100, 100}};
  // The reference points into a's cached drawing and stays valid only while a is alive and not
  // recomputed.
  const axis_drawing& d = axis_compute(a, v);

  // 18 pixels are 2.8125 units across and 3.75 up: ticks every 5 both ways; labels
  // 1.7 * 2.8125 and 1.2 * 3.75 round to 5 as well.
  const double dx4 = 4 * 100.0 / 640, dy4 = 4 * 100.0 / 480;
  // Ticks at 5, 10 … 95 on each axis, which makes 19; 100 itself is covered by the arrow head.
  const int ticks = 19;  // 5 .. 95: 100 is within the arrow's reach
  // Two points per segment: 19 + 19 ticks, 2 axis lines and 4 arrow strokes give 44 segments, so
  // 88 points.
  ASSERT_EQ(d.segments.size(), size_t(2 * (ticks + ticks + 2 + 2 + 2)));
  size_t i = 0;
  // Horizontal-axis ticks come first, each a vertical stroke reaching 4 pixels (dy4 = 0.8333
  // units) above and below y = 50.
  for (int n = 1; n <= ticks; ++n, i += 2) {
    EXPECT_EQ(d.segments[i], (point{5.0 * n, 50 - dy4}));
    EXPECT_EQ(d.segments[i + 1], (point{5.0 * n, 50 + dy4}));
  }
  // Vertical-axis ticks follow, each reaching dx4 = 0.625 units to either side of x = 50.
  for (int n = 1; n <= ticks; ++n, i += 2) {
    EXPECT_EQ(d.segments[i], (point{50 - dx4, 5.0 * n}));
    EXPECT_EQ(d.segments[i + 1], (point{50 + dx4, 5.0 * n}));
  }
  const std::vector<point> rest(d.segments.begin() + i, d.segments.end());
  EXPECT_EQ(rest, (std::vector<point>{
                      {0, 50},
                      {100, 50},  // horizontal axis
                      {50, 0},
                      {50, 100},  // vertical axis
                      {100 - dx4, 50 + dy4},
                      {100, 50},  // arrow heads
                      {100 - dx4, 50 - dy4},
                      {100, 50},
                      {50 - dx4, 100 - dy4},
                      {50, 100},
                      {50 + dx4, 100 - dy4},
                      {50, 100},
                  }));

  // 20 numbers each way, 5 to 100; horizontal ones first, below the axis, centred; the
  // vertical ones left of the axis, right-aligned.
  ASSERT_EQ(d.labels.size(), 40u);
  // Labels go up to 100 even though ticks stop at 95. Horizontal labels sit 10 pixels (2.5·dy4)
  // below the axis and vertical ones 6 pixels (1.5·dx4) left of it.
  for (int n = 1; n <= 20; ++n) {
    const text_object& h = d.labels[n - 1];
    EXPECT_EQ(h.pos, (point{5.0 * n, 50 - 2.5 * dy4}));
    EXPECT_EQ(h.align, CENTER);
    EXPECT_EQ(h.size, 10);
    EXPECT_EQ(h.text, std::to_string(5 * n));
    const text_object& vl = d.labels[20 + n - 1];
    EXPECT_EQ(vl.pos, (point{50 - 1.5 * dx4, 5.0 * n}));
    EXPECT_EQ(vl.align, RIGHT);
    EXPECT_EQ(vl.text, std::to_string(5 * n));
    EXPECT_FALSE(vl.latex);
    EXPECT_FALSE(vl.image.has_value());
  }
  // axis_compute records the view and the area it drew for; these are the keys that the caching
  // test checks.
  EXPECT_EQ(a.view, v);
  EXPECT_EQ(a.window, std::make_pair(640, 480));
}

TEST_F(AxisTest, LabelsMoveInsideWhenTheOriginIsOnTheEdge) {
  const view_t v{{0, 0}, {100, 100}};
  const double dx4 = 4 * 100.0 / 640, dy4 = 4 * 100.0 / 480;
  struct Case {
    const char* what;
    point origin;
    double label_x, label_y;
    align_t vertical;
  };
  const Case cases[] = {
      {"origin at the lower-left corner", {0, 0}, 1.5 * dx4, 2.5 * dy4, LEFT},
      {"origin at the left edge", {0, 50}, 1.5 * dx4, 50 - 2.5 * dy4, LEFT},
      {"origin at the bottom edge", {50, 0}, 50 - 1.5 * dx4, 2.5 * dy4, RIGHT},
      {"one hair short of room", {4 * dx4, 3 * dy4}, 5.5 * dx4, 5.5 * dy4, LEFT},
      {"just enough room",
       {4 * dx4 + 0.01, 3 * dy4 + 0.01},
       0.01 + 2.5 * dx4,
       0.01 + 0.5 * dy4,
       RIGHT},
  };
  for (const Case& c : cases) {
    // Fields in order: origin, no view, no cached drawing, and a 640 by 480 area.
    axis_object a{c.origin, std::nullopt, std::nullopt, {640, 480}};
    const axis_drawing& d = axis_compute(a, v);
    // Centred labels belong to the horizontal axis; all other labels belong to the vertical one.
    for (const auto& t : d.labels) {
      if (t.align == CENTER) {
        EXPECT_NEAR(t.pos.y, c.label_y, 1e-12) << c.what;
      } else {
        EXPECT_EQ(t.align, c.vertical) << c.what;
        EXPECT_NEAR(t.pos.x, c.label_x, 1e-12) << c.what;
      }
    }
    // Moving labels inside never drops any: there are still 20 numbers along x.
    EXPECT_EQ(xs_of_labels(d, CENTER).size(), 20u) << c.what;
  }
}

TEST_F(AxisTest, LabelsArePrintedShortAndSpacedByTheViewScale) {
  // On a unit view 18 pixels are 0.028125 wide: ticks and labels every 0.05; vertically
  // 0.0375: ticks 0.05, labels 1.2 * 0.0375 = 0.045 -> 0.05.
  axis_object a{{0, 0}, std::nullopt, std::nullopt, {640, 480}};
  // Unit view: 0.05 spacing yields labels 0.05 … 1.
  const axis_drawing& d = axis_compute(a, view_t{{0, 0}, {1, 1}});
  std::vector<std::string> texts;
  for (const auto& t : d.labels)
    if (t.align == CENTER) texts.push_back(t.text);
  ASSERT_EQ(texts.size(), 20u);
  EXPECT_EQ(texts[0], "0.05");
  EXPECT_EQ(texts[2], "0.15");  // 3 * 0.05 is not exactly 0.15; "%g" hides that
  EXPECT_EQ(texts[19], "1");

  // Large values switch to exponent notation as "%g" does.
  axis_object big{{0, 0}, std::nullopt, std::nullopt, {640, 480}};
  // A 1e7 view gives a spacing of 500000: the first label prints in full and the second, 1e6,
  // prints in exponent form.
  const axis_drawing& db = axis_compute(big, view_t{{0, 0}, {1e7, 1e7}});
  EXPECT_EQ(db.labels.front().text, "500000");
  EXPECT_EQ(db.labels[1].text, "1e+06");
}

TEST_F(AxisTest, ScaleWidensTheSpacing) {
  set_gl_scale(2.0);  // 18 pixels become 36: 5.625 units -> ticks 10, labels 9.56 -> 10
  axis_object a{{50, 50}, std::nullopt, std::nullopt, {640, 480}};
  const axis_drawing& d = axis_compute(a, view_t{{0, 0}, {100, 100}});
  // segments[0] and segments[2] are the lower ends of the first two horizontal-axis ticks, now 10
  // apart.
  EXPECT_EQ(d.segments[0].x, 10.0);
  EXPECT_EQ(d.segments[2].x, 20.0);
  EXPECT_EQ(d.labels.front().text, "10");
  // Spacing 10 leaves 10 labels, 10 … 100.
  EXPECT_EQ(xs_of_labels(d, CENTER).size(), 10u);
}

TEST_F(AxisTest, OffsetAndReversedViews) {
  // Ticks start at the first multiple past the view's left edge.
  axis_object a{{0, 0}, std::nullopt, std::nullopt, {640, 480}};
  // From -12 to 88 at spacing 5, the first label is -10 and the last is 85, the largest multiple
  // of 5 not beyond 88.
  const axis_drawing& d = axis_compute(a, view_t{{-12, -12}, {88, 88}});
  const auto xs = xs_of_labels(d, CENTER);
  ASSERT_FALSE(xs.empty());
  EXPECT_EQ(xs.front(), -10.0);
  EXPECT_EQ(xs.back(), 85.0);
  EXPECT_EQ(d.segments[0].x, -10.0);

  // A reversed view runs the spacing backwards; zero is printed as "0", not "-0".
  axis_object r{{50, 50}, std::nullopt, std::nullopt, {640, 480}};
  // Reversed view: spacing goes negative and labels run 95 down to 0, twenty in all; index 19 is
  // the last horizontal label.
  const axis_drawing& dr = axis_compute(r, view_t{{100, 100}, {0, 0}});
  const auto rx = xs_of_labels(dr, CENTER);
  ASSERT_EQ(rx.size(), 20u);
  EXPECT_EQ(rx.front(), 95.0);
  EXPECT_EQ(rx.back(), 0.0);
  EXPECT_EQ(dr.labels[19].text, "0");
  // Arrow heads still point at the larger end.
  const std::vector<point> arrows(dr.segments.end() - 8, dr.segments.end());
  EXPECT_EQ(arrows[1], (point{100, 50}));
  EXPECT_EQ(arrows[7], (point{50, 100}));
}

// A zero-width view gives a zero spacing, which nice() rejects.
TEST_F(AxisTest, AFlatViewFailsToRound) {
  axis_object a{{0, 0}, std::nullopt, std::nullopt, {640, 480}};
  EXPECT_THROW(axis_compute(a, view_t{{3, 0}, {3, 10}}), Division_by_zero);
}

TEST_F(AxisTest, TheDrawingIsReusedUntilSomethingChanges) {
  const view_t v{{0, 0}, {100, 100}};
  plot_object o = axis(50, 50);
  axis_object& a = *std::get<Axis>(o.v).axis;
  auto stale = [&](const view_t& w) {
    // Mark the cached drawing; a recomputation replaces the mark.
    a.drawing->labels.clear();
    return axis_compute(a, w).labels.empty();
  };

  // The first call fills a.drawing.
  axis_compute(a, v);
  ASSERT_FALSE(a.drawing->labels.empty());
  EXPECT_TRUE(stale(v)) << "same view and area: reused";

  EXPECT_FALSE(stale(view_t{{0, 0}, {100, 90}})) << "another view";
  EXPECT_EQ(a.view, (view_t{{0, 0}, {100, 90}}));

  // force_refresh makes the next compute rebuild; the flag is then cleared by hand so that the
  // following checks see only the resize.
  force_refresh();
  EXPECT_FALSE(stale(view_t{{0, 0}, {100, 90}})) << "refresh flag";
  render().refresh_flag = false;

  // The area is 20 pixels smaller than the window each way, so 500 by 400 gives 480 by 380.
  resize_window(500, 400);
  EXPECT_FALSE(stale(view_t{{0, 0}, {100, 90}})) << "window resized";
  EXPECT_EQ(a.window, std::make_pair(480, 380));
  // With view and area unchanged since the last rebuild, the cache is used again.
  EXPECT_TRUE(stale(view_t{{0, 0}, {100, 90}})) << "settled again";

  // Without a recorded view there is nothing to compare against, so the drawing is rebuilt.
  a.view.reset();
  EXPECT_FALSE(stale(view_t{{0, 0}, {100, 90}})) << "no view recorded";
}

}  // namespace
}  // namespace rudazu
