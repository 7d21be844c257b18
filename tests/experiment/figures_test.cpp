// The experiment's figures, drawn with no display and checked by their pixels.
#include "experiment/figures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "../support/png_reader.h"
#include "failure.h"
#include "stats.h"

namespace experiment {
namespace {

namespace fs = std::filesystem;
using rudazu::color_t;
using rudazu_test::near;
using rudazu_test::png_image;
using rudazu_test::rgb;

// 20 days: an outbreak that peaks at day 8 with a band that widens with it, and eight
// states on flat, well separated levels.
SetCurves hand_made(int set, const std::string& label, double height = 100) {
  SetCurves s;
  s.set = set;
  s.label = label;
  for (int d = 0; d <= 20; ++d) {
    const double m = height * std::exp(-(d - 8) * (d - 8) / 18.0);
    s.infected.mean.push_back(m);
    s.infected.p05.push_back(0.7 * m);
    s.infected.p95.push_back(1.3 * m + 5);
    for (int k = 0; k < 8; ++k) {
      Band& b = s.states[k];
      b.mean.push_back(50 + 100 * k);
      b.p05.push_back(35 + 100 * k);
      b.p95.push_back(65 + 100 * k);
    }
  }
  return s;
}

bool close_to(rgb p, color_t c, int tolerance = 24) {
  return std::abs(p.r - int(c.r * 255)) <= tolerance &&
         std::abs(p.g - int(c.g * 255)) <= tolerance && std::abs(p.b - int(c.b * 255)) <= tolerance;
}

int count(const png_image& img, color_t c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += close_to(img.at(x, y), c);
  return n;
}

int lightness(color_t c) { return int(255 * (c.r + c.g + c.b)); }

// Where a point of the figure's view lands on its page.
struct mapping {
  rudazu::page page;
  rudazu::view_t view;
  explicit mapping(const Figure& f)
      : page(f.page), view(*std::get<rudazu::View>(f.objects.at(0).v).view) {}
  int px(double x) const {
    const double w = page.width - page.left_margin - page.right_margin;
    return int(std::lround(page.left_margin + (x - view.p0.x) / (view.p1.x - view.p0.x) * w));
  }
  int py(double y) const {
    const double h = page.height - page.top_margin - page.bottom_margin;
    return int(std::lround(page.height - page.bottom_margin -
                           (y - view.p0.y) / (view.p1.y - view.p0.y) * h));
  }
};

class Figures : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DISPLAY");  // figures are drawn with no X server at all
    dir_ = fs::temp_directory_path() / ("rizuze-figures-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Figures, FilesHaveTheExpectedNamesAndNothingElseIsLeft) {
  const std::vector<SetCurves> sets{hand_made(1, "carrier_percent = 1"),
                                    hand_made(2, "carrier_percent = 5", 150)};
  for (const auto& s : sets) write_set_figures(dir_, s);
  write_sweep_figure(dir_, sets);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "figures")) names.insert(e.path().filename());
  EXPECT_EQ(names,
            (std::set<std::string>{"set-1-infected.png", "set-1-states.png", "set-2-infected.png",
                                   "set-2-states.png", "sweep-infected.png"}));
  const png_image img((dir_ / "figures" / "set-1-states.png").string());
  EXPECT_EQ(img.width(), figure_width);
  EXPECT_EQ(img.height(), figure_height);
}

TEST_F(Figures, InfectedCurveLiesOnALighterBandAboveADayAxisFromZero) {
  const SetCurves s = hand_made(1, "");
  write_set_figures(dir_, s);
  const png_image img((dir_ / "figures" / "set-1-infected.png").string());
  const Figure f = infected_figure(s);
  const mapping m(f);

  EXPECT_GT(count(img, infected_color), 200);
  EXPECT_GT(count(img, band_color(infected_color)), 2000);
  EXPECT_GT(lightness(band_color(infected_color)), lightness(infected_color) + 150);

  // At day 8 the band spans 70..135 around the mean 100: band pixels above and below the
  // curve, the curve in between.
  const int x = m.px(8);
  EXPECT_TRUE(near(img, x, m.py(100), [](rgb p) { return close_to(p, infected_color); }));
  EXPECT_TRUE(close_to(img.at(x, m.py(120)), band_color(infected_color)));
  EXPECT_TRUE(close_to(img.at(x, m.py(80)), band_color(infected_color)));
  EXPECT_TRUE(close_to(img.at(x, m.py(150)), rudazu::white, 2));

  // The day axis starts at 0: the frame's left edge is day 0, and its number stands under
  // that corner; the bottom edge is drawn the whole way across.
  EXPECT_EQ(m.view.p0.x, 0.0);
  EXPECT_EQ(m.view.p0.y, 0.0);
  for (int px = m.px(0) + 2; px < m.px(20) - 2; px += 7)
    EXPECT_GT(img.at(px, m.py(0)).darkness(), 300) << px;
  int ink_under_origin = 0;
  for (int dx = -6; dx <= 6; ++dx)
    for (int dy = 8; dy <= 24; ++dy)
      ink_under_origin += img.at(m.px(0) + dx, m.py(0) + dy).darkness() > 200;
  EXPECT_GT(ink_under_origin, 5);
}

TEST_F(Figures, EveryStateHasItsOwnColourAndAllOfThemShow) {
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) {
      const color_t p = state_color(rizuze::HealthState(a)),
                    q = state_color(rizuze::HealthState(b));
      EXPECT_GT(std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b), 0.3)
          << a << " " << b;
    }
  const SetCurves s = hand_made(4, "range = 20");
  write_set_figures(dir_, s);
  const png_image img((dir_ / "figures" / "set-4-states.png").string());
  const mapping m(states_figure(s));
  for (int k = 0; k < 8; ++k) {
    const color_t c = state_color(rizuze::HealthState(k));
    EXPECT_GT(count(img, c), 300) << stats::field_to_string(rizuze::HealthState(k));
    // Each flat level sits on its band.
    EXPECT_TRUE(near(img, m.px(10), m.py(50 + 100 * k), [c](rgb p) { return close_to(p, c); }))
        << k;
    EXPECT_TRUE(close_to(img.at(m.px(10), m.py(60 + 100 * k)), band_color(c))) << k;
  }
}

TEST_F(Figures, TextsStandOutsideThePlottingAreaAndTheSweepLegendNamesTheSets) {
  const std::vector<SetCurves> sets{hand_made(1, "carrier_percent = 1"),
                                    hand_made(2, "carrier_percent = 5", 160),
                                    hand_made(3, "carrier_percent = 10", 220)};
  for (const Figure& f : {infected_figure(sets[0]), states_figure(sets[0]), sweep_figure(sets)}) {
    const mapping m(f);
    for (const auto& o : f.objects)
      if (const auto* t = std::get_if<rudazu::Text>(&o.v)) {
        const rudazu::point p = t->text->pos;
        const bool inside =
            p.x > m.view.p0.x && p.x < m.view.p1.x && p.y > m.view.p0.y && p.y < m.view.p1.y;
        EXPECT_FALSE(inside) << t->text->text;
      }
  }
  const Figure sweep = sweep_figure(sets);
  const mapping m(sweep);
  std::set<std::string> legend;
  for (const auto& o : sweep.objects)
    if (const auto* t = std::get_if<rudazu::Text>(&o.v))
      if (t->text->pos.x > m.view.p1.x) legend.insert(t->text->text);
  EXPECT_EQ(legend, (std::set<std::string>{"carrier_percent = 1", "carrier_percent = 5",
                                           "carrier_percent = 10"}));

  write_sweep_figure(dir_, sets);
  const png_image img((dir_ / "figures" / "sweep-infected.png").string());
  for (const auto& s : sets) EXPECT_GT(count(img, set_color(s.set)), 150) << s.set;
  EXPECT_NE(set_color(1), set_color(2));
}

TEST_F(Figures, BandsOfUnequalLengthsAreRefused) {
  SetCurves s = hand_made(1, "");
  s.states[rizuze::Dormant].p95.pop_back();
  try {
    states_figure(s);
    ADD_FAILURE() << "drawn";
  } catch (const rizuze::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("Dormant"), std::string::npos) << e.what();
  }
  s = hand_made(1, "");
  s.infected.mean[3] = std::nan("");
  EXPECT_THROW(infected_figure(s), rizuze::Failure);
  EXPECT_THROW(sweep_figure({}), rizuze::Failure);
  EXPECT_FALSE(fs::exists(dir_));
}

}  // namespace
}  // namespace experiment
