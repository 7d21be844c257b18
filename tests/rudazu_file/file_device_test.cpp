// The file device draws plot objects into PNG, SVG and PDF files with no display at all.
#include "rudazu/file_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "../support/png_reader.h"

namespace rudazu {
namespace {

namespace fs = std::filesystem;
using rudazu_test::near;
using rudazu_test::png_image;
using rudazu_test::rgb;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class FileDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    // Nothing here may need an X server.
    ::unsetenv("DISPLAY");
    dir_ = fs::temp_directory_path() / ("rudazu-file-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    reset_settings();
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  // A 200 x 100 page: its drawing area is 180 x 80 pixels, from (10, 10) to (190, 90) with
  // y downwards in the image.
  static constexpr page small{200, 100};
  png_image draw(const std::vector<plot_object>& objects) {
    write_figure(file("t.png"), objects, small);
    return png_image(file("t.png"));
  }

  fs::path dir_;
};

// Antialiasing blends the edges of a shape with the white page.
bool is_red(rgb c) { return c.r > 200 && c.g < 100 && c.b < 100; }
bool is_green(rgb c) { return c.g > 100 && c.r < 100 && c.b < 100; }
bool is_white(rgb c) { return c == rgb{255, 255, 255}; }

TEST_F(FileDevice, LinesMapThroughTheirViewWithYUpwards) {
  // x 0..10 spans page x 10..190 and y 0..10 page y 90..10.
  const png_image img =
      draw({view(0, 0, 10, 10), color(1, 0, 0), lines_of_list({{0, 2.5}, {10, 2.5}}),
            color(0, 0.6, 0), lines_of_list({{2.5, 0}, {2.5, 10}})});
  EXPECT_EQ(img.width(), 200);
  EXPECT_EQ(img.height(), 100);
  for (int x : {20, 100, 180}) {
    EXPECT_TRUE(near(img, x, 70, is_red)) << x;  // y = 2.5 is in the lower half
    EXPECT_TRUE(is_white(img.at(x, 66))) << x;
    EXPECT_TRUE(is_white(img.at(x, 30))) << x;
  }
  for (int y : {20, 50, 85}) {
    EXPECT_TRUE(near(img, 55, y, is_green)) << y;
    EXPECT_TRUE(is_white(img.at(59, y))) << y;
  }
  EXPECT_TRUE(is_white(img.at(195, 70)));  // the line stops at the view's edge
}

TEST_F(FileDevice, AViewGovernsOnlyWhatFollowsItInItsSheet) {
  const png_image img =
      draw({view(0, 0, 10, 10),
            Sheet{{view(0, 0, 20, 20), color(1, 0, 0), lines_of_list({{0, 5}, {20, 5}})}},
            lines_of_list({{0, 7.5}, {10, 7.5}})});
  EXPECT_TRUE(near(img, 100, 70, is_red));  // y 5 of 20
  // After the inner sheet the outer view is back; the colour it set stays.
  EXPECT_TRUE(near(img, 100, 30, is_red));  // y 7.5 of 10
  EXPECT_TRUE(is_white(img.at(100, 50)));
}

TEST_F(FileDevice, APolyIsFilled) {
  const png_image img = draw({view(0, 0, 10, 10), color(0, 0, 1), box(2, 2, 8, 8)});
  for (auto [x, y] : {std::pair{100, 50}, {50, 30}, {150, 70}}) {
    const rgb c = img.at(x, y);
    EXPECT_TRUE(c.b > 200 && c.r < 40 && c.g < 40) << x << "," << y;
  }
  EXPECT_TRUE(is_white(img.at(30, 50)));
  EXPECT_TRUE(is_white(img.at(100, 15)));
}

TEST_F(FileDevice, TextIsInkedAroundItsAnchorAsItsAlignmentSays) {
  struct Case {
    align_t align;
    bool ink_left, ink_right;
  } cases[] = {{LEFT, false, true}, {RIGHT, true, false}, {CENTER, true, true}};
  for (const Case& c : cases) {
    // The anchor is the page's centre, (100, 50).
    const png_image img =
        draw({view(0, 0, 10, 10), color(0, 0, 0), text("Wxyz", 16, c.align, 5, 5)});
    auto dark_in = [&](int x0, int x1) {
      int dark = 0;
      for (int x = x0; x < x1; ++x)
        for (int y = 38; y < 63; ++y) dark += img.at(x, y).darkness() > 300;
      return dark;
    };
    EXPECT_EQ(dark_in(60, 98) > 10, c.ink_left) << c.align;
    EXPECT_EQ(dark_in(102, 140) > 10, c.ink_right) << c.align;
    // Vertically centred on the anchor: nothing far above or below.
    for (int x = 60; x < 140; ++x) {
      EXPECT_FALSE(img.at(x, 35).darkness() > 100) << c.align << " x " << x;
      EXPECT_FALSE(img.at(x, 66).darkness() > 100) << c.align << " x " << x;
    }
  }
}

TEST_F(FileDevice, AnAxisDrawsWithTicksSpacedInPagePixels) {
  auto a = axis(0, 0);
  const png_image img = draw({view(-3, -3, 10, 10), color(0, 0, 0), a});
  // The origin is at page (10 + 180 * 3/13, 90 - 80 * 3/13) = (51.5, 71.5).
  const int ox = 51, oy = 71;
  auto dark = [](rgb c) { return c.darkness() > 300; };
  for (int x : {ox + 20, 100, 180}) EXPECT_TRUE(near(img, x, oy, dark)) << x;
  for (int y : {20, 50, oy - 5}) EXPECT_TRUE(near(img, ox, y, dark)) << y;
  // Numbers stand below the horizontal axis.
  int ink_below = 0;
  for (int x = ox + 5; x < 190; ++x)
    for (int y = oy + 5; y < 100; ++y) ink_below += img.at(x, y).darkness() > 300;
  EXPECT_GT(ink_below, 20);
  int ink_left = 0;
  for (int x = 10; x < ox - 5; ++x)
    for (int y = 10; y < oy - 5; ++y) ink_left += img.at(x, y).darkness() > 300;
  EXPECT_GT(ink_left, 20);
  // The axis was laid out for the page's drawing area, and the engine's settings are back.
  EXPECT_EQ(std::get<Axis>(a.v).axis->window, (std::pair{180, 80}));
  EXPECT_EQ(geometry().width, 640);
  EXPECT_EQ(geometry().fheight, 480.0);
}

TEST_F(FileDevice, SvgAndPdfFilesBeginWithTheirMagic) {
  const std::vector<plot_object> objects{view(0, 0, 1, 1), box(0.1, 0.1, 0.9, 0.9),
                                         text("x", 0.5, 0.5), axis(0.2, 0.2)};
  write_figure(file("a.svg"), objects, 300, 200);
  write_figure(file("a.PDF"), objects, 300, 200);
  const std::string svg = slurp(dir_ / "a.svg"), pdf = slurp(dir_ / "a.PDF");
  EXPECT_EQ(svg.substr(0, 5), "<?xml");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"300px\""), std::string::npos);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"a.svg", "a.PDF"}));
}

TEST_F(FileDevice, PngBytesAreTheBytesOfThePngFile) {
  const std::vector<plot_object> objects{view(0, 0, 1, 1), color(1, 0, 0), box(0, 0, 0.5, 0.5)};
  const std::string bytes = png_bytes(objects, small);
  write_figure(file("b.png"), objects, small);
  EXPECT_EQ(bytes, slurp(dir_ / "b.png"));
  const png_image img = png_image::from_bytes(bytes);
  EXPECT_EQ(img.width(), 200);
  EXPECT_TRUE(is_red(img.at(50, 70)));
}

TEST_F(FileDevice, FailuresNameTheFileAndLeaveNothingBehind) {
  fs::create_directory(dir_ / "taken.png");  // a folder where the file should go
  struct Case {
    std::string path;
    std::vector<plot_object> objects;
    std::string why;
  } cases[] = {
      {file("missing/f.png"), {view(0, 0, 1, 1)}, "No such file or directory"},
      {file("taken.png"), {view(0, 0, 1, 1)}, "Is a directory"},
      {file("f.gif"), {view(0, 0, 1, 1)}, "unknown format"},
  };
  for (const Case& c : cases) {
    try {
      write_figure(c.path, c.objects, small);
      ADD_FAILURE() << c.path << " was written";
    } catch (const Figure_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"taken.png"}) << c.path;
  }
  // A drawing that fails half-way leaves no file either, whatever the format.
  const User anim{[](const view_t&, plot_device) {}};
  for (const char* name : {"u.png", "u.svg", "u.pdf"}) {
    EXPECT_THROW(write_figure(file(name), {view(0, 0, 1, 1), box(0, 0, 1, 1), anim}, small),
                 Not_implemented);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"taken.png"}) << name;
  }
  EXPECT_THROW(write_figure(file("z.png"), {}, page{20, 20}), Figure_error);  // no drawing area
}

}  // namespace
}  // namespace rudazu
