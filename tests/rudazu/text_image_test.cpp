/*
 * Checks how the engine turns a string into a texture image: texture_size pads the pixel size to
 * powers of two, and text_image renders UTF-8 text with the font in system_settings into two bytes
 * per texel, with rows counted from the bottom. The fixture starts the engine once for the suite.
 * Its helpers read alpha values and find the row with the most coverage. text_image also changes
 * the shared font's size as a side effect.
 */
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "rudazu/renderinit.h"

namespace {

using namespace rudazu;

// Width is rounded up to a power of two, and height to the smallest power of two above it, so a
// spare row always remains: 64 stays 64 wide but a height of 16 becomes 32, and 0 x 0 gives 1 x 1.
TEST(TextureSize, PowersOfTwoWithASpareRow) {
  struct Case {
    int w, h, tw, th;
  } cases[] = {
      {37, 15, 64, 16}, {64, 16, 64, 32}, {0, 0, 1, 1},      {1, 0, 1, 1},
      {1, 1, 1, 2},     {2, 3, 2, 4},     {65, 31, 128, 32}, {128, 127, 128, 128},
  };
  for (const Case& c : cases) {
    auto [tw, th] = texture_size(c.w, c.h);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
  }
  EXPECT_EQ(power_of_two_above(-3), 1);
}

class TextImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rudazu_test::start_engine(); }

  // Alpha of texture texel (column i, row j).
  static int alpha(const text_image_t& img, int i, int j) {
    // Texels are two bytes each, luminance then alpha, with rows tw texels apart; the size_t cast
    // keeps the index product out of int.
    return img.pixels[2 * (static_cast<size_t>(j) * img.tw + i) + 1];
  }
  // The texture row holding the most coverage.
  static int heaviest_row(const text_image_t& img) {
    // best_sum starts at -1 so that row 0 is chosen for an image with no coverage; the strict >
    // keeps the lowest row on a tie.
    int best = 0, best_sum = -1;
    for (int j = 0; j < img.th; ++j) {
      int sum = 0;
      for (int i = 0; i < img.tw; ++i) sum += alpha(img, i, j);
      if (sum > best_sum) best_sum = sum, best = j;
    }
    return best;
  }
};

TEST_F(TextImage, SizeMatchesTheRenderedString) {
  for (const char* s : {"Hello", "day 12, 3 sick", "x", "été"}) {
    text_image_t img = text_image(s, 12, false);
    int w = 0, h = 0;
    ASSERT_EQ(TTF_SizeUTF8(system_settings().font.get(), s, &w, &h), 0);
    EXPECT_EQ(img.w, w) << s;
    EXPECT_EQ(img.h, h) << s;
    auto [tw, th] = texture_size(w, h);
    EXPECT_EQ(img.tw, tw) << s;
    EXPECT_EQ(img.th, th) << s;
    ASSERT_EQ(img.pixels.size(), static_cast<size_t>(tw) * th * 2) << s;
  }
}

TEST_F(TextImage, GlyphsAreWhiteWithCoverageInAlphaAndRowZeroIsClear) {
  text_image_t img = text_image("Wg|", 12, false);
  int covered = 0;
  for (int j = 0; j < img.th; ++j) {
    for (int i = 0; i < img.tw; ++i) {
      const int lum = img.pixels[2 * (static_cast<size_t>(j) * img.tw + i)];
      const int a = alpha(img, i, j);
      // Image rows occupy texture rows 1 to h, above the spare row 0; everything outside them, or
      // right of the width, must be fully clear.
      if (j == 0 || j > img.h || i >= img.w) {
        EXPECT_EQ(a, 0) << i << "," << j;
        EXPECT_EQ(lum, 0) << i << "," << j;
      }
      if (a > 0) {
        ++covered;
        EXPECT_EQ(lum, 255) << i << "," << j;
      }
    }
  }
  EXPECT_GT(covered, 20);
}

TEST_F(TextImage, ImageIsUprightForBottomUpTextureRows) {
  // The bar of a T is at the top of the glyph, an underscore at the bottom: in a
  // bottom-up texture the first lands in the upper rows, the second in the lower.
  text_image_t t = text_image("T", 20, false);
  text_image_t u = text_image("_", 20, false);
  EXPECT_GT(heaviest_row(t), t.h / 2);
  EXPECT_LT(heaviest_row(u), u.h / 2);
  // Row 0 is the spare row, so even the underscore lands at row 1 or above.
  EXPECT_GE(heaviest_row(u), 1);
}

TEST_F(TextImage, FontIsReopenedOnlyWhenTheSizeChanges) {
  text_image_t small = text_image("Ag", 12, false);
  TTF_Font* at12 = system_settings().font.get();
  text_image("Bh", 12, false);
  EXPECT_EQ(system_settings().font.get(), at12);
  EXPECT_EQ(system_settings().font_size, 12);
  text_image_t big = text_image("Ag", 20, false);
  EXPECT_EQ(system_settings().font_size, 20);
  EXPECT_GT(big.h, small.h);
  EXPECT_GT(big.w, small.w);
  text_image_t again = text_image("Ag", 12, false);
  EXPECT_EQ(system_settings().font_size, 12);
  EXPECT_EQ(again.w, small.w);
  // Back at size 12, the image is the same byte for byte as the first one.
  EXPECT_EQ(again.pixels, small.pixels);
}

TEST_F(TextImage, EmptyStringGivesAnEmptyOneTexelImage) {
  text_image_t img = text_image("", 12, false);
  EXPECT_EQ(img.w, 0);
  EXPECT_EQ(img.h, 0);
  EXPECT_EQ(img.tw, 1);
  EXPECT_EQ(img.th, 1);
  EXPECT_EQ(img.pixels, std::vector<unsigned char>(2, 0));
}

TEST_F(TextImage, LatexPathIsNotImplemented) {
  EXPECT_THROW(text_image("$x$", 12, true), Not_implemented);
}

}  // namespace
