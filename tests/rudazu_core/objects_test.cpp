/*
 * Tests plot-object construction and the free functions around it: variant tags, sampling
 * functions into polylines, the cached samples of adapt_plot, the search for animations and pauses
 * inside sheets, maxview, and the mapping between world coordinates, drawing boxes and pixels.
 * Sampling steps and pixel sizes depend on the shared area set by resize_window, so every test
 * resets settings on entry and exit.
 */
#include "rudazu/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rudazu {
namespace {

class Objects : public ::testing::Test {
 protected:
  void SetUp() override { reset_settings(); }
  void TearDown() override { reset_settings(); }
};

// Turns a brace list into a vector so that expectations compare like types.
std::vector<point> pts(std::initializer_list<point> l) { return l; }

// Pins the variant index of each alternative the test builds; indices 2, 7 to 11, 13 and 14 are
// left unchecked.
TEST_F(Objects, TagsFollowTheAlternativeOrder) {
  EXPECT_EQ(plot_object(Points{}).v.index(), 0u);
  EXPECT_EQ(plot_object(Lines{}).v.index(), 1u);
  EXPECT_EQ(view(0, 0, 1, 1).v.index(), 3u);
  EXPECT_EQ(axis(0, 0).v.index(), 4u);
  EXPECT_EQ(color(1, 0, 0).v.index(), 5u);
  EXPECT_EQ(text("a", 0, 0).v.index(), 6u);
  EXPECT_EQ(plot_object(Pause{}).v.index(), 12u);
  EXPECT_EQ(plot_object(Adapt{}).v.index(), 15u);
  EXPECT_EQ(plot_object(User{}).v.index(), 16u);
  EXPECT_EQ(plot_object(Sheet{}).v.index(), 17u);
}

TEST_F(Objects, Constructors) {
  // box(x0, y0, x1, y1) yields the four corners, starting at (x0, y0), then (x1, y0), (x1, y1) and
  // (x0, y1).
  EXPECT_EQ(std::get<Poly>(box(0, 0, 2, 1).v).points, pts({{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
  EXPECT_EQ(*std::get<View>(view(1, 2, 3, 4).v).view, (view_t{{1, 2}, {3, 4}}));
  EXPECT_EQ(std::get<Color>(color(0.1, 0.2, 0.3).v).color, (color_t{0.1, 0.2, 0.3}));

  const auto l = pts({{1, 2}, {3, 4}});
  EXPECT_EQ(std::get<Points>(points_of_list(l).v).points, l);
  EXPECT_EQ(std::get<Poly>(poly_of_list(l).v).points, l);
  // lines_of_list wraps the whole list as one polyline.
  const plot_object lo = lines_of_list(l);
  const auto& lines = std::get<Lines>(lo.v).lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], l);
}

// Defaults: text is size 12 and centred, latex is size 18 and flagged; the five-argument text
// takes the size and alignment before x and y.
TEST_F(Objects, TextAndLatexDefaults) {
  const plot_object ot = text("hi", 3, 4);
  const text_object& t = *std::get<Text>(ot.v).text;
  EXPECT_EQ(t.pos, (point{3, 4}));
  EXPECT_EQ(t.text, "hi");
  EXPECT_EQ(t.size, 12);
  EXPECT_EQ(t.align, CENTER);
  EXPECT_FALSE(t.latex);
  EXPECT_FALSE(t.image.has_value());

  const plot_object ol = latex("$x$", 1, 2);
  const text_object& l = *std::get<Text>(ol.v).text;
  EXPECT_EQ(l.size, 18);
  EXPECT_TRUE(l.latex);

  const plot_object orr = text("r", 20, RIGHT, 0, 0);
  const text_object& r = *std::get<Text>(orr.v).text;
  EXPECT_EQ(r.size, 20);
  EXPECT_EQ(r.align, RIGHT);
}

TEST_F(Objects, MoveTextKeepsTheCachedImage) {
  plot_object o = text("x", 0, 0);
  text_object& t = *std::get<Text>(o.v).text;
  // The first field of text_image_t holds the pixels; here there are two of them.
  t.image = text_image_t{{1, 2}, 1, 1, 1, 1};
  move_text(t, {5, 6});
  EXPECT_EQ(t.pos, (point{5, 6}));
  ASSERT_TRUE(t.image.has_value());
  EXPECT_EQ(t.image->pixels.size(), 2u);
}

// The axis stores the area in use when it is constructed, here 120 by 70 minus 20 each way, and
// starts with no view and no drawing.
TEST_F(Objects, AxisRemembersTheAreaItWasBuiltFor) {
  resize_window(120, 70);
  const plot_object o = axis(2, 3);
  const axis_object& a = *std::get<Axis>(o.v).axis;
  EXPECT_EQ(a.origin, (point{2, 3}));
  EXPECT_FALSE(a.view.has_value());
  EXPECT_FALSE(a.drawing.has_value());
  EXPECT_EQ(a.window, std::make_pair(100, 50));
}

// The samples the description promises: x0, x0 + s, (x0 + s) + s, ... by repeated addition.
std::vector<double> added_xs(double x0, double x1, double s) {
  std::vector<double> xs;
  // Accumulation error decides whether the last x lands on x1 or just past it; the test reproduces
  // that exactly rather than counting steps.
  for (double x = x0; x <= x1; x += s) xs.push_back(x);
  return xs;
}

// The default step is the x range divided by the area width, 1/640 here, and the samples are
// stored largest x first.
TEST_F(Objects, LinePlotSamplesByRepeatedAdditionLargestFirst) {
  auto f = [](double x) { return x * x; };
  const plot_object o = line_plot_f(f, 0.0, 1.0);
  const auto& lines = std::get<Lines>(o.v).lines;
  ASSERT_EQ(lines.size(), 1u);
  const auto& s = lines[0];
  const auto xs = added_xs(0.0, 1.0, 1.0 / 640.0);
  ASSERT_EQ(s.size(), xs.size());
  ASSERT_GE(s.size(), 640u);
  for (size_t i = 0; i < xs.size(); ++i) {
    // Walks s from its end, because s is stored in descending x.
    const point& p = s[s.size() - 1 - i];
    EXPECT_EQ(p.x, xs[i]) << i;  // exact: accumulated, not i * step
    EXPECT_EQ(p.y, f(xs[i]));
  }
  EXPECT_EQ(s.back(), (point{0.0, 0.0}));
  EXPECT_GT(s.front().x, s[1].x);
}

// Width 100 pixels over the range 0 to 10 gives a default step of 0.1.
TEST_F(Objects, DefaultStepReadsTheAreaAtCallTime) {
  auto id = [](double x) { return x; };
  resize_window(120, 100);  // 100 pixels wide
  const auto s = point_list(id, 0.0, 10.0);
  EXPECT_EQ(s.size(), added_xs(0.0, 10.0, 0.1).size());
  EXPECT_EQ(s.back(), (point{0, 0}));

  // Step 0.25 over 0 to 1 yields five samples, largest first.
  const auto explicit_step = point_list(id, 0.0, 1.0, 0.25);
  EXPECT_EQ(explicit_step, pts({{1, 1}, {0.75, 0.75}, {0.5, 0.5}, {0.25, 0.25}, {0, 0}}));

  // point_plot_f stores the same samples as point_list, as Points.
  const plot_object po = point_plot_f(id, 0.0, 1.0, 0.25);
  const auto& pp = std::get<Points>(po.v).points;
  EXPECT_EQ(pp, explicit_step);
}

// When x0 ≤ x1 and both are finite, a step that cannot advance still yields x0 once; reversed,
// infinite or NaN bounds yield nothing.
TEST_F(Objects, SamplingArgumentsThatCouldNotEndGiveAtMostOneSample) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto f = [](double x) { return 2 * x; };
  struct Case {
    const char* what;
    double x0, x1;
    std::optional<double> step;
    std::vector<point> expected;
  };
  const Case cases[] = {
      {"equal bounds, default step 0", 3, 3, std::nullopt, {{3, 6}}},
      {"equal bounds, positive step", 3, 3, 1.0, {{3, 6}}},
      {"zero step", 0, 1, 0.0, {{0, 0}}},
      {"negative step", 0, 1, -0.5, {{0, 0}}},
      {"NaN step", 0, 1, nan, {{0, 0}}},
      {"infinite step", 0, 1, inf, {{0, 0}}},
      {"reversed bounds", 1, 0, std::nullopt, {}},
      {"reversed bounds, positive step", 1, 0, 0.5, {}},
      {"infinite upper bound", 0, inf, 1.0, {}},
      {"infinite lower bound", -inf, 0, 1.0, {}},
      {"NaN bound", nan, 1, 1.0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(point_list(f, c.x0, c.x1, c.step), c.expected) << c.what;

  // A step lost in rounding at this magnitude must not spin forever.
  const auto big = point_list(f, 1e20, 2e20, 1.0);
  // Here 1e20 + 1 rounds back to 1e20, so the loop must stop after the first sample.
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].x, 1e20);
}

// adapt_plot samples f once, at 0, 1, 2, 3 and 4, which is five calls; the cache starts with no
// view and no object. Later draws reuse these samples.
TEST_F(Objects, AdaptPlotSamplesOnceAndCropsToTheView) {
  int calls = 0;
  auto f = [&calls](double x) {
    ++calls;
    return x;
  };
  plot_object o = adapt_plot(f, 0.0, 4.0, 1.0);
  EXPECT_EQ(calls, 5);
  const Adapt& a = std::get<Adapt>(o.v);
  ASSERT_TRUE(a.cache);
  EXPECT_FALSE(a.cache->view.has_value());
  EXPECT_FALSE(a.cache->object);

  const auto whole = std::get<Lines>(a.function(std::nullopt).v).lines;
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], pts({{4, 4}, {3, 3}, {2, 2}, {1, 1}, {0, 0}}));

  const view_t v{{0.5, 0.5}, {2.5, 2.5}};
  const auto cropped = std::get<Lines>(a.function(v).v).lines;
  // With a view, function returns lines_crop of the stored polyline; because crop reverses runs,
  // the descending samples come back ascending, from (0.5, 0.5) to (2.5, 2.5).
  EXPECT_EQ(cropped, lines_crop(whole[0], v));
  ASSERT_EQ(cropped.size(), 1u);
  EXPECT_EQ(cropped[0], pts({{0.5, 0.5}, {1, 1}, {2, 2}, {2.5, 2.5}}));
  // Cropping calls f no further times.
  EXPECT_EQ(calls, 5);

  // The samples belong to the object, not to the area at drawing time.
  resize_window(30, 30);
  // A later resize does not resample.
  EXPECT_EQ(std::get<Lines>(a.function(std::nullopt).v).lines, whole);
}

// User and Move3d count as animation, while Pause and Freeze count as pauses. Sheets are searched
// to any depth, so Freeze and Move3d two levels down still count.
TEST_F(Objects, AnimationAndPauseAreFoundInNestedSheets) {
  const User user{[](const view_t&, plot_device) {}};
  struct Case {
    const char* what;
    plot_object o;
    bool anim, pause;
  };
  const Case cases[] = {
      {"user", user, true, false},
      {"move3d", Move3d{}, true, false},
      {"pause", Pause{1}, false, true},
      {"freeze", Freeze{1}, false, true},
      {"lines", Lines{}, false, false},
      {"empty sheet", Sheet{}, false, false},
      {"sheet with a user", Sheet{{view(0, 0, 1, 1), box(0, 0, 1, 1), user}}, true, false},
      {"nested sheets", Sheet{{color(1, 0, 0), Sheet{{Sheet{{Freeze{2}, Move3d{}}}}}}}, true, true},
      {"sheet without either", Sheet{{text("a", 0, 0), axis(0, 0)}}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_anim(c.o), c.anim) << c.what;
    EXPECT_EQ(has_pause(c.o), c.pause) << c.what;
  }
}

// maxview spans the points of Points, Poly, Lines and adapt samples, returns a view as given even
// when reversed, and gives origin or position ±1 for axis and text. color, sheet, user and empty
// lists give none, even a sheet that holds a box.
TEST_F(Objects, MaxviewOfEachAlternative) {
  struct Case {
    const char* what;
    plot_object o;
    std::optional<view_t> expected;
  };
  const Case cases[] = {
      {"points", points_of_list(pts({{3, -1}, {-2, 4}, {0, 0}})), view_t{{-2, -1}, {3, 4}}},
      {"empty points", Points{}, std::nullopt},
      {"poly", box(5, 6, 1, 2), view_t{{1, 2}, {5, 6}}},
      {"lines over all polylines", Lines{{pts({{0, 0}, {1, 1}}), pts({{-3, 7}})}},
       view_t{{-3, 0}, {1, 7}}},
      {"lines, all empty", Lines{{{}, {}}}, std::nullopt},
      {"view, even reversed", view(4, 3, 2, 1), view_t{{4, 3}, {2, 1}}},
      {"axis", axis(10, 20), view_t{{9, 19}, {11, 21}}},
      {"text", text("t", 1.5, -1), view_t{{0.5, -2}, {2.5, 0}}},
      {"adapt", adapt_plot([](double x) { return -x; }, 0, 2, 1.0), view_t{{0, -2}, {2, 0}}},
      {"color", color(0, 0, 0), std::nullopt},
      {"sheet", Sheet{{box(0, 0, 1, 1)}}, std::nullopt},
      {"user", User{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(maxview(c.o), c.expected) << c.what;
}

// The GL box sends the view onto 0 to 1 on each axis without clipping, so (200, -50) becomes (2,
// -1), and the output list is reversed.
TEST_F(Objects, RescaleMapsIntoTheBoxInReverseOrder) {
  const bbox_t gl = bounding_box(GL);
  const view_t v{{0, 0}, {100, 50}};
  EXPECT_EQ(rescale_list(pts({{0, 0}, {50, 25}, {100, 50}, {200, -50}}), v, gl),
            pts({{2, -1}, {1, 1}, {0.5, 0.5}, {0, 0}}));

  // bbox fields run x0, y0, x1, y1: (25, 10) goes to x = 10 + 0.25·20 = 15 and y = 20 + 0.2·40 =
  // 28.
  const bbox_t b{10, 20, 30, 60};
  EXPECT_EQ(rescale_list(pts({{25, 10}}), v, b), pts({{15, 28}}));
  EXPECT_EQ(draw_of_point({25, 10}, v, b), (point{15, 28}));

  // A reversed view flips the picture.
  EXPECT_EQ(rescale_list(pts({{0, 0}, {100, 50}}), view_t{{100, 50}, {0, 0}}, gl),
            pts({{0, 0}, {1, 1}}));
}

// A side of zero length is mapped as if it ran from -0.5 to 0.5, whatever its coordinate: on the x
// = 7 view, x values -0.5, 0 and 0.5 become 0, 0.5 and 1.
TEST_F(Objects, RescaleWithADegenerateSideCentresIt) {
  const bbox_t gl = bounding_box(GL);
  const view_t zero_width{{7, 0}, {7, 10}};
  EXPECT_EQ(rescale_list(pts({{0, 5}, {0.5, 10}, {-0.5, 0}}), zero_width, gl),
            pts({{0, 0}, {1, 1}, {0.5, 0.5}}));
  const view_t zero_height{{0, 3}, {10, 3}};
  EXPECT_EQ(draw_of_point({5, 0}, zero_height, gl), (point{0.5, 0.5}));
  const bbox_t b{2, 2, 6, 4};
  EXPECT_EQ(draw_of_point({0, 0}, view_t{{1, 1}, {1, 1}}, b), (point{4, 3}));
}

// Without a view each mapping throws View_expected, except rescale_list on an empty list, which
// only prints a warning.
TEST_F(Objects, MappingWithoutAView) {
  const bbox_t gl = bounding_box(GL);
  EXPECT_THROW(rescale_list(pts({{0, 0}}), std::nullopt, gl), View_expected);
  EXPECT_THROW(draw_of_point({0, 0}, std::nullopt, gl), View_expected);
  EXPECT_THROW(point_of_pixel({1, 1}, std::nullopt), View_expected);

  testing::internal::CaptureStdout();
  const auto none = rescale_list({}, std::nullopt, gl);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: no view provided for rescale_list\n");
  EXPECT_TRUE(none.empty());
}

// The result is the world size of a pixel offset: 64 of 640 pixels over 100 units is 10. On the
// reversed view (100,100)-(0,50) this gives -10 and -5.
TEST_F(Objects, PointOfPixelIsTheWorldSizeOfPixels) {
  auto [w, h] = point_of_pixel({64, 48}, view_t{{0, 0}, {100, 100}});
  EXPECT_DOUBLE_EQ(w, 10.0);
  EXPECT_DOUBLE_EQ(h, 10.0);
  auto [rw, rh] = point_of_pixel({64, 48}, view_t{{100, 100}, {0, 50}});
  EXPECT_DOUBLE_EQ(rw, -10.0);
  EXPECT_DOUBLE_EQ(rh, -5.0);
  resize_window(340, 120);  // 320 x 100
  auto [w2, h2] = point_of_pixel({64, 10}, view_t{{0, 0}, {100, 100}});
  EXPECT_DOUBLE_EQ(w2, 20.0);
  EXPECT_DOUBLE_EQ(h2, 10.0);
}

}  // namespace
}  // namespace rudazu
