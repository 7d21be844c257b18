#include "motion.h"

#include <cmath>
#include <cstdio>

#include "random.h"

namespace motion {
namespace {

const double two_pi = 8.0 * std::atan(1.0);

// A random walk. The current segment is kept as plain data so that starting a new one,
// which every walker does every few steps, allocates nothing; and the walk lives in the
// functor itself, so that evaluating it reads one block behind the std::function and no
// more. A copy of the motion is therefore a walk of its own from that point on: code that
// wraps a walk (a reflection) takes it by move and so continues the same walk.
struct Brownian {
  // Read at every evaluation, so kept together at the front.
  int start = -1;   // start time of the current segment; -1 before the first one
  int n;            // time units per segment
  Position anchor;  // where the current segment starts
  Position target;  // where the current segment ends
  double length;
  Inside inside;

  Position operator()(int t) {
    if (start == -1 || t - start >= n) {
      // Before the first segment the walker stands at its start point, which is already
      // the anchor.
      if (start != -1) anchor = segment(anchor, target, n, n);
      start = t;
      // Same draw and test as random_segment.
      const Direction d = random_dir();
      const Position end{length * d.dx + anchor.x, length * d.dy + anchor.y};
      target = inside(end) ? end : anchor;
    }
    return segment(anchor, target, n, t - start);
  }
};

}  // namespace

double speed(const std::function<double(int)>& f, int t) { return f(t + 1) - f(t); }

Position segment(Position a, Position b, int n, int i) {
  const double s = static_cast<double>(i) / static_cast<double>(n);
  const double x = (1.0 - s) * a.x + s * b.x;
  const double y = (1.0 - s) * a.y + s * b.y;
  return {x, y};
}

bool inside_rect(const Rect& r, Position p) {
  // Every comparison with a NaN is false, so a point with a NaN coordinate is outside.
  return p.x >= r.first.x && r.second.x >= p.x && p.y >= r.first.y && r.second.y >= p.y;
}

Inside inside_box(double w, double h) {
  return [w, h](Position p) { return inside_rect({{0.0, 0.0}, {w, h}}, p); };
}

Direction random_dir() {
  const double u = rizuze::random_float(1.0);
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

Motion brownian(Inside inside, Position start, double length, int n) {
  return Brownian{-1, n, start, start, length, std::move(inside)};
}

Motion xreflect(double x0, Motion f) {
  return [x0, f = std::move(f)](int t) {
    std::fputs("XREFLECT\n", stdout);
    const Position p = f(t);
    return Position{2.0 * x0 - p.x, p.y};
  };
}

Motion yreflect(double y0, Motion f) {
  return [y0, f = std::move(f)](int t) {
    std::fputs("YREFLECT\n", stdout);
    const Position p = f(t);
    return Position{p.x, 2.0 * y0 - p.y};
  };
}

}  // namespace motion
