#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rudazu/objects.h"

namespace rudazu {
namespace {

using run = std::vector<point>;
using runs = std::vector<run>;

const view_t unit{{0, 0}, {10, 10}};

class Crop : public ::testing::Test {
 protected:
  void SetUp() override { reset_settings(); }
};

// Crops and also returns what the cropping printed.
std::pair<runs, std::string> crop(const run& l, const view_t& v) {
  testing::internal::CaptureStdout();
  runs r = lines_crop(l, v);
  return {r, testing::internal::GetCapturedStdout()};
}

TEST_F(Crop, PolylineInsideIsOneReversedRun) {
  EXPECT_EQ(lines_crop({{1, 1}, {2, 5}, {9, 9}}, unit), (runs{{{9, 9}, {2, 5}, {1, 1}}}));
  // The border belongs to the view, whatever the order of its corners.
  const view_t reversed{{10, 10}, {0, 0}};
  EXPECT_EQ(lines_crop({{0, 0}, {10, 5}, {10, 10}}, reversed), (runs{{{10, 10}, {10, 5}, {0, 0}}}));
  EXPECT_TRUE(lines_crop({}, unit).empty());
  EXPECT_TRUE(lines_crop({{20, 20}, {30, 30}}, unit).empty());
  EXPECT_EQ(lines_crop({{5, 5}}, unit), (runs{{{5, 5}}}));
}

TEST_F(Crop, LeavingAndReenteringGivesTwoRunsEndingOnTheBorder) {
  // Out through the right side at (10, 5), back in through the top at (5, 10).
  const run l{{2, 2}, {8, 4}, {14, 7}, {6, 14}, {4, 6}};
  const auto [r, printed] = crop(l, unit);
  // Runs come out last first, each from its end to its start.
  EXPECT_EQ(r, (runs{{{4, 6}, {5, 10}}, {{10, 5}, {8, 4}, {2, 2}}}));
  EXPECT_EQ(printed, "");
}

TEST_F(Crop, EachSideIsFoundAndCrossingsLieExactlyOnIt) {
  struct Case {
    const char* side;
    point in, out, crossing;
  };
  const Case cases[] = {
      {"bottom", {5, 5}, {3, -5}, {4, 0}},    {"right", {5, 5}, {15, 7}, {10, 6}},
      {"top", {5, 5}, {7, 15}, {6, 10}},      {"left", {5, 5}, {-5, 3}, {0, 4}},
      {"corner", {5, 5}, {15, 15}, {10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_crop({c.in, c.out}, unit), (runs{{c.crossing, c.in}})) << c.side;
    EXPECT_EQ(lines_crop({c.out, c.in}, unit), (runs{{c.in, c.crossing}})) << c.side;
  }
}

TEST_F(Crop, ParallelSidesPrintBofAndAreSkipped) {
  struct Case {
    const char* what;
    run l;
    runs expected;
    const char* printed;
  };
  const Case cases[] = {
      {"horizontal exit right: bottom is parallel",
       {{5, 5}, {15, 5}},
       {{{10, 5}, {5, 5}}},
       "Bof\n"},
      {"horizontal exit left: bottom and top parallel",
       {{5, 5}, {-5, 5}},
       {{{0, 5}, {5, 5}}},
       "Bof\nBof\n"},
      {"vertical exit top: right is parallel", {{5, 5}, {5, 15}}, {{{5, 10}, {5, 5}}}, "Bof\n"},
      {"vertical exit bottom: found first", {{5, 5}, {5, -5}}, {{{5, 0}, {5, 5}}}, ""},
  };
  for (const Case& c : cases) {
    const auto [r, printed] = crop(c.l, unit);
    EXPECT_EQ(r, c.expected) << c.what;
    EXPECT_EQ(printed, c.printed) << c.what;
  }
}

TEST_F(Crop, NoQualifyingSideIsAnEmptyIntersection) {
  // A view of zero width constrains y only; a segment leaving it through the top but away
  // from its single x meets no side: bottom and top are points (parallel to everything),
  // the right and left sides are met off the segment.
  const view_t thin{{0, 0}, {0, 10}};
  testing::internal::CaptureStdout();
  EXPECT_THROW(lines_crop({{5, 5}, {6, 15}}, thin), Empty_Intersection);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bof\nBof\n");

  testing::internal::CaptureStdout();
  EXPECT_THROW(lines_crop({{5, 5}, {5, 15}}, thin), Empty_Intersection);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bof\nBof\nBof\nBof\n");
}

TEST_F(Crop, RoundingAtACornerStillFindsTheCrossing) {
  // A segment leaving through the corner (1, 2.9): computed exactly, each side's meeting
  // point falls a rounding error beyond one of the segments.
  const view_t v{{0, 0}, {1, 2.9}};
  const run l{{0.9377929660733083, 2.7499801423672947}, {1.010303913515199, 2.9248491455231815}};
  const auto r = lines_crop(l, v);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].size(), 2u);
  EXPECT_NEAR(r[0][0].x, 1.0, 1e-9);
  EXPECT_NEAR(r[0][0].y, 2.9, 1e-9);
  EXPECT_EQ(r[0][1], l[0]);
}

TEST_F(Crop, NonFiniteSamplesEndOrStartARunWithoutACrossing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // e.g. a function undefined or infinite at some samples
  EXPECT_EQ(lines_crop({{1, 1}, {2, 2}, {3, nan}, {4, 4}, {5, 5}}, unit),
            (runs{{{5, 5}, {4, 4}}, {{2, 2}, {1, 1}}}));
  EXPECT_EQ(lines_crop({{1, 1}, {2, inf}, {3, 3}}, unit), (runs{{{3, 3}}, {{1, 1}}}));
  EXPECT_EQ(lines_crop({{nan, nan}}, unit), runs{});
}

}  // namespace
}  // namespace rudazu
