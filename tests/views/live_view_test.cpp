// The live world view without a window: the look of a person, the glyph cache, the
// order of the drawing, the colour stripping and the status line.
#include <gtest/gtest.h>

#include "rizuze/disease.h"
#include "rizuze/interventions.h"
#include "rizuze/views.h"
#include "views_fixture.h"

namespace {

using namespace rizuze;
using namespace views_test;
using rudazu::color_t;

struct LookCase {
  HealthState state;
  bool isolated;
  const std::string* glyph;
  color_t color;
  int size;
};

TEST(PlotPerson, GlyphColourAndSizeFollowTheState) {
  const color_t healthy{0.28, 0.61, 0.81}, grey{0.84, 0.84, 0.84};
  const LookCase cases[] = {
      {Healthy, false, &glyph_disc, healthy, 20},
      {Latent, false, &glyph_disc, {0.74, 0.4, 0.83}, 20},
      {Carrier, false, &glyph_sun, {0.0, 0.0, 1.0}, 20},
      {Sick, false, &glyph_sun, {1.0, 0.0, 0.0}, 20},
      {Critical, false, &glyph_sun, {0.0, 0.0, 0.0}, 20},
      {Recovered, false, &glyph_sun, {0.83, 0.42, 0.19}, 20},
      {Dormant, false, &glyph_disc, {0.4, 0.26, 0.5}, 20},
      {Dead, false, &glyph_diamond, {0.0, 0.0, 0.0}, 16},  // truncate(0.8 x 20)
      // Isolation greys the colour and keeps the state's glyph.
      {Sick, true, &glyph_sun, grey, 20},
      {Healthy, true, &glyph_disc, grey, 20},
      {Dead, true, &glyph_diamond, grey, 16},
  };
  World w = small_world();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(stats::field_to_string(c.state)) + (c.isolated ? " isolated" : ""));
    Person& p = put(w, c.state, 123.5, 456.25);
    p.immunity.curve.value = 0.5;  // read only by the Dormant colour
    p.isolated = c.isolated;
    const auto objects = plot_person(2.0 * w.range, p);
    ASSERT_EQ(objects.size(), 2u);
    const auto& glyph = *as<rudazu::Text>(objects[0]).text;
    EXPECT_EQ(glyph.text, *c.glyph);
    EXPECT_EQ(glyph.size, c.size);
    EXPECT_EQ(glyph.align, rudazu::CENTER);
    EXPECT_EQ(glyph.pos, (rudazu::point{123.5, 456.25}));
    EXPECT_EQ(as<rudazu::Color>(objects[1]).color, c.color);
    EXPECT_EQ(p.plot, as<rudazu::Text>(objects[0]).text) << "the glyph is cached in the person";
  }
}

TEST(PlotPerson, GlyphsAreTheThreeSymbols) {
  EXPECT_EQ(glyph_sun, "\xE2\x98\x80");
  EXPECT_EQ(glyph_diamond, "\xE2\x99\xA6");
  EXPECT_EQ(glyph_disc, "\xE2\x9A\xAB");
}

TEST(PlotPerson, SizeIsTruncatedNotRounded) {
  World w = small_world();
  Person& alive = put(w, Healthy, 10, 10);
  Person& dead = put(w, Dead, 10, 10);
  // 0.8 x 19.9 = 15.92 and 19.9 itself both round up but truncate down.
  EXPECT_EQ(as<rudazu::Text>(plot_person(19.9, alive)[0]).text->size, 19);
  EXPECT_EQ(as<rudazu::Text>(plot_person(19.9, dead)[0]).text->size, 15);
}

TEST(PlotPerson, DormantBlueIsTheCachedImmunityLevel) {
  World w = small_world();
  Person& p = put(w, Dormant, 10, 10);
  p.immunity = immunity::make(1000, 15.0, 10.0, 0.8, 0);
  // A cached level that the series' function would not give at the cached time: the
  // colour must come from the cache, not from a fresh computation.
  p.immunity.curve.value = 0.37;
  EXPECT_EQ(as<rudazu::Color>(plot_person(20, p)[1]).color, (color_t{0.4, 0.26, 0.37}));
  EXPECT_EQ(p.immunity.curve.value, 0.37);
  EXPECT_EQ(p.immunity.curve.argument, 0);
}

TEST(PlotPerson, CachedGlyphIsReusedAcrossSickAndRebuiltAfterDeath) {
  World w = small_world();
  Person& p = put(w, Carrier, 40, 60);
  const auto first = as<rudazu::Text>(plot_person(20, p)[0]).text;
  first->pos = {41, 61};  // as the movement step does

  set_state(p, Sick);
  const auto sick = plot_person(20, p);
  EXPECT_EQ(as<rudazu::Text>(sick[0]).text, first) << "Carrier -> Sick keeps the object";
  EXPECT_EQ(as<rudazu::Text>(sick[0]).text->pos, (rudazu::point{41, 61}));
  EXPECT_EQ(as<rudazu::Color>(sick[1]).color, (color_t{1.0, 0.0, 0.0})) << "only the colour moves";

  set_state(p, Dead);
  EXPECT_EQ(p.plot, nullptr);
  p.pos = {42, 62};
  const auto dead = plot_person(20, p);
  const auto& diamond = as<rudazu::Text>(dead[0]).text;
  EXPECT_NE(diamond, first);
  EXPECT_EQ(diamond->text, glyph_diamond);
  EXPECT_EQ(diamond->size, 16);
  EXPECT_EQ(diamond->pos, (rudazu::point{42, 62}));
  EXPECT_EQ(p.plot, diamond);
}

TEST(PlotPerson, CachedGlyphIsTakenAsItIs) {
  // A glyph in the cache is not rebuilt when the size asked for changes.
  World w = small_world();
  Person& p = put(w, Healthy, 0, 0);
  const auto first = as<rudazu::Text>(plot_person(20, p)[0]).text;
  const auto again = as<rudazu::Text>(plot_person(50, p)[0]).text;
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->size, 20);
}

// Sequences in a small notation: r, b = Color red / blue; t = a text; v = a view.
std::vector<rudazu::plot_object> objects_of(const std::string& s) {
  std::vector<rudazu::plot_object> out;
  auto text = std::make_shared<rudazu::text_object>();
  for (char ch : s) {
    switch (ch) {
      case 'r':
        out.emplace_back(rudazu::Color{rudazu::red});
        break;
      case 'b':
        out.emplace_back(rudazu::Color{rudazu::blue});
        break;
      case 't':
        out.emplace_back(rudazu::Text{text});
        break;
      case 'v':
        out.push_back(rudazu::view(0, 0, 1, 1));
        break;
    }
  }
  return out;
}

std::string notation_of(const std::vector<rudazu::plot_object>& objects) {
  std::string out;
  for (const auto& o : objects) {
    if (is<rudazu::Color>(o))
      out += as<rudazu::Color>(o).color == rudazu::red ? 'r' : 'b';
    else if (is<rudazu::Text>(o))
      out += 't';
    else if (is<rudazu::View>(o))
      out += 'v';
  }
  return out;
}

TEST(StripColor, DropsOnlyColoursEqualToTheOneInForce) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"ttv", "ttv"},
      {"rtrt", "rtt"},       // same colour for two persons: one change
      {"rrrt", "rt"},        // consecutive repeats
      {"rtbtrt", "rtbtrt"},  // a colour that returns is a change again
      {"rbrb", "rbrb"},      // alternating colours all stay
      {"vrtvrt", "vrtvt"},   // other objects do not reset the colour in force
      {"trbbtr", "trbtr"},
  };
  for (const auto& [in, expected] : cases)
    EXPECT_EQ(notation_of(strip_color(objects_of(in))), expected) << "input " << in;
}

TEST(StripColor, KeepsTheObjectsThemselves) {
  auto in = objects_of("rtrt");
  const auto text = as<rudazu::Text>(in[1]).text;
  const auto out = strip_color(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(as<rudazu::Text>(out[1]).text, text);
  EXPECT_EQ(as<rudazu::Text>(out[2]).text, text);
}

TEST(PlotInhabitants, HighestIdFirstSharedColoursOnceIsolatedLeftOut) {
  World w = small_world();
  Person& p1 = put(w, Healthy, 100, 100);
  Person& p2 = put(w, Healthy, 900, 900);
  Person& p3 = put(w, Sick, 500, 500);
  Person& p4 = put(w, Healthy, 10, 990);
  Person& p5 = put(w, Sick, 300, 300);
  isolate_person(w, p5);

  const rudazu::view_t v{{0, 0}, {1000, 1050}};
  const auto objects = plot_inhabitants(v, w);
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(*as<rudazu::View>(objects[0]).view, v);
  EXPECT_EQ(sketch(objects, {&p1, &p2, &p3, &p4, &p5}),
            "View C(0.28,0.61,0.81) T:4 C(1,0,0) T:3 C(0.28,0.61,0.81) T:2 T:1");
  EXPECT_EQ(p5.plot, nullptr) << "an isolated person is not drawn, so gets no glyph";
}

// Persons who have had a dose show in their own colour while Healthy or Dormant; once
// infected, their state's colour shows again.
TEST(PlotInhabitants, VaccinatedPersonsShowWhileHealthy) {
  World w = small_world();
  Person& p1 = put(w, Healthy, 100, 100);
  Person& p2 = put(w, Healthy, 900, 900);
  Person& p3 = put(w, Sick, 500, 500);
  vaccinate_ids(w, {p1.id, p3.id}, 0.9);
  EXPECT_EQ(sketch(plot_inhabitants({{0, 0}, {1000, 1050}}, w), {&p1, &p2, &p3}),
            "View C(1,0,0) T:3 C(0.28,0.61,0.81) T:2 C(0.3,0.69,0.29) T:1");
}

TEST(PlotInhabitants, EmptyWorldGivesTheViewAlone) {
  World w = small_world();
  const auto objects = plot_inhabitants({{0, 0}, {1, 1}}, w);
  EXPECT_EQ(sketch(objects), "View");
}

TEST(PlotPersons, DescendingIdsStrippedWithoutView) {
  World w = small_world();
  Person& a = put(w, Latent, 1, 1);
  Person& b = put(w, Latent, 2, 2);
  Person& c = put(w, Dead, 3, 3);
  EXPECT_EQ(sketch(plot_persons(20, w.persons), {&a, &b, &c}),
            "C(0,0,0) T:3 C(0.74,0.4,0.83) T:2 T:1");
  EXPECT_EQ(c.plot->size, 16);
}

TEST(PlotWorldOld, ColumnsThenCellsInIndexOrderColoursStrippedAcrossCells) {
  World w = small_world();
  // Cells of 20 x 20: the first index runs along x.
  Person& p1 = put(w, Healthy, 500, 10);  // cell (25, 0)
  Person& p2 = put(w, Sick, 10, 500);     // cell (0, 25)
  Person& p3 = put(w, Healthy, 5, 5);     // cell (0, 0)
  Person& p4 = put(w, Healthy, 15, 15);   // cell (0, 0)
  Person& p5 = put(w, Healthy, 10, 30);   // cell (0, 1)
  const std::vector<const Person*> all{&p1, &p2, &p3, &p4, &p5};

  const auto objects = plot_world_old(w);
  EXPECT_EQ(*as<rudazu::View>(objects[0]).view, (rudazu::view_t{{0, 0}, {1000, 1000}}));
  EXPECT_EQ(sketch(objects, all),
            "View C(0.28,0.61,0.81) T:4 T:3 T:5 C(1,0,0) T:2 C(0.28,0.61,0.81) T:1");

  const rudazu::view_t part{{0, 0}, {50, 50}};
  EXPECT_EQ(*as<rudazu::View>(plot_world_old(w, part)[0]).view, part);
}

TEST(StatusLine, DayHoursAndSick) {
  struct Case {
    std::optional<Time> last_time;
    int sick, critical;
    const char* expected;
  };
  const Case cases[] = {
      {2750, 7, 0, "Day 2, 18 hours. Sick:7"},
      {10, 0, 0, "Day 0, 00 hours. Sick:0"},  // day 0.01: hours in two digits
      {std::nullopt, 0, 0, "Day 0, 00 hours. Sick:0"},
      {1999, 1, 3, "Day 1, 23 hours. Sick:1"},  // critical persons are not counted
      {123000, 12345, 0, "Day 123, 00 hours. Sick:12345"},
  };
  for (const auto& c : cases) {
    World w = small_world();
    w.last_time = c.last_time;
    stats::set_field(Sick, w.stats, c.sick);
    stats::set_field(Critical, w.stats, c.critical);
    EXPECT_EQ(status_line(w), c.expected);
  }
}

TEST(StatusLine, HoursFollowStepsPerDay) {
  World w = make_world(1000, 1000, 100, 10.0, {20, 20});
  w.last_time = 275;  // 2.75 days of 100 steps
  EXPECT_EQ(status_line(w), "Day 2, 18 hours. Sick:0");
}

TEST(Animate, ObjectsOfTheLiveRun) {
  World w = small_world(800, 600);
  const auto objects = animate(w);
  ASSERT_EQ(objects.size(), 4u);
  // 5 % of extra height above the map for the status line.
  EXPECT_EQ(*as<rudazu::View>(objects[0]).view, (rudazu::view_t{{0, 0}, {800, 1.05 * 600}}));
  EXPECT_EQ(as<rudazu::Color>(objects[1]).color, (color_t{0.94, 0.9, 0.9}));
  const std::vector<rudazu::point> corners{{0, 0}, {800, 0}, {800, 600}, {0, 600}};
  EXPECT_EQ(as<rudazu::Poly>(objects[2]).points, corners);
  EXPECT_TRUE(is<rudazu::User>(objects[3]));
  EXPECT_TRUE(rudazu::has_anim(rudazu::Sheet{objects}));

  const rudazu::view_t v{{10, 20}, {30, 40}};
  EXPECT_EQ(*as<rudazu::View>(animate(w, true, v)[0]).view, v);
}

}  // namespace
