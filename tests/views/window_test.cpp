// The views in a real window on a virtual X server of the test's own: still pictures
// through the bitmap device, one frame of the live run, and the live run itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "../rudazu/engine_fixture.h"
#include "rizuze/construction.h"
#include "rizuze/startup.h"
#include "rizuze/step.h"
#include "rizuze/views.h"
#include "rudazu/renderinit.h"
#include "views_fixture.h"

namespace {

using namespace rizuze;
using namespace rudazu_test;
using namespace views_test;

bool near(const Rgb& c, int r, int g, int b, int tol = 3) {
  return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}
// The first line of `text` that contains `what`, or "".
std::string line_with(const std::string& text, const std::string& what) {
  const auto at = text.find(what);
  if (at == std::string::npos) return "";
  const auto newline = text.rfind('\n', at);
  const auto begin = newline == std::string::npos ? 0 : newline + 1;
  const auto end = text.find('\n', at);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool is_background(const Rgb& c) { return near(c, 240, 230, 230); }
bool is_healthy(const Rgb& c) { return near(c, 71, 156, 207); }

class ViewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X server (DISPLAY is unset)";
    start_engine();
    static bool model_started = false;
    if (!model_started) {
      rizuze::startup();
      model_started = true;
    }
    set_debug(false);
    seed(1);
    rudazu::reset_settings();
    rudazu::set_gl_scale(1.0);
  }
  void TearDown() override {
    if (rudazu::render().sdl_initialized) rudazu::close(rudazu::GL);
    rudazu::reset_settings();
    set_debug(true);
  }
  // Pixel column and row (from the top) of a point of the drawing area given as a
  // fraction of it, for the initial 660 x 500 window with its 10-pixel margins.
  static int px(double fx) { return 10 + static_cast<int>(fx * 640); }
  static int py(double fy) { return 500 - 1 - (10 + static_cast<int>(fy * 480)); }
};

TEST_F(ViewWindowTest, SaveImageShowsTheMapAndHealthyGlyphs) {
  World w = small_world(100, 100);
  const double xs[] = {20, 50, 80};
  for (double x : xs) put(w, Healthy, x, 50);
  Person& dead = put(w, Dead, 50, 85);
  TempDir dir;
  const std::string file = dir / "world.bmp";
  save_image(w, file);
  EXPECT_FALSE(rudazu::render().sdl_initialized) << "the bitmap device closes its window";

  Bitmap bmp(file);
  ASSERT_TRUE(bmp.ok());
  ASSERT_EQ(bmp.width(), 660);
  ASSERT_EQ(bmp.height(), 500);
  // The map fills the drawing area with the background colour.
  const int area = 640 * 480;
  EXPECT_GT(bmp.count(10, 10, 650, 490, is_background), area * 8 / 10);
  EXPECT_TRUE(is_background(bmp.at(px(0.05), py(0.05))));
  EXPECT_TRUE(is_background(bmp.at(px(0.95), py(0.95))));
  // Each person shows a disc of the healthy colour around its position.
  for (double x : xs) {
    const int cx = px(x / 100), cy = py(0.5);
    EXPECT_GT(bmp.count(cx - 15, cy - 15, cx + 15, cy + 15, is_healthy), 20) << "at x = " << x;
  }
  EXPECT_EQ(bmp.count(10, 10, 650, py(0.7), is_healthy), 0) << "nothing healthy near the top";
  // The dead person's diamond is dark.
  const int dx = px(0.5), dy = py(0.85);
  EXPECT_GT(bmp.count(dx - 12, dy - 12, dx + 12, dy + 12, is_dark), 10);
  EXPECT_EQ(dead.plot->size, 16);
}

TEST_F(ViewWindowTest, OneFrameOfTheLiveRunAdvancesTheWorldAndWritesTheStatusLine) {
  World w = small_world();
  std::vector<Person*> persons;
  for (int i = 0; i < 10; ++i) persons.push_back(&put(w, Healthy, 100.0 + 80 * i, 400));
  TempDir dir;
  const std::string file = dir / "frame.bmp";
  ASSERT_FALSE(w.last_time.has_value());
  // The bitmap device calls User objects once.
  rudazu::display(animate(w), rudazu::BMP, false, file);
  EXPECT_TRUE(w.last_time.has_value()) << "the frame callback updated the world";
  for (const Person* p : persons) EXPECT_NE(p->plot, nullptr) << "person " << p->id;

  Bitmap bmp(file);
  ASSERT_TRUE(bmp.ok());
  // The view is 5 % taller than the map: the map's top edge is at 1/1.05 of the area.
  const int map_top = py(1.0 / 1.05);
  EXPECT_TRUE(is_background(bmp.at(px(0.5), map_top + 5)));
  EXPECT_FALSE(is_background(bmp.at(px(0.5), map_top - 5)));
  // The status line: dark text at the left, above the map, and nothing dark at the right.
  EXPECT_GT(bmp.count(10, 10, px(0.5), map_top, is_dark), 20);
  EXPECT_EQ(bmp.count(px(0.6), 10, 650, map_top, is_dark), 0);
  // The persons are drawn by the callback, in the healthy colour.
  EXPECT_GT(bmp.count(10, py(0.45), 650, py(0.33), is_healthy), 100);
}

TEST_F(ViewWindowTest, RunQuitsOnQReportsAndResumesWhereItStopped) {
  World w = small_world();
  for (int i = 0; i < 20; ++i) put(w, Healthy, 50.0 + 45 * i, 500);

  Driver first([] {
    if (!wait_for_window()) return;
    sleep_ms(1500);
    push_key(SDLK_q);
  });
  ::testing::internal::CaptureStdout();
  run(w);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  first.finish();
  ASSERT_FALSE(first.timed_out());
  ASSERT_TRUE(w.last_time.has_value());
  const Time stopped = *w.last_time;
  EXPECT_GT(stopped, 1000) << "about one time unit per millisecond";
  EXPECT_NE(line_with(out, "Population").find(" 20 "), std::string::npos)
      << "the report of the world's counters:\n"
      << out;
  EXPECT_EQ(out.find("Simulation stopped"), std::string::npos) << "a debug line";

  // A second run resumes the clock at the stopped time instead of restarting it at 0: the
  // world's time does not go back, even though this window closes at its first frames.
  set_debug(true);
  Driver second([] {
    if (wait_for_window()) push_key(SDLK_q);
  });
  ::testing::internal::CaptureStdout();
  run(w);
  std::fflush(stdout);
  const std::string again = ::testing::internal::GetCapturedStdout();
  second.finish();
  ASSERT_FALSE(second.timed_out());
  EXPECT_GE(*w.last_time, stopped);
  // The clock is read right after the reset: it may have ticked once since.
  const std::string reset = line_with(again, "Resetting time to t0=");
  ASSERT_FALSE(reset.empty()) << again;
  const int t0 = std::atoi(reset.c_str() + std::strlen("Resetting time to t0="));
  EXPECT_GE(t0, stopped);
  EXPECT_LE(t0, stopped + 5);
  EXPECT_CONTAINS(again, "Simulation stopped at time t=" + std::to_string(*w.last_time) + " (=");
  EXPECT_CONTAINS(again, "Can be resumed using 'run' again.\n");
  EXPECT_EQ(again.find("ERROR: negative time"), std::string::npos);
}

// The glyphs of a frame are drawn cut to their texels that are not transparent, where
// that gives the same pixels: a frame of thousands of persons of every state and
// colour, some isolated, after a few steps, must come out byte for byte as with every
// glyph drawn whole.
TEST_F(ViewWindowTest, AFrameOfThousandsOfPersonsIsTheSameWithItsGlyphsCut) {
  World w = random_world(3000);
  for (Time t = 0; t <= 170; t += 34) step(w, t);
  int k = 0;
  for (Person& p : w.population) {
    p.state = static_cast<HealthState>(k % 8);
    p.isolated = k % 13 == 0;
    p.immunity.curve.value = (k % 10) / 10.0;
    p.plot.reset();
    ++k;
  }
  const rudazu::view_t v{{0.0, 0.0}, {w.width, 1.05 * w.height}};
  std::vector<rudazu::plot_object> frame{
      rudazu::View{std::make_shared<rudazu::view_t>(v)},
      rudazu::Color{color_background},
      rudazu::box(0.0, 0.0, w.width, w.height),
      rudazu::Color{rudazu::black},
      rudazu::text(status_line(w), 12, rudazu::LEFT, 0.0, 1.02 * w.height),
      rudazu::Sheet{plot_inhabitants(v, w)}};
  TempDir dir;
  ::testing::internal::CaptureStdout();
  rudazu::set_image_trimming(false);
  rudazu::display(frame, rudazu::BMP, false, dir / "whole.bmp");
  rudazu::set_image_trimming(true);
  const long before = rudazu::trimmed_images();
  rudazu::display(frame, rudazu::BMP, false, dir / "cut.bmp");
  const long trimmed = rudazu::trimmed_images() - before;
  captured();
  const std::string whole = slurp(dir / "whole.bmp");
  EXPECT_FALSE(whole.empty());
  EXPECT_TRUE(whole == slurp(dir / "cut.bmp")) << "the two frames differ";
  // Glyphs whose corner lies near half a pixel off the grid are drawn whole.
  EXPECT_GT(trimmed, 2000);
}

}  // namespace
