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

TEST_F(Figures, AWorldsCourseHasOneLinePerStateAndNoBand) {
  std::vector<stats::Stat> daily;
  for (int d = 0; d <= 12; ++d) {
    stats::Stat day{};
    for (int k = 0; k < 8; ++k) day[k] = 50 + 100 * k;
    daily.push_back(day);
  }
  const Figure f = course_figure(daily, "Outbreak of 1000 persons");
  const mapping m(f);
  EXPECT_EQ(m.view.p1.x, 12.0);
  const std::string png = rudazu::png_bytes(f.objects, f.page);
  const std::string file = (fs::temp_directory_path() / "rizuze-course.png").string();
  rudazu::write_figure(file, f.objects, f.page);
  const png_image img(file);
  fs::remove(file);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  for (int k = 0; k < 8; ++k) {
    const color_t c = state_color(rizuze::HealthState(k));
    EXPECT_TRUE(near(img, m.px(6.5), m.py(50 + 100 * k), [c](rgb p) { return close_to(p, c); }))
        << k;
    // No band around the line: above it, between two grid lines, the page is white.
    EXPECT_TRUE(close_to(img.at(m.px(6.5), m.py(75 + 100 * k)), rudazu::white, 2)) << k;
  }
  bool titled = false;
  for (const auto& o : f.objects)
    if (const auto* t = std::get_if<rudazu::Text>(&o.v))
      titled = titled || t->text->text == "Outbreak of 1000 persons";
  EXPECT_TRUE(titled);
}

// n sets of a sweep of carrier_percent over 1, 2, ... n: set k peaks at 10 k persons, and
// its label and number are those of the sweep. Without `numeric`, the sets stand for a
// sweep of two parameters, with no one number to go by.
std::vector<SetCurves> sweep_of(int n, bool numeric = true) {
  std::vector<SetCurves> sets;
  for (int k = 1; k <= n; ++k) {
    SetCurves s = hand_made(k, "carrier_percent = " + std::to_string(k), 10.0 * k);
    if (numeric)
      s.swept_number = {"carrier_percent", double(k)};
    else
      s.label += ", range = " + std::to_string(k % 3);
    sets.push_back(std::move(s));
  }
  return sets;
}

// The texts right of the plotting area: the legend's or the colour bar's.
std::vector<std::string> key_texts(const Figure& f) {
  const mapping m(f);
  std::vector<std::string> texts;
  for (const auto& o : f.objects)
    if (const auto* t = std::get_if<rudazu::Text>(&o.v))
      if (t->text->pos.x > m.view.p1.x) texts.push_back(t->text->text);
  return texts;
}

TEST_F(Figures, ManySetsTakeAColourScaleAndAKeyThatStaysReadable) {
  struct Case {
    int sets;
    bool numeric;
    std::vector<std::string> key;  // the texts right of the plotting area
  };
  const std::vector<Case> cases = {
      // As many as the cycle has colours: one legend row per set.
      {10, true,
       [] {
         std::vector<std::string> rows;
         for (int k = 1; k <= 10; ++k) rows.push_back("carrier_percent = " + std::to_string(k));
         return rows;
       }()},
      // More: a colour bar under the parameter's name, with a few numbers.
      {11, true, {"carrier_percent", "2", "4", "6", "8", "10"}},
      {1000, true, {"carrier_percent", "200", "400", "600", "800", "1000"}},
      // More, of two parameters: a legend of every set up to its most entries, then of
      // sets spread from the first to the last.
      {12, false,
       [] {
         std::vector<std::string> rows;
         for (int k = 1; k <= 12; ++k)
           rows.push_back("carrier_percent = " + std::to_string(k) +
                          ", range = " + std::to_string(k % 3));
         return rows;
       }()},
      {30,
       false,
       {"carrier_percent = 1, range = 1", "carrier_percent = 3, range = 0",
        "carrier_percent = 6, range = 0", "carrier_percent = 8, range = 2",
        "carrier_percent = 11, range = 2", "carrier_percent = 14, range = 2",
        "carrier_percent = 16, range = 1", "carrier_percent = 19, range = 1",
        "carrier_percent = 22, range = 1", "carrier_percent = 24, range = 0",
        "carrier_percent = 27, range = 0", "carrier_percent = 30, range = 0",
        "… and 18 more sets in between"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sets) + (c.numeric ? " numeric" : " two parameters"));
    const std::vector<SetCurves> sets = sweep_of(c.sets, c.numeric);
    const Figure f = sweep_figure(sets);
    EXPECT_EQ(key_texts(f), c.key);

    // Drawn, the key is no smear of ink: most of the right margin stays white.
    const png_image img = png_image::from_bytes(rudazu::png_bytes(f.objects, f.page));
    int ink = 0, all = 0;
    for (int y = f.page.top_margin; y < f.page.height - f.page.bottom_margin; ++y)
      for (int x = f.page.width - f.page.right_margin + 5; x < f.page.width; ++x, ++all)
        ink += img.at(x, y).darkness() > 300;
    EXPECT_LT(ink, all / 8);
  }
}

TEST_F(Figures, BeyondTheCycleEverySetHasAColourOfItsOwnInTheOrderOfItsValue) {
  EXPECT_EQ(set_color(1), set_color(11));  // the cycle's length
  const std::vector<SetCurves> sets = sweep_of(21);
  const Figure f = sweep_figure(sets);
  const png_image img = png_image::from_bytes(rudazu::png_bytes(f.objects, f.page));
  const mapping m(f);
  // Sets 1, 11 and 21 peak at day 8 on 10, 110 and 210 persons, in colours that darken
  // with the value from set 21 down to set 1.
  std::vector<color_t> seen;
  for (int k : {1, 11, 21}) {
    const color_t c = scale_color((k - 1) / 20.0);
    EXPECT_TRUE(near(img, m.px(8), m.py(10.0 * k), [c](rgb p) { return close_to(p, c, 12); })) << k;
    seen.push_back(c);
  }
  for (std::size_t a = 0; a < seen.size(); ++a)
    for (std::size_t b = a + 1; b < seen.size(); ++b) {
      const color_t p = seen[a], q = seen[b];
      EXPECT_GT(std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b), 0.3);
      EXPECT_LT(lightness(p), lightness(q));
    }
  // Every shade of the scale stands out on white.
  for (double t = 0; t <= 1; t += 0.05) EXPECT_LT(lightness(scale_color(t)), 2 * 255) << t;
}

TEST_F(Figures, ARunShorterThanADayShowsItsPoints) {
  // One whole day, day 0: the mean and band of every curve hold one value.
  SetCurves s = hand_made(1, "");
  for (Band* b : {&s.infected, &s.states[0], &s.states[1], &s.states[2], &s.states[3], &s.states[4],
                  &s.states[5], &s.states[6], &s.states[7]})
    for (auto* v : {&b->mean, &b->p05, &b->p95}) v->resize(1);
  s.infected.mean[0] = 40, s.infected.p05[0] = 20, s.infected.p95[0] = 60;
  struct Case {
    const char* name;
    Figure figure;
    color_t color;
    double value;
  };
  const std::vector<Case> cases = {
      {"infected", infected_figure(s), infected_color, 40},
      {"states", states_figure(s), state_color(rizuze::Sick), 350},
      {"sweep", sweep_figure({s}), set_color(1), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const png_image img = png_image::from_bytes(rudazu::png_bytes(c.figure.objects, c.figure.page));
    const mapping m(c.figure);
    // Day 0 stands in the middle of the axis, away from its frame.
    EXPECT_NEAR(m.px(0),
                (c.figure.page.left_margin + c.figure.page.width - c.figure.page.right_margin) / 2,
                1);
    const color_t color = c.color;
    int marked = 0;
    for (int dx = -3; dx <= 3; ++dx)
      for (int dy = -3; dy <= 3; ++dy)
        marked += close_to(img.at(m.px(0) + dx, m.py(c.value) + dy), color);
    EXPECT_GT(marked, 30);
  }
  // The band of the infected curve, above and below its marker.
  const Figure f = infected_figure(s);
  const png_image img = png_image::from_bytes(rudazu::png_bytes(f.objects, f.page));
  const mapping m(f);
  // (Beside the grid line of day 0.)
  EXPECT_TRUE(close_to(img.at(m.px(0) + 2, m.py(55)), band_color(infected_color)));
  EXPECT_TRUE(close_to(img.at(m.px(0) + 2, m.py(25)), band_color(infected_color)));
  EXPECT_TRUE(close_to(img.at(m.px(0) + 2, m.py(65)), rudazu::white, 2));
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
