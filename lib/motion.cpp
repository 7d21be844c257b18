#include "motion.h"

#include <cmath>
#include <cstdio>

#include "random.h"

namespace motion {
namespace {

const double two_pi = 8.0 * std::atan(1.0);

}  // namespace

double speed(const std::function<double(int)>& f, int t) { return f(t + 1) - f(t); }

Inside inside_box(double w, double h) { return Box{w, h}; }

Direction random_dir() { return direction_of(rizuze::random_float(1.0)); }

Direction direction_of(double u) {
  const double theta = u * two_pi;
  return {std::cos(theta), std::sin(theta)};
}

std::function<Position(int)> random_segment(const Inside& inside, Position start, double length,
                                            int n) {
  const Direction d = random_dir();
  const Position end{length * d.dx + start.x, length * d.dy + start.y};
  const Position target = inside(end) ? end : start;
  return [start, target, n](int i) { return segment(start, target, n, i); };
}

Walk_test::Walk_test(Inside inside) {
  Impl test;
  if (const Box* box = inside.target<Box>()) {
    test.is_box = true;
    test.box = *box;
  } else {
    test.general = std::move(inside);
  }
  impl_ = Local_shared<Impl>::make(std::move(test));
}

void Motion::next_segment(Walk& w, int t) {
  // The segment that ends now leaves the walker at its target; before the first
  // segment the walker stands at its start point, which is already the anchor.
  if (w.start != -1) w.anchor = segment(w.anchor, w.target, w.n, w.n);
  w.start = t;
  // Same draw and test as random_segment.
  aim(w, rizuze::random_float(1.0));
}

void Motion::aim(Walk& w, double u) {
  const Direction d = direction_of(u);
  const Position end{w.length * d.dx + w.anchor.x, w.length * d.dy + w.anchor.y};
  w.target = w.inside(end) ? end : w.anchor;
}

Position Motion::evaluate(int t) {
  static const std::vector<Mirror> no_mirrors;
  const std::vector<Mirror>& mirrors = extra_ ? extra_->mirrors : no_mirrors;
  // Each mirror announces itself before it looks at what it mirrors: outer ones first.
  for (auto m = mirrors.rbegin(); m != mirrors.rend(); ++m)
    std::fputs(m->y ? "YREFLECT\n" : "XREFLECT\n", stdout);
  Position p;
  if (walk_.n != 0) {
    if (walk_.start == -1 || t - walk_.start >= walk_.n) next_segment(walk_, t);
    p = segment(walk_.anchor, walk_.target, walk_.n, t - walk_.start);
  } else if (extra_ && extra_->function) {
    p = extra_->function(t);
  } else {
    throw std::bad_function_call();
  }
  for (const Mirror& m : mirrors)
    p = m.y ? Position{p.x, 2.0 * m.at - p.y} : Position{2.0 * m.at - p.x, p.y};
  return p;
}

Motion brownian(Walk_test inside, Position start, double length, int n) {
  Motion m;
  Walk walk{-1, n, start, start, length, std::move(inside)};
  if (n == 0) {
    // Segments of no duration, whose every point is a division by zero. A motion with
    // n = 0 holds no walk, so this one is kept as a function.
    auto state = std::make_shared<Walk>(std::move(walk));
    m.extra().function = [state](int t) {
      if (state->start == -1 || t - state->start >= 0) Motion::next_segment(*state, t);
      return segment(state->anchor, state->target, 0, t - state->start);
    };
    return m;
  }
  m.walk_ = std::move(walk);
  return m;
}

Motion brownian(Inside inside, Position start, double length, int n) {
  return brownian(Walk_test(std::move(inside)), start, length, n);
}

Motion xreflect(double x0, Motion f) {
  f.extra().mirrors.push_back({false, x0});
  return f;
}

Motion yreflect(double y0, Motion f) {
  f.extra().mirrors.push_back({true, y0});
  return f;
}

}  // namespace motion
