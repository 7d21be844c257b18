// The SDL/OpenGL window for real, on a virtual X server of the test's own: the bitmap
// device, the frame loop, keys, screenshots, resizing, signals and a window destroyed by
// another program.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "engine_fixture.h"
#include "rudazu/renderinit.h"
#include "x_window.h"

namespace {

using namespace rudazu;
using namespace rudazu_test;

class WindowTest : public WindowFixture {
 protected:
  // Pixel column and row (from the top) of a point of the drawing area given as a
  // fraction of it, for the initial 660 x 500 window.
  static int px(double fx) { return 10 + static_cast<int>(fx * 640); }
  static int py(double fy) { return 500 - 1 - (10 + static_cast<int>(fy * 480)); }
};

TEST_F(WindowTest, BitmapDeviceDrawsBoxAndTextAndClosesWithoutWaiting) {
  TempDir dir;
  const std::string file = dir / "scene.bmp";
  auto label =
      std::make_shared<text_object>(text_object{{6, 8}, "Hello world", 20, LEFT, false, {}});
  ::testing::internal::CaptureStdout();
  const auto t0 = std::chrono::steady_clock::now();
  display({view(0, 0, 10, 10), color(1, 0, 0), box(2, 2, 5, 5), color(0, 0, 0), Text{label}}, BMP,
          false, file);
  const auto took = std::chrono::steady_clock::now() - t0;
  std::string out = captured();
  EXPECT_CONTAINS(out, "Screenshot saved to [" + file + "].\n");
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_FALSE(render().sdl_initialized);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(render().object_counter, 5);

  Bitmap bmp(file);
  ASSERT_TRUE(bmp.ok());
  ASSERT_EQ(bmp.width(), 660);
  ASSERT_EQ(bmp.height(), 500);
  // The box covers 0.2..0.5 of the area in both directions.
  const int bx0 = px(0.2) + 2, bx1 = px(0.5) - 2, by0 = py(0.5) + 2, by1 = py(0.2) - 2;
  const int box_pixels = (bx1 - bx0) * (by1 - by0);
  EXPECT_EQ(bmp.count(bx0, by0, bx1, by1, is_red), box_pixels);
  EXPECT_TRUE(is_white(bmp.at(px(0.2) - 4, py(0.35))));
  EXPECT_TRUE(is_white(bmp.at(px(0.35), py(0.2) + 4)));
  EXPECT_TRUE(is_white(bmp.at(2, 2)));  // margin
  EXPECT_TRUE(is_white(bmp.at(px(0.8), py(0.2))));

  // The text begins at its anchor (LEFT) and is centred vertically on it.
  ASSERT_TRUE(label->image.has_value()) << "the image is cached in the text";
  const int w = label->image->w, h = label->image->h;
  const int tx = px(0.6), ty = py(0.8);
  EXPECT_GT(bmp.count(tx, ty - h / 2, tx + w, ty + h / 2, is_dark), 50);
  EXPECT_EQ(bmp.count(tx - 40, ty - h / 2, tx - 2, ty + h / 2, is_dark), 0);
  EXPECT_EQ(bmp.count(tx + w + 2, ty - h / 2, 650, ty + h / 2, is_dark), 0);
  EXPECT_EQ(bmp.count(tx, ty - 3 * h, tx + w, ty - h, is_dark), 0);
}

TEST_F(WindowTest, ViewsGovernTheRestOfTheirOwnSheetOnly) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<plot_object> scene;
    bool lower_left_red, upper_right_green, upper_left_white;
  };
  std::vector<Case> cases;
  // The inner view does not leak: the outer box falls back to its own extent, the
  // whole area.
  cases.push_back({"no outer view",
                   {Sheet{{view(0, 0, 10, 10), color(1, 0, 0), box(0, 0, 5, 5)}}, color(0, 1, 0),
                    box(0, 0, 5, 5)},
                   false,
                   true,
                   false});
  cases.push_back(
      {"outer view",
       {view(0, 0, 10, 10), Sheet{{view(0, 0, 20, 20), color(1, 0, 0), box(0, 0, 10, 10)}},
        color(0, 1, 0), box(5, 5, 10, 10)},
       true,
       true,
       true});
  for (Case& c : cases) {
    const std::string file = dir / "views.bmp";
    ::testing::internal::CaptureStdout();
    display(c.scene, BMP, false, file);
    captured();
    Bitmap bmp(file);
    ASSERT_TRUE(bmp.ok()) << c.name;
    auto green = [](const Rgb& p) { return p.g > 200 && p.r < 60 && p.b < 60; };
    EXPECT_EQ(is_red(bmp.at(px(0.25), py(0.25))), c.lower_left_red) << c.name;
    EXPECT_EQ(green(bmp.at(px(0.75), py(0.75))), c.upper_right_green) << c.name;
    EXPECT_EQ(is_white(bmp.at(px(0.25), py(0.75))), c.upper_left_white) << c.name;
  }
}

// Glyphs of one texture wait to be drawn together: each must still come out in its own
// colour, and in its place in the order of the scene against what is not a glyph.
TEST_F(WindowTest, GlyphsDrawnTogetherKeepTheirColoursAndOrder) {
  TempDir dir;
  const std::string file = dir / "glyphs.bmp";
  const std::string disc = "\u26AB";
  ::testing::internal::CaptureStdout();
  display(
      {view(0, 0, 10, 10),
       // At (2, 5): red, then green over it.
       color(1, 0, 0), text(disc, 40, CENTER, 2, 5), color(0, 1, 0), text(disc, 40, CENTER, 2, 5),
       // At (5, 5): a red glyph under a blue box.
       color(1, 0, 0), text(disc, 40, CENTER, 5, 5), color(0, 0, 1), box(4, 4, 6, 6),
       // At (8, 5): a blue box under a red glyph.
       box(7, 4, 9, 6), color(1, 0, 0), text(disc, 40, CENTER, 8, 5)},
      BMP, false, file);
  captured();
  Bitmap bmp(file);
  ASSERT_TRUE(bmp.ok());
  auto green = [](const Rgb& p) { return p.g > 200 && p.r < 60 && p.b < 60; };
  auto blue = [](const Rgb& p) { return p.b > 200 && p.r < 60 && p.g < 60; };
  EXPECT_TRUE(green(bmp.at(px(0.2), py(0.5))));
  EXPECT_TRUE(blue(bmp.at(px(0.5), py(0.5))));
  EXPECT_TRUE(is_red(bmp.at(px(0.8), py(0.5))));
}

// A callback that draws with GL itself, after a glyph: its primitives are neither
// textured with the glyph's image nor dropped by the images' alpha test.
TEST_F(WindowTest, ACallbackDrawsWithGlAsWithoutImagesAfterAGlyph) {
  TempDir dir;
  const std::string file = dir / "callback.bmp";
  auto square = [](const view_t&, plot_device) {
    glColor3d(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex2d(0.6, 0.4);
    glVertex2d(0.8, 0.4);
    glVertex2d(0.8, 0.6);
    glVertex2d(0.6, 0.6);
    glEnd();
  };
  ::testing::internal::CaptureStdout();
  display({view(0, 0, 10, 10), color(0, 0, 0), text("\u26AB", 40, CENTER, 2, 5), User{square}}, BMP,
          false, file);
  captured();
  Bitmap bmp(file);
  ASSERT_TRUE(bmp.ok());
  EXPECT_TRUE(is_dark(bmp.at(px(0.2), py(0.5))));
  EXPECT_TRUE(is_red(bmp.at(px(0.7), py(0.5))));
}

TEST_F(WindowTest, AnimatedSceneCallsItsCallbackEachFrameUntilQuit) {
  for (const SDLKey key : {SDLK_q, SDLK_ESCAPE}) {
    SCOPED_TRACE(key == SDLK_q ? "q" : "Escape");
    std::vector<int> clock;
    std::optional<view_t> seen;
    bool tab_sent = false, restarted = false, key_sent = false;
    // The keys are queued from the loop's own thread: Tab once the clock has passed 1.2 s,
    // then the closing key once the clock has restarted and passed 0.5 s.
    User user{[&](const view_t& v, plot_device dev) {
      EXPECT_EQ(dev, GL);
      seen = v;
      clock.push_back(elapsed());
      const int now = clock.back();
      if (clock.size() >= 2 && now < clock[clock.size() - 2]) restarted = true;
      if (!tab_sent && now >= 1200) {
        push_key(SDLK_TAB);
        tab_sent = true;
      } else if (restarted && !key_sent && now >= 500) {
        push_key(key);
        key_sent = true;
      } else if (clock.size() > 3000) {
        ADD_FAILURE() << "the loop did not end";
        interrupt();
      }
    }};
    ::testing::internal::CaptureStdout();
    display({view(0, 0, 2, 3), color(0, 0, 1), user});
    std::string out = captured();
    EXPECT_FALSE(render().sdl_initialized);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(seen, (view_t{{0, 0}, {2, 3}}));

    // Tab restarts the engine clock: exactly one backwards jump, to near zero.
    int drops = 0;
    size_t at = 0;
    for (size_t i = 1; i < clock.size(); ++i)
      if (clock[i] < clock[i - 1]) ++drops, at = i;
    ASSERT_EQ(drops, 1);
    EXPECT_GE(clock[at - 1], 1200);
    EXPECT_LT(clock[at], 500);
    // The loop sleeps out each 34 ms frame, and draws without waiting for events.
    const double per_frame = static_cast<double>(clock[at - 1] - clock[0]) / (at - 1);
    EXPECT_GE(per_frame, 30.0);
    EXPECT_LE(per_frame, 200.0);
    EXPECT_CONTAINS(out, " fps\n\n");
    EXPECT_CONTAINS(out, "Raising up SDL...\nsdl_init OK\nGL inits...\ngl_init OK\n");
  }
}

TEST_F(WindowTest, StaticSceneDrawsOneFramePerEvent) {
  Frame_probe probe;
  std::atomic<int> computed{0};
  // Drawn first in a group without a view, an Adapt object is asked for its extent
  // every frame (with no view), and computed once for the view that follows.
  Adapt lines{std::make_shared<adapt_cache>(), [&](const std::optional<view_t>& v) -> plot_object {
                if (v) ++computed;
                return Lines{{{{0, 0}, {1, 1}}}};
              }};
  int before = -1, after_key = -1, after_idle = -1;
  Driver driver([&] {
    if (!wait_for_window()) return;
    before = probe.settle();
    push_key(SDLK_a);
    wait_until([&] { return probe.count() > before; });
    sleep_ms(700);
    after_key = probe.count();
    sleep_ms(700);
    after_idle = probe.count();
    push_key(SDLK_q);
  });
  ::testing::internal::CaptureStdout();
  display({probe.object(), Sheet{{lines}}});
  std::string out = captured();
  driver.finish();
  ASSERT_FALSE(driver.timed_out()) << out;
  EXPECT_GE(before, 1);
  EXPECT_EQ(after_key, before + 1);
  EXPECT_EQ(after_idle, after_key) << "a static scene waits for events";
  EXPECT_EQ(computed, 1) << "the adaptive drawing is cached for its view";
  EXPECT_TRUE(render().key_pressed);
}

TEST_F(WindowTest, KeysPrintTheHelpAndSaveAScreenshot) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  Driver driver([] {
    if (!wait_for_window()) return;
    push_key(SDLK_h);
    push_key(SDLK_s, KMOD_LCTRL);
    push_key(SDLK_q);
  });
  ::testing::internal::CaptureStdout();
  display({view(0, 0, 10, 10), color(1, 0, 0), box(2, 2, 5, 5)});
  std::string out = captured();
  driver.finish();
  ASSERT_FALSE(driver.timed_out()) << out;
  EXPECT_CONTAINS(out, std::string(help_text()) + "\n");
  EXPECT_CONTAINS(out, "Screenshot surface created in ");
  EXPECT_CONTAINS(out, "Screenshot saved to [rudazu.bmp].\n");
  Bitmap bmp(dir / "rudazu.bmp");
  ASSERT_TRUE(bmp.ok());
  EXPECT_EQ(bmp.width(), 660);
  EXPECT_EQ(bmp.height(), 500);
  EXPECT_TRUE(is_red(bmp.at(px(0.35), py(0.35))));
  EXPECT_TRUE(is_white(bmp.at(px(0.8), py(0.8))));
}

TEST_F(WindowTest, ResizedWindowKeepsTheUnitSquareOnTheDrawingArea) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  Frame_probe probe;
  Driver driver([&] {
    if (!wait_for_window()) return;
    // After the window's own start-up events, which carry its first size.
    probe.settle();
    push_resize(1000, 700);
    push_key(SDLK_s, KMOD_LCTRL);
    push_key(SDLK_q);
  });
  ::testing::internal::CaptureStdout();
  display({probe.object(), view(0, 0, 1, 1), color(1, 0, 0), box(0, 0, 1, 1)});
  std::string out = captured();
  driver.finish();
  ASSERT_FALSE(driver.timed_out()) << out;
  EXPECT_EQ(geometry().width, 980);
  EXPECT_EQ(geometry().height, 680);
  Bitmap bmp(dir / "rudazu.bmp");
  ASSERT_TRUE(bmp.ok());
  ASSERT_EQ(bmp.width(), 1000);
  ASSERT_EQ(bmp.height(), 700);
  for (auto [x, y] : {std::pair{12, 12}, {987, 12}, {12, 687}, {987, 687}, {500, 350}})
    EXPECT_TRUE(is_red(bmp.at(x, y))) << x << "," << y;
  for (auto [x, y] : {std::pair{4, 350}, {995, 350}, {500, 4}, {500, 695}})
    EXPECT_TRUE(is_white(bmp.at(x, y))) << x << "," << y;
}

TEST_F(WindowTest, Sigusr1EndsTheLoopAndLeavesTheWindowForTheNextDisplay) {
  // A static scene waits for events: the signal must wake it.
  Frame_probe probe;
  Driver signal_it([&] {
    if (!wait_for_window()) return;
    probe.settle();
    ::kill(::getpid(), SIGUSR1);
  });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  display({probe.object(), view(0, 0, 1, 1), box(0, 0, 1, 1)});
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = captured();
  signal_it.finish();
  ASSERT_FALSE(signal_it.timed_out());
  EXPECT_EQ(err, "\nInterruption:-12\n\n");
  EXPECT_CONTAINS(out, "Suspended\n");
  EXPECT_TRUE(render().sdl_initialized);
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);

  // The next display reuses the window; interrupt ends it after the current frame.
  int frames = 0;
  User spin{[&](const view_t&, plot_device) {
    if (++frames == 3) interrupt();
  }};
  ::testing::internal::CaptureStdout();
  display({view(0, 0, 1, 1), spin});
  out = captured();
  EXPECT_EQ(frames, 3);
  EXPECT_CONTAINS(out, "Using existing SDL context.\n");
  EXPECT_EQ(out.find("Raising up SDL"), std::string::npos);
  EXPECT_TRUE(render().sdl_initialized);
  rudazu::close(GL);
  EXPECT_FALSE(render().sdl_initialized);
}

// Opens a window, has another program destroy it, and runs the loop: the program ends
// there. An animated scene meets the missing window at its next frame; a static one,
// waiting for events, is woken by the events of the destruction.
void display_a_window_destroyed_from_outside(bool animated) {
  std::atomic<unsigned long> managed{0};
  Frame_probe probe;
  Adapt find_window{std::make_shared<adapt_cache>(), [&](const std::optional<view_t>&) {
                      if (managed == 0) managed = managed_window();
                      return view(0, 0, 1, 1);
                    }};
  std::vector<plot_object> scene = {probe.object(), find_window, view(0, 0, 1, 1), box(0, 0, 1, 1)};
  int frames = 0;
  if (animated) {
    scene.push_back(User{[&](const view_t&, plot_device) {
      if (++frames == 3) destroy_from_outside(managed);
    }});
  }
  Driver driver([&] {
    if (animated || !wait_for_window()) return;
    probe.settle();
    destroy_from_outside(managed);
  });
  display(scene);
}

TEST_F(WindowTest, WindowDestroyedFromOutsideEndsTheProgramWithOneLine) {
  // Each case in a fresh process of its own, as it ends the program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool animated : {true, false}) {
    SCOPED_TRACE(animated ? "animated" : "static");
    EXPECT_EXIT(display_a_window_destroyed_from_outside(animated), ::testing::ExitedWithCode(1),
                "The window was closed from outside\\.");
  }
}

}  // namespace
