#include "motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "capture_stdout.h"
#include "random.h"

namespace {

using motion::Position;

const double nan = std::numeric_limits<double>::quiet_NaN();

// The direction the generator's next draw gives, without disturbing anything else.
motion::Direction direction_of_draw(double u) {
  const double theta = u * (8.0 * std::atan(1.0));
  return {std::cos(theta), std::sin(theta)};
}

// The first k uniform draws after seed s.
std::vector<double> draws(std::uint64_t s, int k) {
  rizuze::seed(s);
  std::vector<double> us;
  for (int i = 0; i < k; ++i) us.push_back(rizuze::random_float(1.0));
  return us;
}

Position step(Position from, double length, motion::Direction d) {
  return {length * d.dx + from.x, length * d.dy + from.y};
}

TEST(Motion, Segment) {
  const Position a{1.0, -2.0}, b{5.0, 6.0};
  EXPECT_EQ(motion::segment(a, b, 4, 0), a);
  EXPECT_EQ(motion::segment(a, b, 4, 4), b);
  EXPECT_EQ(motion::segment(a, b, 4, 2), (Position{3.0, 2.0}));
  EXPECT_EQ(motion::segment(a, b, 4, 1), (Position{2.0, 0.0}));
  // Outside 0..n it extrapolates along the line.
  EXPECT_EQ(motion::segment(a, b, 4, 8), (Position{9.0, 14.0}));
  EXPECT_EQ(motion::segment(a, b, 4, -4), (Position{-3.0, -10.0}));
}

TEST(Motion, Speed) {
  const auto square = [](int t) { return static_cast<double>(t) * t; };
  EXPECT_EQ(motion::speed(square, 3), 7.0);
  EXPECT_EQ(motion::speed(square, -1), -1.0);
}

TEST(Motion, InsideBox) {
  const auto inside = motion::inside_box(10.0, 5.0);
  struct Case {
    Position p;
    bool expected;
  };
  const Case cases[] = {
      {{10.0, 5.0}, true},      {{0.0, 0.0}, true},        {{3.0, 2.0}, true},
      {{10.0, 0.0}, true},      {{10.000001, 1.0}, false}, {{-1e-12, 1.0}, false},
      {{1.0, 5.000001}, false}, {{1.0, -0.5}, false},      {{nan, 1.0}, false},
      {{1.0, nan}, false},      {{nan, nan}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inside(c.p), c.expected) << "(" << c.p.x << ", " << c.p.y << ")";
  // A rectangle away from the origin, and a degenerate one.
  EXPECT_TRUE(motion::inside_rect({{-2.0, -2.0}, {-1.0, -1.0}}, {-1.5, -1.0}));
  EXPECT_FALSE(motion::inside_rect({{-2.0, -2.0}, {-1.0, -1.0}}, {0.0, -1.5}));
  EXPECT_TRUE(motion::inside_rect({{1.0, 1.0}, {1.0, 1.0}}, {1.0, 1.0}));
}

TEST(Motion, RandomDirIsOneDrawOnTheUnitCircle) {
  const auto us = draws(11, 51);
  rizuze::seed(11);
  for (int i = 0; i < 50; ++i) {
    const motion::Direction d = motion::random_dir();
    const motion::Direction want = direction_of_draw(us[i]);
    ASSERT_EQ(d.dx, want.dx);
    ASSERT_EQ(d.dy, want.dy);
    ASSERT_NEAR(std::hypot(d.dx, d.dy), 1.0, 1e-12);
  }
  EXPECT_EQ(rizuze::random_float(1.0), us[50]);
}

TEST(Motion, RandomSegment) {
  const Position start{50.0, 50.0};
  const auto us = draws(3, 2);
  rizuze::seed(3);
  const auto seg = motion::random_segment([](Position) { return true; }, start, 10.0, 20);
  const Position end = step(start, 10.0, direction_of_draw(us[0]));
  EXPECT_EQ(seg(0), start);
  EXPECT_EQ(seg(20), end);
  EXPECT_EQ(seg(10), motion::segment(start, end, 20, 10));
  EXPECT_EQ(rizuze::random_float(1.0), us[1]);  // one draw

  // An end that fails the test keeps the walker at its start for the whole segment.
  const auto still = motion::random_segment([](Position) { return false; }, start, 10.0, 20);
  // (up to the rounding of the interpolation).
  for (int i : {0, 7, 20}) {
    EXPECT_NEAR(still(i).x, start.x, 1e-12);
    EXPECT_NEAR(still(i).y, start.y, 1e-12);
  }
}

TEST(Motion, BrownianSegments) {
  const int n = 10;
  const double length = 4.0;
  const Position start{100.0, 100.0};
  const auto us = draws(21, 4);
  rizuze::seed(21);
  auto walk = motion::brownian(motion::inside_box(1000.0, 1000.0), start, length, n);

  // First evaluation: elapsed time 0 of the first segment.
  EXPECT_EQ(walk(100), start);
  EXPECT_EQ(walk(100), start);  // no new draw
  const Position end1 = step(start, length, direction_of_draw(us[0]));
  EXPECT_EQ(walk(105), motion::segment(start, end1, n, 5));
  EXPECT_EQ(walk(109), motion::segment(start, end1, n, 9));

  // At 100 + n the next segment starts from the end of the first.
  const Position anchor2 = motion::segment(start, end1, n, n);
  EXPECT_EQ(walk(110), anchor2);
  const Position end2 = step(anchor2, length, direction_of_draw(us[1]));
  EXPECT_EQ(walk(113), motion::segment(anchor2, end2, n, 3));

  // A long gap still starts only one segment, at the time of the evaluation.
  const Position anchor3 = motion::segment(anchor2, end2, n, n);
  EXPECT_EQ(walk(157), anchor3);
  const Position end3 = step(anchor3, length, direction_of_draw(us[2]));
  EXPECT_EQ(walk(166), motion::segment(anchor3, end3, n, 9));
  EXPECT_EQ(rizuze::random_float(1.0), us[3]);  // three segments, three draws
}

TEST(Motion, BrownianStandsStillWhenTheSegmentWouldLeave) {
  const Position start{2.0, 3.0};
  rizuze::seed(1);
  auto walk = motion::brownian([](Position) { return false; }, start, 5.0, 10);
  // Up to the rounding of the interpolation, which each segment's anchor carries on.
  for (int t = 0; t < 100; t += 3) {
    const Position p = walk(t);
    ASSERT_NEAR(p.x, start.x, 1e-12) << "t = " << t;
    ASSERT_NEAR(p.y, start.y, 1e-12) << "t = " << t;
  }
}

TEST(Motion, BrownianStaysInItsBox) {
  rizuze::seed(99);
  auto walk = motion::brownian(motion::inside_box(20.0, 20.0), {10.0, 10.0}, 6.0, 10);
  const auto inside = motion::inside_box(20.0 + 1e-9, 20.0 + 1e-9);
  Position last{};
  for (int t = 0; t < 20000; t += 7) {
    last = walk(t);
    ASSERT_TRUE(inside(last)) << "t = " << t;
  }
  EXPECT_NE(last, (Position{10.0, 10.0}));
}

// A walker that crosses a border has its walk wrapped in a mirror and evaluated again at
// the same time: the wrapped walk must answer the mirror image of the point just given,
// in the middle of the same segment, without drawing a new one.
TEST(Motion, WrappedWalkGoesOnFromWhereItWas) {
  const auto us = draws(4, 3);
  rizuze::seed(4);
  motion::Motion walk = motion::brownian(motion::inside_box(100.0, 100.0), {50.0, 50.0}, 5.0, 10);
  walk(0);
  walk(10);
  const Position at15 = walk(15);

  motion::Motion mirrored = motion::yreflect(100.0, std::move(walk));
  capture_stdout([&] { EXPECT_EQ(mirrored(15), (Position{at15.x, 200.0 - at15.y})); });
  EXPECT_EQ(rizuze::random_float(1.0), us[2]);  // two segments drawn, and no more
}

TEST(Motion, Reflections) {
  const auto fixed = [](int) { return Position{-2.0, 3.0}; };
  Position p{};
  std::string out = capture_stdout([&] { p = motion::xreflect(0.0, fixed)(5); });
  EXPECT_EQ(p, (Position{2.0, 3.0}));
  EXPECT_EQ(out, "XREFLECT\n");

  out = capture_stdout([&] { p = motion::yreflect(10.0, fixed)(5); });
  EXPECT_EQ(p, (Position{-2.0, 17.0}));
  EXPECT_EQ(out, "YREFLECT\n");

  // Every evaluation prints, outer layer first, before the inner motion runs.
  const auto inner = [](int t) {
    std::fputs("inner\n", stdout);
    return Position{static_cast<double>(t), 1.0};
  };
  motion::Motion both = motion::yreflect(2.0, motion::xreflect(1.0, inner));
  out = capture_stdout([&] {
    p = both(4);
    both(4);
  });
  EXPECT_EQ(p, (Position{-2.0, 3.0}));
  EXPECT_EQ(out, "YREFLECT\nXREFLECT\ninner\nYREFLECT\nXREFLECT\ninner\n");
}

// A walk is one walk: it can be moved into a mirror but not copied, since a copy would
// walk on by itself while the mirror shows the copy.
static_assert(!std::is_copy_constructible_v<motion::Motion>);
static_assert(!std::is_copy_assignable_v<motion::Motion>);
static_assert(std::is_nothrow_move_constructible_v<motion::Motion>);

TEST(Motion, ReflectionMirrorsTheSameWalk) {
  const auto box = motion::inside_box(1000.0, 1000.0);
  rizuze::seed(8);
  motion::Motion plain = motion::brownian(box, {500.0, 500.0}, 30.0, 10);
  std::vector<Position> expected;
  for (int t = 0; t < 60; t += 4) expected.push_back(plain(t));

  rizuze::seed(8);
  motion::Motion walk = motion::brownian(box, {500.0, 500.0}, 30.0, 10);
  for (int t = 0; t < 20; t += 4) walk(t);
  // From here on the walk is seen through a mirror; underneath it goes on unchanged.
  motion::Motion mirrored = motion::xreflect(1000.0, std::move(walk));
  EXPECT_FALSE(walk);  // it lives in its mirror now, and nowhere else
  capture_stdout([&] {
    for (int t = 20, i = 5; t < 60; t += 4, ++i) {
      const Position p = mirrored(t);
      ASSERT_EQ(p.x, 2000.0 - expected[i].x);
      ASSERT_EQ(p.y, expected[i].y);
    }
  });
}

// Segments of no duration: every point is a division by zero, and every evaluation
// starts a segment anew.
TEST(Motion, WalkOfSegmentsWithoutDurationDrawsAtEveryEvaluation) {
  const auto us = draws(12, 4);
  rizuze::seed(12);
  motion::Motion walk = motion::brownian(motion::inside_box(10.0, 10.0), {5.0, 5.0}, 1.0, 0);
  ASSERT_TRUE(walk);
  for (int t : {0, 0, 7}) EXPECT_TRUE(std::isnan(walk(t).x)) << t;
  EXPECT_EQ(rizuze::random_float(1.0), us[3]);
}

}  // namespace
