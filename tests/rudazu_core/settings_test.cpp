/*
 * Exercises the process-wide settings: the geometry and render records reached through geometry()
 * and render(), and the free functions that read or change them. Several tests derive their
 * expected numbers from the start values pinned down in ResetRestoresStartValues, which are a 640
 * by 480 drawing area inside margins that add up to 40.
 */
#include "rudazu/settings.h"

#include <gtest/gtest.h>

#include "rudazu/objects.h"

namespace rudazu {
namespace {

// The settings are shared global state, so reset_settings() runs before and after each test to
// keep values written in one test from reaching the next.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { reset_settings(); }
  void TearDown() override { reset_settings(); }
};

TEST_F(Settings, ResetRestoresStartValues) {
  // Overwriting a sample of fields first shows that reset_settings() actively restores each value
  // rather than leaving an untouched default.
  geometry().width = 3;
  geometry().fheight = 7.0;
  render().gl_scale = 4.0;
  render().frame_length = 1;
  render().current_color = red;
  render().refresh_flag = true;
  render().pause_state.frozen = true;
  reset_settings();

  const geometry_t& g = geometry();
  EXPECT_EQ(g.width, 640);
  EXPECT_EQ(g.height, 480);
  EXPECT_EQ(g.fwidth, 640.0);
  EXPECT_EQ(g.fheight, 480.0);
  EXPECT_EQ(g.left_margin + g.right_margin + g.top_margin + g.bottom_margin, 40);
  const render_settings& r = render();
  EXPECT_EQ(r.gl_scale, 1.0);
  EXPECT_EQ(r.frame_length, 34);
  EXPECT_EQ(r.current_color, blue);
  EXPECT_EQ(r.background, white);
  EXPECT_FALSE(r.refresh_flag);
  EXPECT_FALSE(r.pause_state.frozen);
  EXPECT_EQ(r.default_device, GL);
  EXPECT_EQ(r.window_device, GL);
  EXPECT_EQ(r.window_backend, SDL);
  EXPECT_TRUE(r.multisample);
}

// Every case fits (int)(scale * n + 0.5). For example, 1.25 * 2 = 2.5 becomes 3, and 0.4 * 1
// becomes 0.9 and so 0. The int conversion truncates, so negative results are not rounded half up.
TEST_F(Settings, IscaleRoundsHalfUpThenTruncatesTowardZero) {
  struct Case {
    double scale;
    int n, expected;
  };
  const Case cases[] = {
      {1.0, 18, 18}, {2.0, 18, 36}, {1.5, 3, 5},  // 4.5 + 0.5 lands exactly on 5
      {1.1, 4, 4},                                // 4.4 + 0.5 = 4.9
      {1.25, 2, 3},  {0.5, 1, 1},   {0.4, 1, 0},
      {1.0, -3, -2},  // -2.5 truncates to -2, not down to -3
      {2.0, 0, 0},
  };
  for (const Case& c : cases) {
    set_gl_scale(c.scale);
    EXPECT_EQ(iscale(c.n), c.expected) << "scale " << c.scale << " n " << c.n;
  }
  set_gl_scale(2.5);
  EXPECT_EQ(get_gl_scale(), 2.5);
  EXPECT_DOUBLE_EQ(scale(3.0), 7.5);
}

// Each case fits width = max(w - 20, 5) and height = max(h - 20, 5). For example, 25 x 26 gives 5
// x 6 because only the width hits the floor. The double copies and get_window_height() must follow
// every resize.
TEST_F(Settings, ResizeSubtractsMarginsWithAFloorOfFive) {
  struct Case {
    int w, h, width, height;
  };
  const Case cases[] = {
      {660, 500, 640, 480}, {12, 12, 5, 5}, {0, -40, 5, 5}, {25, 26, 5, 6}, {1300, 980, 1280, 960},
  };
  for (const Case& c : cases) {
    resize_window(c.w, c.h);
    EXPECT_EQ(geometry().width, c.width) << c.w;
    EXPECT_EQ(geometry().height, c.height) << c.h;
    EXPECT_EQ(geometry().fwidth, double(c.width));
    EXPECT_EQ(geometry().fheight, double(c.height));
    EXPECT_EQ(get_window_height(), c.height);
  }
}

// Together with 660 giving 640, these results fit default right and bottom margins of 10. That
// shows resize_window reads the margins at call time.
TEST_F(Settings, ResizeUsesTheCurrentMargins) {
  geometry().left_margin = 0;
  geometry().top_margin = 30;
  resize_window(100, 100);
  EXPECT_EQ(geometry().width, 90);
  EXPECT_EQ(geometry().height, 60);
}

// The vector formats draw in the FIG window and the raster formats draw in the GL window. X11, GL
// and FIG each draw in their own window.
TEST_F(Settings, SetDeviceMapsEachDeviceToTheWindowThatDrawsIt) {
  const std::pair<plot_device, plot_device> table[] = {
      {X11, X11}, {GL, GL},  {FIG, FIG}, {XFIG, FIG}, {EPS, FIG},
      {PDF, FIG}, {GV, FIG}, {BMP, GL},  {PNG, GL},   {IMG, GL},
  };
  for (auto [dev, win] : table) {
    set_device(dev);
    EXPECT_EQ(render().default_device, dev);
    EXPECT_EQ(render().window_device, win) << dev;
  }
}

TEST_F(Settings, SmallAccessors) {
  set_default_gl(GTK);
  EXPECT_EQ(render().window_backend, GTK);
  set_frame_length(50);
  EXPECT_EQ(get_frame_length(), 50);
  force_refresh();
  EXPECT_TRUE(render().refresh_flag);
}

// With no argument, the depth is 900 minus object_counter, clamped at 0, so 901 objects give 0. An
// explicit argument is returned as given, even a negative one.
TEST_F(Settings, DepthFallsWithTheObjectCounterAndStopsAtZero) {
  EXPECT_EQ(get_depth(), 900);
  EXPECT_EQ(get_depth(17), 17);
  render().object_counter = 100;
  EXPECT_EQ(get_depth(), 800);
  EXPECT_EQ(get_depth(-4), -4);
  render().object_counter = 901;
  EXPECT_EQ(get_depth(), 0);
}

TEST_F(Settings, PauseInitClearsKeyAndPauseState) {
  render().key_pressed = true;
  render().pause_state = pause_state_t{3, true, -2};
  pause_init();
  EXPECT_FALSE(render().key_pressed);
  EXPECT_FALSE(render().pause_state.pending.has_value());
  EXPECT_FALSE(render().pause_state.frozen);
  EXPECT_EQ(render().pause_state.advance, 0);
}

// GL and the raster devices use the unit square. X11 spans 1 to width and 1 to height in pixels.
// FIG and the devices drawn in it throw.
TEST_F(Settings, BoundingBoxes) {
  for (plot_device d : {GL, BMP, PNG, IMG}) {
    const bbox_t b = bounding_box(d);
    EXPECT_EQ(b.x0, 0.0);
    EXPECT_EQ(b.y0, 0.0);
    EXPECT_EQ(b.x1, 1.0);
    EXPECT_EQ(b.y1, 1.0);
  }
  resize_window(320, 220);  // 300 x 200
  const bbox_t x = bounding_box(X11);
  EXPECT_EQ(x.x0, 1.0);
  EXPECT_EQ(x.y0, 1.0);
  EXPECT_EQ(x.x1, 300.0);
  EXPECT_EQ(x.y1, 200.0);
  for (plot_device d : {FIG, XFIG, EPS, PDF, GV}) EXPECT_THROW(bounding_box(d), Not_implemented);
}

// Results fit pixel size times box span over area size. For GL that is 64 * 1 / 640 = 0.1. For
// X11, whose box starts at 1, it is 64 * 639 / 640. Once the area doubles to 1280, GL gives 64 /
// 1280 = 0.05.
TEST_F(Settings, DrawOfPixelIsTheBoxShareOfTheArea) {
  auto [w, h] = draw_of_pixel({64, 48}, bounding_box(GL));
  EXPECT_DOUBLE_EQ(w, 0.1);
  EXPECT_DOUBLE_EQ(h, 0.1);
  auto [xw, xh] = draw_of_pixel({64, 48}, bounding_box(X11));
  EXPECT_DOUBLE_EQ(xw, 639.0 * 64 / 640);
  EXPECT_DOUBLE_EQ(xh, 479.0 * 48 / 480);
  resize_window(1300, 980);
  auto [w2, h2] = draw_of_pixel({64, 48}, bounding_box(GL));
  EXPECT_DOUBLE_EQ(w2, 0.05);
  EXPECT_DOUBLE_EQ(h2, 0.05);
}

TEST_F(Settings, ColourConversionsTruncateAndPack) {
  double r, g, b;
  float_of_color({0.25, 0.5, 0.75}, r, g, b);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(g, 0.5);
  EXPECT_EQ(b, 0.75);

  int ir, ig, ib;
  int_of_color({0.5, 1.0, 0.999}, ir, ig, ib);
  EXPECT_EQ(ir, 127);  // 127.5 truncated
  EXPECT_EQ(ig, 255);
  EXPECT_EQ(ib, 254);  // 254.745 truncated

  // Channels are packed as 0xRRGGBB after truncation, so 0.5 grey packs as 0x7F7F7F.
  const std::pair<color_t, int> packed[] = {
      {black, 0},        {white, 0xFFFFFF},   {red, 0xFF0000},
      {green, 0x00FF00}, {blue, 0x0000FF},    {yellow, 0xFFFF00},
      {cyan, 0x00FFFF},  {magenta, 0xFF00FF}, {{0.5, 0.5, 0.5}, 0x7F7F7F},
  };
  for (auto [c, rgb] : packed) EXPECT_EQ(rgb_of_color(c), rgb);
}

}  // namespace
}  // namespace rudazu
