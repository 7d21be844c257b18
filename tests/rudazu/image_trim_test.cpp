// Images drawn cut to their texels that are not transparent, against the same images
// drawn whole, in real windows on a virtual X server of the test's own: the pictures
// must be the same byte for byte, wherever the images fall between two pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "rudazu/renderinit.h"

namespace {

using namespace rudazu;
using namespace rudazu_test;

const std::string disc = "\u26AB", sun = "\u2600", diamond = "\u2666";

// Offsets of an anchor from the pixel grid: spread over the pixel, and crowded around
// the half pixel, where a pixel's centre falls on the border between two texels.
const double offsets[] = {0.0,
                          0.125,
                          0.25,
                          0.5 - 1.0 / 32,
                          0.5 - 1.0 / 64,
                          0.5 - 1e-3,
                          0.5 - 1e-4,
                          0.5,
                          0.5 + 1e-4,
                          0.5 + 1.0 / 512,
                          0.5 + 1e-3,
                          0.5 + 1.0 / 64,
                          0.5 + 1.0 / 32,
                          0.75,
                          0.999};
constexpr int n_offsets = sizeof offsets / sizeof offsets[0];

class ImageTrimTest : public WindowFixture {
 protected:
  void TearDown() override {
    set_image_trimming(true);
    WindowFixture::TearDown();
  }

  // Writes the scene through the bitmap device with its images whole, then cut, and
  // expects the same bytes. Returns how many images were cut.
  long expect_same_pixels(const std::vector<plot_object>& scene, const std::string& name) {
    const std::string whole = dir_ / (name + "-whole.bmp"), cut = dir_ / (name + "-cut.bmp");
    ::testing::internal::CaptureStdout();
    set_image_trimming(false);
    const long before = trimmed_images();
    display(scene, BMP, false, whole);
    EXPECT_EQ(trimmed_images(), before) << name << ": an image was cut while cutting was off";
    set_image_trimming(true);
    display(scene, BMP, false, cut);
    const long trimmed = trimmed_images() - before;
    captured();
    const std::string a = slurp(whole), b = slurp(cut);
    EXPECT_FALSE(a.empty()) << name;
    if (a != b) {
      Bitmap pa(whole), pb(cut);
      int differ = 0, first_x = -1, first_y = -1;
      for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x) {
          const Rgb p = pa.at(x, y), q = pb.at(x, y);
          if (p.r != q.r || p.g != q.g || p.b != q.b) {
            if (differ++ == 0) first_x = x, first_y = y;
          }
        }
      ADD_FAILURE() << name << ": " << differ << " pixels differ, the first at (" << first_x << ", "
                    << first_y << ") from the top left";
    }
    return trimmed;
  }

  TempDir dir_;
};

// Each text at every pair of offsets across and up, in one size, with the anchors one
// cell apart and world units of one pixel; three alignments, one colour per glyph.
std::vector<plot_object> offset_sweep(int size, int& texts) {
  const geometry_t& g = geometry();
  const std::string shown[] = {disc, sun, diamond, "Wg", "Day 3, 04 hours."};
  std::vector<plot_object> scene{view(0, 0, g.width, g.height)};
  const int cell = static_cast<int>(1.6 * size) + 4;
  const int columns = (g.width - 2 * cell) / cell;
  texts = 0;
  for (int k = 0; k < n_offsets * n_offsets; ++k) {
    scene.push_back(color((k * 37 % 100) / 100.0, (k * 61 % 100) / 100.0, (k * 17 % 100) / 100.0));
    const double x = cell + (k % columns) * cell + offsets[k % n_offsets];
    const double y = g.height - cell - (k / columns) * cell + offsets[k / n_offsets];
    scene.push_back(text(shown[k % 5], size, static_cast<align_t>(k % 3), x, y));
    ++texts;
  }
  return scene;
}

TEST_F(ImageTrimTest, GlyphsAndWordsAtEveryOffsetFromThePixelGrid) {
  resize_window(1210, 1010);
  for (int size : {7, 12, 20, 33}) {
    int texts = 0;
    const auto scene = offset_sweep(size, texts);
    const long trimmed = expect_same_pixels(scene, "sweep" + std::to_string(size));
    // Corners near half a pixel off the grid, across or up, are drawn whole.
    EXPECT_GT(trimmed, texts / 10) << "size " << size;
  }
}

// Labels of an axis, and texts over boxes, in a view whose units are not pixels, at a
// scale that enlarges the fonts.
TEST_F(ImageTrimTest, AxisLabelsAndOverlappingTextsInAnOddView) {
  set_gl_scale(1.5);
  resize_window(901, 677);
  std::vector<plot_object> scene{view(-0.37, -12.5, 3.91, 117.3), color(0, 0, 0), axis(0, 0)};
  const std::string shown[] = {disc, sun, diamond, "Ag", "Sick:345"};
  for (int k = 0; k < 300; ++k) {
    scene.push_back(color((k * 13 % 100) / 100.0, (k * 71 % 100) / 100.0, (k * 29 % 100) / 100.0));
    if (k % 40 == 7) scene.push_back(box(k % 4 - 0.3, k % 110, k % 4 + 0.1, k % 110 + 6.1));
    const double x = std::fmod(k * 0.0731, 4.2) - 0.3, y = std::fmod(k * 3.77, 128.0) - 11;
    scene.push_back(text(shown[k % 5], 6 + k % 29, static_cast<align_t>(k % 3), x, y));
  }
  EXPECT_GT(expect_same_pixels(scene, "odd"), 100);
}

// More texts than the window keeps textures for: the textures are dropped and made
// again, and a glyph drawn before and after that still shows its own pixels.
TEST_F(ImageTrimTest, AGlyphKeepsItsPixelsAfterTheTexturesAreDroppedAndMadeAgain) {
  const geometry_t& g = geometry();
  std::vector<plot_object> scene{view(0, 0, g.width, g.height), color(0, 0, 0)};
  auto glyph =
      std::make_shared<text_object>(text_object{{100.25, 240.25}, sun, 40, CENTER, false, {}});
  scene.push_back(Text{glyph});
  for (int k = 0; k < 300; ++k)
    scene.push_back(text(std::to_string(1000 + k), 7, LEFT, 330 + k % 10 * 30, 20 + k / 10 * 15));
  // The same glyph again, 100 pixels to the right: its image is a copy of the same
  // rendering as the first one's.
  scene.push_back(Text{
      std::make_shared<text_object>(text_object{{200.25, 240.25}, sun, 40, CENTER, false, {}})});
  const std::string file = dir_ / "dropped.bmp";
  ::testing::internal::CaptureStdout();
  display(scene, BMP, false, file);
  captured();
  Bitmap bmp(file);
  ASSERT_TRUE(bmp.ok());
  int dark = 0;
  for (int y = 0; y < g.height + 20; ++y)
    for (int x = 60; x < 150; ++x) {
      const Rgb p = bmp.at(x, y), q = bmp.at(x + 100, y);
      ASSERT_TRUE(p.r == q.r && p.g == q.g && p.b == q.b) << "at (" << x << ", " << y << ")";
      if (is_dark(p)) ++dark;
    }
  EXPECT_GT(dark, 100) << "the glyph is drawn";
}

}  // namespace
